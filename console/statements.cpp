// The programs' statements on console_out: each writes, ends its statement
// and checks, stopping at the place its caller hands on.
#include "console/console.h"

void write_line(const char* text, stop_place place) {
    write_text(console_out, text);
    end_line(console_out);
    check_io(place);
}

void write_prompt(const char* text, stop_place place) {
    write_text(console_out, text);
    end_statement(console_out);
    check_io(place);
}

void write_numbered_prompt(const char* before, int number, const char* after, stop_place place) {
    write_text(console_out, before);
    write_integer(console_out, number);
    write_text(console_out, after);
    end_statement(console_out);
    check_io(place);
}
