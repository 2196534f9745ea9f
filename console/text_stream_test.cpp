#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/test_streams.h"

TEST(Writes, FieldWidths) {
    struct Case {
        void (*write)(TextStream&);
        const char* expected;
    };
    const Case cases[] = {
        {[](TextStream& s) { write_integer(s, -5, 6); }, "    -5"},
        {[](TextStream& s) { write_text(s, "", 6); }, "      "},
        {[](TextStream& s) { write_text(s, "abc", 2); }, "abc"},
        {[](TextStream& s) { write_text(s, "abc", 0); }, "abc"},
        {[](TextStream& s) { write_integer(s, 0, 0); }, "0"},
        {[](TextStream& s) { write_integer(s, -12345, 6); }, "-12345"},
        {[](TextStream& s) { write_integer(s, -32768, 0); }, "-32768"},
        {[](TextStream& s) { write_integer(s, 123, 2); }, "123"},
        {[](TextStream& s) { write_integer(s, std::int32_t{1048575}, 0); }, "1048575"},
        {[](TextStream& s) { write_integer(s, std::int64_t{INT64_MIN}, 0); }, "-9223372036854775808"},
        {[](TextStream& s) { write_integer(s, std::uint64_t{2432902008176640000ULL}, 0); }, "2432902008176640000"},
        {[](TextStream& s) { write_integer(s, std::uint64_t{UINT64_MAX}, 21); }, " 18446744073709551615"},
        {[](TextStream& s) { write_char(s, 'x', 3); }, "  x"},
        {[](TextStream& s) { write_char(s, 0xA6, 0); }, "\xa6"},
        {[](TextStream& s) { write_char(s, 'y', 1); }, "y"},
        {[](TextStream& s) { end_line(s); }, "\r\n"},
    };
    for (const Case& c : cases) {
        PipedOutput output;
        c.write(output.stream);
        EXPECT_EQ(output.flushed(), c.expected);
        EXPECT_EQ(io_error, 0);
    }
}

// Every digit count from both sides of its power of ten, each with the buffer
// filling before, inside and right after the number.
TEST(Writes, NumbersAtEveryLengthAndAcrossTheBufferEnd) {
    std::uint64_t power = 1;
    for (int digits = 1; digits <= 20; ++digits, power *= 10) {
        std::uint64_t largest = digits == 20 ? UINT64_MAX : power * 10 - 1;
        for (std::uint64_t value : {power - 1, power, power + 1, largest}) {
            for (int before = 100; before <= 128; ++before) {
                PipedOutput output;
                std::string expected(before, '.');
                write_text(output.stream, expected.c_str(), 0);
                write_integer(output.stream, value, 0);
                expected += std::to_string(value);
                if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
                    write_integer(output.stream, -static_cast<std::int64_t>(value), 0);
                    expected += std::to_string(-static_cast<std::int64_t>(value));
                }
                std::string written = output.written();  // whole buffers only, so far
                ASSERT_EQ(written.size() % stream_buffer_size, 0u) << value;
                EXPECT_EQ(written + output.flushed(), expected) << value << " after " << before;
            }
        }
    }
}

// Numbers that follow each other as a listing's do (the same again, one more)
// and those that do not: through every carry, the top of the range and the
// wrap back to 0, each alone in the buffer and behind a sign.
TEST(Writes, NumbersCountingUpAndJumping) {
    std::vector<std::uint64_t> values;
    for (std::uint64_t power = 10; power <= 10000000000000000000ULL; power *= 10) {
        for (std::uint64_t value = power - 2; value <= power + 1; ++value) values.insert(values.end(), {value, value});
        values.push_back(power / 10 + 7);
        if (power == 10000000000000000000ULL) break;
    }
    values.insert(values.end(), {UINT64_MAX - 1, UINT64_MAX, 0, 1, 0, 0, 1, 2, 1, 2});
    PipedOutput output;
    for (std::uint64_t value : values) {
        write_integer(output.stream, value, 0);
        ASSERT_EQ(output.flushed(), std::to_string(value));
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            write_integer(output.stream, -static_cast<std::int64_t>(value), 0);
            ASSERT_EQ(output.flushed(), value == 0 ? "0" : "-" + std::to_string(value));
        }
    }
}

