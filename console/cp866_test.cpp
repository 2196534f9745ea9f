#include <gtest/gtest.h>

#include <iconv.h>
#include <string>
#include <vector>

#include "console/console_internal.h"

// The table against the system's own converter, byte by byte.
TEST(CodePage866, TableMatchesTheSystemConverter) {
    iconv_t converter = iconv_open("UTF-8", "CP866");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0; byte < 256; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* in_at = in;
        char* out_at = out;
        size_t in_left = 1, out_left = sizeof out;
        ASSERT_NE(iconv(converter, &in_at, &in_left, &out_at, &out_left), static_cast<size_t>(-1)) << byte;
        std::string expected(out, out_at);

        unsigned char mine[3];
        int length = utf8_of_cp866(static_cast<unsigned char>(byte), mine);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(mine), length), expected) << byte;

        char32_t code_point = 0;
        Utf8Decoder decoder{};
        utf8_step step = utf8_step::pending;
        for (unsigned char c : expected) step = feed_utf8(decoder, c, code_point);
        ASSERT_EQ(step, utf8_step::complete);
        EXPECT_EQ(cp866_of_code_point(code_point), byte);
    }
    iconv_close(converter);
}

TEST(CodePage866, NamedBytes) {
    EXPECT_EQ(cp866_of_code_point(U'Ё'), 0xF0);
    EXPECT_EQ(cp866_of_code_point(U'ё'), 0xF1);
    EXPECT_EQ(cp866_of_code_point(U'№'), 0xFC);
    EXPECT_EQ(cp866_of_code_point(0xA0), 0xFF);
    EXPECT_EQ(cp866_of_code_point(U'€'), -1);
}

TEST(CodePage866, ProgramTextsAreConvertedAtCompileTime) {
    static constexpr cp866_text text{"\nЛаб №4 Ёё A"};
    EXPECT_STREQ(text, "\n\x8b\xa0\xa1 \xfc" "4 \xf0\xf1 A");
    static constexpr cp866_text cyrillic_a{"А"};
    EXPECT_STREQ(cyrillic_a, "\x80");
}

// The run conversion against the byte-at-a-time form, with out exactly as
// large as the caller must hold, so that a store past it shows in the
// sanitizer build.
static std::string byte_at_a_time(const std::string& bytes) {
    std::string utf8;
    for (unsigned char byte : bytes) {
        unsigned char form[3];
        utf8.append(reinterpret_cast<char*>(form), utf8_of_cp866(byte, form));
    }
    return utf8;
}

static std::string as_run(const std::string& bytes) {
    std::vector<unsigned char> out(3 * bytes.size());
    int length = utf8_of_cp866_run(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   static_cast<int>(bytes.size()), out.data());
    return std::string(reinterpret_cast<char*>(out.data()), length);
}

TEST(CodePage866, RunsConvertAsByteByByte) {
    std::string every_byte, backwards;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
        backwards += static_cast<char>(255 - byte);
    }
    EXPECT_EQ(as_run(every_byte), byte_at_a_time(every_byte));
    EXPECT_EQ(as_run(backwards), byte_at_a_time(backwards));
    EXPECT_EQ(as_run(""), "");

    // An ASCII run before and after one or two upper-half bytes, at every
    // place against the sixteen-byte steps, including the last bytes of a run.
    for (int before = 0; before <= 35; ++before)
        for (int after = 0; after <= 19; ++after)
            for (const char* middle : {"\x80", "\xff", "\xb0\xfc", "\xa0\x7f\xe0"}) {
                std::string bytes = std::string(before, 'a') + middle + std::string(after, '7');
                EXPECT_EQ(as_run(bytes), byte_at_a_time(bytes)) << before << " " << after;
            }

    // Mixed runs of every length up to 100, a third of the bytes from the upper half.
    unsigned state = 12345;
    for (int length = 0; length <= 100; ++length) {
        std::string bytes;
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245 + 12345;
            unsigned pick = state >> 16;
            bytes += static_cast<char>(pick % 3 == 0 ? 0x80 + pick / 3 % 128 : pick / 3 % 128);
        }
        EXPECT_EQ(as_run(bytes), byte_at_a_time(bytes)) << length;
    }
}
