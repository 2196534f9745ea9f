// The Windows console, pipes and files behind the platform seam.
//
// On a console, text crosses as UTF-16 both ways (ReadConsoleW,
// ReadConsoleInputW, WriteConsoleW), turned from and into code page 866 here,
// so whatever code pages the console has, Cyrillic reads and shows right.
// Full-screen mode reads key events with the console's line input, echo and
// processed input off: every key is seen as it is pressed, and Ctrl+C comes
// as a key, taken as the break (wine's console sends it as an event all the
// same, which is the break too). Plain mode reads through the console's own
// line input with its echo and processed input on, so Ctrl+C there is a
// console event, as Ctrl+Break is in both modes.
//
// A pipe or a file passes bytes unchanged, for the library to decode as on
// any byte stream; "output.txt" is written as it is given, no CR added.
// Reads from and writes to a pipe run on threads of their own, so that a
// timeout or a break ends the wait for them.
//
// The console's code pages and modes found at start, and its title where the
// wait after a stop line changes it, are put back on every end: exit_process,
// a console that closes, and a crash. Nothing here changes the code pages;
// they are put back all the same, so that the console is left as it was found
// whatever ran in between.
#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "console/console_internal.h"
#include "console/windows/failure_codes.h"
#include "console/windows/key_events.h"

