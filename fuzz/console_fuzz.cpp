// Coverage-guided fuzzing of the library's parts that take outside bytes: the
// UTF-8 decoder, the number reader of the plain console, and the key decoder
// feeding the line editor. Each is checked against a reference written here
// in another way: the UTF-8 decoder against Unicode's well-formed byte
// sequences with one replacement for each maximal ill-formed subpart, code
// page 866 against iconv, the reader against a model that works on the whole
// input at once, the key decoder against a scan of the whole input, and the
// line editor against a plain string and a model of the screen line its echo
// draws.
//
// The first byte of an input picks the part; the rest is that part's input.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "console/console_internal.h"

static const std::uint8_t* current_input;
static std::size_t current_size;

[[noreturn, gnu::format(printf, 1, 2)]] static void fail(const char* format, ...) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: ");
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "\ninput (%zu bytes): \"", current_size);
    for (std::size_t i = 0; i < current_size; ++i) std::fprintf(stderr, "\\x%02x", current_input[i]);
    std::fprintf(stderr, "\"\n");
    std::abort();
}

static std::string shown(const std::vector<int>& values) {
    std::string text;
    for (int value : values) text += std::to_string(value) + " ";
    return text;
}

static std::string shown(const std::string& bytes) {
    std::string text;
    char hex[8];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, c >= 32 && c < 127 && c != '\\' ? "%c" : "\\x%02x", c);
        text += hex;
    }
    return text;
}

// ---- references ----------------------------------------------------------------

// The code points of code page 866's upper half, as iconv knows them.
static std::uint32_t cp866_reference[128];

static void load_cp866_reference() {
    iconv_t convert = iconv_open("UTF-32LE", "CP866");
    if (convert == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "iconv knows no CP866\n");
        std::abort();
    }
    for (int i = 0; i < 128; ++i) {
        char byte = static_cast<char>(0x80 + i);
        unsigned char out[4] = {};
        char* in_pointer = &byte;
        char* out_pointer = reinterpret_cast<char*>(out);
        std::size_t in_left = 1, out_left = 4;
        if (iconv(convert, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<std::size_t>(-1)) {
            std::fprintf(stderr, "iconv cannot convert 0x%02x from CP866\n", 0x80 + i);
            std::abort();
        }
        cp866_reference[i] = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    }
    iconv_close(convert);
}

// The code page 866 byte of a code point, -1 when the code page lacks it.
static int cp866_byte_reference(long code_point) {
    if (code_point < 0x80) return static_cast<int>(code_point);
    for (int i = 0; i < 128; ++i)
        if (cp866_reference[i] == static_cast<std::uint32_t>(code_point)) return 0x80 + i;
    return -1;
}

