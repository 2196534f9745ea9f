// The console library on a POSIX system: the terminal, the signals, the waits
// for input, reads and writes, the output file, the place in the program image.
//
// Raw mode (full-screen mode on a terminal, for the whole run): no canonical
// input, no echo, no XON/XOFF, no CR-to-LF, VMIN 1; signals stay on, with the
// interrupt key (Ctrl+C) as the break key, while Ctrl+\ and Ctrl+Z arrive as
// bytes. OPOST is off so that LF only moves down. The settings found at start
// are put back on every end: exit_process, a fatal signal and a crash; a stop
// from outside puts them back until the process continues.
//
// SIGINT only notes the break. The wait for input, and the wait for room
// before a write that a break gives up, block it from the test of the flag
// until pselect, which lets it in atomically, so a break that comes just
// before the wait still ends it; the flag is tested after every wake.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <langinfo.h>
#include <limits.h>
#include <strings.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#if !defined(__ELF__)
#include <dlfcn.h>
#endif

#include "console/console_internal.h"

namespace {

platform::Channels channels;
volatile sig_atomic_t raw_active;     // the terminal holds raw_input/raw_output now
volatile sig_atomic_t raw_wanted;     // full-screen mode on a terminal, until the end
bool input_settings;                  // stdin is a terminal: raw keys
bool output_settings_separate;        // stdout is a terminal other than stdin's: OPOST off
termios saved_input, saved_output;    // put back by restore_terminal()
termios raw_input, raw_output;
void (*fatal_signal_write_out)();     // what a fatal signal writes out before the end

// ---- the locale ------------------------------------------------------------------

bool names_utf8(const char* name) {
    for (const char* p = name; *p; ++p)
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    return false;
}

bool locale_wants_utf8() {
    if (setlocale(LC_CTYPE, "") != nullptr) return names_utf8(nl_langinfo(CODESET));
    // The locale is named but not installed: its name still tells the terminal's encoding.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') return names_utf8(value);
    }
    return false;
}

// ---- terminal settings ---------------------------------------------------------------

// Async-signal-safe: only tcsetattr and sigprocmask.
void set_terminal(const termios& input, const termios& output) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);  // a background process may still put the settings back
    sigprocmask(SIG_BLOCK, &block, &old);
    if (output_settings_separate) tcsetattr(1, TCSANOW, &output);
    if (input_settings) tcsetattr(0, TCSANOW, &input);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void put_back_saved_settings() {
    if (!raw_active) return;
    raw_active = 0;
    set_terminal(saved_input, saved_output);
}

// At the end of the process: a SIGCONT on the way out must not make it raw again.
void restore_terminal() {
    raw_wanted = 0;
    put_back_saved_settings();
}

void enter_raw_mode() {
    if (!raw_wanted || raw_active) return;
    // In the background the foreground owns the settings; a terminal that is
    // not the controlling one has no foreground to ask.
    pid_t foreground = tcgetpgrp(input_settings ? 0 : 1);
    if (foreground != -1 && foreground != getpgrp()) return;
    set_terminal(raw_input, raw_output);
    raw_active = 1;
}

void prepare_raw_settings() {
    raw_input = saved_input;
    raw_input.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_input.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw_input.c_lflag |= ISIG;
    raw_input.c_cc[VMIN] = 1;
    raw_input.c_cc[VTIME] = 0;
    raw_input.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw_input.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw_output = saved_output;
    if (channels.output_type == platform::output_kind::terminal) {
        if (output_settings_separate)
            raw_output.c_oflag &= ~OPOST;
        else
            raw_input.c_oflag &= ~OPOST;
    }
}

// ---- signals ---------------------------------------------------------------------

void on_break(int) { note_break(); }

// The other fatal signals are blocked while this runs (install_signal_handlers),
// so a second one cannot come in the middle of the write-out: the process
// ends by the first, and what is held is written out once.
void on_fatal_signal(int signal_number) {
    restore_terminal();
    if (fatal_signal_write_out != nullptr) fatal_signal_write_out();
    // The handler was reset: the signal, blocked while it is handled, ends the
    // process the moment it is let in, before any other that is pending.
    raise(signal_number);
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal_number);
    sigprocmask(SIG_UNBLOCK, &own, nullptr);
}

