// Test fixture: a TextStream read from a pipe that holds given bytes, as
// console_in reads standard input in plain mode.
#pragma once

#include <string>
#include <unistd.h>

#include "console/console_internal.h"

struct PipedInput {
    TextStream stream;
    int descriptors[2] = {-1, -1};

    explicit PipedInput(const std::string& bytes, bool utf8 = false) {
        io_error = 0;
        console_setup.utf8 = utf8;
        reset_plain_input();
        if (pipe(descriptors) != 0) return;
        if (write(descriptors[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
        close(descriptors[1]);
        bind_stream(stream, stream_mode::input, stream_channel::plain_input, descriptors[0]);
    }
    ~PipedInput() {
        close(descriptors[0]);
        console_setup.utf8 = false;
        io_error = 0;
    }

    // Everything not yet consumed: the rest of the buffer, then the rest of the pipe.
    std::string rest() {
        std::string left(reinterpret_cast<const char*>(stream.buffer + stream.position),
                         stream.end - stream.position);
        char chunk[256];
        ssize_t count;
        while ((count = read(descriptors[0], chunk, sizeof chunk)) > 0) left.append(chunk, count);
        return left;
    }
};
