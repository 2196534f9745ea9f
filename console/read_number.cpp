// Reading from typed lines: integers as tokens, single bytes, the rest of a
// line, over a stream's buffer and whatever fills it.
//
// A token is at most 32 bytes above 32; blanks and control bytes before it are
// passed over, across line ends. A byte 26 (Ctrl+Z) marks the end of input for
// read_integer and skip_line: they stop in front of it and never consume it.
// While io_error is pending, every read does nothing, so a tolerant statement
// that fails on its first value leaves the rest of the line for the retry.
#include "console/console_internal.h"

constexpr int max_token_length = 32;

// The next byte, filling the buffer when it is exhausted; -1 at the end of input.
static int peek_byte(TextStream& stream) {
    if (stream.position < stream.end) return buffer_bytes(stream)[stream.position];
    if (stream.workings.input_ended) return -1;
    if (!stream.workings.fill(stream)) {
        stream.workings.input_ended = true;
        return -1;
    }
    return buffer_bytes(stream)[stream.position];
}

static bool readable(TextStream& stream) {
    return stream_usable(stream, stream_mode::input, run_time_code::not_open_for_input);
}

static int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal digits, or "$" and at most 8 significant hexadecimal digits, after
// an optional sign; false for anything else or a decimal beyond 32 bits.
static bool convert_token(const unsigned char* token, int length, std::int32_t& value) {
    int i = 0;
    bool negative = false;
    if (token[0] == '+' || token[0] == '-') {
        negative = token[0] == '-';
        i = 1;
    }
    if (i < length && token[i] == '$') {
        if (++i == length) return false;
        std::uint32_t pattern = 0;
        int significant = 0;
        for (; i < length; ++i) {
            int digit = hex_digit(token[i]);
            if (digit < 0) return false;
            if (significant > 0 || digit != 0) significant++;
            if (significant > 8) return false;
            pattern = (pattern << 4) | static_cast<std::uint32_t>(digit);
        }
        value = static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
        return true;
    }
    if (i == length) return false;
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < length; ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

std::int32_t read_integer(TextStream& stream) {
    if (!readable(stream)) return 0;
    stream.workings.token_missing = false;
    int c;
    while ((c = peek_byte(stream)) >= 0 && c != end_of_input_byte && c <= 32) stream.position++;
    unsigned char token[max_token_length];
    int length = 0;
    while (length < max_token_length && (c = peek_byte(stream)) > 32) {
        token[length++] = static_cast<unsigned char>(c);
        stream.position++;
    }
    if (length == 0) {
        stream.workings.token_missing = true;
        return 0;
    }
    std::int32_t value = 0;
    if (!convert_token(token, length, value)) {
        io_error = run_time_code::invalid_numeric_format;
        return 0;
    }
    return value;
}

bool input_exhausted(const TextStream& stream) { return stream.workings.token_missing; }

unsigned char read_char(TextStream& stream) {
    if (!readable(stream)) return end_of_input_byte;
    int c = peek_byte(stream);
    if (c < 0) return end_of_input_byte;
    stream.position++;
    return static_cast<unsigned char>(c);
}

void skip_line(TextStream& stream) {
    if (!readable(stream)) return;
    int c;
    while ((c = peek_byte(stream)) >= 0 && c != end_of_input_byte) {
        stream.position++;
        if (c != '\r') continue;
        if (stream.position < stream.end) {
            if (buffer_bytes(stream)[stream.position] == '\n') stream.position++;
        } else {
            // The LF, if one follows, is in the next fill; never wait for it here.
            stream.workings.drop_lf_on_fill = true;
        }
        return;
    }
}
