// The writes with field widths, into a stream's buffer: a buffer is handed
// to the stream's drain the moment it is full, exactly as one byte at a time
// would be, whatever the piece being written.
#include <cstring>

#include "console/console_internal.h"

void drain_stream(TextStream& stream) {
    if (stream.position == 0 || stream.workings.drain == nullptr) return;
    stream.workings.drain(stream);
    stream.position = 0;
}

static bool writable(TextStream& stream) {
    if (io_error != 0) return false;
    if (stream.mode != stream_mode::output) {
        io_error = run_time_code::not_open_for_output;
        return false;
    }
    return true;
}

// The listings write tens of millions of short pieces, so the writes below
// keep the buffer position in a register while they copy, and a buffer is
// written out the moment it is full, exactly as one byte at a time would.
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
    int position = stream.position;
    for (const char* next = text; *next != '\0'; ++next) {
        stream.buffer[position++] = static_cast<char8_t>(*next);
        if (position == stream_buffer_size) [[unlikely]] {
            stream.position = stream_buffer_size;
            drain_stream(stream);
            position = stream.position;
        }
    }
    stream.position = static_cast<std::uint16_t>(position);
}

// The decimal digits of the magnitude written last. A listing writes each
// line's number to the screen and to the file, and the next line's number is
// one more: so the same number is copied as it stands, and the next one is
// counted up from it in place, which mostly changes its last digit. Any other
// number is divided out, two digits a division (32-bit divisions are the
// cheaper).
struct DecimalForm {
    unsigned char bytes[40];  // the digits end at 20; a 20-byte copy from their start stays inside
    int start;
    std::uint64_t magnitude;
};
constexpr int decimal_end = 20;

static constexpr DecimalForm form_of_zero() {
    DecimalForm zero{};
    zero.bytes[decimal_end - 1] = '0';
    zero.start = decimal_end - 1;
    return zero;
}

static DecimalForm last_form = form_of_zero();

static void divide_out(DecimalForm& form, std::uint64_t magnitude) {
    static constexpr char pairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    form.magnitude = magnitude;
    unsigned char* out = form.bytes + decimal_end;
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
    form.start = static_cast<int>(out - form.bytes);
}

// The nines at the end turn to zeros and the digit before them goes up; all
// nines grow a leading one.
static void count_up(DecimalForm& form) {
    form.magnitude++;
    int digit = decimal_end - 1;
    while (digit >= form.start && form.bytes[digit] == '9') form.bytes[digit--] = '0';
    if (digit >= form.start) {
        form.bytes[digit]++;
    } else {
        form.bytes[digit] = '1';
        form.start = digit;
    }
}

static const DecimalForm& decimal_form(std::uint64_t magnitude) {
    if (magnitude != last_form.magnitude) {
        if (magnitude - 1 == last_form.magnitude && magnitude != 0)
            count_up(last_form);
        else
            divide_out(last_form, magnitude);
    }
    return last_form;
}

static void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (!writable(stream)) return;
    const DecimalForm& form = decimal_form(magnitude);
    int digits = decimal_end - form.start;
    if (width > digits + negative) put_padding(stream, width, digits + negative);
    if (negative) put_byte(stream, '-');
    int position = stream.position;
    // A copy of a fixed size costs no call; only the digits count, and what
    // lies behind them is overwritten by what comes next.
    if (position + decimal_end <= stream_buffer_size) [[likely]] {
        std::memcpy(buffer_bytes(stream) + position, form.bytes + form.start, decimal_end);
    } else if (digits <= 8 && position + 8 < stream_buffer_size) {
        std::memcpy(buffer_bytes(stream) + position, form.bytes + form.start, 8);
    } else if (position + digits < stream_buffer_size) {
        std::memcpy(buffer_bytes(stream) + position, form.bytes + form.start, static_cast<std::size_t>(digits));
    } else {  // the buffer fills on the way
        for (int i = form.start; i < decimal_end; ++i) put_byte(stream, form.bytes[i]);
        return;
    }
    stream.position = static_cast<std::uint16_t>(position + digits);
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
