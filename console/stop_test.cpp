#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "console/console_internal.h"

struct Ended {
    int status;
    std::string output;
};

// Runs body in a child whose standard output is a pipe; gives its exit status and output.
static Ended run_child(void (*body)()) {
    int descriptors[2];
    if (pipe(descriptors) != 0) return {-1, ""};
    pid_t child = fork();
    if (child == 0) {
        dup2(descriptors[1], 1);
        close(descriptors[0]);
        start_console(console_mode::plain);
        body();
        _exit(99);
    }
    close(descriptors[1]);
    std::string output;
    char chunk[256];
    ssize_t count;
    while ((count = read(descriptors[0], chunk, sizeof chunk)) > 0) output.append(chunk, count);
    close(descriptors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), output};
}

TEST(RunTimeStop, LineFormat) {
    char line[64];
    int length = format_stop_line(line, 2, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));
    std::string text(line, length);
    EXPECT_TRUE(std::regex_match(text, std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"))) << text;
}

static void fail_at_first_place() {
    write_text(console_out, "before", 0);
    io_error = 106;
    check_io();
}

static void fail_at_second_place() {
    write_text(console_out, "elsewhere", 0);
    io_error = 106;
    check_io();
}

TEST(RunTimeStop, CheckIoEndsWithTheCodeAndItsPlace) {
    Ended first = run_child(fail_at_first_place);
    Ended again = run_child(fail_at_first_place);
    Ended second = run_child(fail_at_second_place);
    EXPECT_EQ(first.status, 106);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first.output, match,
                                 std::regex("before(Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n)")))
        << first.output;
    EXPECT_EQ(again.output, first.output);   // stable for one build
    std::smatch other;
    ASSERT_TRUE(std::regex_match(second.output, other, std::regex("elsewhere(Runtime error 106 at [0-9A-F:]{9}\\.\r\n)")));
    EXPECT_NE(other[1].str(), match[1].str());  // different for another place
}

TEST(RunTimeStop, ErrorStopAndHalt) {
    Ended stopped = run_child([] { error_stop(300); });
    EXPECT_EQ(stopped.status, 300 & 0xFF);
    EXPECT_TRUE(std::regex_match(stopped.output, std::regex("Runtime error 300 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
    Ended halted = run_child([] {
        write_text(console_out, "bye", 0);
        halt(7);
    });
    EXPECT_EQ(halted.status, 7);
    EXPECT_EQ(halted.output, "bye");
    Ended passed = run_child([] { check_io(); });
    EXPECT_EQ(passed.status, 99);
}
