// Loaded into a program under test (LD_PRELOAD=...) whose standard output is
// a pipe that nobody reads: the break comes at the worst moment for a write
// that has to wait for the reader, after the program has tested for a break
// and just before the call that waits (the write itself, or a wait for room),
// once in the run. So that the call does wait, the pipe is first filled to the
// last byte it takes (a pipe that the system calls full may still take a
// small write into its last page).
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

bool broken;  // the break came: the rest of the run is left alone

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using write_function = ssize_t (*)(int, const void*, size_t);
write_function real_write;

bool output_takes_no_more() {
    pollfd output{1, POLLOUT, 0};
    return poll(&output, 1, 0) == 0;
}

void fill_output_to_the_brim() {
    int flags = fcntl(1, F_GETFL);
    fcntl(1, F_SETFL, flags | O_NONBLOCK);
    static const char filler[4096] = {};
    for (size_t piece = sizeof filler; piece > 0; piece /= 2)
        while (real_write(1, filler, piece) > 0) {
        }
    fcntl(1, F_SETFL, flags);
}

void break_before_waiting() {
    if (broken || !output_takes_no_more()) return;
    broken = true;
    fill_output_to_the_brim();
    raise(SIGINT);
}

}  // namespace

extern "C" ssize_t write(int descriptor, const void* bytes, size_t count) {
    if (real_write == nullptr) real_write = next<write_function>("write");
    if (descriptor == 1) break_before_waiting();
    return real_write(descriptor, bytes, count);
}

extern "C" int pselect(int count, fd_set* reading, fd_set* writing, fd_set* failing, const timespec* timeout,
                       const sigset_t* mask) {
    static auto real = next<int (*)(int, fd_set*, fd_set*, fd_set*, const timespec*, const sigset_t*)>("pselect");
    if (real_write == nullptr) real_write = next<write_function>("write");
    if (writing != nullptr && count > 1 && FD_ISSET(1, writing)) break_before_waiting();
    return real(count, reading, writing, failing, timeout, mask);
}
