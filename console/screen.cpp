// Standard output as the screen.
//
// The terminal itself draws, wraps, scrolls and executes BEL, BS, CR and LF.
// Bytes go out converted to UTF-8 when the locale asks for it. In full-screen
// mode on something other than a terminal they are held in a larger buffer
// and written out only when the screen is made current: before every wait for
// a key and at every end. Otherwise each piece is written out as it comes.
//
// A break ends a write that waits for a reader which is not reading (plain
// mode, or a held screen: a pipe), and what could not be written is dropped.
// A terminal always takes its screen in the end, and the break key comes from
// it, so there the write goes on and "^C" follows what was written.
#include <atomic>
#include <cstring>

#include "console/console_internal.h"

static unsigned char screen_bytes[screen_capacity];
static int screen_length;
static platform::handle screen_output;
static bool screen_utf8;           // the terminal speaks UTF-8
static bool screen_holds;          // written out only when made current
static bool give_up_on_break;      // a break ends a blocked write
static bool screen_failed;         // standard output failed: the rest is dropped
static bool screen_regular_file;   // a write never waits for a reader there
static std::atomic<bool> screen_writing;  // a write-out is under way: a fatal signal adds nothing
static way_out_step screen_feeder; // drains console_out into the screen

void start_screen(const platform::Channels& channels, console_mode mode) {
    screen_output = channels.output;
    screen_utf8 = channels.utf8;
    screen_holds = mode == console_mode::full_screen && !channels.output_terminal;
    // A regular file never waits for a reader: what is written there is kept.
    give_up_on_break = (mode == console_mode::plain || screen_holds) && !channels.output_regular_file;
    screen_regular_file = channels.output_regular_file;
    screen_failed = false;
    screen_length = 0;
}

bool screen_held() { return screen_holds; }

void set_screen_feeder(way_out_step feed) { screen_feeder = feed; }

// Every write to the screen is strict, but a held write-out may come long after
// its statement was checked, even inside a tolerant read: so a failure stops
// the run here, and nothing more is sent to the broken output. Inside the way
// out the failure is only noted: the run is ending for a reason of its own,
// which stands unless it is a success (way_out.cpp).
// What count code page 866 bytes are on the screen, into out (3 * count
// bytes of room): the UTF-8 form where the terminal asks for it, the bytes
// themselves otherwise; gives its length.
static int screen_form(const unsigned char* bytes, int count, unsigned char* out) {
    if (screen_utf8) return utf8_of_cp866_run(bytes, count, out);
    std::memcpy(out, bytes, static_cast<std::size_t>(count));
    return count;
}

void screen_write_out() {
    if (screen_length == 0) return;
    screen_writing = true;  // before the bytes are let go, for a fatal signal in between
    int length = screen_length;
    screen_length = 0;
    int error = screen_failed ? 0 : platform::write_all(screen_output, screen_bytes, length, give_up_on_break);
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

// A write-out that the signal cut short leaves a gap if anything follows it;
// a piece being put when the signal came is lost, what was held before it is not.
void screen_write_out_now(const unsigned char* more, int count) {
    if (!screen_regular_file || screen_writing || screen_failed) return;
    screen_writing = true;  // once: whatever comes after this adds nothing
    int length = screen_length;  // let go of before they are written, as screen_write_out does
    screen_length = 0;
    if (length > 0) platform::write_all(screen_output, screen_bytes, length, false);
    constexpr int chunk = 64;
    unsigned char converted[3 * chunk];
    for (int start = 0; start < count; start += chunk) {
        int piece = count - start < chunk ? count - start : chunk;
        platform::write_all(screen_output, converted, screen_form(more + start, piece, converted), false);
    }
}

void screen_piece_end() {
    if (!screen_holds) screen_write_out();
}

void make_screen_current() {
    if (screen_feeder != nullptr) screen_feeder();
    screen_write_out();
}

// Before each byte, room for its longest form (3 bytes) is made by writing out.
// When even the longest forms fit, no write-out can fall inside the call, and
// the bytes go in whole, converted as a run: the same bytes, and the same
// write-outs, as one at a time.
void screen_put(const unsigned char* bytes, int count) {
    bool utf8 = screen_utf8;
    int length = screen_length;
    if (length + (utf8 ? 3 : 1) * (count - 1) <= screen_capacity - 3) [[likely]] {
        screen_length = length + screen_form(bytes, count, screen_bytes + length);
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (length > screen_capacity - 3) {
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

// A console window is cleared in place; a terminal is sent the escape
// sequence: cursor home, then erase the whole screen.
void clear_screen() {
    make_screen_current();
    if (!platform::clear_console()) {
        static const unsigned char clear[] = {27, '[', 'H', 27, '[', '2', 'J'};
        screen_put(clear, sizeof clear);
        screen_piece_end();
    }
    test_break();
}
