// The library's own pieces, shared between its files and its tests; the
// programs never include this header. The files form layers, each calling only
// the ones below it:
//
//   statements    statements.cpp: the programs' message lines and prompts
//   process       process.cpp: start_console, halt, error_stop, what a break shows
//   streams       text_stream.cpp, output_file.cpp: console_in, console_out, the file
//   keyboard      keyboard.cpp: keys, the line editor at the keyboard, wait_key
//   screen        screen.cpp: console_out and standard output as the screen,
//                 clear_screen
//   way out       way_out.cpp: the one way out of the process, the break test
//   platform      platform.h, posix/platform.cpp (or windows/platform.cpp, or
//                 web/platform.cpp)
//   pure          cp866.cpp, key_decoder.cpp, line_editor.cpp, read_number.cpp,
//                 plain_input.cpp, write_text.cpp, io_error.cpp, break_key.cpp,
//                 stop_line.cpp, output_rules.cpp
//
// A layer that needs something done above it calls what the layer above
// registered at run time, never the layer itself. Every such hook:
//
//   hook                      set by                        called by
//   way out steps, in order:  start_console (process.cpp)   every way out (way_out.cpp)
//     make_screen_current       everything shown reaches the screen
//     write_out_open_files      what the open files hold is written out
//   the break step:           start_console, full-screen    a break, before the steps
//     show_break                keys dropped, "^C" and a line end on the screen
//   fatal steps, in order:    start_console                 a fatal signal, or a console
//     write_out_open_files_now  (write() alone)             that closes (the platform,
//     screen_write_out_now                                  through run_fatal_steps)
//   a stream's fill, drain:   start_screen, bind_*          the readers and writers (pure)
//                             (screen.cpp, text_stream.cpp,
//                             output_file.cpp)
#pragma once

#include <cstdint>

#include "console/console.h"
#include "console/platform.h"

// A stream's buffer as the bytes the library reads, decodes and hands on
// (unsigned char may read and write any object's bytes).
inline unsigned char* buffer_bytes(TextStream& stream) { return reinterpret_cast<unsigned char*>(stream.buffer); }

// ---- pure: code page 866 and UTF-8 (cp866.cpp) --------------------------------

// The UTF-8 form of a code page 866 byte; gives its length (1 to 3).
int utf8_of_cp866(unsigned char byte, unsigned char out[3]);

// The UTF-8 form of count code page 866 bytes, the same as byte by byte, into
// out, which must hold 3 * count bytes; gives its length.
int utf8_of_cp866_run(const unsigned char* bytes, int count, unsigned char* out);

// The code page 866 byte of a code point, or -1 when the code page lacks it.
int cp866_of_code_point(char32_t code_point);

enum class utf8_step {
    pending,         // more bytes to come
    complete,        // code_point holds a whole character
    malformed,       // the byte ends a malformed sequence
    malformed_retry  // the sequence was malformed before this byte; feed it again
};

utf8_step feed_utf8(Utf8Decoder& decoder, unsigned char byte, char32_t& code_point);
inline bool utf8_pending(const Utf8Decoder& decoder) { return decoder.needed != 0; }

// ---- pure: keys from the bytes of standard input (key_decoder.cpp) ---------------

enum key_code : int {
    key_ctrl_a = 1,
    key_ctrl_c = 3,
    key_ctrl_d = 4,
    key_ctrl_f = 6,
    key_backspace = 8,
    key_enter = 13,
    key_ctrl_s = 19,
    key_ctrl_z = 26,
    key_escape = 27,
    key_unmapped = 256,   // a character code page 866 lacks, or a malformed one: no key
    key_extended = 1000,  // plus the scan code of an arrow or function key
};

namespace scan_code {
constexpr int up = 72, down = 80, left = 75, right = 77, home = 71, end = 79;
constexpr int page_up = 73, page_down = 81, insert = 82, del = 83;
constexpr int f1 = 59, f10 = 68, f11 = 133, f12 = 134;
}  // namespace scan_code

// How long an ESC waits for the rest of an escape sequence before it is the Esc key.
constexpr int escape_wait_ms = 50;

enum class key_state : std::uint8_t { ground, escape, csi_start, csi, csi_bracket, ss3 };

struct KeyDecoder {
    bool utf8;                   // multi-byte characters are one key
    unsigned char erase;         // the terminal's erase character, read as Backspace
    key_state state;
    bool after_cr;               // an LF right after a CR is not a second Enter
    int first_parameter;         // of a CSI sequence, -1 while none
    bool in_first_parameter;
    Utf8Decoder utf8_decoder;
};

constexpr int max_keys_per_byte = 3;

void start_key_decoder(KeyDecoder& decoder, bool utf8, unsigned char erase);
// Feeds one byte; stores the keys it completes and gives their number.
int feed_key_byte(KeyDecoder& decoder, unsigned char byte, int keys[max_keys_per_byte]);
// Nothing more came (a timeout after ESC, or the end of input): completes or
// drops what is pending.
int end_key_input(KeyDecoder& decoder, int keys[max_keys_per_byte]);
// Only an ESC is pending: the caller waits briefly for the rest.
inline bool escape_pending(const KeyDecoder& decoder) { return decoder.state == key_state::escape; }

// ---- pure: the full-screen line editor (line_editor.cpp) --------------------------

constexpr int line_capacity = 126;  // leaves room for CR LF in a stream buffer
constexpr int echo_capacity = 3 * line_capacity + 2;

struct LineEditor {
    unsigned char line[line_capacity];
    int length;
    unsigned char previous[line_capacity];  // the line typed before, for Ctrl+D and Ctrl+F
    int previous_length;
};

struct Echo {
    unsigned char bytes[echo_capacity];
    int length;
};

// Takes one key; appends its echo; true when Enter ended the line (then
// editor.line holds it and the next key starts a new one).
bool edit_line(LineEditor& editor, int key, Echo& echo);
// The finished line's length; the next call of edit_line starts afresh.
int finish_line(LineEditor& editor);

// ---- pure: plain input, the bytes of standard input as the readers expect them ----

// The end of input for read_integer and skip_line: Ctrl+Z.
constexpr unsigned char end_of_input_byte = 26;

// Reads more raw bytes for a plain input stream: their number, 0 at the end.
using raw_reader = int (*)(TextStream& stream, unsigned char* bytes, int capacity);

void start_plain_input(TextStream& stream, bool utf8);
// Fills the exhausted buffer of a plain input stream: one read of up to 128
// bytes, when none is left over from the read before, decoded into the buffer
// (code page 866 from UTF-8 when asked; CR LF for an LF that no CR stands
// before). False when no byte came.
bool fill_plain_input(TextStream& stream, raw_reader read_raw);

// ---- pure: the pending error (io_error.cpp) and the writes (write_text.cpp) ---------

// Whether a read or write may go on: not while an error is pending, and not on
// a stream in another mode, which sets code as the pending error.
bool stream_usable(TextStream& stream, stream_mode wanted, int code);

// Hands the waiting bytes of an output stream to its drain.
void drain_stream(TextStream& stream);

// ---- pure: when output is written out (output_rules.cpp) -----------------------------

// What the screen holds before it must be written out.
constexpr int screen_capacity = 1 << 16;

struct OutputRules {
    bool flush_each_statement;  // console_out goes to the screen at every statement and line end
    bool screen_held;           // the screen holds what it takes until it is made current
    bool held_in_time;          // and holds nothing much longer than held_screen_bound_ms
    bool break_drops_held;      // a break drops what the screen holds before "^C"
    bool give_up_on_break;      // a break ends a write that waits for its reader
    bool clears_in_place;       // clear_screen asks the platform to clear the console window
    bool kept_at_a_fatal_signal; // what the screen holds is written out at a fatal signal
    int screen_room;            // the bytes the screen holds before it is written out, at most screen_capacity
};

// How long the oldest byte a watched screen holds may wait for its write-out.
constexpr int held_screen_bound_ms = 30;
// What a watched screen holds at most: a terminal draws one piece while the
// program computes the next, so smaller pieces keep both busy.
constexpr int watched_screen_room = 1 << 13;

OutputRules output_rules(platform::output_kind output, console_mode mode);

// ---- pure: the break key (break_key.cpp) ---------------------------------------------

