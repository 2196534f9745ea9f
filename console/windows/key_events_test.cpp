// Key events as the console gives them, through key_of_event: every key the
// library has a code for, and the records that are no key at all. Runs on
// Windows (or wine); prints each mismatch and exits 1 when there is one.
#include <cstdio>

#include "console/console_internal.h"
#include "console/windows/key_events.h"

namespace {

using windows_console::key_of_event;
using windows_console::no_key;

// key_of_event never reads the control state: Ctrl+letter is known by its character alone. These
// flags only make the records look like those of a real keyboard.
constexpr DWORD ctrl = LEFT_CTRL_PRESSED, alt = LEFT_ALT_PRESSED, shift = SHIFT_PRESSED;
constexpr DWORD numlock = NUMLOCK_ON, enhanced = ENHANCED_KEY;

// The parts of a key record that differ from row to row, and the key it must give.
struct Case {
    const char* what;
    // With FALSE here a row expects no_key, save for the release of Alt that carries a character.
    BOOL down;
    WORD virtual_key;
    // A character other than 0 decides alone: Ctrl+Backspace gives its 0x7f, not key_backspace,
    // and the euro sign gives no_key without a look at the tables. With 0 the virtual-key code
    // decides, so Enter and Esc have rows both with and without their character.
    wchar_t character;
    DWORD control_state;
    // A code page 866 byte, a control key's code, ext() of a scan code, or no_key.
    int key;
};

// The rows give the scan codes as plain numbers, not by the scan_code names that key_of_event
// uses, so a changed constant shows up as a mismatch. F1 to F10 are reckoned from F1 (F10 is 59 +
// 9 = 68), while F11 and F12 come from the table, as 133 and 134.
constexpr int ext(int scan) { return key_extended + scan; }

// The scan codes the console would give do not matter: the mapping goes by
// virtual-key code, so every record carries a wrong one (0x7f) to show it.
const Case cases[] = {
    {"a", TRUE, 'A', L'a', 0, 'a'},
    {"shifted A", TRUE, 'A', L'A', shift, 'A'},
    {"digit on the keypad", TRUE, VK_NUMPAD7, L'7', numlock, '7'},
    {"space", TRUE, VK_SPACE, L' ', 0, ' '},
    {"Cyrillic capital A", TRUE, 'F', L'\u0410', 0, 0x80},
    {"Cyrillic small ya", TRUE, 'Z', L'\u044f', 0, 0xef},
    {"Cyrillic small yo", TRUE, VK_OEM_3, L'\u0451', 0, 0xf1},
    {"box drawing", TRUE, 0, L'\u2550', 0, 0xcd},
    {"no-break space", TRUE, 0, L'\u00a0', 0, 0xff},
    {"euro sign: not in the code page", TRUE, 'E', L'\u20ac', ctrl | alt, no_key},
    {"Latin small e acute: not in the code page", TRUE, '2', L'\u00e9', 0, no_key},
    {"half of a surrogate pair", TRUE, 0, L'\xd83d', 0, no_key},

    {"Enter", TRUE, VK_RETURN, L'\r', 0, key_enter},
    {"Enter on the keypad", TRUE, VK_RETURN, L'\r', enhanced, key_enter},
    {"Backspace", TRUE, VK_BACK, L'\b', 0, key_backspace},
    {"Esc", TRUE, VK_ESCAPE, L'\x1b', 0, key_escape},
    {"Tab", TRUE, VK_TAB, L'\t', 0, '\t'},
    {"Esc without its character", TRUE, VK_ESCAPE, 0, 0, key_escape},
    {"Enter without its character", TRUE, VK_RETURN, 0, 0, key_enter},
    {"Backspace without its character", TRUE, VK_BACK, 0, 0, key_backspace},
    {"Ctrl+Backspace: its own character", TRUE, VK_BACK, L'\x7f', ctrl, 0x7f},
    {"Ctrl+A", TRUE, 'A', L'\x01', ctrl, key_ctrl_a},
    {"Ctrl+C", TRUE, 'C', L'\x03', ctrl, 3},
    {"Ctrl+D", TRUE, 'D', L'\x04', ctrl, key_ctrl_d},
    {"Ctrl+F", TRUE, 'F', L'\x06', ctrl, key_ctrl_f},
    {"Ctrl+S", TRUE, 'S', L'\x13', ctrl, key_ctrl_s},
    {"Ctrl+Z", TRUE, 'Z', L'\x1a', ctrl, key_ctrl_z},

    {"Up", TRUE, VK_UP, 0, enhanced, ext(72)},
    {"Down", TRUE, VK_DOWN, 0, enhanced, ext(80)},
    {"Left", TRUE, VK_LEFT, 0, enhanced, ext(75)},
    {"Right", TRUE, VK_RIGHT, 0, enhanced, ext(77)},
    {"Home", TRUE, VK_HOME, 0, enhanced, ext(71)},
    {"End", TRUE, VK_END, 0, enhanced, ext(79)},
    {"PgUp", TRUE, VK_PRIOR, 0, enhanced, ext(73)},
    {"PgDn", TRUE, VK_NEXT, 0, enhanced, ext(81)},
    {"Insert", TRUE, VK_INSERT, 0, enhanced, ext(82)},
    {"Delete", TRUE, VK_DELETE, 0, enhanced, ext(83)},
    {"Up on the keypad, NumLock off", TRUE, VK_UP, 0, 0, ext(72)},
    {"Shift+Up", TRUE, VK_UP, 0, enhanced | shift, ext(72)},
    {"F1", TRUE, VK_F1, 0, 0, ext(59)},
    {"F2", TRUE, VK_F2, 0, 0, ext(60)},
    {"F3", TRUE, VK_F3, 0, 0, ext(61)},
    {"F4", TRUE, VK_F4, 0, 0, ext(62)},
    {"F5", TRUE, VK_F5, 0, 0, ext(63)},
    {"F6", TRUE, VK_F6, 0, 0, ext(64)},
    {"F7", TRUE, VK_F7, 0, 0, ext(65)},
    {"F8", TRUE, VK_F8, 0, 0, ext(66)},
    {"F9", TRUE, VK_F9, 0, 0, ext(67)},
    {"F10", TRUE, VK_F10, 0, 0, ext(68)},
    {"F11", TRUE, VK_F11, 0, 0, ext(133)},
    {"F12", TRUE, VK_F12, 0, 0, ext(134)},

    {"release of a", FALSE, 'A', L'a', 0, no_key},
    {"release of Enter", FALSE, VK_RETURN, L'\r', 0, no_key},
    {"release of Up", FALSE, VK_UP, 0, enhanced, no_key},
    {"release of F12", FALSE, VK_F12, 0, 0, no_key},
    {"Shift alone", TRUE, VK_SHIFT, 0, shift, no_key},
    {"Ctrl alone", TRUE, VK_CONTROL, 0, ctrl, no_key},
    {"right Ctrl alone", TRUE, VK_CONTROL, 0, RIGHT_CTRL_PRESSED | enhanced, no_key},
    {"Alt alone", TRUE, VK_MENU, 0, alt, no_key},
    {"release of Alt", FALSE, VK_MENU, 0, 0, no_key},
    {"Windows key", TRUE, VK_LWIN, 0, enhanced, no_key},
    {"CapsLock", TRUE, VK_CAPITAL, 0, CAPSLOCK_ON, no_key},
    {"Ctrl+2, whose character is none", TRUE, '2', 0, ctrl, no_key},
    {"keypad 5, NumLock off", TRUE, VK_CLEAR, 0, 0, no_key},
    {"Alt+keypad digits: the character comes with the release of Alt", FALSE, VK_MENU, L'\u0416', 0, 0x86},
};

// Builds the record as the console would hand it over, but for the scan code.
KEY_EVENT_RECORD record_of(const Case& test) {
    // The braces zero the whole record, so no field holds a chance value.
    KEY_EVENT_RECORD record{};
    record.bKeyDown = test.down;
    // One press. key_of_event leaves the count to its caller, so it has no part in the result.
    record.wRepeatCount = 1;
    record.wVirtualKeyCode = test.virtual_key;
    record.wVirtualScanCode = 0x7f;
    // uChar is a union, and key_of_event reads it as UnicodeChar, so it is set through that same
    // member.
    record.uChar.UnicodeChar = test.character;
    record.dwControlKeyState = test.control_state;
    return record;
}

}  // namespace

int main() {
    int failed = 0;
    for (const Case& test : cases) {
        // key_of_event keeps nothing between calls, so the rows stand alone and their order is
        // free.
        int key = key_of_event(record_of(test));
        if (key != test.key) {
            // no_key prints as -1.
            std::printf("FAIL %s: key %d, expected %d\n", test.what, key, test.key);
            ++failed;
        }
    }
    int total = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::printf("%d passed, %d failed\n", total - failed, failed);
    // One mismatch is enough for exit code 1, but the loop has gone through every row by then.
    return failed == 0 ? 0 : 1;
}
