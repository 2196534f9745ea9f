/*
 * Checks output_rules against a full table, with one row for each pairing of the six output kinds
 * with the two console modes. The function depends on nothing but these two arguments, so the
 * table pins down its whole behaviour, and a change to a rule has to be made here as well.
 */
#include <gtest/gtest.h>

#include "console/console_internal.h"

// Every kind of standard output in both modes, and what is written out when.
TEST(OutputRules, EveryKindOfOutputInBothModes) {
    using kind = platform::output_kind;
    using mode = console_mode;
    struct Case {
        // Rows fill these fields by position, and the seven flags share one type, so a swapped
        // pair would still compile. Keep the order of the declaration in every row.
        kind output;
        mode console;
        bool flush_each_statement, screen_held, held_in_time, break_drops_held, give_up_on_break, clears_in_place,
            kept_at_a_fatal_signal;
    };
    // Two columns ignore the mode: clears_in_place is true for the console alone and
    // kept_at_a_fatal_signal for the regular file alone. give_up_on_break does change with it: a
    // terminal gives up in plain mode but not in full screen, while a pipe or a device does in
    // both.
    const Case cases[] = {
        // plain: the console rule, but for the file rule in a regular file
        {kind::terminal, mode::plain, true, false, false, false, true, false, false},
        {kind::console, mode::plain, true, false, false, false, true, true, false},
        {kind::pipe, mode::plain, true, false, false, false, true, false, false},
        {kind::device, mode::plain, true, false, false, false, true, false, false},
        {kind::regular_file, mode::plain, false, false, false, false, false, false, true},
        {kind::page, mode::plain, true, false, false, false, false, false, false},
        // full screen: held everywhere; a watched screen in time, and with the page dropped at a break
        {kind::terminal, mode::full_screen, false, true, true, true, false, false, false},
        {kind::console, mode::full_screen, false, true, true, true, false, true, false},
        {kind::pipe, mode::full_screen, false, true, false, false, true, false, false},
        {kind::device, mode::full_screen, false, true, false, false, true, false, false},
        {kind::regular_file, mode::full_screen, false, true, false, false, false, false, true},
        {kind::page, mode::full_screen, false, true, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        // The checks below compare bare flags, so this names the row in a failure message.
        SCOPED_TRACE(testing::Message() << "output kind " << static_cast<int>(c.output) << ", "
                                        << (c.console == mode::plain ? "plain" : "full screen"));
        OutputRules rules = output_rules(c.output, c.console);
        EXPECT_EQ(rules.flush_each_statement, c.flush_each_statement);
        EXPECT_EQ(rules.screen_held, c.screen_held);
        EXPECT_EQ(rules.held_in_time, c.held_in_time);
        EXPECT_EQ(rules.break_drops_held, c.break_drops_held);
        EXPECT_EQ(rules.give_up_on_break, c.give_up_on_break);
        EXPECT_EQ(rules.clears_in_place, c.clears_in_place);
        EXPECT_EQ(rules.kept_at_a_fatal_signal, c.kept_at_a_fatal_signal);
        // The room needs no column, because the smaller one goes with held_in_time: both are set
        // for a terminal or console in full screen. In plain mode, even there, it stays at
        // screen_capacity.
        EXPECT_EQ(rules.screen_room, c.held_in_time ? watched_screen_room : screen_capacity);
    }
}
