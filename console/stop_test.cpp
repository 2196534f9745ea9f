/*
 * Checks how a run ends: the stop line's text, the exit status, and the place a failed check
 * reports. A stop ends its process, so each body runs in a forked child and the test judges only
 * the status and the bytes from the pipe. The pending error is set in the child too, so nothing
 * carries over from one run to the next. Places are compared with one another, not with fixed
 * numbers, since they move when the program is rebuilt.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console_internal.h"

struct Ended {
    // The exit code, or the negated signal number if a signal ended the child, so a crash can't
    // pass for an expected code; -1 also when no pipe could be made.
    int status;
    std::string output;
};

static bool upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// "Runtime error NNN at XXXX:XXXX." and CR LF; gives its place, or "" when the line is not that.
static std::string stop_place_of(const std::string& line, const std::string& code) {
    std::string head = "Runtime error " + code + " at ";
    // The 12 characters after the head are the nine of XXXX:XXXX and the three of ".\r\n", so text
    // before or after the line makes it fail.
    if (line.size() != head.size() + 12 || line.compare(0, head.size(), head) != 0) return "";
    std::string place = line.substr(head.size(), 9);
    for (int i = 0; i < 9; ++i)
        if (i == 4 ? place[i] != ':' : !upper_hex(place[i])) return "";
    return line.compare(head.size() + 9, 3, ".\r\n") == 0 ? place : "";
}

// Runs body in a child whose standard output is a pipe; gives its exit status and output.
static Ended run_child(void (*body)()) {
    int descriptors[2];
    if (pipe(descriptors) != 0) return {-1, ""};
    pid_t child = fork();
    if (child == 0) {
        // Done before start_console, so that the console already finds the pipe as its standard
        // output.
        dup2(descriptors[1], 1);
        close(descriptors[0]);
        start_console(console_mode::plain);
        body();
        // Reached only when body returns, so 99 means that nothing stopped the run. _exit keeps
        // the child from running the exit handlers it inherited from the test process.
        _exit(99);
    }
    // While the parent kept its own write end open, the read loop would never see the end of the
    // output.
    close(descriptors[1]);
    std::string output;
    char chunk[256];
    ssize_t count;
    while ((count = read(descriptors[0], chunk, sizeof chunk)) > 0) output.append(chunk, count);
    close(descriptors[0]);
    int status = 0;
    // Comes after the reading: a child with more output than the pipe holds would block, and
    // neither side would go on.
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), output};
}

TEST(RunTimeStop, LineFormat) {
    char line[stop_line_capacity];
    // 0x12AB34 splits into 0x0012 and 0xAB34; both halves and the code are padded with zeros.
    int length = format_stop_line(line, 2, 0x12AB34);
    EXPECT_EQ(std::string(line, length), "Runtime error 002 at 0012:AB34.\r\n");
    length = format_stop_line(line, 106, 0xFFFFFFFFu);
    EXPECT_EQ(std::string(line, length), "Runtime error 106 at FFFF:FFFF.\r\n");
}

// A read on a stream not open for input: the error a strict read leaves pending.
static void fail_a_read() {
    TextStream closed{};
    read_char(closed);
}

static void fail_at_first_place() {
    write_text(console_out, "before", 0);
    fail_a_read();
    check_io();
}

static void fail_at_second_place() {
    write_text(console_out, "elsewhere", 0);
    fail_a_read();
    check_io();
}

// A helper that checks on behalf of its callers hands their places on.
static void write_and_check(const char* text, stop_place place = stop_place::current()) {
    write_text(console_out, text, 0);
    fail_a_read();
    check_io(place);
}

// The default argument is evaluated at each call, so these two calls, alike in text, hand on
// different places.
static void helper_first_caller() { write_and_check("helper"); }
static void helper_second_caller() { write_and_check("helper"); }

TEST(RunTimeStop, CheckIoEndsWithTheCodeAndItsPlace) {
    Ended first = run_child(fail_at_first_place);
    Ended again = run_child(fail_at_first_place);
    Ended second = run_child(fail_at_second_place);
    EXPECT_EQ(first.status, 104);
    ASSERT_EQ(first.output.substr(0, 6), "before");
    std::string place = stop_place_of(first.output.substr(6), "104");
    EXPECT_NE(place, "") << first.output;
    EXPECT_EQ(again.output, first.output);  // stable for one build
    ASSERT_EQ(second.output.substr(0, 9), "elsewhere");
    std::string other_place = stop_place_of(second.output.substr(9), "104");
    EXPECT_NE(other_place, "") << second.output;
    EXPECT_NE(other_place, place);  // different for another place
}

TEST(RunTimeStop, EachCallerOfAHelperHasItsOwnPlace) {
    Ended first = run_child(helper_first_caller);
    Ended again = run_child(helper_first_caller);
    Ended second = run_child(helper_second_caller);
    EXPECT_EQ(first.status, 104);
    std::string place = stop_place_of(first.output.substr(6), "104");
    std::string other_place = stop_place_of(second.output.substr(6), "104");
    EXPECT_NE(place, "") << first.output;
    EXPECT_NE(other_place, "") << second.output;
    EXPECT_EQ(again.output, first.output);
    EXPECT_NE(other_place, place);
}

// The library's statements check on behalf of their callers: a pending error
// stops each at the place of the call, not at one place inside the library.
static void line_first() { fail_a_read(); write_line("x"); }
static void line_second() { fail_a_read(); write_line("x"); }
static void prompt_first() { fail_a_read(); write_prompt("x"); }
static void prompt_second() { fail_a_read(); write_prompt("x"); }
static void numbered_first() { fail_a_read(); write_numbered_prompt("x", 1, "y"); }
static void numbered_second() { fail_a_read(); write_numbered_prompt("x", 1, "y"); }
static void line_end_first() { fail_a_read(); end_screen_line(); }
static void line_end_second() { fail_a_read(); end_screen_line(); }

TEST(RunTimeStop, TheLibrarysStatementsStopAtTheirCallersPlaces) {
    struct Case {
        const char* statement;
        void (*first)();
        void (*second)();
    };
    const Case cases[] = {
        {"write_line", line_first, line_second},
        {"write_prompt", prompt_first, prompt_second},
        {"write_numbered_prompt", numbered_first, numbered_second},
        {"end_screen_line", line_end_first, line_end_second},
    };
    std::string places_seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Ended first = run_child(c.first);
        Ended again = run_child(c.first);
        Ended second = run_child(c.second);
        EXPECT_EQ(first.status, 104);
        // The whole output must be the stop line: the error was pending before the statement, so
        // an "x" in front of it would give "" here.
        std::string place = stop_place_of(first.output, "104");
        std::string other_place = stop_place_of(second.output, "104");
        EXPECT_NE(place, "") << first.output;
        EXPECT_NE(other_place, "") << second.output;
        EXPECT_EQ(again.output, first.output);
        EXPECT_NE(other_place, place);
        EXPECT_EQ(places_seen.find(place), std::string::npos) << "a place shared with another statement";
        // The spaces keep a search from matching across two neighbouring places.
        places_seen += place + " " + other_place + " ";
    }
}

TEST(RunTimeStop, ErrorStopAndHalt) {
    Ended stopped = run_child([] { error_stop(300); });
    // An exit status keeps only the low 8 bits, 300 - 256 = 44, while the line shows the full 300.
    EXPECT_EQ(stopped.status, 300 & 0xFF);
    EXPECT_NE(stop_place_of(stopped.output, "300"), "") << stopped.output;
    Ended halted = run_child([] {
        write_text(console_out, "bye", 0);
        halt(7);
    });
    EXPECT_EQ(halted.status, 7);
    // Text still in console_out goes out on a halt, with no stop line after it.
    EXPECT_EQ(halted.output, "bye");
    Ended passed = run_child([] { check_io(); });
    // With no error pending, check_io returns and the child gets to its 99.
    EXPECT_EQ(passed.status, 99);
}