// The well-formed UTF-8 sequences of more than one byte: the lead byte's
// range, the second byte's range (the others are 80..BF), and the length.
struct Utf8Form {
    unsigned char lead_low, lead_high, second_low, second_high;
    int length;
};
static const Utf8Form utf8_forms[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
    {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The character at the start of bytes[0..count): gives the number of bytes it
// takes, and its code point, or -1 for a maximal ill-formed subpart.
static int decode_utf8_reference(const unsigned char* bytes, std::size_t count, long& code_point) {
    code_point = -1;
    if (bytes[0] < 0x80) {
        code_point = bytes[0];
        return 1;
    }
    for (const Utf8Form& form : utf8_forms) {
        if (bytes[0] < form.lead_low || bytes[0] > form.lead_high) continue;
        long value = bytes[0] & (0x7F >> form.length);
        int taken = 1;
        while (taken < form.length && static_cast<std::size_t>(taken) < count) {
            unsigned char low = taken == 1 ? form.second_low : 0x80;
            unsigned char high = taken == 1 ? form.second_high : 0xBF;
            if (bytes[taken] < low || bytes[taken] > high) break;
            value = value << 6 | (bytes[taken] & 0x3F);
            taken++;
        }
        if (taken == form.length) code_point = value;
        return taken;
    }
    return 1;
}

// ---- the UTF-8 decoder -------------------------------------------------------------

static void fuzz_utf8(const unsigned char* bytes, std::size_t size) {
    std::vector<int> got;  // code points, -1 for each malformed sequence
    Utf8Decoder decoder{};
    for (std::size_t i = 0; i < size; ++i) {
        char32_t code_point = 0;
        utf8_step step = feed_utf8(decoder, bytes[i], code_point);
        if (step == utf8_step::malformed_retry) {
            got.push_back(-1);
            step = feed_utf8(decoder, bytes[i], code_point);
            if (step == utf8_step::malformed_retry) fail("feed_utf8 asked twice to feed byte %zu again", i);
        }
        if (step == utf8_step::complete) got.push_back(static_cast<int>(code_point));
        if (step == utf8_step::malformed) got.push_back(-1);
        if ((step == utf8_step::pending) != utf8_pending(decoder))
            fail("feed_utf8 said pending=%d at byte %zu, the decoder %d", step == utf8_step::pending, i,
                 utf8_pending(decoder));
    }
    if (utf8_pending(decoder)) got.push_back(-1);  // cut off by the end of input

    std::vector<int> want;
    for (std::size_t i = 0; i < size;) {
        long code_point;
        i += decode_utf8_reference(bytes + i, size - i, code_point);
        want.push_back(static_cast<int>(code_point));
    }
    if (got != want) fail("feed_utf8 gave %s, the reference %s", shown(got).c_str(), shown(want).c_str());
}

// ---- the number reader ---------------------------------------------------------------

// What console_in delivers in plain mode: code page 866 bytes ("?" for what the
// code page lacks or a malformed sequence, in a UTF-8 locale), and CR LF for
// an LF that no CR stands before.
static std::string delivered_reference(const unsigned char* raw, std::size_t size, bool utf8) {
    std::string decoded;
    for (std::size_t i = 0; i < size;) {
        if (!utf8) {
            decoded += static_cast<char>(raw[i++]);
            continue;
        }
        long code_point;
        i += decode_utf8_reference(raw + i, size - i, code_point);
        int byte = code_point < 0 ? -1 : cp866_byte_reference(code_point);
        decoded += static_cast<char>(byte < 0 ? '?' : byte);
    }
    std::string delivered;
    char before = 0;
    for (char c : decoded) {
        if (c == '\n' && before != '\r') delivered += '\r';
        delivered += c;
        before = c;
    }
    return delivered;
}

struct ReaderModel {
    std::string bytes;
    std::size_t position;
    int error;
    bool token_missing;
};

static bool parse_integer_reference(const std::string& token, std::int32_t& value) {
    std::size_t start = token[0] == '+' || token[0] == '-' ? 1 : 0;
    bool negative = token[0] == '-';
    std::string body = token.substr(start);
    if (body.empty()) return false;
    if (body[0] == '$') {
        std::string digits = body.substr(1);
        if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        digits.erase(0, digits.find_first_not_of('0'));
        if (digits.size() > 8) return false;
        auto pattern = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
        value = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
        return true;
    }
    if (body.find_first_not_of("0123456789") != std::string::npos) return false;
    body.erase(0, body.find_first_not_of('0'));
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (body.size() > limit.size() || (body.size() == limit.size() && body > limit)) return false;
    long long magnitude = std::strtoll(body.c_str(), nullptr, 10);
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

static std::int32_t model_read_integer(ReaderModel& model) {
    if (model.error != 0) return 0;
    model.token_missing = false;
    const std::string& b = model.bytes;
    std::size_t& p = model.position;
    while (p < b.size() && b[p] != 26 && static_cast<unsigned char>(b[p]) <= 32) p++;
    std::string token;
    while (p < b.size() && token.size() < 32 && static_cast<unsigned char>(b[p]) > 32) token += b[p++];
    if (token.empty()) {
        model.token_missing = true;
        return 0;
    }
    std::int32_t value = 0;
    if (!parse_integer_reference(token, value)) {
        model.error = 106;
        return 0;
    }
    return value;
}

static int model_read_char(ReaderModel& model) {
    if (model.error != 0 || model.position == model.bytes.size()) return 26;
    return static_cast<unsigned char>(model.bytes[model.position++]);
}

static void model_skip_line(ReaderModel& model) {
    if (model.error != 0) return;
    const std::string& b = model.bytes;
    std::size_t& p = model.position;
    while (p < b.size() && b[p] != 26) {
        if (b[p++] != '\r') continue;
        if (p < b.size() && b[p] == '\n') p++;
        return;
    }
}

// The bytes of standard input, handed out as read(2) would: at most 128 at a time.
static const unsigned char* unread;
static std::size_t unread_size;

static int read_from_memory(TextStream&, unsigned char* bytes, int capacity) {
    int count = static_cast<int>(std::min<std::size_t>(unread_size, static_cast<std::size_t>(capacity)));
    std::memcpy(bytes, unread, static_cast<std::size_t>(count));
    unread += count;
    unread_size -= static_cast<std::size_t>(count);
    return count;
}

static bool fill_from_memory(TextStream& stream) { return fill_plain_input(stream, read_from_memory); }

// Input: a flags byte (bit 0: a UTF-8 locale; the rest: the number of
// operations), the operations (read_integer, read_char, skip_line,
// take_io_error), then the bytes of standard input.
static void fuzz_reader(const unsigned char* data, std::size_t size) {
    if (size == 0) return;
    bool utf8 = data[0] & 1;
    std::size_t operations = std::min<std::size_t>(data[0] >> 1, size - 1);
    const unsigned char* ops = data + 1;
    const unsigned char* raw = ops + operations;
    std::size_t raw_size = size - 1 - operations;

    take_io_error();
    unread = raw;
    unread_size = raw_size;
    static TextStream stream;
    stream = TextStream{};
    stream.mode = stream_mode::input;
    stream.workings.fill = fill_from_memory;
    start_plain_input(stream, utf8);
    ReaderModel model{delivered_reference(raw, raw_size, utf8), 0, 0, false};

    for (std::size_t i = 0; i < operations; ++i) {
        const char* name = "";
        long got = 0, want = 0;
        switch (ops[i] % 4) {
        case 0:
            name = "read_integer";
            got = read_integer(stream);
            want = model_read_integer(model);
            break;
        case 1:
            name = "read_char";
            got = read_char(stream);
            want = model_read_char(model);
            break;
        case 2:
            name = "skip_line";
            skip_line(stream);
            model_skip_line(model);
            break;
        case 3:
            name = "take_io_error";
            got = take_io_error();
            want = model.error;
            model.error = 0;
            break;
        }
        if (got != want || io_error != model.error || input_exhausted(stream) != model.token_missing)
            fail("operation %zu, %s, gave %ld (io_error %d, no token %d); the model %ld (io_error %d, no token %d); "
                 "delivered \"%s\", the model at %zu",
                 i, name, got, io_error, input_exhausted(stream), want, model.error, model.token_missing,
                 shown(model.bytes).c_str(), model.position);
    }
    // Whatever is left comes out byte by byte, and then the input has ended.
    take_io_error();
    model.error = 0;
    while (model.position < model.bytes.size()) {
        std::size_t at = model.position;
        int want = model_read_char(model);
        int got = read_char(stream);
        if (got != want)
            fail("the rest differs at delivered byte %zu: %d, the model %d; delivered \"%s\"", at, got, want,
                 shown(model.bytes).c_str());
    }
    if (read_char(stream) != 26 || !stream.workings.input_ended || stream.position != stream.end)
        fail("bytes left behind the model's end; delivered \"%s\"", shown(model.bytes).c_str());
    take_io_error();
}

// ---- the key decoder and the line editor -----------------------------------------

constexpr int end_of_read = -1;  // a read that brought nothing: the end of input, or the wait after ESC

static int extended_reference(int scan) { return 1000 + scan; }

// Keys named by a CSI sequence: by its final byte, and for "~" (and rxvt's
// "$", "^", "@") by its first parameter.
static int csi_key_reference(int final, long parameter) {
    static const struct { char final; int scan; } by_final[] = {
        {'A', 72}, {'B', 80}, {'C', 77}, {'D', 75}, {'H', 71}, {'F', 79},
        {'P', 59}, {'Q', 60}, {'R', 61}, {'S', 62},
    };
    static const struct { long parameter; int scan; } by_parameter[] = {
        {1, 71}, {7, 71}, {2, 82}, {3, 83}, {4, 79}, {8, 79}, {5, 73}, {6, 81},
        {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63}, {17, 64}, {18, 65}, {19, 66},
        {20, 67}, {21, 68}, {23, 133}, {24, 134},
    };
    for (const auto& entry : by_final)
        if (entry.final == final) return extended_reference(entry.scan);
    if (final != '~' && final != '$' && final != '^' && final != '@') return 0;
    for (const auto& entry : by_parameter)
        if (entry.parameter == parameter) return extended_reference(entry.scan);
    return 0;
}

// SS3 keys, as xterm and vt100 send them.
static int ss3_key_reference(int x) {
    static const char finals[] = "ABCDHFPQRStuvlwx";
    static const int scans[] = {72, 80, 77, 75, 71, 79, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68};
    for (int i = 0; finals[i] != '\0'; ++i)
        if (finals[i] == x) return extended_reference(scans[i]);
    return 0;
}

static std::vector<int> keys_reference(const std::vector<int>& events, bool utf8, int erase) {
    std::vector<int> keys;
    std::size_t n = events.size();
    auto at = [&](std::size_t i) { return i < n ? events[i] : end_of_read; };
    bool after_cr = false;  // the byte before was a CR that gave Enter
    for (std::size_t i = 0; i < n;) {
        int e = events[i];
        if (e == end_of_read) {
            i++;
            continue;
        }
        if (e == 27) {
            after_cr = false;
            int next = at(i + 1);
            if (next == '[') {
                std::size_t j = i + 2;
                if (at(j) == '[') {  // the Linux console's F1-F5
                    int x = at(j + 1);
                    if (x == end_of_read) {
                        i = j + 2;
                    } else if (x < 0x20) {
                        i = j + 1;  // a control byte breaks the sequence off and is a key of its own
                    } else {
                        if (x >= 'A' && x <= 'E') keys.push_back(extended_reference(59 + x - 'A'));
                        i = j + 2;
                    }
                    continue;
                }
                long first = -1;  // the digits before the first separator, saturated
                bool in_first = true;
                for (; at(j) >= 0x20 && at(j) <= 0x3F; ++j) {
                    int c = at(j);
                    if (c >= '0' && c <= '9' && in_first) first = std::min((first < 0 ? 0 : first) * 10 + (c - '0'), 100000L);
                    if (c >= 0x3A) in_first = false;
                }
                int final = at(j);
                if (final == end_of_read) {
                    i = j + 1;
                } else if (final >= 0x40 && final <= 0x7E) {
                    if (int key = csi_key_reference(final, first)) keys.push_back(key);
                    i = j + 1;
                } else {
                    i = j;  // not part of a sequence: a key of its own
                }
                continue;
            }
            if (next == 'O') {
                int x = at(i + 2);
                if (x == end_of_read) {
                    i += 3;
                } else if (x < 0x20) {
                    i += 2;
                } else {
                    if (int key = ss3_key_reference(x)) keys.push_back(key);
                    i += 3;
                }
                continue;
            }
            keys.push_back(27);  // Esc; what follows is a key of its own
            i += next == end_of_read ? 2 : 1;
            continue;
        }
        if (utf8 && e >= 0x80) {
            unsigned char run[4];
            std::size_t length = 0;
            while (length < 4 && at(i + length) != end_of_read) {
                run[length] = static_cast<unsigned char>(at(i + length));
                length++;
            }
            long code_point;
            i += decode_utf8_reference(run, length, code_point);
            int byte = code_point < 0 ? -1 : cp866_byte_reference(code_point);
            keys.push_back(byte < 0 ? key_unmapped : byte);
            after_cr = false;
            continue;
        }
        i++;
        if (e == '\n' && after_cr) {
            after_cr = false;
            continue;
        }
        after_cr = e == '\r';
        keys.push_back(e == '\r' || e == '\n' ? key_enter : e == 8 || e == erase ? key_backspace : e);
    }
    return keys;
}

static bool valid_key(int key) {
    static const int scans[] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83, 59, 60, 61, 62, 63,
                                64, 65, 66, 67, 68, 133, 134};
    if (key >= 0 && key <= key_unmapped) return true;
    for (int scan : scans)
        if (key == key_extended + scan) return true;
    return false;
}

// The line editor as a plain string; gives the echo it owes.
struct EditorModel {
    std::string line, previous;
};

static std::string model_edit(EditorModel& model, int key) {
    std::string echo;
    auto append = [&](char c) {
        if (model.line.size() == line_capacity) return;
        model.line += c;
        echo += c;
    };
    switch (key) {
    case key_enter:
        model.previous = model.line;
        return "\r\n";
    case key_backspace:
    case key_ctrl_s:
        if (!model.line.empty()) {
            model.line.pop_back();
            echo = "\b \b";
        }
        return echo;
    case key_escape:
    case key_ctrl_a:
        for (std::size_t i = 0; i < model.line.size(); ++i) echo += "\b \b";
        model.line.clear();
        return echo;
    case key_ctrl_d:
        if (model.line.size() < model.previous.size()) append(model.previous[model.line.size()]);
        return echo;
    case key_ctrl_f:
        while (model.line.size() < model.previous.size()) append(model.previous[model.line.size()]);
        return echo;
    default:
        if (key >= 32 && key <= 255) append(static_cast<char>(key));
        return echo;
    }
}

// The screen line that the echo draws: BS moves left, CR to the left edge, LF
// starts a new line, any other byte is drawn at the cursor.
struct ScreenLine {
    std::string cells;
    std::size_t cursor;
};

static void draw(ScreenLine& screen, const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char c = bytes[i];
        if (c == 8) {
            if (screen.cursor > 0) screen.cursor--;
        } else if (c == '\r') {
            screen.cursor = 0;
        } else if (c == '\n') {
            screen.cells.clear();
            screen.cursor = 0;
        } else {
            if (screen.cursor == screen.cells.size()) screen.cells += ' ';
            screen.cells[screen.cursor++] = static_cast<char>(c);
        }
    }
}

// Input: a flags byte (bit 0: UTF-8; bits 1-2: the erase character; bits 3-5:
// the bytes a read brings), a byte whose bits say after which reads that end
// inside an ESC nothing comes within the wait, then the bytes typed.
static void fuzz_keys(const unsigned char* data, std::size_t size) {
    if (size < 2) return;
    bool utf8 = data[0] & 1;
    static const unsigned char erases[] = {127, 8, 21, 23};
    unsigned char erase = erases[(data[0] >> 1) & 3];
    std::size_t read_size = ((data[0] >> 3) & 7) + 1;
    unsigned char waits = data[1];
    const unsigned char* typed = data + 2;
    std::size_t typed_size = size - 2;

    KeyDecoder decoder;
    start_key_decoder(decoder, utf8, erase);
    std::vector<int> events, got;
    int keys[max_keys_per_byte];
    auto take = [&](int count) {
        if (count < 0 || count > max_keys_per_byte) fail("the decoder gave %d keys at once", count);
        for (int k = 0; k < count; ++k) {
            if (!valid_key(keys[k])) fail("the decoder gave key %d", keys[k]);
            got.push_back(keys[k]);
        }
    };
    for (std::size_t i = 0, read = 0; i < typed_size; ++read) {
        for (std::size_t end = std::min(typed_size, i + read_size); i < end; ++i) {
            events.push_back(typed[i]);
            take(feed_key_byte(decoder, typed[i], keys));
        }
        if (escape_pending(decoder) && (waits >> (read % 8) & 1)) {
            events.push_back(end_of_read);
            take(end_key_input(decoder, keys));
        }
    }
    events.push_back(end_of_read);
    take(end_key_input(decoder, keys));
    std::vector<int> want = keys_reference(events, utf8, erase);
    if (got != want) fail("the decoder gave %s, the reference %s", shown(got).c_str(), shown(want).c_str());

    LineEditor editor{};
    EditorModel model;
    ScreenLine screen{};
    for (std::size_t k = 0; k < got.size(); ++k) {
        Echo echo{};
        bool done = edit_line(editor, got[k], echo);
        std::string want_echo = model_edit(model, got[k]);
        std::string echoed(reinterpret_cast<const char*>(echo.bytes), echo.length);
        if (echo.length < 0 || echo.length > echo_capacity || echoed != want_echo)
            fail("key %zu (%d) echoed \"%s\", the model \"%s\"", k, got[k], shown(echoed).c_str(),
                 shown(want_echo).c_str());
        if (editor.length < 0 || editor.length > line_capacity || editor.previous_length < 0 ||
            editor.previous_length > line_capacity)
            fail("key %zu (%d) left a line of %d bytes, the line before %d", k, got[k], editor.length,
                 editor.previous_length);
        std::string line(reinterpret_cast<const char*>(editor.line), editor.length);
        if (done != (got[k] == key_enter) || line != model.line)
            fail("key %zu (%d): line \"%s\" done %d, the model \"%s\"", k, got[k], shown(line).c_str(), done,
                 shown(model.line).c_str());
        // What the line holds is what its echo shows: the cells up to the
        // cursor, with only blanks behind.
        std::string before_enter = screen.cells.substr(0, screen.cursor);
        draw(screen, echo.bytes, echo.length);
        if (done) {
            if (before_enter != line) fail("Enter ended the line \"%s\", the screen showed \"%s\"",
                                           shown(line).c_str(), shown(before_enter).c_str());
            finish_line(editor);
            model.line.clear();
            continue;
        }
        if (screen.cells.substr(0, screen.cursor) != line ||
            screen.cells.find_first_not_of(' ', screen.cursor) != std::string::npos)
            fail("key %zu (%d): the line holds \"%s\", the screen shows \"%s\" with the cursor at %zu", k, got[k],
                 shown(line).c_str(), shown(screen.cells).c_str(), screen.cursor);
    }
}

// ---- entry -----------------------------------------------------------------------------

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    load_cp866_reference();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    current_input = data;
    current_size = size;
    switch (data[0] % 3) {
    case 0: fuzz_utf8(data + 1, size - 1); break;
    case 1: fuzz_reader(data + 1, size - 1); break;
    case 2: fuzz_keys(data + 1, size - 1); break;
    }
    return 0;
}
