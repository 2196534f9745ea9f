// The pending I/O error, shared by every stream of the process.
#include "console/console_internal.h"

std::int16_t io_error;

std::int16_t take_io_error() {
    std::int16_t code = io_error;
    io_error = 0;
    return code;
}

bool stream_usable(TextStream& stream, stream_mode wanted, int code) {
    if (io_error != 0) return false;
    if (stream.mode != wanted) {
        io_error = static_cast<std::int16_t>(code);
        return false;
    }
    return true;
}