namespace {

using namespace windows_console;

platform::Channels channels;
HANDLE input_handle = INVALID_HANDLE_VALUE;   // standard input
HANDLE output_handle = INVALID_HANDLE_VALUE;  // standard output
bool input_console;                           // standard input is a console's keyboard
bool output_console;                          // standard output is a console's screen

DWORD saved_input_mode, saved_output_mode;  // put back by restore_console()
UINT saved_input_code_page, saved_output_code_page;
volatile LONG console_changed;  // modes set and not yet put back; taken by one thread only
// What GetConsoleTitleW can give (a title is less than 64 KB), so a title read is whole.
constexpr DWORD title_capacity = 32 * 1024;
wchar_t saved_title[title_capacity];
volatile LONG title_changed;  // the wait's title is shown: saved_title is put back
volatile LONG end_taken;      // exit_process or a console that closes has begun the end

HANDLE break_event;  // set together with the break flag: a wait ends at once
HANDLE main_thread;  // whose wait in the console's line input a break cancels
bool output_pipe;    // standard output is a pipe, where a write can block for long
volatile LONG in_cancellable_call;  // the main thread waits in the console's line input
void (*fatal_write_out)();
LPTOP_LEVEL_EXCEPTION_FILTER earlier_crash_filter;

constexpr int ctrl_c = 3;  // the character of Ctrl+C as a key event

// Key events read and not yet given as keys: a record may stand for several
// presses (its repeat count), more than one call can take.
constexpr int record_capacity = 64;
INPUT_RECORD records[record_capacity];
int record_next, record_count;
int repeats_given;  // of records[record_next]

bool last_console_byte_cr;  // the screen's last byte was a CR: an LF then needs no care

// ---- the console's settings ------------------------------------------------------

// From any thread, at most once for all of them.
void restore_console() {
    if (InterlockedExchange(&console_changed, 0) == 0) return;
    if (input_console) SetConsoleMode(input_handle, saved_input_mode);
    if (output_console) SetConsoleMode(output_handle, saved_output_mode);
    if (saved_input_code_page != 0) SetConsoleCP(saved_input_code_page);
    if (saved_output_code_page != 0) SetConsoleOutputCP(saved_output_code_page);
    if (title_changed) SetConsoleTitleW(saved_title);
}

// The end is begun once: by exit_process once the way out's steps are done, or
// by the first console that closes. Whoever comes second waits for the first
// to end the process, and writes nothing.
bool take_the_end() { return InterlockedExchange(&end_taken, 1) == 0; }

[[noreturn]] void wait_for_the_end() {
    for (;;) Sleep(INFINITE);
}

void set_console_modes(console_mode mode) {
    saved_input_code_page = GetConsoleCP();  // 0 with no console at all
    saved_output_code_page = GetConsoleOutputCP();
    if (input_console) {
        constexpr DWORD line_input = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
        // Escape sequences for keys would hide the key events; mouse and
        // window events are never keys. Quick edit and insert mode stay as they are.
        DWORD input_mode = saved_input_mode & ~(ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT);
        input_mode = mode == console_mode::full_screen ? input_mode & ~line_input : input_mode | line_input;
        SetConsoleMode(input_handle, input_mode);
    }
    if (output_console) {
        // The console's own handling of the control bytes (with virtual
        // terminal processing off, the same in every console): BEL sounds, and
        // CR LF, which the programs end their lines with, is one move. A lone
        // LF and BS are handled in write_console, where the console's own
        // handling differs from the screen the programs expect.
        DWORD output_mode = saved_output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
        output_mode &= ~(ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
        SetConsoleMode(output_handle, output_mode);
    }
    if (input_console || output_console) console_changed = 1;
}

// ---- events from outside ---------------------------------------------------------

// From the console event thread as from this one.
void break_came() {
    note_break();
    SetEvent(break_event);
}

// SuspendThread only asks: the thread is stopped once its context can be read.
void stop_main_thread() {
    if (main_thread == nullptr || SuspendThread(main_thread) == static_cast<DWORD>(-1)) return;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(main_thread, &context);
}

// The console's line input gives up, and the break is seen there. A break
// that comes after the main thread's test and before its call finds nothing
// to cancel yet: the cancel is asked again until the thread has left the call
// (a few instructions; a second at most, should no cancel ever land). Nothing
// else is cancelled: a console write would be lost halfway.
void cancel_the_call() {
    for (int tries = 0; tries < 1000 && in_cancellable_call && main_thread != nullptr; ++tries) {
        if (CancelSynchronousIo(main_thread)) return;
        Sleep(1);
    }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        break_came();
        cancel_the_call();
        return TRUE;
    }
    // The console closes, the user logs off or the system shuts down: the
    // process ends when this returns. Each such event comes on a thread of its
    // own, and they can come together (a window closed as the user logs off):
    // the first one writes out, the others wait for it, as they wait for a
    // normal end already under way. The main thread is stopped first, as a
    // signal would stop it, so that what is held is written out once and whole.
    if (!take_the_end()) wait_for_the_end();
    stop_main_thread();
    restore_console();
    if (fatal_write_out != nullptr) fatal_write_out();
    return FALSE;  // the system's own handler ends the process
}

LONG WINAPI on_crash(EXCEPTION_POINTERS* exception) {
    restore_console();
    return earlier_crash_filter != nullptr ? earlier_crash_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

// abort() ends the process through SIGABRT, not through an exception.
void on_abort(int signal_number) {
    restore_console();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// ---- waits -------------------------------------------------------------------------

// Before a read that only a cancel can end at a break; the break is tested
// after this and before the call, and a break after the test cancels the
// call once it has begun (cancel_the_call).
void enter_cancellable_call() { InterlockedExchange(&in_cancellable_call, 1); }

enum class waited { ready, timed_out, broken, failed };

// A point timeout_ms from now (none when negative), and the milliseconds left to it.
struct Deadline {
    bool limited;
    ULONGLONG at;
};

Deadline deadline_after(int timeout_ms) {
    return timeout_ms < 0 ? Deadline{false, 0} : Deadline{true, GetTickCount64() + static_cast<ULONGLONG>(timeout_ms)};
}

DWORD milliseconds_left(const Deadline& deadline) {
    if (!deadline.limited) return INFINITE;
    ULONGLONG now = GetTickCount64();
    return now >= deadline.at ? 0 : static_cast<DWORD>(deadline.at - now);
}

// Waits for the object (the console input handle, signalled while events are
// queued; a helper thread's event that its read or write is done) or the
// break, which ends the wait unless break_ends is false: then only the object does.
waited wait_for(HANDLE object, const Deadline& deadline, bool break_ends = true) {
    HANDLE handles[2] = {break_event, object};
    for (;;) {
        if (break_ends && break_pressed()) return waited::broken;
        DWORD result = WaitForMultipleObjects(break_ends ? 2 : 1, break_ends ? handles : handles + 1, FALSE,
                                              milliseconds_left(deadline));
        if (result == WAIT_OBJECT_0 && break_ends) continue;  // the break flag tells whether it still stands
        if (result == (break_ends ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0))
            return break_ends && break_pressed() ? waited::broken : waited::ready;
        if (result == WAIT_TIMEOUT) return break_ends && break_pressed() ? waited::broken : waited::timed_out;
        return waited::failed;
    }
}

// ---- keys ----------------------------------------------------------------------------

void forget_records() {
    record_next = record_count = 0;
    repeats_given = 0;
}

// Gives keys from the records held; -1 at a Ctrl+C, once the keys before it are given.
int keys_from_records(int* keys, int capacity) {
    int count = 0;
    while (count < capacity && record_next < record_count) {
        const INPUT_RECORD& record = records[record_next];
        int key = record.EventType == KEY_EVENT ? key_of_event(record.Event.KeyEvent) : no_key;
        int repeats = key == no_key ? 0 : record.Event.KeyEvent.wRepeatCount;
        if (repeats < 1) repeats = 1;
        if (key == ctrl_c) {
            if (count > 0) return count;
            ++record_next;
            repeats_given = 0;
            return -1;
        }
        while (key != no_key && repeats_given < repeats && count < capacity) {
            keys[count++] = key;
            ++repeats_given;
        }
        if (key == no_key || repeats_given == repeats) {
            ++record_next;
            repeats_given = 0;
        }
    }
    return count;
}

// ---- the console's line input of plain mode ---------------------------------------------

// Code page 866 bytes of what ReadConsoleW gave; a character the code page
// lacks becomes "?", as it does on a byte stream (a pair of surrogates, one "?").
int cp866_of_line(const wchar_t* text, int length, unsigned char* bytes) {
    int count = 0;
    for (int i = 0; i < length; ++i) {
        wchar_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // the second of a pair
        int byte = cp866_of_utf16(unit);
        bytes[count++] = byte == no_character ? '?' : static_cast<unsigned char>(byte);
    }
    return count;
}

int read_console_line(HANDLE console, unsigned char* bytes, int capacity, int timeout_ms) {
    Deadline deadline = deadline_after(timeout_ms);
    constexpr int text_capacity = 128;
    wchar_t text[text_capacity];
    DWORD wanted = static_cast<DWORD>(capacity < text_capacity ? capacity : text_capacity);
    for (;;) {
        switch (wait_for(console, deadline)) {
        case waited::ready: break;
        case waited::timed_out: return platform::read_timed_out;
        case waited::broken: return platform::read_broken;
        case waited::failed: return 0;
        }
        DWORD got = 0;
        enter_cancellable_call();
        if (break_pressed()) {
            InterlockedExchange(&in_cancellable_call, 0);
            return platform::read_broken;
        }
        BOOL read = ReadConsoleW(console, text, wanted, &got, nullptr);
        InterlockedExchange(&in_cancellable_call, 0);
        if (read && got > 0) {
            if (break_pressed()) return platform::read_broken;
            int count = cp866_of_line(text, static_cast<int>(got), bytes);
            if (count > 0) return count;
            continue;
        }
        // Ctrl+C ends the read with nothing, and the console's event may
        // reach its own thread a moment later: wait for it, a little.
        if (WaitForSingleObject(break_event, 500) == WAIT_OBJECT_0 || break_pressed())
            return platform::read_broken;
        if (!read) return 0;
    }
}

// ---- pipes ---------------------------------------------------------------------------------

// A thread that makes one transfer each time it is asked: the caller sets
// wanted, the thread sets done. Null when it could not be started.
HANDLE start_pipe_helper(LPTHREAD_START_ROUTINE serve, HANDLE& wanted, HANDLE& done) {
    wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wanted == nullptr || done == nullptr) return nullptr;
    return CreateThread(nullptr, 64 * 1024, serve, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

// A pipe cannot be waited for with a timeout, nor a read from it broken off
// (and under wine it cannot even be looked into), so its reads run one at a
// time on a thread of their own, while the caller waits for the read, the
// timeout or the break. A read that outlasts a timeout goes on, and the next
// call takes what it brings. Only standard input is ever read this way.
constexpr int pipe_capacity = 256;
HANDLE pipe_source;
HANDLE pipe_thread;
HANDLE read_wanted, read_done;  // set by the caller, by the thread
DWORD pipe_wanted;              // written before read_wanted is set
unsigned char pipe_bytes[pipe_capacity];
DWORD pipe_got;                 // written before read_done is set
bool read_in_flight;
bool pipe_reader_failed;        // no thread could be started: reads are plain ones
int pipe_start, pipe_end;       // bytes of the last read the caller had no room for

DWORD WINAPI read_pipe_on_request(void*) {
    for (;;) {
        WaitForSingleObject(read_wanted, INFINITE);
        DWORD got = 0;
        if (!ReadFile(pipe_source, pipe_bytes, pipe_wanted, &got, nullptr)) got = 0;  // the end, or a failed read
        pipe_got = got;
        SetEvent(read_done);
    }
}

bool start_pipe_reader(HANDLE pipe) {
    pipe_source = pipe;
    pipe_thread = start_pipe_helper(read_pipe_on_request, read_wanted, read_done);
    return pipe_thread != nullptr;
}

int take_pipe_bytes(unsigned char* bytes, int capacity) {
    int count = pipe_end - pipe_start < capacity ? pipe_end - pipe_start : capacity;
    for (int i = 0; i < count; ++i) bytes[i] = pipe_bytes[pipe_start + i];
    pipe_start += count;
    return count;
}

int read_pipe(HANDLE pipe, unsigned char* bytes, int capacity, int timeout_ms) {
    if (pipe_start < pipe_end) return take_pipe_bytes(bytes, capacity);
    if (pipe_thread == nullptr && !pipe_reader_failed && !start_pipe_reader(pipe)) pipe_reader_failed = true;
    if (pipe_reader_failed) {
        DWORD got = 0;  // no thread to be had: a plain read, deaf to timeouts and breaks
        BOOL read = ReadFile(pipe, bytes, static_cast<DWORD>(capacity), &got, nullptr);
        return read && got > 0 ? static_cast<int>(got) : 0;
    }
    if (!read_in_flight) {
        pipe_wanted = static_cast<DWORD>(capacity < pipe_capacity ? capacity : pipe_capacity);
        read_in_flight = true;
        SetEvent(read_wanted);
    }
    switch (wait_for(read_done, deadline_after(timeout_ms))) {
    case waited::ready: break;
    case waited::timed_out: return platform::read_timed_out;
    case waited::broken: return platform::read_broken;
    case waited::failed: return 0;
    }
    read_in_flight = false;
    pipe_start = 0;
    pipe_end = static_cast<int>(pipe_got);
    if (break_pressed()) return platform::read_broken;
    return take_pipe_bytes(bytes, capacity);
}

// ---- the screen --------------------------------------------------------------------------

bool console_cursor(COORD& cursor) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_handle, &info)) return false;
    cursor = info.dwCursorPosition;
    return true;
}

int write_console_text(const wchar_t* text, int length) {
    while (length > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(output_handle, text, static_cast<DWORD>(length), &written, nullptr))
            return write_failure_code(GetLastError());
        if (written == 0) return write_failure_code(ERROR_WRITE_FAULT);
        text += written;
        length -= static_cast<int>(written);
    }
    return 0;
}

