// Console library: the text streams for keyboard, screen and one output file,
// number and character reading from typed lines, right-aligned writing, the
// pending I/O error, the run-time stop, the break key, screen clearing and key
// waiting. This is the only header the programs include.
//
// Every text the programs hold, read or write is code page 866. The library
// converts at the terminal boundary only: console_in decodes what the user
// types, console_out encodes what the screen shows (UTF-8 when the locale asks
// for it). "output.txt" and every compared byte stay code page 866.
#pragma once

#include <csignal>
#include <cstdint>

#include "console/cp866_text.h"

enum class console_mode { plain, full_screen };

constexpr int stream_buffer_size = 128;
constexpr int stream_name_capacity = 79;

enum class stream_mode : std::uint8_t { closed, input, output };

// What fills or drains a stream's buffer; private to the library.
enum class stream_channel : std::uint8_t { none, plain_input, line_editor, screen, file };

struct TextStream {
    stream_mode mode;
    unsigned char buffer[stream_buffer_size];
    std::uint16_t position;  // input: next byte to deliver; output: bytes waiting
    std::uint16_t end;       // input: end of the bytes held
    int handle;              // file descriptor of the channel
    char name[stream_name_capacity + 1];  // empty for a standard channel
    bool console_rule;       // drained to the terminal at every statement and line end
    stream_channel channel;
    bool input_ended;        // a fill found no more bytes
    bool drop_lf_on_fill;    // a skip_line stopped on a CR that ended the buffer
    bool token_missing;      // the last read_integer found no token at all
};

extern TextStream console_in;
extern TextStream console_out;

// The pending I/O error, 0 when none; while set, every read and write does nothing.
extern std::int16_t io_error;

// Binds console_in and console_out and sets up the console mode; the first
// statement of every program.
void start_console(console_mode mode);

// Reading.
std::int32_t read_integer(TextStream& stream);
unsigned char read_char(TextStream& stream);
void skip_line(TextStream& stream);
// True when the last read_integer on the stream met the end of input (or a
// byte 26) before any byte of a token.
bool input_exhausted(const TextStream& stream);

// Writing; width 0 never pads.
inline void write_text(TextStream& stream, const char* text, int width);
void write_integer(TextStream& stream, int value, int width);
void write_integer(TextStream& stream, std::int64_t value, int width);
void write_integer(TextStream& stream, std::uint64_t value, int width);
inline void write_char(TextStream& stream, unsigned char ch, int width);
inline void end_line(TextStream& stream);
inline void end_statement(TextStream& stream);

// Errors and ending.
std::int16_t take_io_error();
[[noreturn, gnu::noinline]] void error_stop(int code);
// The place of a run-time stop is the return address of this call, inside the
// failing check's caller. A call of a noreturn function is never a tail call,
// and the line keeps the compiler from merging the calls of two checks.
[[noreturn, gnu::noinline, gnu::cold]] void stop_at_failed_check(int line);
inline void check_io(int line = __builtin_LINE()) {
    if (io_error != 0) [[unlikely]]
        stop_at_failed_check(line);
}
[[noreturn]] void halt(int code);

// Files and screen.
void open_output_file(TextStream& stream, const char* name);
void close_file(TextStream& stream);
void clear_screen();
unsigned char wait_key();

// ---- the library's own: the fast paths of the most frequent writes ---------
// The listings make tens of millions of these calls; in the common case a
// byte goes into the buffer and a statement end only tests the break flag.

namespace console_detail {
extern volatile std::sig_atomic_t break_pending;  // set by the break key
void write_char_with_care(TextStream& stream, unsigned char ch, int width);
void write_text_with_care(TextStream& stream, const char* text, int width);
void end_statement_with_care(TextStream& stream);
}  // namespace console_detail

inline void write_char(TextStream& stream, unsigned char ch, int width) {
    if (width <= 1 && io_error == 0 && stream.mode == stream_mode::output &&
        stream.position < stream_buffer_size - 1) [[likely]] {
        stream.buffer[stream.position++] = ch;
        return;
    }
    console_detail::write_char_with_care(stream, ch, width);
}

// A short text that fits in the buffer is copied in; anything else takes the long way.
// The programs' texts are constants, so their length is known where this is inlined.
inline void write_text(TextStream& stream, const char* text, int width) {
    std::size_t length = __builtin_strlen(text);
    if (width == 0 && io_error == 0 && stream.mode == stream_mode::output &&
        stream.position + length < stream_buffer_size) [[likely]] {
        __builtin_memcpy(stream.buffer + stream.position, text, length);
        stream.position = static_cast<std::uint16_t>(stream.position + length);
        return;
    }
    console_detail::write_text_with_care(stream, text, width);
}

inline void end_statement(TextStream& stream) {
    if (stream.console_rule || console_detail::break_pending) [[unlikely]]
        console_detail::end_statement_with_care(stream);
}

inline void end_line(TextStream& stream) {
    write_char(stream, '\r', 0);
    write_char(stream, '\n', 0);
    end_statement(stream);
}
