// A small program on the platform seam alone, for driving the Windows side
// of it from a test: what the library above will do, done by hand.
//
//   platform_probe         full-screen mode: keys (or bytes of a pipe) are
//                          shown as "key N" and some of them act (below)
//   platform_probe plain   plain mode: each read is shown as "got N: hex ..."
//   platform_probe around  runs the probe on the same console between two
//                          looks at the console's modes and code pages
//
// Keys that act in full-screen mode: c clears the console, s writes the
// screen test text, l fills the screen past its bottom, f tries the file
// calls, i puts key events into the console's input as a keyboard would,
// w writes a megabyte (more than a pipe holds), x ends with status 7, ! crashes;
// t sets the console's title, h types keys ahead, waits as a window of its
// own does after a stop line, and ends with status 7; e sends the console's close, logoff and shutdown events, each
// on a thread of its own as the system does, and writes lines until they end
// the run; E ends with status 7 and sends the close event inside that end.
// A break ends the run with status 255, the end of input with 0, and a
// failed write with its code. What a console that closes writes out is the
// line "write-out".
#include <windows.h>

#include <cstdlib>

#include "console/platform.h"

namespace {

platform::Channels channels;

// Gives up at a break, as the library's screen does; the probe's last word
// after a break is written whatever comes.
void write_bytes(const unsigned char* bytes, int count, bool give_up_on_break = true) {
    int code = platform::write_all(channels.output, bytes, count, give_up_on_break);
    if (code == platform::write_broken) platform::exit_process(255);
    if (code != 0) platform::exit_process(code);
}

void write_text(const char* text, bool give_up_on_break = true) {
    int length = 0;
    while (text[length] != '\0') ++length;
    write_bytes(reinterpret_cast<const unsigned char*>(text), length, give_up_on_break);
}

// Decimal, no heap, no library above the seam.
void write_number(long long value) {
    char digits[24];
    int at = sizeof digits;
    digits[--at] = '\0';
    bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits[--at] = '-';
    write_text(digits + at);
}

void write_hex_byte(unsigned char byte) {
    static const char hex[] = "0123456789abcdef";
    char text[4] = {' ', hex[byte >> 4], hex[byte & 15], '\0'};
    write_text(text);
}

void try_file(const char* label, const char* name) {
    platform::handle file = 0;
    int code = 0;
    write_text(label);
    write_text(" ");
    if (!platform::create_file(name, file, code)) {
        write_number(code);
        write_text("\r\n");
        return;
    }
    // Binary: the CR LF and the lone LF stay as they are, nothing is added.
    static const unsigned char content[] = {'a', '\r', '\n', 'b', '\n', 0x80, 0xff};
    int written = platform::write_all(file, content, sizeof content, false);
    write_number(written);
    write_text(" ");
    write_number(platform::close_file(file));
    write_text("\r\n");
}

// CR, LF and BS as the screen writer moves the cursor, and code page 866 text.
void write_screen_text() {
    static const unsigned char text[] = {
        0x8f, 0xe0, 0xa8, 0xa2, 0xa5, 0xe2, ' ', 'a', 'b', '\b', 'X', '\r', '\n',  // "Привет aX"
        '1', '2', '3', '4', '5', '\r', '9', '\n', 'Z', '\r', '\n',                 // "92345", " Z"
        '\b', '\b', 'Q', '\r', '\n',                                               // BS at the left edge
    };
    write_bytes(text, sizeof text);
}

// More lines than the screen holds, one longer than a line, and a lone LF on the last line.
void write_past_the_bottom() {
    for (int line = 1; line <= 30; ++line) {
        write_text("line ");
        write_number(line);
        write_text("\r\n");
    }
    for (int column = 0; column < 85; ++column) write_text("w");
    write_text("\r\nab\ncd");
}

INPUT_RECORD key_record(BOOL down, WORD virtual_key, wchar_t character, DWORD control_state, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    record.Event.KeyEvent.dwControlKeyState = control_state;
    return record;
}

// Records as a console with processed input off gives them, for the ones a
// terminal cannot make wine's console give: a held key's repeat count, and
// Ctrl+C as a key rather than an event. Past the seam, into the console directly.
void put_key_events() {
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    INPUT_RECORD records[] = {
        key_record(TRUE, VK_SHIFT, 0, SHIFT_PRESSED),
        key_record(TRUE, 'R', L'r', 0, 20),  // more than one read_keys call takes
        key_record(FALSE, 'R', L'r', 0),
        focus,
        key_record(TRUE, 'F', L'\u0416', 0),
        key_record(FALSE, VK_SHIFT, 0, 0),
        key_record(TRUE, 'C', L'\x03', LEFT_CTRL_PRESSED),
        key_record(TRUE, 'Q', L'q', 0),  // after the break: never a key
    };
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), records, sizeof records / sizeof records[0], &written);
}

// The library's stand-in: what a console that closes writes out, from the
// event's thread, in two pieces a tenth of a second apart, as a write-out of
// several blocks can take its time: a main thread that still runs writes
// between them.
void write_out_at_the_end() {
    static const unsigned char first[] = "write-", second[] = "out\r\n";
    platform::write_all(channels.output, first, sizeof first - 1, false);
    Sleep(100);
    platform::write_all(channels.output, second, sizeof second - 1, false);
}

// A console event as the system sends it: kernel32's own control routine, on a new thread.
HANDLE send_console_event(DWORD event) {
    FARPROC routine = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine");
    if (routine == nullptr) return nullptr;
    auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
    return CreateThread(nullptr, 0, start, reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr);
}