// The bytes as their characters. CR and BEL are the console's own; an LF only
// moves down, keeping the column (the console's own LF also returns to the
// left edge, which is the same after a CR); a BS moves one column left unless
// at the left edge, erasing nothing.
int write_console(const unsigned char* bytes, int count, bool give_up_on_break) {
    constexpr int text_capacity = 1024;
    wchar_t text[text_capacity];
    int length = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char byte = bytes[i];
        bool after_cr = i > 0 ? bytes[i - 1] == '\r' : last_console_byte_cr;
        bool moves_itself = byte == '\b' || (byte == '\n' && !after_cr);
        if (length == text_capacity || (moves_itself && length > 0)) {
            if (give_up_on_break && break_pressed()) return platform::write_broken;
            int error = write_console_text(text, length);
            if (error != 0) return error;
            length = 0;
        }
        if (!moves_itself) {
            text[length++] = utf16_of_cp866(byte);
            continue;
        }
        COORD cursor;
        if (!console_cursor(cursor)) return write_failure_code(GetLastError());
        if (byte == '\b') {
            if (cursor.X > 0) {
                cursor.X = static_cast<SHORT>(cursor.X - 1);
                SetConsoleCursorPosition(output_handle, cursor);
            }
            continue;
        }
        int error = write_console_text(L"\n", 1);  // down a line, scrolling at the bottom
        if (error != 0) return error;
        COORD below;
        if (cursor.X > 0 && console_cursor(below)) {
            below.X = cursor.X;
            SetConsoleCursorPosition(output_handle, below);
        }
    }
    if (count > 0) last_console_byte_cr = bytes[count - 1] == '\r';
    if (length > 0) {
        if (give_up_on_break && break_pressed()) return platform::write_broken;
        return write_console_text(text, length);
    }
    return 0;
}

