// The console gives a key its character, already translated by the keyboard
// layout (Ctrl+letter included), so only keys without one need a table. That
// table is by virtual-key code, not by the record's scan code: F11 and F12 have
// scan codes of their own on the keyboard, but extended codes 133 and 134 here,
// and the keypad's arrows (with NumLock off) must give the same codes as the
// arrow keys. Enter, Backspace, Tab and Esc have their character in the table
// too, for consoles that send them without one (wine's does for Esc).
#include "console/windows/key_events.h"

#include "console/console_internal.h"
#include "console/cp866_table.h"

namespace windows_console {

// A unit of a surrogate pair is no character of its own, and the code page has none of them.
int cp866_of_utf16(wchar_t unit) {
    int byte = cp866_of_code_point(static_cast<char32_t>(unit));
    return byte < 0 ? no_character : byte;
}

wchar_t utf16_of_cp866(unsigned char byte) {
    return byte < 0x80 ? byte : static_cast<wchar_t>(cp866::upper_half[byte - 0x80]);
}

namespace {

struct ExtendedKey {
    WORD virtual_key;
    int scan;
};

struct ControlKey {
    WORD virtual_key;
    int key;
};

constexpr ControlKey control_keys[] = {
    {VK_RETURN, key_enter}, {VK_BACK, key_backspace}, {VK_TAB, '\t'}, {VK_ESCAPE, key_escape},
};

constexpr ExtendedKey extended_keys[] = {
    {VK_UP, scan_code::up},          {VK_DOWN, scan_code::down},
    {VK_LEFT, scan_code::left},      {VK_RIGHT, scan_code::right},
    {VK_HOME, scan_code::home},      {VK_END, scan_code::end},
    {VK_PRIOR, scan_code::page_up},  {VK_NEXT, scan_code::page_down},
    {VK_INSERT, scan_code::insert},  {VK_DELETE, scan_code::del},
    {VK_F11, scan_code::f11},        {VK_F12, scan_code::f12},
};

}  // namespace

int key_of_event(const KEY_EVENT_RECORD& event) {
    wchar_t unit = event.uChar.UnicodeChar;
    if (!event.bKeyDown) {
        // A character typed as Alt plus keypad digits comes with the release of Alt.
        if (event.wVirtualKeyCode == VK_MENU && unit != 0) {
            int byte = cp866_of_utf16(unit);
            return byte == no_character ? no_key : byte;
        }
        return no_key;
    }
    if (unit != 0) {
        int byte = cp866_of_utf16(unit);
        return byte == no_character ? no_key : byte;
    }
    WORD virtual_key = event.wVirtualKeyCode;
    if (virtual_key >= VK_F1 && virtual_key <= VK_F10) return key_extended + scan_code::f1 + (virtual_key - VK_F1);
    for (const ExtendedKey& key : extended_keys)
        if (key.virtual_key == virtual_key) return key_extended + key.scan;
    for (const ControlKey& key : control_keys)
        if (key.virtual_key == virtual_key) return key.key;
    return no_key;
}

}  // namespace windows_console
