// Text streams: the 128-byte buffers of console_in, console_out and the output
// file, how they fill and drain, and the writes with field widths.
//
// console_out drains at every statement and line end (the console rule)
// while the screen is written out at once; where the screen is held (not a
// terminal in full-screen mode, a regular file in plain mode) it drains when
// full and before every wait. A file stream drains only when its buffer is
// full and when it is closed. In plain mode an
// LF that no CR stands before is read as CR LF, so lines typed at a Linux
// terminal or piped from a text file end the way the readers expect.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/console_internal.h"

TextStream console_in;
TextStream console_out;
std::int16_t io_error;

static Utf8Decoder plain_decoder;  // a typed character split across two reads
static bool plain_after_cr;        // the last byte delivered to console_in was a CR

void bind_stream(TextStream& stream, stream_mode mode, stream_channel channel, int handle) {
    stream = TextStream{};
    stream.mode = mode;
    stream.channel = channel;
    stream.handle = handle;
    stream.console_rule = channel == stream_channel::screen && !screen_held();
}

void reset_plain_input() {
    plain_decoder = Utf8Decoder{};
    plain_after_cr = false;
}

void start_console(console_mode mode) {
    setup_process(mode);
    start_screen();
    bool plain = mode == console_mode::plain;
    bind_stream(console_in, stream_mode::input, plain ? stream_channel::plain_input : stream_channel::line_editor, 0);
    bind_stream(console_out, stream_mode::output, stream_channel::screen, 1);
}

// ---- input ----------------------------------------------------------------------

static void deliver(TextStream& stream, unsigned char byte) {
    if (byte == '\n' && !plain_after_cr) stream.buffer[stream.end++] = '\r';
    stream.buffer[stream.end++] = byte;
    plain_after_cr = byte == '\r';
}

// In a UTF-8 locale a typed character becomes its code page 866 byte, and one
// that the code page lacks, or a malformed one, becomes "?".
static void deliver_typed(TextStream& stream, unsigned char byte) {
    if (!console_setup.utf8) {
        deliver(stream, byte);
        return;
    }
    char32_t code_point = 0;
    switch (feed_utf8(plain_decoder, byte, code_point)) {
    case utf8_step::pending:
        return;
    case utf8_step::malformed:
        deliver(stream, '?');
        return;
    case utf8_step::malformed_retry:
        deliver(stream, '?');
        deliver_typed(stream, byte);
        return;
    case utf8_step::complete: {
        int cp866 = cp866_of_code_point(code_point);
        deliver(stream, cp866 < 0 ? '?' : static_cast<unsigned char>(cp866));
        return;
    }
    }
}

// One read(2) of at most 63 bytes: with a CR added before each LF, and a "?"
// for a sequence left from the read before, the result fits in 128 bytes.
static bool fill_plain(TextStream& stream) {
    while (stream.position == stream.end) {
        stream.position = stream.end = 0;
        unsigned char raw[63];
        int count = read_input(stream.handle, raw, sizeof raw, -1);
        if (count <= 0) {
            if (utf8_pending(plain_decoder)) {
                plain_decoder = Utf8Decoder{};
                deliver(stream, '?');
            }
            return stream.end > 0;
        }
        for (int i = 0; i < count; ++i) deliver_typed(stream, raw[i]);
        if (stream.drop_lf_on_fill && stream.end > 0) {
            stream.drop_lf_on_fill = false;
            if (stream.buffer[0] == '\n') stream.position = 1;
        }
    }
    return true;
}

bool fill_stream(TextStream& stream) {
    if (stream.channel == stream_channel::line_editor) {
        stream.position = 0;
        stream.end = static_cast<std::uint16_t>(read_edited_line(stream.buffer));
        return true;
    }
    if (stream.channel == stream_channel::plain_input) return fill_plain(stream);
    return false;
}

// ---- output -----------------------------------------------------------------------

void drain_stream(TextStream& stream) {
    if (stream.position == 0) return;
    if (stream.channel == stream_channel::file) {
        int error = write_all(stream.handle, stream.buffer, stream.position);
        if (error != 0 && io_error == 0) io_error = static_cast<std::int16_t>(error);
    } else {
        screen_put(stream.buffer, stream.position);
    }
    stream.position = 0;
}

static bool writable(TextStream& stream) {
    if (io_error != 0) return false;
    if (stream.mode != stream_mode::output) {
        io_error = 105;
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

static void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (!writable(stream)) return;
    int length = 1;
    for (std::uint64_t bound = 10; length < 20 && magnitude >= bound; bound *= 10) ++length;
    if (negative) ++length;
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
    for (; magnitude > UINT32_MAX; magnitude /= 10) *--out = static_cast<unsigned char>('0' + magnitude % 10);
    std::uint32_t rest = static_cast<std::uint32_t>(magnitude);  // 32-bit division is the cheaper
    for (; rest >= 100; rest /= 100) {
        *--out = static_cast<unsigned char>(pairs[2 * (rest % 100) + 1]);
        *--out = static_cast<unsigned char>(pairs[2 * (rest % 100)]);
    }
    if (rest >= 10) {
        *--out = static_cast<unsigned char>(pairs[2 * rest + 1]);
        *--out = static_cast<unsigned char>(pairs[2 * rest]);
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
    write_integer(stream, static_cast<std::int64_t>(value), width);
}

void write_integer(TextStream& stream, std::uint64_t value, int width) { write_digits(stream, false, value, width); }

namespace console_detail {

void write_char_with_care(TextStream& stream, unsigned char ch, int width) {
    if (!writable(stream)) return;
    if (width > 1) put_padding(stream, width, 1);
    put_byte(stream, ch);
}

// A console stream is drained and written out at once; the break flag is
// tested after every statement of every stream.
void end_statement_with_care(TextStream& stream) {
    if (stream.mode == stream_mode::output && stream.console_rule) {
        drain_stream(stream);
        screen_write_out();
    }
    test_break();
}

}  // namespace console_detail

// ---- files ---------------------------------------------------------------------------

void open_output_file(TextStream& stream, const char* name) {
    if (io_error != 0) return;
    if (name[0] == '\0') {
        io_error = 102;
        return;
    }
    int handle = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) {
        io_error = static_cast<std::int16_t>(open_error_code(errno));
        return;
    }
    bind_stream(stream, stream_mode::output, stream_channel::file, handle);
    strncpy(stream.name, name, stream_name_capacity);
    remember_open_file(stream);
}

void close_file(TextStream& stream) {
    if (io_error != 0) return;
    if (stream.mode == stream_mode::closed) {
        io_error = 103;
        return;
    }
    drain_stream(stream);
    if (close(stream.handle) != 0 && io_error == 0) io_error = static_cast<std::int16_t>(write_error_code(errno));
    forget_open_file(stream);
    stream.mode = stream_mode::closed;
}