// Every byte through WriteFile: 0, or the system's code of the failure.
DWORD write_every_byte(HANDLE to, const unsigned char* bytes, DWORD count) {
    for (DWORD done = 0; done < count;) {
        DWORD written = 0;
        if (!WriteFile(to, bytes + done, count - done, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_HANDLE_DISK_FULL;
        done += written;
    }
    return 0;
}

int write_handle(HANDLE to, const unsigned char* bytes, int count, bool give_up_on_break) {
    if (count <= 0) return 0;
    if (give_up_on_break && break_pressed()) return platform::write_broken;
    DWORD error = write_every_byte(to, bytes, static_cast<DWORD>(count));
    return error == 0 ? 0 : write_failure_code(error);
}

// ---- writes to a pipe ------------------------------------------------------------------

// A write to a full pipe blocks until the other end reads, and cannot be
// broken off everywhere (wine cannot cancel it), so standard output's writes
// to a pipe run on a thread of their own, from a copy of the bytes, while
// the caller waits for them or the break. A write given up at a break goes
// on; the next one waits for it first, so the bytes keep their order.
constexpr int pipe_write_capacity = 1 << 16;
HANDLE pipe_writer;
HANDLE write_wanted, write_done;  // set by the caller, by the thread
bool pipe_writer_failed;          // no thread could be started: writes are plain ones
unsigned char write_bytes[pipe_write_capacity];
DWORD write_count;                // written before write_wanted is set
DWORD write_error;                // written before write_done is set; 0 when all went out
bool write_in_flight;

DWORD WINAPI write_pipe_on_request(void*) {
    for (;;) {
        WaitForSingleObject(write_wanted, INFINITE);
        write_error = write_every_byte(output_handle, write_bytes, write_count);
        SetEvent(write_done);
    }
}

bool start_pipe_writer() {
    pipe_writer = start_pipe_helper(write_pipe_on_request, write_wanted, write_done);
    return pipe_writer != nullptr;
}

int write_pipe(const unsigned char* bytes, int count, bool give_up_on_break) {
    if (pipe_writer == nullptr && !pipe_writer_failed && !start_pipe_writer()) pipe_writer_failed = true;
    if (pipe_writer_failed) return write_handle(output_handle, bytes, count, give_up_on_break);
    while (count > 0 || write_in_flight) {
        if (!write_in_flight) {
            if (give_up_on_break && break_pressed()) return platform::write_broken;
            int chunk = count < pipe_write_capacity ? count : pipe_write_capacity;
            for (int i = 0; i < chunk; ++i) write_bytes[i] = bytes[i];
            write_count = static_cast<DWORD>(chunk);
            write_in_flight = true;
            SetEvent(write_wanted);
            bytes += chunk;
            count -= chunk;
        }
        switch (wait_for(write_done, deadline_after(-1), give_up_on_break)) {
        case waited::ready: break;
        case waited::broken: return platform::write_broken;
        case waited::timed_out:
        case waited::failed: return write_failure_code(GetLastError());
        }
        write_in_flight = false;
        if (write_error != 0) return write_failure_code(write_error);
    }
    return 0;
}

}  // namespace

// ---- the seam ---------------------------------------------------------------------------------

platform::Channels platform::start(console_mode mode) {
    input_handle = GetStdHandle(STD_INPUT_HANDLE);
    output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    input_console = GetConsoleMode(input_handle, &saved_input_mode) != 0;
    output_console = GetConsoleMode(output_handle, &saved_output_mode) != 0;

    channels = Channels{};
    channels.input = reinterpret_cast<handle>(input_handle);
    channels.output = reinterpret_cast<handle>(output_handle);
    channels.input_terminal = input_console;
    DWORD output_type = GetFileType(output_handle);
    channels.output_type = output_console                  ? output_kind::console
                           : output_type == FILE_TYPE_DISK ? output_kind::regular_file
                           : output_type == FILE_TYPE_PIPE ? output_kind::pipe
                                                           : output_kind::device;
    output_pipe = output_type == FILE_TYPE_PIPE;
    channels.utf8 = false;  // converted here, never by the library
    channels.key_events = mode == console_mode::full_screen && input_console;
    channels.erase = 127;  // Backspace as a byte of a pipe, as on any byte stream

    break_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, GetCurrentThread(), process, &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS))
        main_thread = nullptr;
    earlier_crash_filter = SetUnhandledExceptionFilter(on_crash);
    std::signal(SIGABRT, on_abort);
    set_console_modes(mode);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return channels;
}

