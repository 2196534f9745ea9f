// Standard output as the screen, and console_out, the stream that feeds it.
//
// The terminal itself draws, wraps, scrolls and executes BEL, BS, CR and LF.
// Bytes go out converted to UTF-8 when the locale asks for it. When they are
// written out is the output rules' (output_rules.cpp): console_out goes to the
// screen at every statement end or only as its buffer fills; the screen
// writes out each piece as it comes, or holds what it takes until it is made
// current (before a wait, at every end), until it is full, or, where its user
// watches it, until the oldest byte has waited long enough.
#include <atomic>
#include <cstring>

#include "console/console_internal.h"

TextStream console_out;

static unsigned char screen_bytes[screen_capacity];
static int screen_length;
static platform::handle screen_output;
static bool screen_utf8;           // the terminal speaks UTF-8
static OutputRules rules;
static bool screen_failed;         // standard output failed: the rest is dropped
static std::atomic<bool> screen_writing;  // a write-out is under way: a fatal signal adds nothing
static std::int64_t held_since_ms; // when the oldest byte held came, where rules.held_in_time

static void drain_to_screen(TextStream& stream, int count) {
    screen_put(buffer_bytes(stream), count);
    screen_piece_end();
}

void start_screen(const platform::Channels& channels, const OutputRules& output_rules) {
    screen_output = channels.output;
    screen_utf8 = channels.utf8;
    rules = output_rules;
    screen_failed = false;
    screen_length = 0;
    console_out = TextStream{};
    console_out.mode = stream_mode::output;
    console_out.workings.drain = drain_to_screen;
    console_out.workings.direct_end = stream_buffer_size - 1;
    console_out.flush_each_statement = rules.flush_each_statement;
}

// What count code page 866 bytes are on the screen, into out (3 * count
// bytes of room): the UTF-8 form where the terminal asks for it, the bytes
// themselves otherwise; gives its length.
static int screen_form(const unsigned char* bytes, int count, unsigned char* out) {
    if (screen_utf8) return utf8_of_cp866_run(bytes, count, out);
    std::memcpy(out, bytes, static_cast<std::size_t>(count));
    return count;
}

// Every write to the screen is strict, but a held write-out may come long after
// its statement was checked, even inside a tolerant read: so a failure stops
// the run here, and nothing more is sent to the broken output. Inside the way
// out the failure is only noted: the run is ending for a reason of its own,
// which stands unless it is a success (way_out.cpp).
void screen_write_out() {
    if (screen_length == 0) return;
    // A break that has come and will be acted on at the statement's end drops
    // what is held there anyway: nothing more of the run shows before "^C".
    held_since_ms = 0;  // what is held goes now, by either way below
    if (rules.break_drops_held && break_pressed() && !way_out_begun()) {
        screen_length = 0;
        return;
    }
    screen_writing = true;  // before the bytes are let go, for a fatal signal in between
    int length = screen_length;
    screen_length = 0;
    int error = screen_failed ? 0 : platform::write_all(screen_output, screen_bytes, length, rules.give_up_on_break);
    screen_writing = false;
    if (error == 0) return;
    screen_failed = true;
    if (way_out_begun()) {
        note_failed_write_out(error);
        return;
    }
    if (error == platform::write_broken) leave_on_break();
    static constexpr stop_place here = stop_place::current();
    leave_with_stop_line(error, place_record(here));
}

void screen_piece_end() {
    if (!rules.screen_held) screen_write_out();
}

bool screen_holds_anything() { return screen_length > 0 || console_out.position > 0; }

// A listing gives the screen a piece for every 128 bytes, and between two
// pieces only a few statements run: so a look at the clock as each piece
// comes keeps the oldest byte from waiting much longer than the bound.
static void write_out_when_held_too_long() {
    if (screen_length == 0) return;
    std::int64_t now = platform::monotonic_ms();
    if (held_since_ms == 0)
        held_since_ms = now;
    else if (now - held_since_ms >= held_screen_bound_ms)
        screen_write_out();
}

// Before each byte, room for its longest form (3 bytes) is made by writing out
// (within the rules' room, never more than screen_capacity).
// When even the longest forms fit, no write-out can fall inside the call, and
// the bytes go in whole, converted as a run: the same bytes, and the same
// write-outs, as one at a time.
void screen_put(const unsigned char* bytes, int count) {
    bool utf8 = screen_utf8;
    int length = screen_length;
    int room = rules.screen_room;
    if (length + (utf8 ? 3 : 1) * (count - 1) <= room - 3) [[likely]] {
        screen_length = length + screen_form(bytes, count, screen_bytes + length);
    } else {
        for (int i = 0; i < count; ++i) {
            if (length > room - 3) {
                screen_length = length;
                screen_write_out();
                length = screen_length;
            }
            if (utf8 && bytes[i] >= 0x80)
                length += utf8_of_cp866(bytes[i], screen_bytes + length);
            else
                screen_bytes[length++] = bytes[i];
        }
        screen_length = length;
    }
    if (rules.held_in_time) write_out_when_held_too_long();
}

void take_console_out() {
    if (console_out.mode == stream_mode::output) drain_stream(console_out);
}

void make_screen_current() {
    take_console_out();
    screen_write_out();
}

void show_break_mark() {
    if (rules.break_drops_held) {
        console_out.position = 0;
        screen_length = 0;
    }
    take_console_out();
    static const unsigned char mark[] = {'^', 'C', '\r', '\n'};
    screen_put(mark, sizeof mark);
}

// From a fatal signal (write() alone), where standard output is a regular
// file, which a write cannot keep waiting: what the screen holds, then what
// console_out holds. A write-out that the signal cut short leaves a gap if
// anything follows it, so then nothing does; a write to console_out under way
// when the signal came is not covered yet, and not written out.
void screen_write_out_now() {
    if (!rules.kept_at_a_fatal_signal || screen_writing || screen_failed) return;
    screen_writing = true;  // once: whatever comes after this adds nothing
    int covered = console_out.mode == stream_mode::output ? console_out.position : 0;
    std::atomic_signal_fence(std::memory_order_acquire);  // the bytes it covers are stored (cover_written)
    int length = screen_length;  // both let go of before they are written, as screen_write_out does
    screen_length = 0;
    console_out.position = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (length > 0) platform::write_all(screen_output, screen_bytes, length, false);
    const unsigned char* more = buffer_bytes(console_out);
    constexpr int chunk = 64;
    unsigned char converted[3 * chunk];
    for (int start = 0; start < covered; start += chunk) {
        int piece = covered - start < chunk ? covered - start : chunk;
        platform::write_all(screen_output, converted, screen_form(more + start, piece, converted), false);
    }
}

// A console window is cleared in place, once what it was shown is on it; a
// terminal is sent the escape sequence (cursor home, then erase the whole
// screen) after what it holds.
void clear_screen() {
    if (rules.clears_in_place) {
        make_screen_current();
        platform::clear_console();
    } else {
        take_console_out();
        static const unsigned char clear[] = {27, '[', 'H', 27, '[', '2', 'J'};
        screen_put(clear, sizeof clear);
        screen_piece_end();
    }
    test_break();
}