void on_crash(int signal_number) {
    restore_terminal();
    raise(signal_number);
}

void install(int signal_number, void (*handler)(int), int flags, const sigset_t* blocked = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    if (blocked != nullptr)
        action.sa_mask = *blocked;
    else
        sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

bool ignored_at_start(int signal_number) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

void on_stop(int signal_number) {
    int saved_errno = errno;
    put_back_saved_settings();
    install(signal_number, SIG_DFL, 0);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal_number);  // the process stops here until SIGCONT
    install(signal_number, on_stop, SA_RESTART);
    enter_raw_mode();
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    raw_active = 0;  // whatever was done to the terminal while stopped, raw mode goes back
    enter_raw_mode();
    errno = saved_errno;
}

// Signals that end the process: the terminal is put back and the file written out first.
constexpr int fatal_signals[] = {
    SIGHUP, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU,
#if defined(SIGPWR)
    SIGPWR,
#endif
};

void install_signal_handlers() {
    install(SIGPIPE, SIG_IGN, 0);  // a closed standard output is a write error, not a kill
    install(SIGXFSZ, SIG_IGN, 0);  // a file over its size limit too
    if (!ignored_at_start(SIGINT)) install(SIGINT, on_break, 0);  // no SA_RESTART: waits return
    sigset_t all_fatal;
    sigemptyset(&all_fatal);
    for (int signal_number : fatal_signals) sigaddset(&all_fatal, signal_number);
    for (int signal_number : fatal_signals)
        if (!ignored_at_start(signal_number)) install(signal_number, on_fatal_signal, SA_RESETHAND, &all_fatal);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        install(signal_number, on_crash, SA_RESETHAND);
    if (raw_wanted) {
        for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) install(signal_number, on_stop, SA_RESTART);
        install(SIGCONT, on_continue, SA_RESTART);
    }
}

// What standard output is, with its status read into status.
platform::output_kind output_kind_of(struct stat& status) {
    using kind = platform::output_kind;
    bool known = fstat(1, &status) == 0;
    if (isatty(1)) return kind::terminal;
    if (!known) return kind::device;  // closed: every write fails, none waits
    if (S_ISREG(status.st_mode)) return kind::regular_file;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return kind::pipe;
    return kind::device;
}

int write_error_code(int error_number) {
    return error_number == EIO ? run_time_code::hardware_failure : run_time_code::disk_write_error;
}

int open_error_code(int error_number) {
    switch (error_number) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return run_time_code::path_not_found;
    case EMFILE: case ENFILE: return run_time_code::too_many_open_files;
    case EROFS: return run_time_code::write_protected;
    default: return run_time_code::access_denied;  // EACCES, EPERM, EISDIR, ETXTBSY and the rest
    }
}

enum class waited { ready, timed_out, broken, interrupted, failed };

// Waits at most timeout_ms (no limit when negative) until the descriptor can
// be read, or written. SIGINT is blocked from the test of the break flag
// until pselect, which lets it in atomically, so a break that comes just
// before the wait still ends it; and a break that came together with what
// was awaited is still a break.
waited wait_for(int descriptor, bool writing, int timeout_ms) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (break_pressed()) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return waited::broken;
    }
    fd_set ready_set;
    FD_ZERO(&ready_set);
    FD_SET(descriptor, &ready_set);
    timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = pselect(descriptor + 1, writing ? nullptr : &ready_set, writing ? &ready_set : nullptr, nullptr,
                        timeout_ms < 0 ? nullptr : &timeout, &old);
    int wait_error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (break_pressed()) return waited::broken;
    if (ready < 0) return wait_error == EINTR ? waited::interrupted : waited::failed;
    return ready == 0 ? waited::timed_out : waited::ready;
}

// Whether the descriptor takes a write now, waiting for room; false when the
// break came first. A failed wait is the write's to tell.
bool writable_unless_broken(int descriptor) {
    for (;;) {
        waited result = wait_for(descriptor, true, -1);
        if (result == waited::broken) return false;
        if (result != waited::interrupted) return true;
    }
}

}  // namespace

// ---- the seam ------------------------------------------------------------------------