void platform::exit_process(int status) {
    if (!take_the_end()) wait_for_the_end();  // a console that closes ends the process
    restore_console();
    std::exit(status & 0xFF);
}

// Explorer and a shortcut start a console program in a window of its own,
// which closes the moment the program ends: the only process on the console
// is this one (in cmd, PowerShell or Windows Terminal the shell is there too).
// Keys typed before the stop line are dropped, so that only a key pressed
// after it closes the window, and the title says which key is awaited (the
// title found is put back at the end; one that cannot be read is left as it
// is). The modes stay as the program had them: key events come in either
// mode, and a Ctrl+C that processed input turns into the console event is the
// break, which ends the wait as well.
void platform::hold_own_window() {
    if (!input_console || !output_console) return;
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    discard_typed_keys();
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetConsoleTitleW(saved_title, title_capacity);  // 0 for an empty title too
    if ((length > 0 || GetLastError() == ERROR_SUCCESS) && length < title_capacity) {
        saved_title[length] = L'\0';
        InterlockedExchange(&title_changed, 1);
        SetConsoleTitleW(L"Нажмите любую клавишу, чтобы закрыть окно");
    }
    // A key as a pause takes it (a modifier alone, as the Alt of Alt+Tab, is
    // none); the break, or a console that fails, ends the wait too.
    int key;
    read_keys(&key, 1, -1);
}