[[noreturn]] void send_the_ends_while_writing() {
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        if (send_console_event(event) == nullptr) {
            write_text("no event\r\n");
            platform::exit_process(8);
        }
    }
    for (int line = 0; line < 100000; ++line) write_text("main\r\n");
    write_text("the events did not end the run\r\n");
    platform::exit_process(9);
}

// Inside exit_process, after the platform has begun the end: a close event
// now must leave the end to it. Its handler takes microseconds; a second is
// the most the end waits for it.
void close_inside_the_end() {
    HANDLE thread = send_console_event(CTRL_CLOSE_EVENT);
    if (thread != nullptr) WaitForSingleObject(thread, 1000);
}

// Keys typed ahead of the wait, as the line that stopped a run can bring them:
// more records than one read takes, the first a held key's (a repeat count).
// One key of them is read, so that the platform holds the rest of that read
// and the console the others; none of them may end the wait.
void hold_after_typed_keys() {
    constexpr int count = 100;
    INPUT_RECORD typed[count];
    typed[0] = key_record(TRUE, 'K', L'k', 0, 5);
    for (int i = 1; i < count; ++i) typed[i] = key_record(i % 2 == 0, 'K', L'k', 0);
    DWORD written = 0;
    WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), typed, count, &written);
    int key;
    platform::read_keys(&key, 1, 0);
    platform::hold_own_window();
    write_text("held\r\n");
    platform::exit_process(7);
}

void act_on(int key) {
    write_text("key ");
    write_number(key);
    write_text("\r\n");
    switch (key) {
    case 'c':
        write_text(platform::clear_console() ? "clear 1\r\n" : "clear 0\r\n");
        break;
    case 's':
        write_screen_text();
        break;
    case 'l':
        write_past_the_bottom();
        break;
    case 'i':
        put_key_events();
        break;
    case 'w': {
        static unsigned char block[1 << 16];
        for (unsigned char& byte : block) byte = 'w';
        for (int i = 0; i < 16; ++i) write_bytes(block, sizeof block);
        write_text("\r\nwritten\r\n");
        break;
    }
    case 'f':
        try_file("output", "output.txt");
        try_file("missing", "missing\\output.txt");
        try_file("folder", "folder.txt");  // the test makes it a folder
        break;
    case 't':
        SetConsoleTitleW(L"probe title");
        break;
    case 'h':
        hold_after_typed_keys();
        break;
    case 'e':
        send_the_ends_while_writing();
    case 'E':
        std::atexit(close_inside_the_end);
        platform::exit_process(7);
    case 'x':
        platform::exit_process(7);
    case '!':
        *static_cast<volatile int*>(nullptr) = 1;
        break;
    default:
        break;
    }
}

[[noreturn]] void run_full_screen() {
    channels = platform::start(console_mode::full_screen);
    platform::set_fatal_write_out(write_out_at_the_end);
    write_text("probe in=");
    write_number(channels.input_terminal);
    write_text(" out=");
    write_number(channels.output_type == platform::output_kind::console);
    write_text(" file=");
    write_number(channels.output_type == platform::output_kind::regular_file);
    write_text(" keys=");
    write_number(channels.key_events);
    write_text("\r\n");
    bool timed_out = false;  // shown once for each stretch without input
    for (;;) {
        int keys[16];
        unsigned char bytes[16];
        int count = channels.key_events ? platform::read_keys(keys, 16, -1)
                                        : platform::read_input(channels.input, bytes, 16, 50);
        if (count == platform::read_broken) {
            write_text("break\r\n", false);
            platform::exit_process(255);
        }
        if (count == platform::read_timed_out) {
            if (!timed_out) write_text("timeout\r\n");
            timed_out = true;
            continue;
        }
        if (count == 0) {
            write_text("end\r\n");
            platform::exit_process(0);
        }
        timed_out = false;
        for (int i = 0; i < count; ++i) act_on(channels.key_events ? keys[i] : bytes[i]);
    }
}

[[noreturn]] void run_plain() {
    channels = platform::start(console_mode::plain);
    write_text("probe plain\r\n");
    for (;;) {
        unsigned char bytes[128];
        int count = platform::read_input(channels.input, bytes, sizeof bytes, -1);
        if (count == platform::read_broken) {
            write_text("break\r\n", false);
            platform::exit_process(255);
        }
        if (count <= 0) {
            write_text("end\r\n");
            platform::exit_process(0);
        }
        write_text("got ");
        write_number(count);
        write_text(":");
        for (int i = 0; i < count; ++i) write_hex_byte(bytes[i]);
        write_text("\r\n");
    }
}

// ---- around: the console before and after a run ------------------------------

// Straight to the console, past the seam: this process never starts the platform.
void write_raw(const char* text) {
    DWORD written = 0;
    DWORD length = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}

void show_modes() {
    DWORD input_mode = 0, output_mode = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode);
    GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &output_mode);
    char line[80];
    wsprintfA(line, "modes %lu %lu %u %u\r\n", input_mode, output_mode, GetConsoleCP(), GetConsoleOutputCP());
    write_raw(line);
}

// The break goes to every process of the console: this one lets the child take it.
BOOL WINAPI outlive_the_break(DWORD) { return TRUE; }

// Runs the probe in full-screen mode on the same console, between two looks
// at the console's modes and code pages; ends with its status.
[[noreturn]] void run_around() {
    SetConsoleCtrlHandler(outlive_the_break, TRUE);
    show_modes();
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    char command[] = "platform_probe";
    if (!CreateProcessA(path, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        ExitProcess(1);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    show_modes();
    ExitProcess(status);
}

bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && same_text(argv[1], "plain")) run_plain();
    if (argc > 1 && same_text(argv[1], "around")) run_around();
    run_full_screen();
}
