// When what the programs write is written out: decided here alone, from what
// the platform says standard output is and from the console mode.
//
// Plain mode keeps the console rule (console_out written out at every
// statement and line end) everywhere but in a regular file, which takes the
// file rule (whole buffers as they fill, the rest at the end).
//
// In full-screen mode the screen holds what it takes, and writes it out
// before every wait for a key that finds nothing typed ahead, when it is full,
// and at every end; so a prompt is seen before its answer is awaited, and a
// listing costs a write per screenful rather than per statement. A terminal
// or a console window is looked at by its user while the program runs, so
// there the screen goes out besides within a few hundredths of a second of
// the oldest byte it holds, and in smaller pieces, which the terminal draws
// while the program computes the next, so a listing streams; and a break
// drops what it holds, as a terminal drops its unread output at Ctrl+C, so
// that "^C" comes at once. The page is such a terminal too, but one that
// draws only between the module's turns: there the screen's room alone
// decides, as the module hands over its screen at the page's rhythm.
//
// A break ends a write that waits for a reader who has stopped reading (a
// pipe, a device), and what could not be written is dropped. A terminal
// always takes its screen in the end, and the break key comes from it; a
// regular file and the page never make a write wait. There the write goes on.
//
// At a fatal signal only write() may run, and nothing may wait: so what the
// screen holds is written out where standard output is a regular file alone.
#include "console/console_internal.h"

OutputRules output_rules(platform::output_kind output, console_mode mode) {
    using kind = platform::output_kind;
    bool screen = output == kind::terminal || output == kind::console;  // watched as it is written
    bool reader_may_stop = output == kind::pipe || output == kind::device;
    OutputRules rules{};
    rules.clears_in_place = output == kind::console;
    rules.kept_at_a_fatal_signal = output == kind::regular_file;
    rules.screen_room = screen_capacity;
    if (mode == console_mode::plain) {
        rules.flush_each_statement = output != kind::regular_file;
        // A break ends plain mode at once: nothing it waits for is kept waiting.
        rules.give_up_on_break = reader_may_stop || screen;
        return rules;
    }
    rules.screen_held = true;
    rules.held_in_time = screen;
    if (screen) rules.screen_room = watched_screen_room;
    rules.break_drops_held = screen || output == kind::page;
    rules.give_up_on_break = reader_may_stop;
    return rules;
}
