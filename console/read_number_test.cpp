#include <gtest/gtest.h>

#include "console/test_streams.h"

struct IntegerCase {
    const char* input;
    std::int32_t value;
    int error;
    const char* rest;
};

TEST(ReadInteger, TokensAndTheirRest) {
    const IntegerCase cases[] = {
        {"12 x\r\n", 12, 0, " x\r\n"},
        {"12x\r\n", 0, 106, "\r\n"},
        {"-0\r\n", 0, 0, "\r\n"},
        {"  \t\r\n\r\n  42\r\n", 42, 0, "\r\n"},           // empty lines are passed over
        {"7 8\r\n", 7, 0, " 8\r\n"},
        {"+15\r\n", 15, 0, "\r\n"},
        {"$1F\r\n", 31, 0, "\r\n"},
        {"$ff\r\n", 255, 0, "\r\n"},
        {"$FFFFFFFF\r\n", -1, 0, "\r\n"},
        {"$000000001\r\n", 1, 0, "\r\n"},                  // leading zeros are not significant
        {"$123456789\r\n", 0, 106, "\r\n"},
        {"-$10\r\n", -16, 0, "\r\n"},
        {"$\r\n", 0, 106, "\r\n"},
        {"-\r\n", 0, 106, "\r\n"},
        {"+\r\n", 0, 106, "\r\n"},
        {"-$\r\n", 0, 106, "\r\n"},
        {"$1G\r\n", 0, 106, "\r\n"},
        {"2147483647\r\n", 2147483647, 0, "\r\n"},
        {"2147483648\r\n", 0, 106, "\r\n"},
        {"-2147483648\r\n", -2147483647 - 1, 0, "\r\n"},
        {"-2147483649\r\n", 0, 106, "\r\n"},
        {"99999999999999999999\r\n", 0, 106, "\r\n"},
        {"65539\r\n", 65539, 0, "\r\n"},
        {"abc def\r\n", 0, 106, " def\r\n"},
        {"", 0, 0, ""},                                    // end of input: no token, no error
        {"  \r\n", 0, 0, ""},
        {" \x1a 5\r\n", 0, 0, "\x1a 5\r\n"},               // Ctrl+Z stops the read in front of it
        {"5\x1a\r\n", 5, 0, "\x1a\r\n"},
        {"12345678901234567890123456789012345\r\n", 0, 106, "345\r\n"},  // 32 bytes at most
        {"00000000000000000000000000000012 7", 12, 0, " 7"},
    };
    for (const IntegerCase& c : cases) {
        PipedInput input(c.input);
        EXPECT_EQ(read_integer(input.stream), c.value) << c.input;
        EXPECT_EQ(io_error, c.error) << c.input;
        EXPECT_EQ(input.rest(), c.rest) << c.input;
    }
}

TEST(ReadInteger, LowSixteenBitsAreWhatTheProgramsKeep) {
    PipedInput input("65539 40000\r\n");
    EXPECT_EQ(static_cast<std::int16_t>(read_integer(input.stream)), 3);
    EXPECT_EQ(static_cast<std::int16_t>(read_integer(input.stream)), 40000 - 65536);
}

TEST(ReadInteger, NoTokenIsToldApartFromZero) {
    PipedInput input("0\r\n");
    EXPECT_EQ(read_integer(input.stream), 0);
    EXPECT_FALSE(input_exhausted(input.stream));
    skip_line(input.stream);
    EXPECT_EQ(read_integer(input.stream), 0);
    EXPECT_TRUE(input_exhausted(input.stream));
    EXPECT_EQ(read_integer(input.stream), 0);  // and so on, without waiting
    EXPECT_EQ(read_char(input.stream), 26);
}

TEST(ReadInteger, NumberCutShortByTheEndOfInputIsTaken) {
    PipedInput input("1 2");
    EXPECT_EQ(read_integer(input.stream), 1);
    EXPECT_EQ(read_integer(input.stream), 2);
    EXPECT_FALSE(input_exhausted(input.stream));
    skip_line(input.stream);
    EXPECT_EQ(io_error, 0);
}

// A tolerant read of "ab cd" and then a retry: the first attempt fails on "ab"
// with the skip of the line suppressed, the retry fails on "cd", and only the
// third attempt reaches the next line.
TEST(PendingError, TolerantRetryReadsOnThroughTheLine) {
    PipedInput input("ab cd\r\n5\r\n");
    int attempts = 0;
    std::int32_t value = 0;
    for (;;) {
        attempts++;
        value = read_integer(input.stream);
        skip_line(input.stream);
        if (take_io_error() == 0) break;
    }
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(value, 5);
}

