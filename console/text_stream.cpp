// The standard streams and the channels behind a stream's buffer.
//
// console_in fills from the line editor at the keyboard (full-screen mode) or
// from standard input read as bytes (plain mode). console_out drains into the
// screen. Its flush rule: at every statement and line end while standard
// output is a terminal (or a pipe in plain mode); where standard output is a
// regular file in plain mode, the file rule: written out in whole buffers as
// they fill, and the rest at the end; in full-screen mode on something other
// than a terminal it drains when full and the screen holds it until a wait.
#include <atomic>

#include "console/console_internal.h"

TextStream console_in;
TextStream console_out;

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

// ---- output -----------------------------------------------------------------------

static void drain_to_screen(TextStream& stream, int count) {
    screen_put(buffer_bytes(stream), count);
    screen_piece_end();
}

void bind_screen_output(TextStream& stream, bool flush_each_statement) {
    bind(stream, stream_mode::output, 0);
    stream.workings.drain = drain_to_screen;
    stream.workings.direct_end = stream_buffer_size - 1;
    stream.flush_each_statement = flush_each_statement;
}

void drain_console_out() {
    if (console_out.mode == stream_mode::output) drain_stream(console_out);
}

// A write under way at the moment of the signal is not covered yet, and not written out.
void write_out_console_now() {
    if (console_out.mode != stream_mode::output) return;
    int covered = console_out.position;
    std::atomic_signal_fence(std::memory_order_acquire);  // the bytes it covers are stored (cover_written)
    console_out.position = 0;  // let go of before they are written
    std::atomic_signal_fence(std::memory_order_seq_cst);
    screen_write_out_now(buffer_bytes(console_out), covered);
}

// A console stream is drained, and so written out, at once; the break flag is
// tested after every statement of every stream.
void console_detail::end_statement_with_care(TextStream& stream) {
    if (stream.mode == stream_mode::output && stream.flush_each_statement) drain_stream(stream);
    test_break();
}
