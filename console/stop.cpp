// The pending error, the run-time stop and the normal end.
//
// The place in "Runtime error NNN at XXXX:XXXX." is the call site of the
// failing check as an offset into the program image, high and low 16 bits:
// the same for one build, different for different places.
#include <cstdio>
#include <unistd.h>

#include "console/console_internal.h"

extern "C" const char __executable_start[];  // start of the program image, from the linker

std::int16_t take_io_error() {
    std::int16_t code = io_error;
    io_error = 0;
    return code;
}

int format_stop_line(char* line, int code, std::uintptr_t place) {
    std::uintptr_t offset = place - reinterpret_cast<std::uintptr_t>(__executable_start);
    return snprintf(line, 64, "Runtime error %03d at %04X:%04X.\r\n", code,
                    static_cast<unsigned>((offset >> 16) & 0xFFFF), static_cast<unsigned>(offset & 0xFFFF));
}

[[noreturn]] static void stop_at(int code, void* place) {
    drain_stream(console_out);
    screen_write_out();
    char line[64];
    int length = format_stop_line(line, code, reinterpret_cast<std::uintptr_t>(place));
    write_all(1, reinterpret_cast<const unsigned char*>(line), length);
    leave(code);
}

void stop_at_failed_check(int) { stop_at(io_error, __builtin_return_address(0)); }

void error_stop(int code) { stop_at(code, __builtin_return_address(0)); }

void halt(int code) { leave(code); }
