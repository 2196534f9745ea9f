// The output file: a stream bound to a file that it creates or truncates.
//
// The write-out rule of a file stream: its 128-byte buffer is written out the
// moment it is full and when the file is closed, never at a statement or a
// line end (fits_before_write_out in fast_writes.h decides, for every write, when
// the buffer fills). And what an open file stream holds is written out at
// every end of the process (halt, a break, the run-time stop, the end of
// keyboard input, a fatal signal), so the file keeps every byte the program
// wrote to it, each once.
#include <atomic>
#include <cstring>

#include "console/console_internal.h"

constexpr int max_open_files = 4;
static TextStream* open_files[max_open_files];

static void remember_open_file(TextStream& stream) {
    for (TextStream*& slot : open_files)
        if (slot == nullptr) {
            slot = &stream;
            return;
        }
}

static void forget_open_file(TextStream& stream) {
    for (TextStream*& slot : open_files)
        if (slot == &stream) slot = nullptr;
}

// Failures are kept in io_error; the process is ending anyway.
void write_out_open_files() {
    for (TextStream* stream : open_files)
        if (stream != nullptr) drain_stream(*stream);
}

// From a signal handler: write() only. A write under way when the signal
// comes is not yet covered by the position (cover_written), so its bytes are
// not written out, and no stale byte is. A block that is being written out
// is no longer held (drain_stream), so it is not written a second time; and
// the stream lets go of what it holds before writing it, as drain_stream does.
void write_out_open_files_now() {
    for (TextStream* stream : open_files) {
        if (stream == nullptr) continue;
        int covered = stream->position;
        std::atomic_signal_fence(std::memory_order_acquire);  // the bytes it covers are stored (cover_written)
        if (covered == 0) continue;
        stream->position = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        platform::write_all(stream->handle, buffer_bytes(*stream), covered, false);
    }
}

static void drain_to_file(TextStream& stream, int count) {
    int error = platform::write_all(stream.handle, buffer_bytes(stream), count, false);
    if (error != 0 && io_error == 0) io_error = static_cast<std::int16_t>(error);
}

// The name the stream is bound to stays.
void bind_file_output(TextStream& stream, platform::handle file) {
    stream.mode = stream_mode::output;
    stream.position = stream.end = 0;
    stream.handle = file;
    stream.flush_each_statement = false;
    stream.workings = TextStreamWorkings{};
    stream.workings.drain = drain_to_file;
    stream.workings.direct_end = stream_buffer_size - 1;
}

// The stream is bound to the name, and the file made by the name it holds; a
// name longer than it can hold would name another file, so it is refused as a
// path that cannot be found.
void open_output_file(TextStream& stream, const char* name) {
    if (io_error != 0) return;
    if (name[0] == '\0') {
        io_error = run_time_code::file_not_assigned;
        return;
    }
    if (std::strlen(name) > stream_name_capacity) {
        io_error = run_time_code::path_not_found;
        return;
    }
    std::strcpy(stream.name, name);
    platform::handle file = 0;
    int code = 0;
    if (!platform::create_file(stream.name, file, code)) {
        test_break();  // a create that waited and was broken is a break, not a failure
        io_error = static_cast<std::int16_t>(code);
        return;
    }
    bind_file_output(stream, file);
    remember_open_file(stream);
}

void close_file(TextStream& stream) {
    if (io_error != 0) return;
    if (stream.mode == stream_mode::closed) {
        io_error = run_time_code::file_not_open;
        return;
    }
    drain_stream(stream);
    int code = platform::close_file(stream.handle);
    if (code != 0 && io_error == 0) io_error = static_cast<std::int16_t>(code);
    forget_open_file(stream);
    stream.mode = stream_mode::closed;
    stream.workings.direct_end = 0;
}
