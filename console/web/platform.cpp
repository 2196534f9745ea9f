// The console library in a web page (web/): the page's terminal widget, which
// speaks UTF-8 as xterm does, is standard input and output, and "output.txt"
// is kept in the page's memory. The module asks the page for everything
// through the imports of the module "web" below.
//
// The page behaves as a terminal on Linux: raw keys in full-screen mode, a
// terminal's line mode in plain mode (echo, erase, Enter delivers the line,
// Ctrl+D at the start of a line is the end of input). Ctrl+C is the break
// key in both: the page drops what was typed and reports the break when an
// import that suspends the module returns. The module runs in a worker of
// its own (web/program_worker.js), which takes the page's keys only between
// the module's turns: so a key, or the break, can have come only then.
//
// Two imports suspend the module: the wait for input and the turn given to
// the worker (web/module_web.js lists them). wasm-opt's asyncify pass
// (web/CMakeLists.txt) unwinds the
// module there back to the worker's event loop and rewinds it when the worker
// resumes it; so a wait never blocks the worker, and the page draws all the
// while. A program that writes a long listing without reading takes a turn
// whenever the worker asks for one on a write, so that keys and a break are
// seen within a page.
//
// What the page is, standard output (output_kind::page), is all it says of
// its screen: the output rules decide the rest.
#include <cstring>

#include "console/console_internal.h"

#define WEB_IMPORT(name) __attribute__((import_module("web"), import_name(#name)))

extern "C" {
// The console mode: plain mode gets the page's line mode.
WEB_IMPORT(start) void web_start(int full_screen);
// Ends the module with the status (0..255): the page shows the end of the run.
[[noreturn]] WEB_IMPORT(exit) void web_exit(int status);
// Suspends until something was typed, the end of input, a break or the
// timeout (none when negative); gives 1 when the break key came.
WEB_IMPORT(wait_input) int web_wait_input(int timeout_ms);
// Takes up to capacity typed bytes: their number, 0 at the end of input, or
// nothing_typed.
WEB_IMPORT(read_input) int web_read_input(unsigned char* bytes, int capacity);
// Drops the bytes typed and not yet taken.
WEB_IMPORT(discard_input) void web_discard_input();
// Shows the bytes on the terminal (standard output) or appends them to
// "output.txt" (output_file); gives 1 when the page is due a turn.
WEB_IMPORT(write) int web_write(platform::handle to, const unsigned char* bytes, int count);
// Suspends for one turn of the page; gives 1 when the break key came.
WEB_IMPORT(take_turn) int web_take_turn();
// "output.txt" is made empty.
WEB_IMPORT(create_output) void web_create_output();
}

namespace {

// The numbers that pass through the imports, as the worker names them in
// web/module_web.js (the worker's test checks that they are the same): the
// terminal, the one file the page keeps (the first descriptor after the
// standard ones), and what read_input gives when nothing is typed.
constexpr platform::handle standard_output = 1;
constexpr platform::handle output_file = 3;
constexpr int nothing_typed = -1;

void take_turn() {
    if (web_take_turn() != 0) note_break();
}

}  // namespace

// ---- the seam ------------------------------------------------------------------------

platform::Channels platform::start(console_mode mode) {
    web_start(mode == console_mode::full_screen ? 1 : 0);
    Channels channels{};
    channels.input = 0;
    channels.output = standard_output;
    channels.input_terminal = true;
    channels.output_type = output_kind::page;
    channels.utf8 = true;
    channels.key_events = false;
    channels.erase = 127;
    return channels;
}

void platform::exit_process(int status) { web_exit(status & 0xFF); }

// The terminal stays on the page after the run, with the stop line on it.
void platform::hold_own_window() {}

// No signal ends a module: it ends by exit_process, or by a trap, which
// writes nothing out as a crash does not; a page that is closed takes
// "output.txt" with it. So nothing is ever written out in haste.
void platform::set_fatal_write_out(void (*)()) {}

int platform::read_input(handle, unsigned char* bytes, int capacity, int timeout_ms) {
    if (break_pressed()) return read_broken;
    int count = web_read_input(bytes, capacity);
    if (count == nothing_typed && timeout_ms != 0) {
        if (web_wait_input(timeout_ms) != 0) note_break();
        if (break_pressed()) return read_broken;
        count = web_read_input(bytes, capacity);
    }
    return count == nothing_typed ? read_timed_out : count;
}

// Keys come as bytes here, decoded by the library.
int platform::read_keys(int*, int, int) { return 0; }

void platform::discard_typed_keys() { web_discard_input(); }

// The widget takes every byte at once and never waits, so a write is never
// broken off: the break is noted for the library, which acts on it.
int platform::write_all(handle to, const unsigned char* bytes, int count, bool) {
    if (web_write(to, bytes, count) != 0) take_turn();
    return 0;
}

// The terminal widget is a byte stream: the library sends the escape sequence.
bool platform::clear_console() { return false; }

// The page's turns show the screen in time; the library asks no clock of it.
std::int64_t platform::monotonic_ms() { return 0; }

// The page keeps the one file the programs make; any other is refused as
// creating a file in a folder that may not be written is.
bool platform::create_file(const char* name, handle& file, int& code) {
    if (std::strcmp(name, "output.txt") != 0) {
        code = run_time_code::access_denied;
        return false;
    }
    web_create_output();
    file = output_file;
    return true;
}

// "output.txt" stays in the page's memory, whole, for the download.
int platform::close_file(handle) { return 0; }

// The module's linear memory is its image: an address of its data is the same
// in every run of one build.
std::uintptr_t platform::place_in_image(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }
