// The process and its terminal: raw mode for the full-screen keyboard, the
// signals, the waits for input, and the one way out of the process.
//
// Raw mode: no canonical input, no echo, no XON/XOFF, no CR-to-LF, VMIN 1;
// signals stay on, with the interrupt key (Ctrl+C) as the break key, while
// Ctrl+\ and Ctrl+Z arrive as bytes. OPOST is off so that LF only moves down.
// The settings found at start are put back on every end: halt, error_stop, a
// break, the end of keyboard input, a fatal signal and a crash; a stop from
// outside puts them back until the process continues.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console/console_internal.h"

ConsoleSetup console_setup;

// Set by SIGINT, acted on at the next key or statement end.
volatile sig_atomic_t console_detail::break_pending;
using console_detail::break_pending;
static volatile sig_atomic_t raw_active;     // the terminal holds raw_input/raw_output now
static volatile sig_atomic_t raw_wanted;     // full-screen mode on a terminal, until the end
static bool input_settings;                  // stdin is a terminal: raw keys
static bool output_settings_separate;        // stdout is a terminal other than stdin's: OPOST off
static termios saved_input, saved_output;    // put back by restore_terminal()
static termios raw_input, raw_output;
static bool leaving;                         // leave() has begun: no second break

constexpr int max_open_files = 4;
static TextStream* open_files[max_open_files];  // written out at every end of the process

// ---- terminal settings -------------------------------------------------------

// Async-signal-safe: only tcsetattr and sigprocmask.
static void set_terminal(const termios& input, const termios& output) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGTTOU);  // a background process may still put the settings back
    sigprocmask(SIG_BLOCK, &block, &old);
    if (output_settings_separate) tcsetattr(1, TCSANOW, &output);
    if (input_settings) tcsetattr(0, TCSANOW, &input);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

static void put_back_saved_settings() {
    if (!raw_active) return;
    raw_active = 0;
    set_terminal(saved_input, saved_output);
}

// At the end of the process: a SIGCONT on the way out must not make it raw again.
static void restore_terminal() {
    raw_wanted = 0;
    put_back_saved_settings();
}

static void enter_raw_mode() {
    if (!raw_wanted || raw_active) return;
    // In the background the foreground owns the settings; a terminal that is
    // not the controlling one has no foreground to ask.
    pid_t foreground = tcgetpgrp(input_settings ? 0 : 1);
    if (foreground != -1 && foreground != getpgrp()) return;
    set_terminal(raw_input, raw_output);
    raw_active = 1;
}

static void prepare_raw_settings() {
    raw_input = saved_input;
    raw_input.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_input.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw_input.c_lflag |= ISIG;
    raw_input.c_cc[VMIN] = 1;
    raw_input.c_cc[VTIME] = 0;
    raw_input.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw_input.c_cc[VSUSP] = _POSIX_VDISABLE;
    raw_output = saved_output;
    if (console_setup.stdout_terminal) {
        if (output_settings_separate)
            raw_output.c_oflag &= ~OPOST;
        else
            raw_input.c_oflag &= ~OPOST;
    }
}

// ---- open files ----------------------------------------------------------------

void remember_open_file(TextStream& stream) {
    for (TextStream*& slot : open_files)
        if (slot == nullptr) {
            slot = &stream;
            return;
        }
}

void forget_open_file(TextStream& stream) {
    for (TextStream*& slot : open_files)
        if (slot == &stream) slot = nullptr;
}

// From a signal handler: write() only; a byte being stored at that moment may be lost.
static void write_out_files_now() {
    for (TextStream* stream : open_files)
        if (stream != nullptr && stream->position > 0) {
            write_all(stream->handle, stream->buffer, stream->position);
            stream->position = 0;
        }
}

// ---- signals ---------------------------------------------------------------------

static void on_break(int) { break_pending = 1; }

static void on_fatal_signal(int signal_number) {
    restore_terminal();
    write_out_files_now();
    raise(signal_number);  // the handler was reset: ends the process by the same signal
}

static void on_crash(int signal_number) {
    restore_terminal();
    raise(signal_number);
}

