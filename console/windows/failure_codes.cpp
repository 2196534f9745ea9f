#include "console/windows/failure_codes.h"

#include "console/console_internal.h"

namespace windows_console {

namespace {

using run_time_code::device_failure;
using run_time_code::disk_write_error;
using run_time_code::hardware_failure;
using run_time_code::path_not_found;

// ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE (31) are the device errors, in
// the order of their numbers.
bool device_error(DWORD error) { return error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE; }

// The last device error, a general failure, is the library's hardware failure, as EIO is on Linux.
static_assert(device_failure + (ERROR_GEN_FAILURE - ERROR_WRITE_PROTECT) == hardware_failure);
// The small codes pass as they are: the library's code for a name no file can have is the system's.
static_assert(path_not_found == ERROR_PATH_NOT_FOUND);

}  // namespace

int write_failure_code(DWORD error) {
    if (device_error(error)) return device_failure + static_cast<int>(error - ERROR_WRITE_PROTECT);
    if (error == ERROR_IO_DEVICE) return hardware_failure;  // a general failure
    return disk_write_error;
}

int create_failure_code(DWORD error) {
    if (device_error(error) || error == ERROR_IO_DEVICE) return write_failure_code(error);
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return disk_write_error;
    // A name the file system refuses, or a path through something that is no folder: no such path.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
        return path_not_found;
    default:
        // From 100 up the stop line's codes are the library's own.
        return error > 0 && error < 100 ? static_cast<int>(error) : ERROR_ACCESS_DENIED;
    }
}

}  // namespace windows_console
