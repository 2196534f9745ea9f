// The writes with field widths, into a stream's buffer: a buffer is handed
// to the stream's drain the moment it is full, exactly as one byte at a time
// would be, whatever the piece being written.
#include <atomic>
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
    stream.buffer[stream.position] = static_cast<char8_t>(byte);
    console_detail::cover_written(stream, 1);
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
[[gnu::noinline]] static void write_digits_one_by_one(TextStream& stream, bool negative, std::uint64_t magnitude,
                                                      int width) {
    if (!writable(stream)) return;
    unsigned char field[decimal_end];
    int start = divide_out(field, magnitude);
    int length = decimal_end - start + (negative ? 1 : 0);
    if (width > length) put_padding(stream, width, length);
    if (negative) put_byte(stream, '-');
    for (int i = start; i < decimal_end; ++i) put_byte(stream, field[i]);
}

using console_detail::ShortNumber;
using console_detail::all_zero_digits;
using console_detail::short_limit;
using console_detail::words_in_memory_order;

ShortNumber console_detail::last_number = {all_zero_digits, 0, 1};

static ShortNumber short_number_of(std::uint64_t magnitude) {
    ShortNumber number = {all_zero_digits, magnitude, 0};
    do {
        number.word += (magnitude % 10) << (8 * (7 - number.digits));
        magnitude /= 10;
        number.digits++;
    } while (magnitude != 0);
    return number;
}

// The short form follows every number below 10^8, so that the fast path
// (fast_writes.h) finds the last one or the one before the next.
void console_detail::write_digits_with_care(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (words_in_memory_order && magnitude < short_limit) {
        ShortNumber& last = last_number;
        if (magnitude == last.magnitude + 1)
            count_up(last);
        else if (magnitude != last.magnitude)
            last = short_number_of(magnitude);
        if (!negative && width == 0 && io_error == 0 &&
            fits_before_write_out(stream, static_cast<std::size_t>(last.digits))) {
            put_short_number(stream, last, fits_before_write_out(stream, 8));
            return;
        }
    }
    write_digits_one_by_one(stream, negative, magnitude, width);
}

void console_detail::write_char_with_care(TextStream& stream, unsigned char ch, int width) {
    if (!writable(stream)) return;
    if (width > 1) put_padding(stream, width, 1);
    put_byte(stream, ch);
}
