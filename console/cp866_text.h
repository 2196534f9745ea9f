// Program texts written in the source as UTF-8 and stored as code page 866.
// The conversion runs at compile time, so the program holds only the code page
// 866 bytes, and a character that the code page lacks stops the build.
//   static constexpr cp866_text banner{"\nЛабораторная работа №4"};
//   write_text(console_out, banner, 0);
#pragma once

#include <cstddef>

#include "console/cp866_table.h"

namespace cp866 {

// The code page 866 byte of a code point, or -1 when the code page lacks it:
// at compile time for the program texts, at run time for what is typed.
constexpr int byte_of_code_point(char32_t code_point) {
    if (code_point < 0x80) return static_cast<int>(code_point);
    for (int i = 0; i < 128; ++i)
        if (upper_half[i] == code_point) return 0x80 + i;
    return -1;
}

// Not constexpr: reaching it in a constant evaluation is the build error.
void text_has_a_character_outside_code_page_866();

consteval unsigned char byte_of(char32_t code_point) {
    int byte = byte_of_code_point(code_point);
    if (byte < 0) text_has_a_character_outside_code_page_866();
    return static_cast<unsigned char>(byte);
}

}  // namespace cp866

template <std::size_t N>
struct cp866_text {
    char bytes[N] = {};
    std::size_t length = 0;  // known where the text is written, so nothing counts it at run time

    consteval cp866_text(const char (&utf8)[N]) {
        std::size_t out = 0;
        for (std::size_t in = 0; in + 1 < N;) {
            unsigned char lead = static_cast<unsigned char>(utf8[in]);
            int form_length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t code_point = form_length == 1 ? lead : lead & (0x3F >> (form_length - 1));
            for (int k = 1; k < form_length; ++k)
                code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[in + k]) & 0x3F);
            bytes[out++] = static_cast<char>(cp866::byte_of(code_point));
            in += form_length;
        }
        length = out;
    }

    constexpr operator const char*() const { return bytes; }
};
