// The full-screen line editor, on keys alone: each key changes the line and
// gives its echo; what the keys come from and where the line goes are its callers'.
//   a byte of 32 or more  appended and echoed, while the line holds fewer than 126
//   Backspace, Ctrl+S     erase the last byte (BS space BS)
//   Esc, Ctrl+A           erase the whole line
//   Ctrl+D, Ctrl+F        copy one byte, or all the rest, of the line typed before
//   Enter                 echo CR LF, the line is done
// Every other control character and every extended key is ignored.
#include "console/console_internal.h"

static void echo_byte(Echo& echo, unsigned char byte) { echo.bytes[echo.length++] = byte; }

static void erase_last(LineEditor& editor, Echo& echo) {
    if (editor.length == 0) return;
    editor.length--;
    echo_byte(echo, 8);
    echo_byte(echo, ' ');
    echo_byte(echo, 8);
}

static void append(LineEditor& editor, unsigned char byte, Echo& echo) {
    if (editor.length == line_capacity) return;
    editor.line[editor.length++] = byte;
    echo_byte(echo, byte);
}

static void copy_previous(LineEditor& editor, Echo& echo, bool all) {
    while (editor.length < editor.previous_length) {
        append(editor, editor.previous[editor.length], echo);
        if (!all) return;
    }
}

bool edit_line(LineEditor& editor, int key, Echo& echo) {
    switch (key) {
    case key_enter:
        echo_byte(echo, '\r');
        echo_byte(echo, '\n');
        for (int i = 0; i < editor.length; ++i) editor.previous[i] = editor.line[i];
        editor.previous_length = editor.length;
        return true;
    case key_backspace:
    case key_ctrl_s:
        erase_last(editor, echo);
        return false;
    case key_escape:
    case key_ctrl_a:
        while (editor.length > 0) erase_last(editor, echo);
        return false;
    case key_ctrl_d:
        copy_previous(editor, echo, false);
        return false;
    case key_ctrl_f:
        copy_previous(editor, echo, true);
        return false;
    default:
        if (key >= 32 && key <= 255) append(editor, static_cast<unsigned char>(key), echo);
        return false;
    }
}

int finish_line(LineEditor& editor) {
    int length = editor.length;
    editor.length = 0;
    return length;
}