// A file stream is written out only in whole buffers until it is closed.
TEST(FileStream, WrittenOutInBlocksOf128) {
    PipedOutput output;
    for (int i = 0; i < 300; ++i) {
        write_char(output.stream, static_cast<unsigned char>('a' + i % 26), 0);
        end_statement(output.stream);
    }
    EXPECT_EQ(output.written().size(), 256u);
    EXPECT_EQ(output.flushed().size(), 44u);
}

TEST(FileStream, PendingErrorAndModesStopWrites) {
    PipedOutput output;
    TextStream closed{};
    write_char(closed, 'x', 0);  // a write on a stream not open for output leaves its error pending
    write_text(output.stream, "lost", 0);
    EXPECT_EQ(output.flushed(), "");
    EXPECT_EQ(take_io_error(), 105);

    write_text(closed, "x", 0);
    EXPECT_EQ(take_io_error(), 105);
    // Nothing to write is still a write, on a closed stream as on a stream that was closed.
    static constexpr cp866_text nothing{""};
    write_text(closed, "", 0);
    EXPECT_EQ(take_io_error(), 105);
    write_text(closed, nothing, 0);
    EXPECT_EQ(take_io_error(), 105);
    write_text(output.stream, "a", 0);
    close_file(output.stream);
    EXPECT_EQ(take_io_error(), 0);
    write_text(output.stream, nothing, 0);
    EXPECT_EQ(take_io_error(), 105);
    close_file(closed);
    EXPECT_EQ(take_io_error(), 103);
    read_char(closed);
    EXPECT_EQ(take_io_error(), 104);
}

// A new folder, removed with all it holds however the test ends.
struct TemporaryFolder {
    std::string path = testing::TempDir() + "console-open-XXXXXX";
    bool made = mkdtemp(path.data()) != nullptr;
    ~TemporaryFolder() {
        std::error_code ignored;
        if (made) std::filesystem::remove_all(path, ignored);
    }
};

TEST(FileStream, OpenFailuresGiveTheSystemCodes) {
    TemporaryFolder folder;
    ASSERT_TRUE(folder.made);
    const std::string& base = folder.path;
    ASSERT_EQ(mkdir((base + "/output.txt").c_str(), 0777), 0);
    int plain = open((base + "/plain").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(plain, 0);
    close(plain);
    struct Case {
        std::string name;
        int code;
    };
    const Case cases[] = {
        {base + "/output.txt", 5},           // a folder of that name
        {base + "/missing/output.txt", 3},   // no such folder
        {base + "/plain/output.txt", 3},     // a file where a folder should be
        {std::string(80, 'n'), 3},           // longer than a stream holds
        {"", 102},
    };
    for (const Case& c : cases) {
        take_io_error();
        TextStream stream{};
        open_output_file(stream, c.name.c_str());
        EXPECT_EQ(take_io_error(), c.code) << c.name;
        EXPECT_EQ(stream.mode, stream_mode::closed);
    }
    take_io_error();
    TextStream stream{};
    std::string good = base + "/good.txt";
    open_output_file(stream, good.c_str());
    ASSERT_EQ(io_error, 0);
    write_text(stream, "kept", 0);
    close_file(stream);
    EXPECT_EQ(io_error, 0);
    EXPECT_EQ(stream.mode, stream_mode::closed);
}

TEST(FileStream, FullDiskIs101) {
    take_io_error();
    TextStream stream{};
    open_output_file(stream, "/dev/full");
    ASSERT_EQ(io_error, 0);
    write_text(stream, "x", 0);
    EXPECT_EQ(io_error, 0);  // held in the buffer so far
    close_file(stream);
    EXPECT_EQ(take_io_error(), 101);
}

// A program's text is copied whole into the buffer when all of its array fits,
// by the long way otherwise: the same bytes either way, wherever the buffer ends.
TEST(Writes, ProgramTextsAcrossTheBufferEnd) {
    static constexpr cp866_text text{"Ёж, "};
    PipedOutput output;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        write_text(output.stream, text);
        write_char(output.stream, static_cast<unsigned char>('a' + i % 26));
        expected += "\xf0\xa6, ";
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(output.flushed(), expected);
    EXPECT_EQ(io_error, 0);
}
