// Windows console key events as the library's key codes: a code page 866 byte,
// or key_extended plus the scan code of a key without a character. Kept apart
// from the console calls, so that a test can feed it records.
#pragma once

#include <windows.h>

namespace windows_console {

constexpr int no_character = -1;
constexpr int no_key = -1;

// The code page 866 byte of a UTF-16 unit, or no_character when the code page lacks it.
int cp866_of_utf16(wchar_t unit);
// The UTF-16 unit of a code page 866 byte.
wchar_t utf16_of_cp866(unsigned char byte);

// The key a record gives, or no_key: a release, a modifier alone, a character
// the code page lacks, a key the library has no code for. The repeat count is
// left to the caller.
int key_of_event(const KEY_EVENT_RECORD& event);

}  // namespace windows_console
