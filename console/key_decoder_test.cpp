/*
 * Feeds byte strings through the key decoder and compares the keys that come out, first in the
 * byte-per-key mode and then in UTF-8. The shared path is keys_of, which takes a whole input
 * through start, one feed per byte and the end of input. The last two tests drive a decoder by
 * hand instead, because they set another erase character or look at the state between two bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console_internal.h"

static int ext(int scan) { return key_extended + scan; }

// Feeds the bytes one by one, then ends the input.
static std::vector<int> keys_of(const std::string& bytes, bool utf8 = false) {
    KeyDecoder decoder;
    // The erase character is 127 here, so in the tables 0x7F gives Backspace just as 8 does.
    start_key_decoder(decoder, utf8, 127);
    std::vector<int> keys;
    int out[max_keys_per_byte];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // One byte gives no key while a sequence is under way, and can give two: in ESC x the x
        // settles the waiting ESC, so both keys come out at once.
        int count = feed_key_byte(decoder, static_cast<unsigned char>(bytes[i]), out);
        keys.insert(keys.end(), out, out + count);
    }
    // Without this call an ESC or an unfinished UTF-8 character at the end of the bytes would give
    // no key.
    int count = end_key_input(decoder, out);
    keys.insert(keys.end(), out, out + count);
    return keys;
}

// The bytes come from a C string literal, which ends at its first zero byte, so a case can't hold
// a zero byte.
struct KeyCase {
    std::string bytes;
    std::vector<int> keys;
};

// In ESC [ 15;2~ the semicolon closes the first parameter, so the 2 is skipped and 15 gives 59 +
// 15 - 11 = 63. F11 and F12 are 133 and 134, outside the run from 59 to 68, and so have cases of
// their own in the decoder.
TEST(KeyDecoder, Sequences) {
    const KeyCase cases[] = {
        {"a\r", {'a', key_enter}},
        {"\r\n\n\r", {key_enter, key_enter, key_enter}},  // CR LF is one Enter
        {"\n\r\n", {key_enter, key_enter}},
        {"\x7f\x08", {key_backspace, key_backspace}},
        {"\x13\x01\x04\x06\x1a\x1c", {19, 1, 4, 6, 26, 28}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {ext(72), ext(80), ext(77), ext(75)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {ext(72), ext(80), ext(77), ext(75)}},
        {"\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
        {"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
         {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81), ext(71), ext(79)}},
        {"\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
        {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"\x1bOt\x1bOu\x1bOv\x1bOl\x1bOw\x1bOx", {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"\x1b[1;5A\x1b[15;2~\x1b[1;2P\x1b[5^", {ext(72), ext(63), ext(59), ext(73)}},  // modified forms
        {"\x1b[Z\x1b[99~\x1b[?1;2c\x1bOZx", {'x'}},  // sequences naming no key are dropped whole
        {"\x1bx", {key_escape, 'x'}},
        {"\x1b\x1b[A", {key_escape, ext(72)}},
        {"\x1b", {key_escape}},                         // ESC at the end of input
        {"\x1b\r", {key_escape, key_enter}},
        {"\x1b[\r", {key_enter}},                        // a control byte breaks off a sequence
        {"\x03", {3}},
        {"\x80\xa6\xff", {0x80, 0xA6, 0xFF}},            // code page 866 bytes in the C locale
    };
    for (const KeyCase& c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << testing::PrintToString(c.bytes);
}

// A malformed character gives key_unmapped, and the byte that broke it off is then decoded afresh:
// D0 followed by x gives two keys. It also parts a CR from an LF, so CR C0 LF is two Enters, not
// one.
TEST(KeyDecoder, Utf8Characters) {
    const KeyCase cases[] = {
        {"\xd0\x96\xd1\x91\xe2\x84\x96", {0x86, 0xF1, 0xFC}},  // Жё№
        {"\xe2\x82\xac", {key_unmapped}},                      // €: not in the code page
        {"\xd0x", {key_unmapped, 'x'}},
        {"\xd0\x1b[A", {key_unmapped, ext(72)}},
        {"\xd0", {key_unmapped}},
        {"\xff\xd0\x96\r\n", {key_unmapped, 0x86, key_enter}},
        {"\r\xc0\n\r\xd0\n", {key_enter, key_unmapped, key_enter, key_enter, key_unmapped, key_enter}},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(keys_of(c.bytes, true), c.keys) << testing::PrintToString(c.bytes);
}

TEST(KeyDecoder, TheTerminalsEraseCharacterIsBackspace) {
    KeyDecoder decoder;
    start_key_decoder(decoder, false, 21);  // erase set to Ctrl+U
    int out[max_keys_per_byte];
    // The count must be asserted first, since out[0] is written only when a key came.
    ASSERT_EQ(feed_key_byte(decoder, 21, out), 1);
    EXPECT_EQ(out[0], key_backspace);
    ASSERT_EQ(feed_key_byte(decoder, 8, out), 1);
    EXPECT_EQ(out[0], key_backspace);
}

TEST(KeyDecoder, OnlyALoneEscapeWaits) {
    KeyDecoder decoder;
    start_key_decoder(decoder, false, 127);
    int out[max_keys_per_byte];
    feed_key_byte(decoder, 27, out);
    // wait_for_keys puts its short time limit on exactly this state; once the "[" has come, it
    // waits for the rest without one.
    EXPECT_TRUE(escape_pending(decoder));
    feed_key_byte(decoder, '[', out);
    EXPECT_FALSE(escape_pending(decoder));  // the rest of a sequence is awaited without a limit
}
