// Keys from the bytes of standard input, whether or not it is a terminal.
// Enter is CR or LF (CR LF is one Enter); Backspace is 8 and the terminal's
// erase character; an arrow or function key arrives as an escape sequence,
// consumed whole and given as key_extended plus its scan code:
//   CSI  ESC [ params final    A B C D arrows, H F Home End, P Q R S F1-F4,
//                              n ~ (also rxvt's $ ^ @) for the keypad and F keys
//   SS3  ESC O x               as xterm and vt100 send them
//   ESC [ [ A..E               the Linux console's F1-F5
// A sequence naming no such key is dropped; an ESC that no "[" or "O" follows
// is the Esc key. In a UTF-8 locale a multi-byte character is one key.
#include "console/console_internal.h"

void start_key_decoder(KeyDecoder& decoder, bool utf8, unsigned char erase) {
    decoder = KeyDecoder{};
    decoder.utf8 = utf8;
    decoder.erase = erase;
}

static int extended(int scan) { return key_extended + scan; }

// The letters that CSI and SS3 sequences share: arrows, Home, End, F1-F4; 0 for another byte.
static int letter_key(unsigned char letter) {
    switch (letter) {
    case 'A': return extended(scan_code::up);
    case 'B': return extended(scan_code::down);
    case 'C': return extended(scan_code::right);
    case 'D': return extended(scan_code::left);
    case 'H': return extended(scan_code::home);
    case 'F': return extended(scan_code::end);
    case 'P': case 'Q': case 'R': case 'S': return extended(scan_code::f1 + (letter - 'P'));
    default: return 0;
    }
}

// Final byte of a CSI sequence with its first parameter (-1 when none).
static int csi_key(unsigned char final, int parameter) {
    if (final != '~' && final != '$' && final != '^' && final != '@') return letter_key(final);
    switch (parameter) {
    case 1: case 7: return extended(scan_code::home);
    case 2: return extended(scan_code::insert);
    case 3: return extended(scan_code::del);
    case 4: case 8: return extended(scan_code::end);
    case 5: return extended(scan_code::page_up);
    case 6: return extended(scan_code::page_down);
    case 11: case 12: case 13: case 14: case 15: return extended(scan_code::f1 + parameter - 11);
    case 17: case 18: case 19: case 20: case 21: return extended(scan_code::f1 + 5 + parameter - 17);
    case 23: return extended(scan_code::f11);
    case 24: return extended(scan_code::f12);
    default: return 0;
    }
}

static int ss3_key(unsigned char x) {
    switch (x) {
    case 't': case 'u': case 'v': return extended(scan_code::f1 + 4 + (x - 't'));
    case 'l': return extended(scan_code::f1 + 7);
    case 'w': return extended(scan_code::f1 + 8);
    case 'x': return extended(scan_code::f10);
    default: return letter_key(x);
    }
}

static int ground_byte(KeyDecoder& decoder, unsigned char byte, int keys[max_keys_per_byte], int count) {
    if (utf8_pending(decoder.utf8_decoder) || (decoder.utf8 && byte >= 0x80)) {
        char32_t code_point = 0;
        utf8_step step = feed_utf8(decoder.utf8_decoder, byte, code_point);
        if (step == utf8_step::pending) return count;
        decoder.after_cr = false;  // a character, even a malformed one, stands between a CR and an LF
        if (step == utf8_step::complete) {
            int cp866 = cp866_of_code_point(code_point);
            keys[count++] = cp866 < 0 ? key_unmapped : cp866;
            return count;
        }
        keys[count++] = key_unmapped;
        if (step == utf8_step::malformed_retry) return ground_byte(decoder, byte, keys, count);
        return count;
    }
    bool was_after_cr = decoder.after_cr;
    decoder.after_cr = byte == '\r';
    if (byte == '\n' && was_after_cr) return count;
    if (byte == '\r' || byte == '\n') {
        keys[count++] = key_enter;
    } else if (byte == 8 || byte == decoder.erase) {
        keys[count++] = key_backspace;
    } else if (byte == 27) {
        decoder.state = key_state::escape;
    } else {
        keys[count++] = byte;
    }
    return count;
}

int feed_key_byte(KeyDecoder& decoder, unsigned char byte, int keys[max_keys_per_byte]) {
    switch (decoder.state) {
    case key_state::ground:
        return ground_byte(decoder, byte, keys, 0);
    case key_state::escape:
        if (byte == '[') {
            decoder.state = key_state::csi_start;
            decoder.first_parameter = -1;
            decoder.in_first_parameter = true;
            return 0;
        }
        if (byte == 'O') {
            decoder.state = key_state::ss3;
            return 0;
        }
        decoder.state = key_state::ground;
        keys[0] = key_escape;
        return ground_byte(decoder, byte, keys, 1);
    case key_state::csi_start:
        if (byte == '[') {
            decoder.state = key_state::csi_bracket;
            return 0;
        }
        decoder.state = key_state::csi;
        [[fallthrough]];
    case key_state::csi:
        if (byte >= '0' && byte <= '9') {
            if (decoder.in_first_parameter && decoder.first_parameter < 1000)
                decoder.first_parameter = (decoder.first_parameter < 0 ? 0 : decoder.first_parameter * 10) + (byte - '0');
            return 0;
        }
        if (byte >= 0x3A && byte <= 0x3F) {  // parameter separators and private markers
            decoder.in_first_parameter = false;
            return 0;
        }
        if (byte >= 0x20 && byte <= 0x2F) return 0;  // intermediate bytes
        decoder.state = key_state::ground;
        if (byte >= 0x40 && byte <= 0x7E) {
            int key = csi_key(byte, decoder.first_parameter);
            if (key == 0) return 0;
            keys[0] = key;
            return 1;
        }
        return ground_byte(decoder, byte, keys, 0);  // not part of a sequence: a key of its own
    case key_state::csi_bracket:
    case key_state::ss3: {
        bool bracket = decoder.state == key_state::csi_bracket;
        decoder.state = key_state::ground;
        if (byte < 0x20) return ground_byte(decoder, byte, keys, 0);
        int key = bracket ? (byte >= 'A' && byte <= 'E' ? extended(scan_code::f1 + (byte - 'A')) : 0) : ss3_key(byte);
        if (key == 0) return 0;
        keys[0] = key;
        return 1;
    }
    }
    return 0;
}

int end_key_input(KeyDecoder& decoder, int keys[max_keys_per_byte]) {
    int count = 0;
    if (decoder.state == key_state::escape) keys[count++] = key_escape;
    decoder.state = key_state::ground;
    if (utf8_pending(decoder.utf8_decoder)) {
        decoder.utf8_decoder.needed = 0;
        keys[count++] = key_unmapped;
    }
    return count;
}
