// Plain input: the bytes of standard input as the readers expect them.
//
// Each fill is one read of up to 128 bytes, so a process that shares its
// standard input with others takes no more of it than it reads a line at a
// time. Decoding may lengthen what was read (a CR goes in front of an LF that
// no CR stands before, as lines typed at a terminal or piped from a text file
// end), so what does not fit stays in the raw bytes for the next fill, and
// the next read waits until they are used up.
//
// In a UTF-8 locale a typed character becomes its code page 866 byte, and one
// that the code page lacks, or a malformed one, becomes "?".
#include "console/console_internal.h"

// The most one raw byte can deliver: "?" for the sequence it breaks off, then CR LF.
constexpr int most_per_raw_byte = 3;

void start_plain_input(TextStream& stream, bool utf8) {
    TextStreamWorkings& workings = stream.workings;
    workings.raw_position = workings.raw_end = 0;
    workings.utf8 = utf8;
    workings.after_cr = false;
    workings.decoder = Utf8Decoder{};
}

static void deliver(TextStream& stream, unsigned char byte) {
    if (byte == '\n' && !stream.workings.after_cr) buffer_bytes(stream)[stream.end++] = '\r';
    buffer_bytes(stream)[stream.end++] = byte;
    stream.workings.after_cr = byte == '\r';
}

static void deliver_typed(TextStream& stream, unsigned char byte) {
    if (!stream.workings.utf8) {
        deliver(stream, byte);
        return;
    }
    char32_t code_point = 0;
    switch (feed_utf8(stream.workings.decoder, byte, code_point)) {
    case utf8_step::pending:
        return;
    case utf8_step::malformed:
        deliver(stream, '?');
        return;
    case utf8_step::malformed_retry:
        deliver(stream, '?');
        deliver_typed(stream, byte);
        return;
    case utf8_step::complete: {
        int cp866 = cp866_of_code_point(code_point);
        deliver(stream, cp866 < 0 ? '?' : static_cast<unsigned char>(cp866));
        return;
    }
    }
}

bool fill_plain_input(TextStream& stream, raw_reader read_raw) {
    TextStreamWorkings& workings = stream.workings;
    while (stream.position == stream.end) {
        stream.position = stream.end = 0;
        if (workings.raw_position == workings.raw_end) {
            int count = read_raw(stream, workings.raw, stream_buffer_size);
            if (count <= 0) {
                if (utf8_pending(workings.decoder)) {  // cut short by the end of input
                    workings.decoder = Utf8Decoder{};
                    deliver(stream, '?');
                }
                return stream.end > 0;
            }
            workings.raw_position = 0;
            workings.raw_end = static_cast<std::uint8_t>(count);
        }
        while (workings.raw_position < workings.raw_end && stream.end <= stream_buffer_size - most_per_raw_byte)
            deliver_typed(stream, workings.raw[workings.raw_position++]);
        if (workings.drop_lf_on_fill && stream.end > 0) {
            workings.drop_lf_on_fill = false;
            if (buffer_bytes(stream)[0] == '\n') stream.position = 1;
        }
    }
    return true;
}
