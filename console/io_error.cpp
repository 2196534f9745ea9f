// The pending I/O error, shared by every stream of the process.
#include "console/console_internal.h"

std::int16_t io_error;

std::int16_t take_io_error() {
    std::int16_t code = io_error;
    io_error = 0;
    return code;
}
