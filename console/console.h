// Console library: the text streams for keyboard, screen and one output file,
// number and character reading from typed lines, right-aligned writing, the
// pending I/O error, the run-time stop, the break key, screen clearing and key
// waiting. This is the only header the programs include.
//
// Every text the programs hold, read or write is code page 866. The library
// converts at the terminal boundary only: console_in decodes what the user
// types, console_out encodes what the screen shows (UTF-8 when the locale asks
// for it). "output.txt" and every compared byte stay code page 866.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "console/cp866_text.h"

enum class console_mode { plain, full_screen };

constexpr int stream_buffer_size = 128;
constexpr int stream_name_capacity = 79;

enum class stream_mode : std::uint8_t { closed, input, output };

struct TextStream;

// A UTF-8 character decoded byte by byte, so that one split across two reads
// still comes out whole.
struct Utf8Decoder {
    char32_t code_point;
    std::uint8_t needed;   // continuation bytes still to come
    std::uint8_t lowest;   // range of the next continuation byte, which
    std::uint8_t highest;  // rules out overlong forms and surrogates
};

// What only the library reads and writes: how a stream fills and drains.
struct TextStreamWorkings {
    bool (*fill)(TextStream&);   // input: refills the exhausted buffer; false when no byte came
    // Output: takes the count bytes at the start of the buffer, which the
    // stream no longer holds (its position is 0 by then).
    void (*drain)(TextStream&, int count);
    // The write-out rule's bound: a write that leaves the position at or below
    // it goes straight into the buffer (fits_before_write_out). One byte short
    // of full for an output stream, 0 for any other, so that the mode is
    // tested together with the room.
    std::uint16_t direct_end;
    bool input_ended;            // a fill found no more bytes
    bool drop_lf_on_fill;        // a skip_line stopped on a CR that ended the buffer
    bool token_missing;          // the last read_integer found no token at all
    // Plain input: the bytes of the last read(2), decoded into the buffer as
    // room allows, and the state that a line end or a character split across
    // two reads leaves.
    unsigned char raw[stream_buffer_size];
    std::uint8_t raw_position, raw_end;
    bool utf8;                   // the input is UTF-8, delivered as code page 866
    bool after_cr;               // the last byte delivered was a CR
    Utf8Decoder decoder;
};

// The buffer's bytes are char8_t, which, unlike unsigned char, cannot stand
// for any other object: a byte stored in it leaves the stream's position and
// the pending error where the compiler holds them, so the writes of one
// statement keep them in registers. The library reads them as unsigned char.
struct TextStream {
    stream_mode mode;
    char8_t buffer[stream_buffer_size];
    std::uint16_t position;  // input: next byte to deliver; output: bytes waiting
    std::uint16_t end;       // input: end of the bytes held
    std::intptr_t handle;    // of the channel: standard input or output, or the open file
    char name[stream_name_capacity + 1];  // empty for a standard channel
    bool flush_each_statement;  // written out at every statement and line end (a console)
    TextStreamWorkings workings;
};

extern TextStream console_in;
extern TextStream console_out;

// The pending I/O error, 0 when none; while set, every read and write does nothing.
extern std::int16_t io_error;

// Binds console_in and console_out and sets up the console mode; the first
// statement of every program.
void start_console(console_mode mode);

// Reading.
std::int32_t read_integer(TextStream& stream);
unsigned char read_char(TextStream& stream);
void skip_line(TextStream& stream);
// True when the last read_integer on the stream met the end of input (or a
// byte 26) before any byte of a token.
bool input_exhausted(const TextStream& stream);

// Writing; width 0 never pads.
inline void write_text(TextStream& stream, const char* text, int width = 0);
// A program text, whose length is known where it is written.
template <std::size_t N>
inline void write_text(TextStream& stream, const cp866_text<N>& text, int width = 0);
inline void write_integer(TextStream& stream, int value, int width = 0);
inline void write_integer(TextStream& stream, std::int64_t value, int width = 0);
inline void write_integer(TextStream& stream, std::uint64_t value, int width = 0);
inline void write_char(TextStream& stream, unsigned char ch, int width = 0);
inline void end_line(TextStream& stream);
inline void end_statement(TextStream& stream);

// ---- errors and ending -------------------------------------------------------
//
// Where a strict statement stands: the compiler keeps one record for each
// place in the source that asks for it, in the program image, and the
// "Runtime error" line gives the record's offset there. A default argument is
// filled in where the call is written, so every statement has a place of its
// own in every build type, and a helper that checks on behalf of its callers
// takes the place as a parameter and hands it on.
#if defined(__cpp_lib_source_location)
using stop_place = std::source_location;
static_assert(sizeof(stop_place) == sizeof(const void*), "a place is the address of its record");
inline const void* place_record(stop_place place) { return std::bit_cast<const void*>(place); }
#else
// A compiler without the records (the fuzz build reaches no check): no place told apart.
struct stop_place {
    static constexpr stop_place current() { return {}; }
};
inline const void* place_record(stop_place) { return nullptr; }
#endif

std::int16_t take_io_error();
[[noreturn, gnu::cold]] void stop_at_failed_check(stop_place place);
inline void check_io(stop_place place = stop_place::current()) {
    if (io_error != 0) [[unlikely]]
        stop_at_failed_check(place);
}
[[noreturn]] void error_stop(int code, stop_place place = stop_place::current());
[[noreturn]] void halt(int code);

// Files and screen.
void open_output_file(TextStream& stream, const char* name);
void close_file(TextStream& stream);
void clear_screen();
unsigned char wait_key();

// ---- the library's own: the fast paths of the most frequent writes ---------
// The listings make tens of millions of these calls; in the common case a
// byte goes into the buffer and a statement end only tests the break flag.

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

// The last number again, or one more, where eight bytes fit: all eight go in,
// only the digits count, and what lies behind them is overwritten by what
// comes next. Anything else takes the long way.
inline void console_detail::write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    ShortNumber& last = last_number;
    if (words_in_memory_order && !negative && width == 0 && io_error == 0 &&
        magnitude - last.magnitude <= 1 && magnitude < short_limit && fits_before_write_out(stream, 8)) [[likely]] {
        if (magnitude != last.magnitude) count_up(last);
        std::uint64_t digits_first = last.word >> (8 * (8 - last.digits));
        __builtin_memcpy(stream.buffer + stream.position, &digits_first, 8);
        cover_written(stream, static_cast<std::size_t>(last.digits));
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