void platform::set_fatal_write_out(void (*write_out_now)()) { fatal_write_out = write_out_now; }

int platform::read_input(handle from, unsigned char* bytes, int capacity, int timeout_ms) {
    HANDLE source = reinterpret_cast<HANDLE>(from);
    if (break_pressed()) return read_broken;
    if (input_console && source == input_handle) return read_console_line(source, bytes, capacity, timeout_ms);
    if (GetFileType(source) == FILE_TYPE_PIPE) return read_pipe(source, bytes, capacity, timeout_ms);
    // A file or a device is always ready.
    DWORD got = 0;
    BOOL read = ReadFile(source, bytes, static_cast<DWORD>(capacity), &got, nullptr);
    if (break_pressed()) return read_broken;
    return read && got > 0 ? static_cast<int>(got) : 0;
}

int platform::read_keys(int* keys, int capacity, int timeout_ms) {
    if (!input_console) return 0;
    Deadline deadline = deadline_after(timeout_ms);
    for (;;) {
        if (break_pressed()) return read_broken;
        int count = keys_from_records(keys, capacity);
        if (count < 0) {
            break_came();
            return read_broken;
        }
        if (count > 0) return count;
        switch (wait_for(input_handle, deadline)) {
        case waited::ready: break;
        case waited::timed_out: return read_timed_out;
        case waited::broken: return read_broken;
        case waited::failed: return 0;
        }
        // The handle can be signalled with nothing queued; the read would then block.
        DWORD queued = 0;
        if (!GetNumberOfConsoleInputEvents(input_handle, &queued)) return 0;
        if (queued == 0) continue;
        DWORD got = 0;
        if (!ReadConsoleInputW(input_handle, records, record_capacity, &got)) return 0;
        record_next = 0;
        record_count = static_cast<int>(got);
        repeats_given = 0;
    }
}

void platform::discard_typed_keys() {
    forget_records();
    if (input_console) FlushConsoleInputBuffer(input_handle);
}

int platform::write_all(handle to, const unsigned char* bytes, int count, bool give_up_on_break) {
    HANDLE target = reinterpret_cast<HANDLE>(to);
    if (target == output_handle) {
        if (output_console) return write_console(bytes, count, give_up_on_break);
        if (output_pipe) return write_pipe(bytes, count, give_up_on_break);
    }
    return write_handle(target, bytes, count, give_up_on_break);
}

bool platform::clear_console() {
    if (!output_console) return false;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_handle, &info)) return true;  // a console all the same
    SMALL_RECT window = info.srWindow;
    DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
        COORD start{window.Left, row};
        DWORD done = 0;
        FillConsoleOutputCharacterW(output_handle, L' ', width, start, &done);
        FillConsoleOutputAttribute(output_handle, info.wAttributes, width, start, &done);
    }
    SetConsoleCursorPosition(output_handle, COORD{window.Left, window.Top});
    return true;
}

std::int64_t platform::monotonic_ms() { return static_cast<std::int64_t>(GetTickCount64()); }

bool platform::create_file(const char* name, handle& file, int& code) {
    HANDLE created = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        code = create_failure_code(GetLastError());
        return false;
    }
    file = reinterpret_cast<handle>(created);
    return true;
}

int platform::close_file(handle file) {
    return CloseHandle(reinterpret_cast<HANDLE>(file)) ? 0 : write_failure_code(GetLastError());
}

extern "C" IMAGE_DOS_HEADER __ImageBase;  // the start of the program image, from the linker

std::uintptr_t platform::place_in_image(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(&__ImageBase);
}
