#include "console/windows/failure_codes.h"

namespace windows_console {

namespace {

constexpr int disk_write_error = 101;
constexpr int device_failure = 150;  // plus the device error number

// ERROR_WRITE_PROTECT (19) to ERROR_GEN_FAILURE (31) are the device errors, in
// the order of their numbers.
bool device_error(DWORD error) { return error >= ERROR_WRITE_PROTECT && error <= ERROR_GEN_FAILURE; }

}  // namespace

int write_failure_code(DWORD error) {
    if (device_error(error)) return device_failure + static_cast<int>(error - ERROR_WRITE_PROTECT);
    if (error == ERROR_IO_DEVICE) return device_failure + (ERROR_GEN_FAILURE - ERROR_WRITE_PROTECT);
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
        return ERROR_PATH_NOT_FOUND;
    default:
        // From 100 up the stop line's codes are the library's own.
        return error > 0 && error < 100 ? static_cast<int>(error) : ERROR_ACCESS_DENIED;
    }
}

}  // namespace windows_console