TEST(PendingError, EveryOperationDoesNothingWhileSet) {
    PipedInput input("12 x\r\n");
    TextStream closed{};
    read_char(closed);  // a read on a stream not open for input leaves its error pending
    EXPECT_EQ(read_integer(input.stream), 0);
    EXPECT_EQ(read_char(input.stream), 26);
    skip_line(input.stream);
    EXPECT_EQ(take_io_error(), 104);
    EXPECT_EQ(io_error, 0);
    EXPECT_EQ(input.rest(), "12 x\r\n");
}

TEST(ReadChar, BytesOfTheLineEndAreDelivered) {
    PipedInput input("\r\nab\r\n");
    EXPECT_EQ(read_char(input.stream), '\r');
    EXPECT_EQ(read_char(input.stream), '\n');
    EXPECT_EQ(read_char(input.stream), 'a');
    skip_line(input.stream);
    EXPECT_EQ(read_char(input.stream), 26);  // end of input, without advancing
    EXPECT_EQ(read_char(input.stream), 26);
    EXPECT_EQ(io_error, 0);
}

// An empty line read with read_char yields CR; the skip_line after it takes
// the LF, finds nothing more of the line and discards the whole next line.
TEST(SkipLine, AfterAnEmptyLineDiscardsTheNextLine) {
    PipedInput input("\r\nlost line\r\nkept\r\n");
    EXPECT_EQ(read_char(input.stream), '\r');
    skip_line(input.stream);
    EXPECT_EQ(input.rest(), "kept\r\n");
}

TEST(SkipLine, StopsInFrontOfCtrlZ) {
    PipedInput input("ab\x1a" "cd\r\n");
    skip_line(input.stream);
    EXPECT_EQ(input.rest(), "\x1a" "cd\r\n");
}

struct LineEndCase {
    const char* input;
    const char* delivered;
};

// A Linux terminal and a text file end lines with LF alone: such an LF is
// read as CR LF. A UTF-8 character becomes its one code page 866 byte, and
// anything the code page lacks becomes "?".
TEST(PlainInput, LineEndsAndEncodings) {
    const LineEndCase plain[] = {
        {"a\nb\r\nc\rd\n\n", "a\r\nb\r\nc\rd\r\n\r\n"},
        {"\x80\xa0\xf0", "\x80\xa0\xf0"},  // code page 866 passes unchanged in the C locale
    };
    for (const LineEndCase& c : plain) {
        PipedInput input(c.input);
        std::string got;
        for (unsigned char byte; (byte = read_char(input.stream)) != 26;) got += static_cast<char>(byte);
        EXPECT_EQ(got, c.delivered) << c.input;
    }
    const LineEndCase utf8[] = {
        {"\xd0\x96\xd1\x91\xe2\x84\x96\n", "\x86\xf1\xfc\r\n"},  // Жё№
        {"\xe2\x82\xac!", "?!"},                                  // € is not in the code page
        {"\xd0!", "?!"},                                          // a lead byte cut short
        {"\xbf\xff!", "?" "?!"},
        {"\xd0", "?"},                                            // cut by the end of input
        {"\xc0\xb0!", "?" "?!"},                                     // an overlong form
    };
    for (const LineEndCase& c : utf8) {
        PipedInput input(c.input, true);
        std::string got;
        for (unsigned char byte; (byte = read_char(input.stream)) != 26;) got += static_cast<char>(byte);
        EXPECT_EQ(got, c.delivered) << c.input;
    }
}

// A typed character split across two reads is still one character, and a CR
// LF split across two reads is still one line end for skip_line.
TEST(PlainInput, SequencesSplitAcrossReads) {
    PipedInput input("x\xd0", true, true);
    EXPECT_EQ(read_char(input.stream), 'x');
    input.feed("\x96y\r");
    EXPECT_EQ(read_char(input.stream), 0x86);  // Ж
    EXPECT_EQ(read_char(input.stream), 'y');
    skip_line(input.stream);
    input.feed("\nz\n");
    input.end_input();
    EXPECT_EQ(read_char(input.stream), 'z');
    EXPECT_EQ(read_char(input.stream), '\r');
}

// Each fill is one read of up to 128 bytes, however much the line ends grow
// it: what does not fit waits for the next fill, and no more is read before.
TEST(PlainInput, OneReadOf128BytesAFill) {
    std::string lone_line_ends(128, '\n');
    PipedInput input(lone_line_ends + "7\r\n");
    EXPECT_EQ(read_char(input.stream), '\r');
    std::string delivered = "\r";
    for (int i = 1; i < 256; ++i) delivered += static_cast<char>(read_char(input.stream));
    EXPECT_EQ(delivered.size(), 256u);
    std::string pairs;
    for (int i = 0; i < 128; ++i) pairs += "\r\n";
    EXPECT_EQ(delivered, pairs);
    EXPECT_EQ(read_integer(input.stream), 7);
}

TEST(PlainInput, NoMoreIsReadWhileBytesAreLeftOver) {
    PipedInput input(std::string(128, '\n') + "rest");
    read_char(input.stream);
    EXPECT_EQ(input.unread(), "rest");
}