static void install(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

static bool ignored_at_start(int signal_number) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

static void on_stop(int signal_number) {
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

static void on_continue(int) {
    int saved_errno = errno;
    raw_active = 0;  // whatever was done to the terminal while stopped, raw mode goes back
    enter_raw_mode();
    errno = saved_errno;
}

static void install_signal_handlers() {
    install(SIGPIPE, SIG_IGN, 0);  // a closed standard output is a write error, not a kill
    install(SIGXFSZ, SIG_IGN, 0);  // a file over its size limit too
    if (!ignored_at_start(SIGINT)) install(SIGINT, on_break, 0);  // no SA_RESTART: waits return
    for (int signal_number : {SIGHUP, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGPWR})
        if (!ignored_at_start(signal_number)) install(signal_number, on_fatal_signal, SA_RESETHAND);
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        install(signal_number, on_crash, SA_RESETHAND);
    if (raw_wanted) {
        for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) install(signal_number, on_stop, SA_RESTART);
        install(SIGCONT, on_continue, SA_RESTART);
    }
}

// ---- start -------------------------------------------------------------------------

void setup_process(console_mode mode) {
    console_setup.mode = mode;
    console_setup.utf8 = locale_wants_utf8();
    console_setup.stdin_terminal = isatty(0);
    console_setup.stdout_terminal = isatty(1);
    struct stat output_status {};
    console_setup.stdout_regular_file = fstat(1, &output_status) == 0 && S_ISREG(output_status.st_mode);
    console_setup.erase = 127;

    if (mode == console_mode::full_screen) {
        input_settings = console_setup.stdin_terminal && tcgetattr(0, &saved_input) == 0;
        if (input_settings && saved_input.c_cc[VERASE] != _POSIX_VDISABLE) console_setup.erase = saved_input.c_cc[VERASE];
        struct stat input_status {};
        bool same_terminal = input_settings && fstat(0, &input_status) == 0 && S_ISCHR(output_status.st_mode) &&
                             output_status.st_rdev == input_status.st_rdev;
        output_settings_separate = console_setup.stdout_terminal && !same_terminal && tcgetattr(1, &saved_output) == 0;
        raw_wanted = input_settings || output_settings_separate;
        prepare_raw_settings();
    }
    install_signal_handlers();
    enter_raw_mode();
}

// ---- input and output ---------------------------------------------------------------

int read_input(int descriptor, unsigned char* bytes, int capacity, int timeout_ms) {
    for (;;) {
        // SIGINT stays blocked outside ppoll, so a break that comes just before
        // the wait still ends it.
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigprocmask(SIG_BLOCK, &block, &old);
        if (break_pending) {
            sigprocmask(SIG_SETMASK, &old, nullptr);
            test_break();
        }
        pollfd input{descriptor, POLLIN, 0};
        timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int ready = ppoll(&input, 1, timeout_ms < 0 ? nullptr : &timeout, &old);
        int poll_error = errno;
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (ready < 0) {
            if (poll_error == EINTR) continue;
            return 0;
        }
        if (ready == 0) return -1;
        ssize_t count = read(descriptor, bytes, static_cast<size_t>(capacity));
        if (count > 0) return static_cast<int>(count);
        if (count == 0) return 0;
        if (errno != EINTR && errno != EAGAIN) return 0;
    }
}

int write_error_code(int error_number) { return error_number == EIO ? 162 : 101; }

int open_error_code(int error_number) {
    switch (error_number) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
    case EMFILE: case ENFILE: return 4;
    default: return 5;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY and the rest
    }
}

int write_all(int descriptor, const unsigned char* bytes, int count) {
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, static_cast<size_t>(count));
        if (written < 0) {
            if (errno == EINTR) continue;
            return write_error_code(errno);
        }
        if (written == 0) return 101;
        bytes += written;
        count -= static_cast<int>(written);
    }
    return 0;
}

void discard_typed_keys() {
    if (console_setup.stdin_terminal) tcflush(0, TCIFLUSH);
}

// ---- ending ----------------------------------------------------------------------------

void test_break() {
    if (!break_pending || leaving) return;
    break_pending = 0;
    if (console_setup.mode == console_mode::full_screen) {
        discard_typed_keys();
        forget_waiting_keys();
        drain_stream(console_out);
        static const unsigned char mark[] = {'^', 'C', '\r', '\n'};
        screen_put(mark, 4);
    }
    leave(255);
}

void leave(int status) {
    if (!leaving) {
        leaving = true;
        if (console_out.mode == stream_mode::output) drain_stream(console_out);
        screen_write_out();
        for (TextStream* stream : open_files)
            if (stream != nullptr) drain_stream(*stream);
    }
    restore_terminal();
    std::exit(status & 0xFF);
}
