// The writes with field widths, into a stream's buffer: a buffer is handed
// to the stream's drain the moment it is full, exactly as one byte at a time
// would be, whatever the piece being written.
#include <atomic>
#include <bit>
#include <cstring>

#include "console/console_internal.h"

// The stream lets go of the bytes before the drain takes them: a fatal signal
// that comes while they are written out finds nothing held, and writes no
// byte a second time.
void drain_stream(TextStream& stream) {
    int count = stream.position;
    if (count == 0 || stream.workings.drain == nullptr) return;
    stream.position = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    stream.workings.drain(stream, count);
}

static bool writable(TextStream& stream) {
    return stream_usable(stream, stream_mode::output, run_time_code::not_open_for_output);
}

// The long way of every write: byte by byte, and the buffer written out the
// moment it is full.
static void put_byte(TextStream& stream, unsigned char byte) {
    stream.buffer[stream.position++] = static_cast<char8_t>(byte);
    if (stream.position == stream_buffer_size) [[unlikely]]
        drain_stream(stream);
}

// Out of line: the programs' listings never pad, and their writes stay small.
[[gnu::noinline]] static void put_padding(TextStream& stream, int width, int length) {
    for (int i = length; i < width; ++i) put_byte(stream, ' ');
}

void console_detail::write_text_with_care(TextStream& stream, const char* text, int width) {
    if (!writable(stream)) return;
    if (width > 0) put_padding(stream, width, static_cast<int>(strlen(text)));
    for (const char* next = text; *next != '\0'; ++next) put_byte(stream, static_cast<unsigned char>(*next));
}

constexpr int decimal_end = 20;

// Any number: its digits divided out at the end of a field, two digits a
// division (32-bit divisions are the cheaper); gives where they start.
static int divide_out(unsigned char (&field)[decimal_end], std::uint64_t magnitude) {
    static constexpr char pairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    unsigned char* out = field + decimal_end;
    for (; magnitude > UINT32_MAX; magnitude /= 100) {
        out -= 2;
        std::memcpy(out, pairs + 2 * (magnitude % 100), 2);
    }
    std::uint32_t rest = static_cast<std::uint32_t>(magnitude);
    for (; rest >= 100; rest /= 100) {
        out -= 2;
        std::memcpy(out, pairs + 2 * (rest % 100), 2);
    }
    if (rest >= 10) {
        out -= 2;
        std::memcpy(out, pairs + 2 * rest, 2);
    } else {
        *--out = static_cast<unsigned char>('0' + rest);
    }
    return static_cast<int>(out - field);
}

// A number of 10^8 or more, or one with a sign or a field width, or a pending
// error, another mode or a buffer that fills on the way.
[[gnu::noinline]] static void write_digits_with_care(TextStream& stream, bool negative, std::uint64_t magnitude,
                                                     int width) {
    if (!writable(stream)) return;
    unsigned char field[decimal_end];
    int start = divide_out(field, magnitude);
    int length = decimal_end - start + (negative ? 1 : 0);
    if (width > length) put_padding(stream, width, length);
    if (negative) put_byte(stream, '-');
    for (int i = start; i < decimal_end; ++i) put_byte(stream, field[i]);
}

// A listing writes each line's number to the screen and to the file, and the
// next line's number is one more. So the digits of the last number below 10^8
// are kept as the eight bytes of a word, in memory order, right-aligned behind
// '0's: the same number is stored again as it stands, and the next one is
// counted up from it in a register. The word is only ever stored and loaded
// whole, so no copy waits for a narrower store to reach memory.
struct ShortForm {
    std::uint64_t word;
    std::uint64_t magnitude;
    int digits;
};
constexpr std::uint64_t short_limit = 100000000;
constexpr std::uint64_t all_zeros = 0x3030303030303030;
constexpr std::uint64_t all_nines = 0x3939393939393939;
constexpr bool words_in_memory_order = std::endian::native == std::endian::little;

static ShortForm last_short = {all_zeros, 0, 1};

static ShortForm short_form_of(std::uint64_t magnitude) {
    ShortForm form = {all_zeros, magnitude, 0};
    do {
        form.word += (magnitude % 10) << (8 * (7 - form.digits));
        magnitude /= 10;
        form.digits++;
    } while (magnitude != 0);
    return form;
}

// The nines at the end (the highest bytes) turn to zeros and the digit before
// them goes up; a '0' in front becomes a new leading digit.
static void count_up(ShortForm& form) {
    int nines = std::countl_zero(form.word ^ all_nines) / 8;
    if (nines > 0) {
        std::uint64_t ends = ~std::uint64_t{0} << (64 - 8 * nines);
        form.word = (form.word & ~ends) | (all_zeros & ends);
    }
    form.word += std::uint64_t{1} << (8 * (7 - nines));
    if (nines + 1 > form.digits) form.digits = nines + 1;
    form.magnitude++;
}

static void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (words_in_memory_order && magnitude < short_limit) [[likely]] {
        ShortForm& form = last_short;
        if (magnitude != form.magnitude) {
            if (magnitude == form.magnitude + 1)
                count_up(form);
            else
                form = short_form_of(magnitude);
        }
        int position = stream.position;
        if (!negative && width == 0 && io_error == 0 &&
            console_detail::fits_before_write_out(stream, static_cast<std::size_t>(form.digits))) [[likely]] {
            // All eight bytes go in where they fit; only the digits count, and
            // what lies behind them is overwritten by what comes next.
            std::uint64_t digits_first = form.word >> (8 * (8 - form.digits));
            if (console_detail::fits_before_write_out(stream, 7)) {
                std::memcpy(buffer_bytes(stream) + position, &digits_first, 8);
            } else {
                for (int i = 0; i < form.digits; ++i, digits_first >>= 8)
                    stream.buffer[position + i] = static_cast<char8_t>(digits_first);
            }
            stream.position = static_cast<std::uint16_t>(position + form.digits);
            return;
        }
    }
    write_digits_with_care(stream, negative, magnitude, width);
}

void write_integer(TextStream& stream, std::int64_t value, int width) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    write_digits(stream, value < 0, magnitude, width);
}

void write_integer(TextStream& stream, int value, int width) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    write_digits(stream, value < 0, magnitude, width);
}

void write_integer(TextStream& stream, std::uint64_t value, int width) { write_digits(stream, false, value, width); }

void console_detail::write_char_with_care(TextStream& stream, unsigned char ch, int width) {
    if (!writable(stream)) return;
    if (width > 1) put_padding(stream, width, 1);
    put_byte(stream, ch);
}
