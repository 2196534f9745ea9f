#include <gtest/gtest.h>

#include <iconv.h>
#include <string>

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
