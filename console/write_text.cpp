// The writes with field widths, into a stream's buffer: a buffer is handed
// to the stream's drain the moment it is full, exactly as one byte at a time
// would be, whatever the piece being written.
#include <bit>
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
    stream.buffer[stream.position++] = byte;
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
        stream.buffer[position++] = static_cast<unsigned char>(*next);
        if (position == stream_buffer_size) [[unlikely]] {
            stream.position = stream_buffer_size;
            drain_stream(stream);
            position = stream.position;
        }
    }
    stream.position = static_cast<std::uint16_t>(position);
}

// The number of decimal digits of a magnitude, 1 to 20: the bit width gives
// it within one (1233 / 4096 is just above log10 of 2), a power of ten the
// rest. Setting the lowest bit makes 0 count as 1 and changes no other count.
static int digit_count(std::uint64_t magnitude) {
    magnitude |= 1;
    static constexpr std::uint64_t powers_of_ten[20] = {
        1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
        1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
        100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
        1000000000000000000ULL, 10000000000000000000ULL};
    int below = std::bit_width(magnitude) * 1233 >> 12;
    return below + (magnitude >= powers_of_ten[below]);
}

static void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (!writable(stream)) return;
    int length = digit_count(magnitude) + (negative ? 1 : 0);
    if (width > length) put_padding(stream, width, length);
    int position = stream.position;
    if (position + length >= stream_buffer_size) [[unlikely]] {  // the buffer fills on the way
        unsigned char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<unsigned char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) put_byte(stream, '-');
        while (count > 0) put_byte(stream, digits[--count]);
        return;
    }
    // Straight into the buffer from the lowest digit up, two digits a division:
    // the listing numbers run to seven digits.
    static constexpr char pairs[] =
        "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
        "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";
    unsigned char* out = stream.buffer + position + length;
    for (; magnitude > UINT32_MAX; magnitude /= 100) {
        out -= 2;
        std::memcpy(out, pairs + 2 * (magnitude % 100), 2);
    }
    std::uint32_t rest = static_cast<std::uint32_t>(magnitude);  // 32-bit division is the cheaper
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
    if (negative) *--out = '-';
    stream.position = static_cast<std::uint16_t>(position + length);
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
