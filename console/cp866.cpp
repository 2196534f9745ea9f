// Code page 866 against a UTF-8 terminal: the screen gets the UTF-8 form of
// each byte, and typed UTF-8 is decoded back to single code page 866 bytes.
#include "console/console_internal.h"

int utf8_of_cp866(unsigned char byte, unsigned char out[3]) {
    if (byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    char32_t code_point = cp866::upper_half[byte - 0x80];
    if (code_point < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    return 3;
}

int cp866_of_code_point(char32_t code_point) {
    if (code_point < 0x80) return static_cast<int>(code_point);
    for (int i = 0; i < 128; ++i)
        if (cp866::upper_half[i] == code_point) return 0x80 + i;
    return -1;
}

utf8_step feed_utf8(Utf8Decoder& decoder, unsigned char byte, char32_t& code_point) {
    if (decoder.needed == 0) {
        decoder.lowest = 0x80;
        decoder.highest = 0xBF;
        if (byte < 0x80) {
            code_point = byte;
            return utf8_step::complete;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            decoder.needed = 1;
            decoder.code_point = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            decoder.needed = 2;
            decoder.code_point = byte & 0x0F;
            if (byte == 0xE0) decoder.lowest = 0xA0;
            if (byte == 0xED) decoder.highest = 0x9F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            decoder.needed = 3;
            decoder.code_point = byte & 0x07;
            if (byte == 0xF0) decoder.lowest = 0x90;
            if (byte == 0xF4) decoder.highest = 0x8F;
        } else {
            return utf8_step::malformed;
        }
        return utf8_step::pending;
    }
    if (byte < decoder.lowest || byte > decoder.highest) {
        decoder.needed = 0;
        return utf8_step::malformed_retry;
    }
    decoder.lowest = 0x80;
    decoder.highest = 0xBF;
    decoder.code_point = (decoder.code_point << 6) | (byte & 0x3F);
    if (--decoder.needed != 0) return utf8_step::pending;
    code_point = decoder.code_point;
    return utf8_step::complete;
}
