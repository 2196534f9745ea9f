// The run-time codes of failed creates and writes, from the system's error
// codes. Runs on Windows (or wine); prints each mismatch and exits 1 when there is one.
#include <cstdio>

#include "console/windows/failure_codes.h"

namespace {

using windows_console::create_failure_code;
using windows_console::write_failure_code;

// One system error with the code expected from each function: the same error can differ by
// direction, as a sharing violation does, 101 for a write and 32 for a create.
struct Case {
    const char* what;
    DWORD error;
    int on_write;
    int on_create;
};

// The device range is held at both its ends: 19 gives 150 + 0 and 31 gives 150 + 12 = 162.
// ERROR_IO_DEVICE lies far above that range and reaches 162 by a test of its own. For a create,
// codes from 100 up that have no case fold into 5, as a broken pipe (109) does, while an invalid
// handle (6) passes as it is.
const Case cases[] = {
    {"file not found", ERROR_FILE_NOT_FOUND, 101, 2},
    {"path not found", ERROR_PATH_NOT_FOUND, 101, 3},
    {"too many open files", ERROR_TOO_MANY_OPEN_FILES, 101, 4},
    {"access denied", ERROR_ACCESS_DENIED, 101, 5},
    {"sharing violation", ERROR_SHARING_VIOLATION, 101, 32},
    {"write-protected disk, the first device error", ERROR_WRITE_PROTECT, 150, 150},
    {"drive not ready", ERROR_NOT_READY, 152, 152},
    {"CRC error", ERROR_CRC, 154, 154},
    {"write fault", ERROR_WRITE_FAULT, 160, 160},
    {"general failure, the last device error", ERROR_GEN_FAILURE, 162, 162},
    {"I/O device error", ERROR_IO_DEVICE, 162, 162},
    {"disk full", ERROR_DISK_FULL, 101, 101},
    {"handle disk full", ERROR_HANDLE_DISK_FULL, 101, 101},
    {"broken pipe", ERROR_BROKEN_PIPE, 101, 5},
    {"pipe being closed", ERROR_NO_DATA, 101, 5},
    {"invalid name", ERROR_INVALID_NAME, 101, 3},
    {"file name too long", ERROR_FILENAME_EXCED_RANGE, 101, 3},
    {"not a folder", ERROR_DIRECTORY, 101, 3},
    {"too many links to follow", ERROR_CANT_RESOLVE_FILENAME, 101, 3},
    {"invalid handle", ERROR_INVALID_HANDLE, 101, 6},
    {"a large code of no meaning here", ERROR_ALREADY_EXISTS, 101, 5},
};

}  // namespace

int main() {
    int failed = 0;
    for (const Case& test : cases) {
        // Both run before the comparison, so a mismatch in one still prints what the other gave.
        int on_write = write_failure_code(test.error), on_create = create_failure_code(test.error);
        if (on_write != test.on_write || on_create != test.on_create) {
            std::printf("FAIL %s (%lu): write %d, create %d; expected %d, %d\n", test.what, test.error, on_write,
                        on_create, test.on_write, test.on_create);
            ++failed;
        }
    }
    // Counted from the table, so a new row needs no change here.
    int total = static_cast<int>(sizeof cases / sizeof cases[0]);
    std::printf("%d passed, %d failed\n", total - failed, failed);
    return failed == 0 ? 0 : 1;
}
