// Code page 866 against a UTF-8 terminal: the screen gets the UTF-8 form of
// each byte, and typed UTF-8 is decoded back to single code page 866 bytes.
#include <bit>
#include <cstring>

#include "console/console_internal.h"

namespace {

// The UTF-8 forms of the upper half, worked out once at compile time; three
// bytes are always stored and the length tells how many count.
struct Utf8Form {
    unsigned char bytes[3];
    unsigned char length;
};

struct Utf8Forms {
    Utf8Form of[128];
};

consteval Utf8Forms upper_half_forms() {
    Utf8Forms forms{};
    for (int i = 0; i < 128; ++i) {
        char32_t code_point = cp866::upper_half[i];
        Utf8Form& form = forms.of[i];
        if (code_point < 0x800) {
            form.bytes[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
            form.bytes[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
            form.length = 2;
        } else {
            form.bytes[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
            form.bytes[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
            form.bytes[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
            form.length = 3;
        }
    }
    return forms;
}

constexpr Utf8Forms forms = upper_half_forms();

}  // namespace

int utf8_of_cp866(unsigned char byte, unsigned char out[3]) {
    if (byte < 0x80) {
        out[0] = byte;
        return 1;
    }
    const Utf8Form& form = forms.of[byte - 0x80];
    std::memcpy(out, form.bytes, 3);
    return form.length;
}

namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080u;

// How many bytes of an eight-byte word, in memory order, come before the
// first whose high bit is set (high holds only the high bits, not all clear).
int ascii_lead(std::uint64_t high) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(high) / 8;
    else
        return std::countl_zero(high) / 8;
}

}  // namespace

// The bytes from the upper half at i on, one at a time: a Russian word
// is a run of them. Gives where the form ends; i is left at the first ASCII byte.
static unsigned char* utf8_of_upper_run(const unsigned char* bytes, int& i, int count, unsigned char* out) {
    do {
        const Utf8Form& form = forms.of[bytes[i++] - 0x80];
        std::memcpy(out, form.bytes, 3);
        out += form.length;
    } while (i < count && bytes[i] >= 0x80);
    return out;
}

// Most of what the screen shows is ASCII (the listing lines, numbers,
// escape sequences): sixteen bytes are tested at once, and the ASCII bytes in
// front of the first that is not are copied whole; fewer than sixteen at the
// end go one at a time. Stores of sixteen bytes may reach past the form
// written so far, never past the 3 * count bytes the caller holds.
int utf8_of_cp866_run(const unsigned char* bytes, int count, unsigned char* out) {
    unsigned char* start = out;
    int i = 0;
    while (count - i >= 16) {
        std::uint64_t words[2];
        std::memcpy(words, bytes + i, 16);
        std::memcpy(out, words, 16);
        std::uint64_t first_high = words[0] & high_bits, second_high = words[1] & high_bits;
        if ((first_high | second_high) == 0) {
            i += 16;
            out += 16;
            continue;
        }
        int ascii = first_high != 0 ? ascii_lead(first_high) : 8 + ascii_lead(second_high);
        i += ascii;
        out += ascii;
        out = utf8_of_upper_run(bytes, i, count, out);
    }
    while (i < count) {
        if (bytes[i] < 0x80)
            *out++ = bytes[i++];
        else
            out = utf8_of_upper_run(bytes, i, count, out);
    }
    return static_cast<int>(out - start);
}

int cp866_of_code_point(char32_t code_point) { return cp866::byte_of_code_point(code_point); }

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
