// The fast paths of the most frequent writes, and what they need: the
// library's own, included at the end of console.h, which shows the programs
// their operations. The listings make tens of millions of these calls; in the
// common case a byte goes into the buffer and a statement end only tests the
// break flag.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "console/console.h"

namespace console_detail {
// Set by the break key, from a signal handler or another thread; lock-free.
extern std::atomic<int> break_pending;
// The write-out rule: a buffer is written out the moment it is full, so a
// write of length bytes goes straight into the buffer only while it leaves
// at least one byte free (position + length <= direct_end); any other write
// takes the long way, which writes the buffer out where it fills. Said so
// that nothing to write, like one byte, is one compare of the position with
// the end, which fails for every write on a stream not open for output.
inline bool fits_before_write_out(const TextStream& stream, std::size_t length) {
    return stream.position + (length == 0 ? 0 : length - 1) < stream.workings.direct_end;
}
void write_char_with_care(TextStream& stream, unsigned char ch, int width);

// A write's bytes are in the buffer before the position that covers them: a
// fatal signal writes out what the position covers, whenever it comes, and
// the compiler would otherwise be free to store the position first.
inline void cover_written(TextStream& stream, std::size_t length) {
    std::uint16_t covered = static_cast<std::uint16_t>(stream.position + length);
    std::atomic_signal_fence(std::memory_order_release);
    stream.position = covered;
}

// A listing writes each line's number twice, to the screen and to the file,
// and the next line's number is one more. So the digits of the last number
// below 10^8 are kept as the eight bytes of a word, in memory order,
// right-aligned behind '0's: the same number is stored again as it stands,
// and the next one is counted up from it. The word is only ever stored and
// loaded whole, so no copy waits for a narrower store to reach memory.
struct ShortNumber {
    std::uint64_t word;
    std::uint64_t magnitude;
    int digits;
};
constexpr std::uint64_t short_limit = 100000000;
constexpr std::uint64_t all_zero_digits = 0x3030303030303030;
constexpr std::uint64_t all_nine_digits = 0x3939393939393939;
constexpr bool words_in_memory_order = std::endian::native == std::endian::little;
extern ShortNumber last_number;
inline void count_up(ShortNumber& number);
inline void put_short_number(TextStream& stream, const ShortNumber& number, bool word_fits);
inline void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width);
// Any number, field or stream: the short form kept up to date, then the digits written.
void write_digits_with_care(TextStream& stream, bool negative, std::uint64_t magnitude, int width);
void write_text_with_care(TextStream& stream, const char* text, int width);
inline void write_known_length(TextStream& stream, const char* text, std::size_t length, int width);
void end_statement_with_care(TextStream& stream);
}  // namespace console_detail

// The nines at the end (the highest bytes) turn to zeros and the digit before
// them goes up; a '0' in front becomes a new leading digit.
inline void console_detail::count_up(ShortNumber& number) {
    int nines = std::countl_zero(number.word ^ all_nine_digits) / 8;
    if (nines > 0) {
        std::uint64_t ends = ~std::uint64_t{0} << (64 - 8 * nines);
        number.word = (number.word & ~ends) | (all_zero_digits & ends);
    }
    number.word += std::uint64_t{1} << (8 * (7 - nines));
    if (nines + 1 > number.digits) number.digits = nines + 1;
    number.magnitude++;
}

// The number's digits at the stream's position, covered. Where a word's eight
// bytes fit, all eight go in at once, only the digits count, and what lies
// behind them is overwritten by what comes next; else one byte at a time.
inline void console_detail::put_short_number(TextStream& stream, const ShortNumber& number, bool word_fits) {
    std::uint64_t digits_first = number.word >> (8 * (8 - number.digits));
    if (word_fits) {
        __builtin_memcpy(stream.buffer + stream.position, &digits_first, 8);
    } else {
        for (int i = 0; i < number.digits; ++i, digits_first >>= 8)
            stream.buffer[stream.position + i] = static_cast<char8_t>(digits_first);
    }
    cover_written(stream, static_cast<std::size_t>(number.digits));
}

// The last number again, or one more, where eight bytes fit. Anything else
// takes the long way.
inline void console_detail::write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    ShortNumber& last = last_number;
    if (words_in_memory_order && !negative && width == 0 && io_error == 0 &&
        magnitude - last.magnitude <= 1 && magnitude < short_limit && fits_before_write_out(stream, 8)) [[likely]] {
        if (magnitude != last.magnitude) count_up(last);
        put_short_number(stream, last, true);
        return;
    }
    write_digits_with_care(stream, negative, magnitude, width);
}

inline void write_integer(TextStream& stream, std::int64_t value, int width) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    console_detail::write_digits(stream, value < 0, magnitude, width);
}

inline void write_integer(TextStream& stream, int value, int width) {
    write_integer(stream, std::int64_t{value}, width);
}

inline void write_integer(TextStream& stream, std::uint64_t value, int width) {
    console_detail::write_digits(stream, false, value, width);
}

inline void write_char(TextStream& stream, unsigned char ch, int width) {
    if (width <= 1 && io_error == 0 && console_detail::fits_before_write_out(stream, 1)) [[likely]] {
        stream.buffer[stream.position] = static_cast<char8_t>(ch);
        console_detail::cover_written(stream, 1);
        return;
    }
    console_detail::write_char_with_care(stream, ch, width);
}

// A short text that fits in the buffer is copied in; anything else takes the long way.
// The programs' texts are constants, so their length is known where this is inlined.
inline void console_detail::write_known_length(TextStream& stream, const char* text, std::size_t length, int width) {
    if (width == 0 && io_error == 0 && fits_before_write_out(stream, length)) [[likely]] {
        __builtin_memcpy(stream.buffer + stream.position, text, length);
        cover_written(stream, length);
        return;
    }
    console_detail::write_text_with_care(stream, text, width);
}

inline void write_text(TextStream& stream, const char* text, int width) {
    console_detail::write_known_length(stream, text, __builtin_strlen(text), width);
}

// A program's text is copied whole, all N bytes of its array at once (a copy
// of a size known here costs no call); only its length counts, and the bytes
// behind it are overwritten by what comes next. Its length is at most N - 1,
// so where N - 1 bytes fit, the whole array lies inside the buffer.
template <std::size_t N>
inline void write_text(TextStream& stream, const cp866_text<N>& text, int width) {
    if (width == 0 && io_error == 0 && console_detail::fits_before_write_out(stream, N - 1)) [[likely]] {
        __builtin_memcpy(stream.buffer + stream.position, text.bytes, N);
        console_detail::cover_written(stream, text.length);
        return;
    }
    console_detail::write_known_length(stream, text.bytes, text.length, width);
}

// The flag, the break and the pending error in one branch: when none is set,
// the check_io that follows a statement knows there is no error to stop at.
inline void end_statement(TextStream& stream) {
    if ((console_detail::break_pending.load(std::memory_order_relaxed) | stream.flush_each_statement | io_error) != 0)
        [[unlikely]]
        console_detail::end_statement_with_care(stream);
}

inline void end_line(TextStream& stream) {
    write_char(stream, '\r', 0);
    write_char(stream, '\n', 0);
    end_statement(stream);
}
