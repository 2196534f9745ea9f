// The process: start_console, the ends a program asks for (halt, error_stop,
// a failed check), and what a break shows in full-screen mode.
#include "console/console_internal.h"

// Keys typed ahead are dropped, and "^C" with a line end shows where the run was broken.
static void show_break() {
    platform::discard_typed_keys();
    forget_waiting_keys();
    show_break_mark();
}

void start_console(console_mode mode) {
    platform::Channels channels = platform::start(mode);
    start_way_out(channels);
    start_screen(channels, output_rules(channels.output_type, mode));
    if (mode == console_mode::plain) {
        bind_plain_input(console_in, channels.input, channels.utf8);
    } else {
        start_keyboard(channels);
        bind_keyboard_input(console_in);
        set_break_step(show_break);
    }
    // The hooks of the layers below (console_internal.h lists them all).
    add_way_out_step(make_screen_current);
    add_way_out_step(write_out_open_files);
    // The file first: what can be kept of a run that is killed is "output.txt".
    add_fatal_step(write_out_open_files_now);
    add_fatal_step(screen_write_out_now);
}

void stop_at_failed_check(stop_place place) { leave_with_stop_line(io_error, place_record(place)); }

void error_stop(int code, stop_place place) { leave_with_stop_line(code, place_record(place)); }

void halt(int code) { leave(code); }
