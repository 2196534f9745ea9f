// The library's own pieces, shared between its files and its tests; the
// programs never include this header.
#pragma once

#include <cstdint>

#include "console/console.h"

// ---- cp866.cpp: code page 866 at the terminal boundary --------------------

// Whether the terminal speaks UTF-8, decided once from the locale.
bool locale_wants_utf8();

// The UTF-8 form of a code page 866 byte; gives its length (1 to 3).
int utf8_of_cp866(unsigned char byte, unsigned char out[3]);

// The code page 866 byte of a code point, or -1 when the code page lacks it.
int cp866_of_code_point(char32_t code_point);

// A UTF-8 sequence decoded byte by byte, so that one split across two reads
// still comes out whole.
struct Utf8Decoder {
    char32_t code_point;
    std::uint8_t needed;   // continuation bytes still to come
    std::uint8_t lowest;   // range of the next continuation byte, which
    std::uint8_t highest;  // rules out overlong forms and surrogates
};

enum class utf8_step {
    pending,         // more bytes to come
    complete,        // code_point holds a whole character
    malformed,       // the byte ends a malformed sequence
    malformed_retry  // the sequence was malformed before this byte; feed it again
};

utf8_step feed_utf8(Utf8Decoder& decoder, unsigned char byte, char32_t& code_point);
inline bool utf8_pending(const Utf8Decoder& decoder) { return decoder.needed != 0; }

// ---- key_decoder.cpp: keys from the bytes of standard input ---------------

enum key_code : int {
    key_ctrl_a = 1,
    key_ctrl_d = 4,
    key_ctrl_f = 6,
    key_backspace = 8,
    key_enter = 13,
    key_ctrl_s = 19,
    key_ctrl_z = 26,
    key_escape = 27,
    key_unmapped = 256,   // a character code page 866 lacks, or a malformed one
    key_extended = 1000,  // plus the scan code of an arrow or function key
};

namespace scan_code {
constexpr int up = 72, down = 80, left = 75, right = 77, home = 71, end = 79;
constexpr int page_up = 73, page_down = 81, insert = 82, del = 83;
constexpr int f1 = 59, f10 = 68, f11 = 133, f12 = 134;
}  // namespace scan_code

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

// ---- line_editor.cpp: the full-screen line editor -------------------------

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

// ---- terminal.cpp: the process, its terminal and its signals ---------------

struct ConsoleSetup {
    console_mode mode;
    bool utf8;
    bool stdin_terminal;
    bool stdout_terminal;
    bool stdout_regular_file;
    unsigned char erase;
};
extern ConsoleSetup console_setup;

void setup_process(console_mode mode);
// Reads up to capacity bytes of an input (standard input). Gives their number,
// 0 at the end of input (or a failed read), -1 when timeout_ms (when >= 0)
// passed first. Acts on a break while it waits.
int read_input(int descriptor, unsigned char* bytes, int capacity, int timeout_ms);
// Writes everything; gives 0 or the run-time error code of the failure.
int write_all(int descriptor, const unsigned char* bytes, int count);
int write_error_code(int error_number);
int open_error_code(int error_number);
// Acts on a pending break: ends the process.
void test_break();
void discard_typed_keys();
// The one way out: flushes the screen and every open file, restores the terminal, exits.
[[noreturn]] void leave(int status);
// Tracks the open file streams, written out at every end of the process.
void remember_open_file(TextStream& stream);
void forget_open_file(TextStream& stream);

// ---- screen.cpp: standard output and the keyboard of the full-screen mode ----

void start_screen();
// Takes bytes of console_out or of an echo, converted when the terminal is UTF-8.
void screen_put(const unsigned char* bytes, int count);
// End of a statement: written out now unless output is held until a wait.
void screen_statement_end();
// Output waits for the next wait for a key, or the end, before it is written:
// console_out then drains only when its buffer is full.
bool screen_held();
void screen_write_out();
// The next key of the full-screen keyboard; the end of input ends the process.
int next_key();
void forget_waiting_keys();
// Edits one line at the keyboard; stores it with CR LF and gives its length.
int read_edited_line(unsigned char* line);

// ---- text_stream.cpp --------------------------------------------------------

void bind_stream(TextStream& stream, stream_mode mode, stream_channel channel, int handle);
// Writes out what an output stream holds (console or file); keeps io_error on failure.
void drain_stream(TextStream& stream);
// Fills an exhausted input stream; false when no byte came.
bool fill_stream(TextStream& stream);
void reset_plain_input();

// ---- stop.cpp ----------------------------------------------------------------

// "Runtime error NNN at XXXX:XXXX." and CR LF; gives the length (at most 64).
int format_stop_line(char* line, int code, std::uintptr_t place);
