// console_in, and the end of every statement.
//
// console_in fills from the line editor at the keyboard (full-screen mode) or
// from standard input read as bytes (plain mode). console_out belongs to the
// screen (screen.cpp).
#include "console/console_internal.h"

TextStream console_in;

static void bind(TextStream& stream, stream_mode mode, platform::handle handle) {
    stream = TextStream{};
    stream.mode = mode;
    stream.handle = handle;
}

// ---- input ----------------------------------------------------------------------

// A break while standard input is awaited ends the process at once.
static int read_standard_input(TextStream& stream, unsigned char* bytes, int capacity) {
    int count = platform::read_input(stream.handle, bytes, capacity, -1);
    if (count == platform::read_broken) leave_on_break();
    return count > 0 ? count : 0;
}

static bool fill_plain(TextStream& stream) { return fill_plain_input(stream, read_standard_input); }

static bool fill_from_keyboard(TextStream& stream) {
    stream.position = 0;
    stream.end = static_cast<std::uint16_t>(read_edited_line(buffer_bytes(stream)));
    return true;
}

void bind_plain_input(TextStream& stream, platform::handle from, bool utf8) {
    bind(stream, stream_mode::input, from);
    stream.workings.fill = fill_plain;
    start_plain_input(stream, utf8);
}

void bind_keyboard_input(TextStream& stream) {
    bind(stream, stream_mode::input, 0);
    stream.workings.fill = fill_from_keyboard;
}

// A console stream is drained, and so written out, at once; the break flag is
// tested after every statement of every stream.
void console_detail::end_statement_with_care(TextStream& stream) {
    if (stream.mode == stream_mode::output && stream.flush_each_statement) drain_stream(stream);
    test_break();
}
