// Standard output as the screen, and the keyboard of the full-screen mode.
//
// The terminal itself draws, wraps, scrolls and executes BEL, BS, CR and LF.
// Bytes go out converted to UTF-8 when the locale asks for it. On a terminal
// (and in plain mode, unless standard output is a regular file) they are
// written at the end of every statement; otherwise they are held in a larger
// buffer and written out before every wait for a key and at every end.
#include <sys/ioctl.h>
#include <unistd.h>

#include "console/console_internal.h"

constexpr int screen_capacity = 1 << 16;
static unsigned char screen_bytes[screen_capacity];
static int screen_length;
static bool screen_holds;          // not a terminal: written out only before a wait and at the end
static bool screen_failed;         // standard output failed: the rest is dropped
static int screen_width = 80, screen_height = 25;

static KeyDecoder key_decoder;
constexpr int typed_capacity = 256;
static unsigned char typed[typed_capacity];  // bytes read from standard input, not yet decoded
static int typed_start, typed_end;
static int waiting_keys[max_keys_per_byte];  // decoded, not yet taken
static int waiting_start, waiting_count;
static int kept_scan_code;                   // second code of an extended key, for the next wait_key
static LineEditor line_editor;

void start_screen() {
    screen_holds = console_setup.mode == console_mode::full_screen ? !console_setup.stdout_terminal
                                                                 : console_setup.stdout_regular_file;
    winsize size {};
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        screen_width = size.ws_col;
        screen_height = size.ws_row;
    }
    start_key_decoder(key_decoder, console_setup.utf8, console_setup.erase);
}

// Every write to the screen is strict, but a held write-out may come long after
// its statement was checked, even inside a tolerant read: so a failure stops
// the run here, and nothing more is sent to the broken output.
void screen_write_out() {
    if (screen_length == 0) return;
    int length = screen_length;
    screen_length = 0;
    if (screen_failed) return;
    int error = write_all(1, screen_bytes, length);
    if (error == 0) return;
    screen_failed = true;
    error_stop(error);
}

// Before each byte, room for its longest form (3 bytes) is made by writing out.
// When even the longest forms fit, no write-out can fall inside the call, and
// the bytes go in without the test: the same bytes, and the same write-outs,
// as one at a time.
void screen_put(const unsigned char* bytes, int count) {
    bool utf8 = console_setup.utf8;
    int length = screen_length;
    if (length + (utf8 ? 3 : 1) * (count - 1) <= screen_capacity - 3) [[likely]] {
        if (!utf8) {
            for (int i = 0; i < count; ++i) screen_bytes[length + i] = bytes[i];
            length += count;
        } else {
            for (int i = 0; i < count; ++i) {
                if (bytes[i] >= 0x80)
                    length += utf8_of_cp866(bytes[i], screen_bytes + length);
                else
                    screen_bytes[length++] = bytes[i];
            }
        }
        screen_length = length;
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

void screen_statement_end() {
    if (!screen_holds) screen_write_out();
}

bool screen_held() { return screen_holds; }

// ---- keyboard --------------------------------------------------------------------

void forget_waiting_keys() {
    typed_start = typed_end = 0;
    waiting_count = 0;
    kept_scan_code = 0;
}

static bool decode_typed_bytes() {
    while (waiting_count == 0 && typed_start < typed_end) {
        waiting_start = 0;
        waiting_count = feed_key_byte(key_decoder, typed[typed_start++], waiting_keys);
    }
    return waiting_count > 0;
}

int next_key() {
    while (!decode_typed_bytes()) {
        drain_stream(console_out);  // everything written so far is on the screen before the wait
        screen_write_out();
        int count = read_input(0, typed, typed_capacity, escape_pending(key_decoder) ? 50 : -1);
        if (count > 0) {
            typed_start = 0;
            typed_end = count;
            continue;
        }
        waiting_start = 0;
        waiting_count = end_key_input(key_decoder, waiting_keys);
        if (waiting_count == 0 && count == 0) leave(255);  // no key can ever come
    }
    int key = waiting_keys[waiting_start++];
    waiting_count--;
    test_break();
    return key;
}

// Fills console_in with one edited line and its CR LF.
int read_edited_line(unsigned char* line) {
    drain_stream(console_out);  // the echo follows what the program wrote before the read
    Echo echo;
    for (;;) {
        echo.length = 0;
        bool done = edit_line(line_editor, next_key(), echo);
        screen_put(echo.bytes, echo.length);
        screen_statement_end();
        if (done) break;
    }
    int length = finish_line(line_editor);
    for (int i = 0; i < length; ++i) line[i] = line_editor.line[i];
    line[length] = '\r';
    line[length + 1] = '\n';
    return length + 2;
}

unsigned char wait_key() {
    if (kept_scan_code != 0) {
        unsigned char scan = static_cast<unsigned char>(kept_scan_code);
        kept_scan_code = 0;
        return scan;
    }
    int key = next_key();
    if (key >= key_extended) {
        kept_scan_code = key - key_extended;
        return 0;
    }
    return key == key_unmapped ? '?' : static_cast<unsigned char>(key);
}

void clear_screen() {
    drain_stream(console_out);
    static const unsigned char clear[] = {27, '[', 'H', 27, '[', '2', 'J'};
    screen_put(clear, sizeof clear);
    screen_statement_end();
    test_break();
}
