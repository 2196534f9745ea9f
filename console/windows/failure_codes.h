// Windows error codes (GetLastError) as the run-time codes of the stop line.
#pragma once

#include <windows.h>

namespace windows_console {

// A failed write or close: a device failure is 150 plus the device error
// number (a write-protected disk 150, a drive not ready 152, a general failure
// 162); anything else, a full disk and a closed pipe among them, is 101.
int write_failure_code(DWORD error);

// A failed create: the system's own code where it is one of the small codes
// that the stop line shows as they are (2, 3, 4, 5, 32, ...), a device failure
// as for a write; the larger codes fold into the small ones that mean the same.
int create_failure_code(DWORD error);

}  // namespace windows_console
