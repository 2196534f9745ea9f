// What the console library needs from the operating system, and nothing more.
// Each platform implements this once (console/posix/, console/windows/,
// console/web/ for the web page); no other file of the library includes a
// system header or imports from the page.
//
// Handles are the platform's own (a file descriptor, a Windows HANDLE) held
// as an integer. Every code given back is already the run-time code of the
// failure (101, 162, 3, 4, 5, ...), so nothing above needs errno or
// GetLastError.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace platform {

using handle = std::intptr_t;

// What standard output is. Only facts: what follows from them for the
// library's writes is decided above the seam (output_rules).
enum class output_kind : std::uint8_t {
    terminal,      // a terminal's screen, which takes bytes and escape sequences
    console,       // a console window that the system draws (Windows): cleared in place
    pipe,          // a pipe, FIFO or socket, whose reader may stop reading
    regular_file,  // a file on a disk, which never makes a write wait
    device,        // any other device (/dev/null, a printer, a serial line)
    page,          // the terminal of a web page, which draws between the module's turns
};

// What the process was started with, found once by start().
struct Channels {
    handle input;              // standard input
    handle output;             // standard output
    bool input_terminal;       // standard input is the keyboard of a terminal or console
    output_kind output_type;   // what standard output is
    bool utf8;                 // the terminal speaks UTF-8: the library converts at the boundary
    bool key_events;           // the keyboard gives keys (read_keys), not bytes to decode (read_input)
    unsigned char erase;       // the terminal's erase character, read as Backspace (127 when none)
};

// Sets up the process for the console mode: the break key and the other
// signals, and in full-screen mode raw keys on a terminal for the whole run.
Channels start(console_mode mode);

// Puts the terminal back as start() found it and ends the process with the
// status's low 8 bits. The only way the library ends a process.
[[noreturn]] void exit_process(int status);

// After the stop line: when the process is alone on a console window of its
// own (started from Explorer or a shortcut, which close the window with the
// process), waits for a key, so that the line can be read; the break ends the
// wait too. Nothing on a shared console (cmd, PowerShell, Windows Terminal),
// nor when standard input or output is redirected, nor on a terminal.
void hold_own_window();

// Registers what a fatal signal (or a console that closes) runs before the
// process ends by it: it may only write out what is held (async-signal-safe
// calls only). A crash writes nothing out.
void set_fatal_write_out(void (*write_out_now)());

// The break key (Ctrl+C, Ctrl+Break) calls note_break() (console_internal.h)
// and does nothing else; the waits and writes below test break_pressed().

// Results of read_input and read_keys besides a count of bytes or keys.
constexpr int read_timed_out = -1;  // timeout_ms passed first
constexpr int read_broken = -2;     // the break key came: tested after every wake, the end of input included

// Waits at most timeout_ms (no limit when negative) for input on the handle,
// then reads up to capacity bytes: gives their number, 0 at the end of input
// (or a failed read), read_timed_out or read_broken. In a Windows console in
// plain mode the bytes are code page 866, read through the console's own line input.
int read_input(handle from, unsigned char* bytes, int capacity, int timeout_ms);

// The keyboard when Channels::key_events: waits as read_input does for key
// presses and gives up to capacity keys (the key codes of the key decoder:
// a code page 866 byte, or key_extended plus a scan code).
int read_keys(int* keys, int capacity, int timeout_ms);

// Keys typed ahead are dropped (at a break).
void discard_typed_keys();

// Result of write_all besides 0 and a run-time code.
constexpr int write_broken = -1;  // the break key came while the write was blocked

// Writes every byte: gives 0, the run-time code of the failure (a short write
// 101, a device failure 150 plus its number), or write_broken when
// give_up_on_break and the break key came while the write waited. On a
// Windows console the bytes are shown as their code page 866 characters.
int write_all(handle to, const unsigned char* bytes, int count, bool give_up_on_break);

// Clears the console window in place (spaces in the current attribute, the
// cursor at the top left). Asked only where standard output is a console
// window (output_kind::console); anywhere else it gives false: the screen is a
// byte stream there, sent the escape sequence.
bool clear_console();

// Milliseconds on a clock that only goes forward; cheap to read, and a coarse
// clock (a few milliseconds a tick) will do. Asked only where the screen is
// watched as it is written (a terminal or a console window).
std::int64_t monotonic_ms();

// Creates the file, or truncates it, in the current directory for writing;
// false with the run-time code of the failure in code.
bool create_file(const char* name, handle& file, int& code);
// Closes it: 0 or the run-time code of the failure.
int close_file(handle file);

// Where an address lies in the program image: its offset from the image's start.
std::uintptr_t place_in_image(const void* address);

}  // namespace platform
