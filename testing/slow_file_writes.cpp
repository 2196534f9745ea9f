// Loaded into a program under test (LD_PRELOAD=...): every write to a file
// the program opened (a descriptor past the standard ones) takes
// SLOW_FILE_WRITE_MS milliseconds more, so that a listing runs at a pace
// where time, not the screen's room, decides when the screen is written out;
// and the write numbered STOP_AT_FILE_WRITE, when given, first stops the
// program (SIGSTOP), at a moment when no write to the screen is under way.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <unistd.h>

namespace {

long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : 0;
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t count) {
    static auto real = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
    static long delay_ms = setting("SLOW_FILE_WRITE_MS");
    static long stop_at = setting("STOP_AT_FILE_WRITE");
    static long file_writes;
    if (descriptor > 2) {
        if (++file_writes == stop_at) raise(SIGSTOP);
        timespec delay{delay_ms / 1000, delay_ms % 1000 * 1000000L};
        while (nanosleep(&delay, &delay) != 0) {
        }
    }
    return real(descriptor, bytes, count);
}