// The break key (Ctrl+C, Ctrl+Break) only notes the break: the platform's
// handler calls this, from a signal handler or another thread. The library
// clears the flag when it acts on it.
void note_break();
inline bool break_pressed() { return console_detail::break_pending.load(std::memory_order_relaxed) != 0; }
inline void clear_break() { console_detail::break_pending.store(0, std::memory_order_relaxed); }

// ---- pure: the stop line (stop_line.cpp) ---------------------------------------------

// Run-time codes that the library itself gives.
namespace run_time_code {
constexpr int invalid_numeric_format = 106;
constexpr int disk_write_error = 101;
constexpr int file_not_assigned = 102;
constexpr int file_not_open = 103;
constexpr int not_open_for_input = 104;
constexpr int not_open_for_output = 105;
constexpr int device_failure = 150;  // plus the device error number
constexpr int write_protected = device_failure + 0;
constexpr int hardware_failure = 162;
// The system's own codes of a file that cannot be created.
constexpr int path_not_found = 3;
constexpr int too_many_open_files = 4;
constexpr int access_denied = 5;
}  // namespace run_time_code

constexpr int stop_line_capacity = 64;

// "Runtime error NNN at XXXX:XXXX." and CR LF for an offset into the program
// image, high and low 16 bits; gives the length.
int format_stop_line(char* line, int code, std::uintptr_t offset);

// ---- way out (way_out.cpp) ----------------------------------------------------------

using way_out_step = void (*)();

void start_way_out(const platform::Channels& channels);

// A step that every way out runs, once, in the order of registration.
void add_way_out_step(way_out_step step);
// What a break does before the steps (nothing in plain mode).
void set_break_step(way_out_step step);
// A step of the end by a fatal signal, in the order of registration: write()
// alone, what is held and cannot wait.
void add_fatal_step(way_out_step step);
// The one way out: runs the steps, puts the terminal back and exits. The
// first reason stands: once a way out has begun, the status is its own, and
// a failure inside a step neither replaces it nor skips the steps after.
[[noreturn]] void leave(int status);
bool way_out_begun();
// A write-out inside the way out failed (its run-time code), or a break gave it
// up (platform::write_broken); the first one noted counts.
void note_failed_write_out(int code);
// Acts on a pending break: the break step and the steps, then the exit with 255.
void test_break();
[[noreturn]] void leave_on_break();
// The run-time stop: the steps, the stop line straight to standard output,
// the exit with the code.
[[noreturn]] void leave_with_stop_line(int code, const void* place_record);

// ---- screen (screen.cpp) ----------------------------------------------------------

// Binds console_out (mode output, draining into the screen) by the rules.
void start_screen(const platform::Channels& channels, const OutputRules& rules);
// Takes bytes of console_out or of an echo, converted when the terminal is UTF-8.
void screen_put(const unsigned char* bytes, int count);
void screen_write_out();
// The end of a piece the screen took: written out now unless the screen holds it.
void screen_piece_end();
// Whether anything written is not yet written out (in console_out or the screen).
bool screen_holds_anything();
// What console_out holds goes to the screen, so that an echo follows it.
void take_console_out();
// Everything written so far reaches the screen: console_out taken, then written out.
void make_screen_current();
// At a break: what console_out and the screen hold (dropped where the rules
// say), then "^C" and a line end.
void show_break_mark();
// From a fatal signal (write() alone), where standard output is a regular
// file, which a write cannot keep waiting: what the screen holds, then what
// console_out holds, converted as screen_put would, once.
void screen_write_out_now();

// ---- keyboard (keyboard.cpp) ---------------------------------------------------------

void start_keyboard(const platform::Channels& channels);
// The next key of the full-screen keyboard; the end of input ends the process.
int next_key();
void forget_waiting_keys();
// Edits one line at the keyboard; stores it with CR LF and gives its length.
int read_edited_line(unsigned char* line);

// ---- streams (text_stream.cpp, output_file.cpp) ---------------------------------------

void bind_plain_input(TextStream& stream, platform::handle from, bool utf8);
void bind_keyboard_input(TextStream& stream);
void bind_file_output(TextStream& stream, platform::handle file);
// Writes out every open file stream: at every end of the process, and at a
// fatal signal with write() alone.
void write_out_open_files();
void write_out_open_files_now();
