// The keyboard of the full-screen mode: keys decoded from the bytes of
// standard input (or taken as key events where the platform gives them), the
// line editor at the keyboard with its echo, and wait_key.
//
// Before every wait the screen is made current, so a prompt is visible when a
// key is awaited; keys typed ahead make no wait, and a screen that holds what
// it takes holds on. The break flag is tested after every key taken; the end
// of keyboard input, when no key can ever come, ends the process as a break
// does but shows nothing.
#include "console/console_internal.h"

static platform::handle keyboard_input;
static bool key_events;                      // the platform gives keys, not bytes
static KeyDecoder key_decoder;
constexpr int typed_capacity = 256;
static unsigned char typed[typed_capacity];  // bytes read from standard input, not yet decoded
static int typed_start, typed_end;
static int waiting_keys[typed_capacity];     // decoded, not yet taken
static int waiting_start, waiting_count;
static int kept_scan_code;                   // second code of an extended key, for the next wait_key
static LineEditor line_editor;

void start_keyboard(const platform::Channels& channels) {
    keyboard_input = channels.input;
    key_events = channels.key_events;
    start_key_decoder(key_decoder, channels.utf8, channels.erase);
}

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

// Keys as the platform gives them (key events, or bytes of standard input
// into typed), waiting at most timeout_ms: the platform's count.
static int read_keyboard(int timeout_ms) {
    return key_events ? platform::read_keys(waiting_keys, typed_capacity, timeout_ms)
                      : platform::read_input(keyboard_input, typed, typed_capacity, timeout_ms);
}

// Waits for more keys; false when none can ever come.
static bool wait_for_keys() {
    waiting_start = 0;
    // After a lone ESC only a short wait: nothing more within it makes it the Esc key.
    int timeout_ms = !key_events && escape_pending(key_decoder) ? escape_wait_ms : -1;
    int count = platform::read_timed_out;
    if (screen_holds_anything()) count = read_keyboard(0);
    if (count == platform::read_timed_out) {
        make_screen_current();
        count = read_keyboard(timeout_ms);
    }
    if (count == platform::read_broken) leave_on_break();
    if (key_events) {
        waiting_count = count > 0 ? count : 0;
        return count != 0;
    }
    if (count > 0) {
        typed_start = 0;
        typed_end = count;
        return true;
    }
    waiting_count = end_key_input(key_decoder, waiting_keys);
    return waiting_count > 0 || count == platform::read_timed_out;
}

int next_key() {
    while (!decode_typed_bytes())
        if (!wait_for_keys()) leave(255);
    int key = waiting_keys[waiting_start++];
    waiting_count--;
    test_break();
    return key;
}

// Edits one line at the keyboard into the caller's buffer, with its CR LF.
int read_edited_line(unsigned char* line) {
    take_console_out();  // the echo follows what the program wrote before the read
    Echo echo;
    for (;;) {
        echo.length = 0;
        bool done = edit_line(line_editor, next_key(), echo);
        screen_put(echo.bytes, echo.length);
        screen_piece_end();
        if (done) break;
    }
    int length = finish_line(line_editor);
    for (int i = 0; i < length; ++i) line[i] = line_editor.line[i];
    line[length] = '\r';
    line[length + 1] = '\n';
    return length + 2;
}

// A character that code page 866 lacks is no key: the wait goes on.
unsigned char wait_key() {
    if (kept_scan_code != 0) {
        unsigned char scan = static_cast<unsigned char>(kept_scan_code);
        kept_scan_code = 0;
        return scan;
    }
    int key;
    while ((key = next_key()) == key_unmapped) {
    }
    if (key >= key_extended) {
        kept_scan_code = key - key_extended;
        return 0;
    }
    return static_cast<unsigned char>(key);
}