platform::Channels platform::start(console_mode mode) {
    channels = Channels{};
    channels.input = 0;
    channels.output = 1;
    channels.utf8 = locale_wants_utf8();
    channels.input_terminal = isatty(0);
    struct stat output_status {};
    channels.output_type = output_kind_of(output_status);
    channels.erase = 127;

    if (mode == console_mode::full_screen) {
        input_settings = channels.input_terminal && tcgetattr(0, &saved_input) == 0;
        if (input_settings && saved_input.c_cc[VERASE] != _POSIX_VDISABLE) channels.erase = saved_input.c_cc[VERASE];
        struct stat input_status {};
        bool same_terminal = input_settings && fstat(0, &input_status) == 0 && S_ISCHR(output_status.st_mode) &&
                             output_status.st_rdev == input_status.st_rdev;
        output_settings_separate = channels.output_type == output_kind::terminal && !same_terminal &&
                                   tcgetattr(1, &saved_output) == 0;
        raw_wanted = input_settings || output_settings_separate;
        prepare_raw_settings();
    }
    install_signal_handlers();
    enter_raw_mode();
    return channels;
}

void platform::exit_process(int status) {
    restore_terminal();
    std::exit(status & 0xFF);
}

// A terminal's window is the terminal emulator's: it stays when the program ends.
void platform::hold_own_window() {}

void platform::set_fatal_write_out(void (*write_out_now)()) { fatal_signal_write_out = write_out_now; }

int platform::read_input(handle from, unsigned char* bytes, int capacity, int timeout_ms) {
    int descriptor = static_cast<int>(from);
    for (;;) {
        switch (wait_for(descriptor, false, timeout_ms)) {
        case waited::ready: break;
        case waited::interrupted: continue;
        case waited::timed_out: return read_timed_out;
        case waited::broken: return read_broken;
        case waited::failed: return 0;
        }
        ssize_t count = read(descriptor, bytes, static_cast<size_t>(capacity));
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return break_pressed() ? read_broken : 0;
        if (errno != EINTR && errno != EAGAIN) return break_pressed() ? read_broken : 0;
    }
}

// Keys come as bytes here, decoded by the library.
int platform::read_keys(int*, int, int) { return 0; }

void platform::discard_typed_keys() {
    if (channels.input_terminal) tcflush(0, TCIFLUSH);
}

int platform::write_all(handle to, const unsigned char* bytes, int count, bool give_up_on_break) {
    int descriptor = static_cast<int>(to);
    while (count > 0) {
        // A write that may be given up waits for room first, then writes no
        // more than a pipe that has room takes without blocking: a break that
        // comes between the test and a write would otherwise be seen only
        // once a reader makes room.
        int piece = count;
        if (give_up_on_break) {
            if (!writable_unless_broken(descriptor)) return write_broken;
            if (piece > PIPE_BUF) piece = PIPE_BUF;
        }
        ssize_t written = write(descriptor, bytes, static_cast<size_t>(piece));
        if (written < 0) {
            if (errno == EINTR) continue;
            return write_error_code(errno);
        }
        if (written == 0) return run_time_code::disk_write_error;
        bytes += written;
        count -= static_cast<int>(written);
    }
    return 0;
}

// A terminal is a byte stream: there is no console window to clear.
bool platform::clear_console() { return false; }

std::int64_t platform::monotonic_ms() {
    timespec now{};
#if defined(CLOCK_MONOTONIC_COARSE)
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);  // the tick of the scheduler, read without a system call
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// A create that waits (a FIFO nobody opens, a slow file system) is given up at
// a break, which the caller then acts on; another signal only interrupts it.
bool platform::create_file(const char* name, handle& file, int& code) {
    int descriptor;
    do descriptor = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (descriptor < 0 && errno == EINTR && !break_pressed());
    if (descriptor < 0) {
        code = open_error_code(errno);
        return false;
    }
    file = descriptor;
    return true;
}

int platform::close_file(handle file) {
    return close(static_cast<int>(file)) == 0 ? 0 : write_error_code(errno);
}

#if defined(__ELF__)
extern "C" const char __executable_start[];  // the start of the program image, from the linker
#endif

std::uintptr_t platform::place_in_image(const void* address) {
#if defined(__ELF__)
    const void* image_start = __executable_start;
#else
    Dl_info info{};
    const void* image_start = dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
#endif
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(image_start);
}
