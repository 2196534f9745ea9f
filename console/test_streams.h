// Test fixtures: text streams over pipes, bound the way the library binds
// standard input in plain mode and the output file, so that a test feeds the
// bytes a user would type, or reads back the bytes a stream writes out.
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "console/console_internal.h"

struct PipedInput {
    TextStream stream;
    int descriptors[2] = {-1, -1};

    // The bytes are all there is unless more are to come with feed().
    explicit PipedInput(const std::string& bytes, bool utf8 = false, bool more_to_come = false) {
        take_io_error();
        if (pipe(descriptors) != 0) return;
        bind_plain_input(stream, descriptors[0], utf8);
        feed(bytes);
        if (!more_to_come) end_input();
    }
    ~PipedInput() {
        end_input();
        close(descriptors[0]);
        take_io_error();
    }

    void feed(const std::string& bytes) {
        if (write(descriptors[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) end_input();
    }
    void end_input() {
        if (descriptors[1] >= 0) close(descriptors[1]);
        descriptors[1] = -1;
    }

    // Everything not yet delivered: the rest of the buffer, then what the
    // stream has read and not yet decoded, then the rest of the pipe.
    std::string rest() {
        std::string left(reinterpret_cast<const char*>(stream.buffer + stream.position),
                         stream.end - stream.position);
        const TextStreamWorkings& workings = stream.workings;
        left.append(reinterpret_cast<const char*>(workings.raw + workings.raw_position),
                    workings.raw_end - workings.raw_position);
        return left + unread();
    }
    // What the stream has not read from the pipe.
    std::string unread() {
        end_input();
        std::string left;
        char chunk[256];
        ssize_t count;
        while ((count = read(descriptors[0], chunk, sizeof chunk)) > 0) left.append(chunk, count);
        return left;
    }
};

// A file stream on a pipe: what the stream writes out can be read back.
struct PipedOutput {
    TextStream stream;
    int descriptors[2] = {-1, -1};

    PipedOutput() {
        take_io_error();
        if (pipe(descriptors) != 0) return;
        fcntl(descriptors[0], F_SETFL, O_NONBLOCK);
        bind_file_output(stream, descriptors[1]);
    }
    ~PipedOutput() {
        close(descriptors[0]);
        close(descriptors[1]);
        take_io_error();
    }
    std::string written() {
        std::string bytes;
        char chunk[512];
        ssize_t count;
        while ((count = read(descriptors[0], chunk, sizeof chunk)) > 0) bytes.append(chunk, count);
        return bytes;
    }
    std::string flushed() {
        drain_stream(stream);
        return written();
    }
};
