// The one way out of the process. halt, error_stop, a break and the end of
// keyboard input all end here: the steps that the layers above registered at
// start run once, in order (console_out drained, the screen written out, the
// open file written out), then the platform puts the terminal back and exits.
// Whatever ends the process while the steps run (a failing write-out) goes
// straight to the exit with its own status.
#include "console/console_internal.h"

constexpr int max_way_out_steps = 4;
static way_out_step steps[max_way_out_steps];
static int step_count;
static way_out_step break_step;  // what a break shows before the end
static bool leaving;             // the steps have begun: no second break, no second run
static platform::handle standard_output;  // where the stop line goes

void start_way_out(const platform::Channels& channels) { standard_output = channels.output; }

void add_way_out_step(way_out_step step) {
    if (step_count < max_way_out_steps) steps[step_count++] = step;
}

void set_break_step(way_out_step step) { break_step = step; }

static void run_steps() {
    if (leaving) return;
    leaving = true;
    for (int i = 0; i < step_count; ++i) steps[i]();
}

void leave(int status) {
    run_steps();
    platform::exit_process(status);
}

void leave_on_break() {
    platform::clear_break();
    if (!leaving && break_step != nullptr) break_step();
    leave(255);
}

void test_break() {
    if (platform::break_pressed() && !leaving) leave_on_break();
}

void leave_with_stop_line(int code, const void* place_record) {
    run_steps();
    char line[stop_line_capacity];
    int length = format_stop_line(line, code, platform::place_in_image(place_record));
    platform::write_all(standard_output, reinterpret_cast<const unsigned char*>(line), length, false);
    platform::exit_process(code);
}
