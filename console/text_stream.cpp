// Text streams: the 128-byte buffers of console_in, console_out and the output
// file, how they fill and drain, and the writes with field widths.
//
// console_out drains at every statement and line end (the console rule),
// except in plain mode when standard output is a regular file; a file stream
// drains only when its buffer is full and when it is closed. In plain mode an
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
    stream.console_rule = channel == stream_channel::screen;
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
    console_out.console_rule = !(plain && console_setup.stdout_regular_file);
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

static void put_byte(TextStream& stream, unsigned char byte) {
    stream.buffer[stream.position++] = byte;
    if (stream.position == stream_buffer_size) drain_stream(stream);
}

static void put_padding(TextStream& stream, int width, int length) {
    for (int i = length; i < width; ++i) put_byte(stream, ' ');
}

void write_text(TextStream& stream, const char* text, int width) {
    if (!writable(stream)) return;
    int length = static_cast<int>(strlen(text));
    put_padding(stream, width, length);
    for (int i = 0; i < length; ++i) put_byte(stream, static_cast<unsigned char>(text[i]));
}

static void write_digits(TextStream& stream, bool negative, std::uint64_t magnitude, int width) {
    if (!writable(stream)) return;
    char digits[24];
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    put_padding(stream, width, length + (negative ? 1 : 0));
    if (negative) put_byte(stream, '-');
    while (length > 0) put_byte(stream, static_cast<unsigned char>(digits[--length]));
}

void write_integer(TextStream& stream, std::int64_t value, int width) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    write_digits(stream, value < 0, magnitude, width);
}

void write_integer(TextStream& stream, int value, int width) {
    write_integer(stream, static_cast<std::int64_t>(value), width);
}

void write_integer(TextStream& stream, std::uint64_t value, int width) { write_digits(stream, false, value, width); }

void write_char(TextStream& stream, unsigned char ch, int width) {
    if (!writable(stream)) return;
    put_padding(stream, width, 1);
    put_byte(stream, ch);
}

void end_statement(TextStream& stream) {
    if (stream.mode == stream_mode::output && stream.console_rule) {
        drain_stream(stream);
        screen_statement_end();
    }
    test_break();
}

void end_line(TextStream& stream) {
    if (writable(stream)) {
        put_byte(stream, '\r');
        put_byte(stream, '\n');
    }
    end_statement(stream);
}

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
