// The one way out of the process. halt, error_stop, a break and the end of
// keyboard input all end here: the steps that the layers above registered at
// start run once, in order (console_out drained, the screen written out, the
// open file written out), then the platform puts the terminal back and exits.
//
// The first reason to leave stands. A failure inside the way out (the screen's
// reader gone while "^C" or what the screen held is written) is noted where it
// happens and the steps go on: the process still ends with the status it was
// leaving with, and every open file is still written out. Only a success gives
// way: an end with 0 whose last write-out failed ends with the failure's code
// and the stop line instead (255 where a break gave the write-out up), so that
// nobody takes a cut file for a whole one.
#include "console/console_internal.h"

constexpr int max_way_out_steps = 4;
static way_out_step steps[max_way_out_steps];
static int step_count;
static way_out_step break_step;  // what a break shows before the steps
static way_out_step fatal_steps[max_way_out_steps];
static int fatal_step_count;
static bool leaving;             // a way out has begun: no second break, no second run
static int leaving_status;       // and the status it ends with
static platform::handle standard_output;  // where the stop line goes
static int failed_write_out;     // of the way out's steps: a run-time code, or write_broken

static void run_fatal_steps() {
    for (int i = 0; i < fatal_step_count; ++i) fatal_steps[i]();
}

void start_way_out(const platform::Channels& channels) {
    standard_output = channels.output;
    platform::set_fatal_write_out(run_fatal_steps);
}

// A step that finds no room is a fault of the library's own start, which must
// not go unseen as a file that is never written out would.
static void add_step(way_out_step* list, int& count, way_out_step step) {
    if (count == max_way_out_steps) __builtin_trap();
    list[count++] = step;
}

void add_way_out_step(way_out_step step) { add_step(steps, step_count, step); }

void set_break_step(way_out_step step) { break_step = step; }

void add_fatal_step(way_out_step step) { add_step(fatal_steps, fatal_step_count, step); }

bool way_out_begun() { return leaving; }

// False when a way out has begun already. The layers note a failure inside
// a step instead of leaving; a way out asked for all the same ends at once,
// with the first status.
static bool begin(int status) {
    if (leaving) return false;
    leaving = true;
    leaving_status = status;
    return true;
}

static void run_steps() {
    for (int i = 0; i < step_count; ++i) steps[i]();
}

void note_failed_write_out(int code) {
    if (failed_write_out == 0) failed_write_out = code;
}

// Straight to standard output; a break ends a wait for a reader that has stopped reading.
static void write_stop_line(int code, const void* place_record) {
    char line[stop_line_capacity];
    int length = format_stop_line(line, code, platform::place_in_image(place_record));
    platform::write_all(standard_output, reinterpret_cast<const unsigned char*>(line), length, true);
    platform::hold_own_window();
}

// A file's write-out keeps its failure in io_error, the screen's is noted.
static void fail_a_success_that_lost_output() {
    int code = failed_write_out != 0 ? failed_write_out : io_error;
    if (code == 0) return;
    if (code == platform::write_broken) {
        leaving_status = 255;
        return;
    }
    leaving_status = code;
    static constexpr stop_place here = stop_place::current();
    write_stop_line(code, place_record(here));
}

void leave(int status) {
    if (begin(status)) {
        run_steps();
        if (status == 0) fail_a_success_that_lost_output();
    }
    platform::exit_process(leaving_status);
}

void leave_on_break() {
    clear_break();
    if (begin(255)) {
        if (break_step != nullptr) break_step();
        run_steps();
    }
    platform::exit_process(leaving_status);
}

void test_break() {
    if (break_pressed() && !leaving) leave_on_break();
}

void leave_with_stop_line(int code, const void* place_record) {
    if (begin(code)) {
        run_steps();
        write_stop_line(code, place_record);
    }
    platform::exit_process(leaving_status);
}
