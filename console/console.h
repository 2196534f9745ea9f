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

#include <bit>
#include <cstdint>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "console/cp866_text.h"

enum class console_mode { plain, full_screen };

constexpr int stream_buffer_size = 128;
constexpr int stream_name_capacity = 79;

enum class stream_mode : std::uint8_t { closed, input, output };

struct TextStream;

// A UTF-8 character decoded byte by byte, so that one split across two reads
// still comes out whole.
struct Utf8Decoder {
    char32_t code_point;
    std::uint8_t needed;   // continuation bytes still to come
    std::uint8_t lowest;   // range of the next continuation byte, which
    std::uint8_t highest;  // rules out overlong forms and surrogates
};

// What only the library reads and writes: how a stream fills and drains.
struct TextStreamWorkings {
    bool (*fill)(TextStream&);   // input: refills the exhausted buffer; false when no byte came
    // Output: takes the count bytes at the start of the buffer, which the
    // stream no longer holds (its position is 0 by then).
    void (*drain)(TextStream&, int count);
    // The write-out rule's bound: a write that leaves the position at or below
    // it goes straight into the buffer (fits_before_write_out). One byte short
    // of full for an output stream, 0 for any other, so that the mode is
    // tested together with the room.
    std::uint16_t direct_end;
    bool input_ended;            // a fill found no more bytes
    bool drop_lf_on_fill;        // a skip_line stopped on a CR that ended the buffer
    bool token_missing;          // the last read_integer found no token at all
    // Plain input: the bytes of the last read(2), decoded into the buffer as
    // room allows, and the state that a line end or a character split across
    // two reads leaves.
    unsigned char raw[stream_buffer_size];
    std::uint8_t raw_position, raw_end;
    bool utf8;                   // the input is UTF-8, delivered as code page 866
    bool after_cr;               // the last byte delivered was a CR
    Utf8Decoder decoder;
};

// The buffer's bytes are char8_t, which, unlike unsigned char, cannot stand
// for any other object: a byte stored in it leaves the stream's position and
// the pending error where the compiler holds them, so the writes of one
// statement keep them in registers. The library reads them as unsigned char.
struct TextStream {
    stream_mode mode;
    char8_t buffer[stream_buffer_size];
    std::uint16_t position;  // input: next byte to deliver; output: bytes waiting
    std::uint16_t end;       // input: end of the bytes held
    std::intptr_t handle;    // of the channel: standard input or output, or the open file
    char name[stream_name_capacity + 1];  // empty for a standard channel
    bool flush_each_statement;  // written out at every statement and line end (a console)
    TextStreamWorkings workings;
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
inline void write_text(TextStream& stream, const char* text, int width = 0);
// A program text, whose length is known where it is written.
template <std::size_t N>
inline void write_text(TextStream& stream, const cp866_text<N>& text, int width = 0);
inline void write_integer(TextStream& stream, int value, int width = 0);
inline void write_integer(TextStream& stream, std::int64_t value, int width = 0);
inline void write_integer(TextStream& stream, std::uint64_t value, int width = 0);
inline void write_char(TextStream& stream, unsigned char ch, int width = 0);
inline void end_line(TextStream& stream);
inline void end_statement(TextStream& stream);

// ---- errors and ending -------------------------------------------------------
//
// Where a strict statement stands: the compiler keeps one record for each
// place in the source that asks for it, in the program image, and the
// "Runtime error" line gives the record's offset there. A default argument is
// filled in where the call is written, so every statement has a place of its
// own in every build type, and a helper that checks on behalf of its callers
// takes the place as a parameter and hands it on.
#if defined(__cpp_lib_source_location)
using stop_place = std::source_location;
static_assert(sizeof(stop_place) == sizeof(const void*), "a place is the address of its record");
inline const void* place_record(stop_place place) { return std::bit_cast<const void*>(place); }
#else
// A compiler without the records (the fuzz build reaches no check): no place told apart.
struct stop_place {
    static constexpr stop_place current() { return {}; }
};
inline const void* place_record(stop_place) { return nullptr; }
#endif

std::int16_t take_io_error();
[[noreturn, gnu::cold]] void stop_at_failed_check(stop_place place);
inline void check_io(stop_place place = stop_place::current()) {
    if (io_error != 0) [[unlikely]]
        stop_at_failed_check(place);
}
[[noreturn]] void error_stop(int code, stop_place place = stop_place::current());
[[noreturn]] void halt(int code);

// Files and screen.
void open_output_file(TextStream& stream, const char* name);
void close_file(TextStream& stream);
void clear_screen();
unsigned char wait_key();

// ---- the programs' statements on console_out ---------------------------------
//
// Each is one strict statement: its check_io stops at the caller's place, so
// every call has a place of its own.

// A message line: the text, then a line end.
void write_line(const char* text, stop_place place = stop_place::current());
// A prompt: the text with no line end, so that the answer, or the next text,
// follows it on its line.
void write_prompt(const char* text, stop_place place = stop_place::current());
// A prompt around a number, such as an element's: before, the number, after.
void write_numbered_prompt(const char* before, int number, const char* after,
                           stop_place place = stop_place::current());
// A line end alone: it ends the line being written, or writes an empty one.
// Inline, as the line ends of the listings are: a call in front of a listing
// loop changes how the compiler lays the loop out, at a cost to every line.
inline void end_screen_line(stop_place place = stop_place::current()) {
    end_line(console_out);
    check_io(place);
}

// The operations above that are inline, and what they need.
#include "console/fast_writes.h"
