/*
 * Runs lists of keys through the line editor and checks both results: the finished lines and the
 * exact bytes echoed. A single editor serves a whole list, so a line typed after an Enter can copy
 * from the one before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_internal.h"

struct Edited {
    std::vector<std::string> lines;
    std::string echo;
};

static Edited edit(const std::vector<int>& keys) {
    // Zeroed, so the first line starts empty and has no previous line to copy.
    LineEditor editor{};
    Edited result;
    for (int key : keys) {
        Echo echo{};
        bool done = edit_line(editor, key, echo);
        result.echo.append(reinterpret_cast<const char*>(echo.bytes), echo.length);
        if (done) {
            int length = finish_line(editor);
            // finish_line resets only the length; the bytes stay in editor.line until the next
            // key, so they can still be read here. A line without an Enter shows up in the echo
            // alone.
            result.lines.emplace_back(reinterpret_cast<const char*>(editor.line), length);
        }
    }
    return result;
}

// The loop variable is unsigned so that a byte such as 0xA6 becomes key 166 and not a negative
// number, which the editor would ignore.
static std::vector<int> typed(const std::string& text) {
    std::vector<int> keys;
    for (unsigned char c : text) keys.push_back(c == '\r' ? int{key_enter} : int{c});
    return keys;
}

static std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(LineEditor, Keys) {
    struct Case {
        std::vector<int> keys;
        std::vector<std::string> lines;
        std::string echo;
    };
    // Copying goes by position: after X, two Ctrl+D take bytes 1 and 2 of "hello", giving "Xel",
    // and on "hi!", already longer than "hi", both copy keys do nothing. The third Ctrl+S on "ab"
    // finds an empty line and echoes nothing. Key 127 is plain text at this level, as the decoder
    // has already turned the erase character into key_backspace.
    const Case cases[] = {
        {typed("ab\r"), {"ab"}, "ab\r\n"},
        {typed("\r"), {""}, "\r\n"},
        {typed("abc") + std::vector<int>{key_backspace} + typed("\r"), {"ab"}, "abc\b \b\r\n"},
        {typed("ab") + std::vector<int>{key_ctrl_s, key_ctrl_s, key_ctrl_s} + typed("\r"), {""}, "ab\b \b\b \b\r\n"},
        {typed("ab") + std::vector<int>{key_escape} + typed("c\r"), {"c"}, "ab\b \b\b \bc\r\n"},
        {typed("ab") + std::vector<int>{key_ctrl_a} + typed("\r"), {""}, "ab\b \b\b \b\r\n"},
        // Ctrl+D and Ctrl+F copy from the line typed before, at the same position
        {typed("hello\rX") + std::vector<int>{key_ctrl_d, key_ctrl_d} + typed("\r"), {"hello", "Xel"},
         "hello\r\nXel\r\n"},
        {typed("hello\rab") + std::vector<int>{key_ctrl_f} + typed("\r"), {"hello", "abllo"},
         "hello\r\nabllo\r\n"},
        {typed("hi\rhi!") + std::vector<int>{key_ctrl_d, key_ctrl_f} + typed("\r"), {"hi", "hi!"},
         "hi\r\nhi!\r\n"},
        // other control characters, Ctrl+Z and extended keys are ignored; high bytes are text
        {std::vector<int>{3, 26, 9, 7, key_extended + 72, key_unmapped, 0xA6, 0xFF, 127} + typed("\r"),
         {"\xa6\xff\x7f"}, "\xa6\xff\x7f\r\n"},
    };
    for (const Case& c : cases) {
        Edited got = edit(c.keys);
        EXPECT_EQ(got.lines, c.lines);
        EXPECT_EQ(got.echo, c.echo);
    }
}

// Of 130 typed bytes the last four are neither stored nor echoed, yet Enter still ends the full
// line.
TEST(LineEditor, HoldsAt126Bytes) {
    std::string full(130, 'z');
    Edited got = edit(typed(full + "\r"));
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0], std::string(126, 'z'));
    EXPECT_EQ(got.echo, std::string(126, 'z') + "\r\n");

    // Copying a full line ends exactly at the capacity, since the previous line can't be longer
    // than the line it was copied from.
    Edited copied = edit(typed(full + "\r") + std::vector<int>{key_ctrl_f} + typed("\r"));
    EXPECT_EQ(copied.lines[1], std::string(126, 'z'));
}
