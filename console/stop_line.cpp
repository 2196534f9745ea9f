// The line of a run-time stop: "Runtime error NNN at XXXX:XXXX." and CR LF,
// the code in three digits and the place as the high and low 16 bits of its
// offset into the program image.
#include <cstdio>

#include "console/console_internal.h"

int format_stop_line(char* line, int code, std::uintptr_t offset) {
    return std::snprintf(line, stop_line_capacity, "Runtime error %03d at %04X:%04X.\r\n", code,
                         static_cast<unsigned>((offset >> 16) & 0xFFFF), static_cast<unsigned>(offset & 0xFFFF));
}
