// listing_floor: the least that a listing run must do, as the yardstick of the
// benchmark. It reads the same standard input as the program (n, the elements
// one a line, then one key for every pause and the final key) with no line
// editor, and makes the same write(2) calls with the same bytes, so that the
// program's time beyond the floor's is what its statements cost beyond their
// bytes:
//
// - "output.txt" in 128-byte blocks, each written the moment it is full, and
//   what is left when the listing ends;
// - the screen held and written out where the program writes it out: before
//   a read of standard input (the keys run out every 256 bytes) that finds
//   nothing typed ahead, when the held bytes reach the end of the program's
//   screen buffer, and at the end; every write in pieces of at most PIPE_BUF
//   bytes where the screen is a pipe or a device, as the program writes
//   there so that a break is never missed before a write waits. A pause whose
//   key is already waiting writes nothing, nor does its page's clear.
//
//   listing_floor subsets [FILE_BLOCK] < input
//   listing_floor permutations [FILE_BLOCK] < input
//
// FILE_BLOCK (default 128, at most 65536) sets the size of the blocks
// "output.txt" is written in, so that the bench can tell what the 128-byte
// blocks themselves cost.
//
// The lines cost as little as can be: each is kept from one to the next and
// only what the step changes is rebuilt (the number's last digit, one member
// near the end of a subset, the changed tail of an ordering), and it goes to
// each buffer as one fixed-size copy, after one test of the screen's room.
//
// The screen bytes are those of a clean entry (every answer accepted at once),
// so they equal the program's byte for byte: code page 866, or UTF-8 where the
// locale asks for it, decided by the same rule as the program. The texts are
// held in both forms, so nothing is converted while the listing runs. The
// elements the bench types are ASCII letters, the same bytes in both, and the
// entry fits in the first 256 bytes of input, so no answer is cut by a read.
#include <algorithm>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/cp866_text.h"

constexpr int max_elements = 20;
constexpr int max_file_block = 1 << 16;
constexpr int screen_capacity = 1 << 16;  // the program's: what it holds before a write-out
constexpr int input_block = 256;          // the program reads standard input so
// Every listing line is shorter (a subset's at most 7 digits, " { ", 20
// members with their ", " and " }\r\n": 72 bytes; an ordering's at most 65),
// and each is copied as this many bytes, so that a copy has no length to
// follow: what lies past the line is written over by the next one.
constexpr int line_room = 80;

// line_room bytes as five 16-byte moves, all loads before the stores: a
// plain memcpy of this size comes out as a "rep movs", whose start-up costs
// more than the rest of the line's work.
typedef unsigned char chunk __attribute__((vector_size(16), may_alias, aligned(1)));
static inline void copy_line_room(unsigned char* to, const unsigned char* from) {
    static_assert(line_room == 5 * sizeof(chunk));
    const chunk* in = reinterpret_cast<const chunk*>(from);
    chunk c0 = in[0], c1 = in[1], c2 = in[2], c3 = in[3], c4 = in[4];
    chunk* out = reinterpret_cast<chunk*>(to);
    out[0] = c0;
    out[1] = c1;
    out[2] = c2;
    out[3] = c3;
    out[4] = c4;
}

[[noreturn]] static void end(int status) {
    std::exit(status);
}

static long write_piece = LONG_MAX;  // PIPE_BUF where the screen is a pipe or a device

static void write_all(int handle, const unsigned char* bytes, long count) {
    while (count > 0) {
        long piece = handle == 1 && count > write_piece ? write_piece : count;
        ssize_t written = write(handle, bytes, static_cast<size_t>(piece));
        if (written <= 0) end(101);
        bytes += written;
        count -= written;
    }
}

// ---- output.txt --------------------------------------------------------------
//
// The lines go into a buffer of several blocks, each block written out from
// where it stands as soon as it is full; only when the buffer's end comes near
// is the part of a block already begun moved back to its start. So a line is
// stored once, and a block costs one write and no copy. The buffer is kept
// small (4 KiB for 128-byte blocks) so that it stays in the first-level cache.

static int file_block = 128;
static long file_capacity;
static unsigned char file_bytes[2 * max_file_block + line_room];
static unsigned char* file_put = file_bytes;
static unsigned char* file_block_end;
static int file_handle = -1;

static void open_file() {
    file_handle = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file_handle < 0) end(5);
    file_capacity = static_cast<long>(file_block) * std::max(2, 4096 / file_block);
    file_block_end = file_bytes + file_block;
}

[[gnu::noinline]] static void file_blocks_full() {
    while (file_put >= file_block_end) {
        write_all(file_handle, file_block_end - file_block, file_block);
        if (file_block_end + file_block > file_bytes + file_capacity) {
            long begun = file_put - file_block_end;
            std::memmove(file_bytes, file_block_end, static_cast<size_t>(begun));
            file_put = file_bytes + begun;
            file_block_end = file_bytes + file_block;
        } else {
            file_block_end += file_block;
        }
    }
}

static inline void file_line(const unsigned char* line, int length) {
    copy_line_room(file_put, line);
    file_put += length;
    if (file_put >= file_block_end) [[unlikely]] file_blocks_full();
}

static void close_file() {
    unsigned char* block_start = file_block_end - file_block;
    write_all(file_handle, block_start, file_put - block_start);
    close(file_handle);
}

// ---- the screen --------------------------------------------------------------

static unsigned char screen_bytes[screen_capacity + line_room];
static unsigned char* screen_put = screen_bytes;

// The program writes nothing when nothing is held.
static void screen_write_out() {
    if (screen_put == screen_bytes) return;
    write_all(1, screen_bytes, screen_put - screen_bytes);
    screen_put = screen_bytes;
}

// The program writes out before a character when more than screen_capacity - 3
// bytes are held (room for the longest form of any); a character is one
// byte, or a UTF-8 lead byte with the continuation bytes behind it.
[[gnu::noinline]] static void to_screen_at_the_end(const unsigned char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        if ((bytes[i] & 0xC0) != 0x80 && screen_put - screen_bytes > screen_capacity - 3) screen_write_out();
        *screen_put++ = bytes[i];
    }
}

static inline void screen_line(const unsigned char* line, int length) {
    if (screen_put - screen_bytes + length > screen_capacity - 2) [[unlikely]] {
        to_screen_at_the_end(line, length);
        return;
    }
    copy_line_room(screen_put, line);
    screen_put += length;
}

static void to_screen(const unsigned char* bytes, int count) {
    if (screen_put - screen_bytes + count > screen_capacity - 2) {
        to_screen_at_the_end(bytes, count);
        return;
    }
    std::memcpy(screen_put, bytes, static_cast<size_t>(count));
    screen_put += count;
}

// ---- the texts in both forms ---------------------------------------------------

static bool names_utf8(const char* name) {
    for (const char* p = name; *p; ++p)
        if (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0) return true;
    return false;
}

// The program's rule: the locale's code set, or, where the named locale is
// not installed, its name.
static bool locale_wants_utf8() {
    if (setlocale(LC_CTYPE, "") != nullptr) return names_utf8(nl_langinfo(CODESET));
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return names_utf8(value);
    }
    return false;
}

static bool screen_utf8;

// A text as the source spells it (UTF-8) and as code page 866, each with its
// length, so that nothing is counted or converted at run time.
template <std::size_t N>
struct ScreenText {
    cp866_text<N> cp866;
    const char* utf8;
    consteval ScreenText(const char (&text)[N]) : cp866(text), utf8(text) {}
};

template <std::size_t N>
static void to_screen(const ScreenText<N>& text) {
    if (screen_utf8)
        to_screen(reinterpret_cast<const unsigned char*>(text.utf8), static_cast<int>(N - 1));
    else
        to_screen(reinterpret_cast<const unsigned char*>(text.cp866.bytes), static_cast<int>(text.cp866.length));
}

// ---- standard input -------------------------------------------------------------

static unsigned char input_bytes[input_block];
static int input_start, input_end;

// The program writes the screen out before a read of standard input that would wait.
static bool input_waiting() {
    pollfd input{0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

static unsigned char next_byte() {
    if (input_start == input_end) {
        if (screen_put != screen_bytes && !input_waiting()) screen_write_out();
        ssize_t count = read(0, input_bytes, input_block);
        if (count <= 0) end(255);  // the keys ran out: the program ends so too
        input_start = 0;
        input_end = static_cast<int>(count);
    }
    return input_bytes[input_start++];
}

static void skip_line() {
    while (next_byte() != '\n') {
    }
}

// Decimal digits of value at the end of a 20-byte field; gives their start.
static int digits_of(std::uint64_t value, unsigned char field[20]) {
    int start = 20;
    do {
        field[--start] = static_cast<unsigned char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return start;
}

static const unsigned char clear[] = {27, '[', 'H', 27, '[', '2', 'J'};
static const unsigned char line_end[] = {'\r', '\n'};

// The count or set size as typed, with its echo.
static int read_count() {
    int n = 0;
    for (unsigned char byte = next_byte(); byte != '\n'; byte = next_byte()) n = n * 10 + (byte - '0');
    if (n < 1 || n > max_elements) end(2);  // the bench lists 1 to 20 elements only
    unsigned char field[20];
    int start = digits_of(static_cast<std::uint64_t>(n), field);
    to_screen(field + start, 20 - start);
    to_screen(line_end, 2);
    return n;
}

static constexpr ScreenText element_prompt{"Элемент "};
static const unsigned char prompt_end[] = {' ', '=', ' '};

// The element lines: the first byte of each, with the prompt and the echo.
static void element_entry(unsigned char elements[max_elements], int n) {
    for (int i = 0; i < n; ++i) {
        to_screen(element_prompt);
        unsigned char field[20];
        int start = digits_of(static_cast<std::uint64_t>(i + 1), field);
        to_screen(field + start, 20 - start);
        to_screen(prompt_end, 3);
        elements[i] = next_byte();  // the bench types one letter a line
        skip_line();
        to_screen(elements + i, 1);
        to_screen(line_end, 2);
    }
}

// The pause's text, its key, then the clear.
template <std::size_t N>
static void page_end(const ScreenText<N>& pause) {
    to_screen(pause);
    to_screen(line_end, 2);
    next_byte();
    to_screen(clear, sizeof clear);
}

static constexpr ScreenText saved_message{"\r\nРезультат сохранен в файл output.txt в каталоге с программой"};

static void finish() {
    close_file();
    to_screen(saved_message);
    to_screen(line_end, 2);
    next_byte();
    screen_write_out();
    end(0);
}

// The number at the start of line[first..]: one more, in place. Only a carry
// past the first digit moves the rest of the line.
static inline void count_up(unsigned char* line, int first, int& digits, int& length) {
    unsigned char* last = line + first + digits - 1;
    if (*last != '9') [[likely]] {
        ++*last;
        return;
    }
    int i = first + digits - 1;
    while (i >= first && line[i] == '9') line[i--] = '0';
    if (i >= first) {
        ++line[i];
        return;
    }
    std::memmove(line + first + 1, line + first, static_cast<size_t>(length - first));
    line[first] = '1';
    ++digits;
    ++length;
}

// ---- subsets ----------------------------------------------------------------------
//
// Line k is the number k, " { ", the members of the Gray code of k, ", "
// between them, and " }\r\n"; bit b stands for elements[n - 1 - b], so the
// members come in entry order, the lowest bit last. Step k flips bit
// b = ctz(k), and below b only bit b - 1 is a member (for b > 0). So the
// flipped member x is the last (b = 0) or the one before the last y, and the
// change is one word stored near the line's end:
//   b = 0, x joins:   "..., z }\r\n" -> "..., z, x }\r\n"   (", x }\r\n" over " }\r\n")
//   b = 0, x leaves:  "..., x }\r\n" -> "... }\r\n"
//   b > 0, x joins:   "y }\r\n"      -> "x, y }\r\n"
//   b > 0, x leaves:  "x, y }\r\n"   -> "y }\r\n"
// A set never empties before the end, so every one of these has its context.

struct SubsetStep {
    std::uint64_t tail;  // the new end of the line, from back bytes before the old end
    int back;
    int change;  // of the line's length
};

static std::uint64_t word_of(const char* text, unsigned char x, unsigned char y) {
    unsigned char bytes[8] = {};
    for (int i = 0; i < 8 && text[i] != '\0'; ++i)
        bytes[i] = text[i] == 'x' ? x : text[i] == 'y' ? y : static_cast<unsigned char>(text[i]);
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

static void list_subsets() {
    static constexpr ScreenText banner{"\r\nЛабораторная работа №4"};
    static constexpr ScreenText size_prompt{"\r\n\nВведите мощность множества n="};
    static constexpr ScreenText elements_header{"Введите элементы множества A"};
    static constexpr ScreenText page_pause{"Нажмите любую клавишу..."};
    constexpr int page_lines = 20;
    unsigned char elements[max_elements];
    to_screen(clear, sizeof clear);
    to_screen(banner);
    to_screen(size_prompt);
    int n = read_count();
    to_screen(elements_header);
    to_screen(line_end, 2);
    element_entry(elements, n);
    to_screen(line_end, 2);
    open_file();

    // steps[2 * b + m]: bit b flipped, m its value before.
    SubsetStep steps[2 * max_elements];
    for (int b = 0; b < n; ++b) {
        unsigned char x = elements[n - 1 - b];
        unsigned char y = b > 0 ? elements[n - b] : 0;
        if (b == 0) {
            steps[0] = {word_of(", x }\r\n", x, y), 4, 3};
            steps[1] = {word_of(" }\r\n", x, y), 7, -3};
        } else {
            steps[2 * b] = {word_of("x, y }\r\n", x, y), 5, 3};
            steps[2 * b + 1] = {word_of("y }\r\n", x, y), 8, -3};
        }
    }

    // 8 bytes past line_room: the tail's word may reach past the end.
    unsigned char line[line_room + 8] = {'1', ' ', '{', ' ', elements[n - 1], ' ', '}', '\r', '\n'};
    int digits = 1;
    int length = 9;
    std::uint32_t gray = 1;
    const std::uint32_t total = std::uint32_t{1} << n;
    int page_left = page_lines;
    for (std::uint32_t k = 1;;) {
        file_line(line, length);
        screen_line(line, length);
        if (--page_left == 0) {
            page_left = page_lines;
            page_end(page_pause);
        }
        if (++k == total) break;
        count_up(line, 0, digits, length);
        int b = std::countr_zero(k);
        const SubsetStep& step = steps[2 * b + (gray >> b & 1)];
        gray ^= std::uint32_t{1} << b;
        std::memcpy(line + length - step.back, &step.tail, 8);
        length += step.change;
    }
    finish();
}

// ---- permutations ------------------------------------------------------------------
//
// The line is held as "\r\n", the number, ". ", each element and a space, and
// "\r\n": the file takes it without the last CR LF, the screen without the
// first. The ordering itself lives in the line, every second byte, and the
// lexicographic step rewrites only the tail it changes.

static void list_permutations() {
    static constexpr ScreenText banner{"\r\nЛабораторная работа №3"};
    static constexpr ScreenText count_prompt{"\r\n\nВведите количество элементов множества А: "};
    static constexpr ScreenText elements_heading{"\r\nВведите элементы множества A\r\n\n"};
    static constexpr ScreenText page_pause{"Для продолжения нажмите любую клавишу..."};
    constexpr int page_lines = 30;
    unsigned char elements[max_elements];
    to_screen(clear, sizeof clear);
    to_screen(banner);
    to_screen(count_prompt);
    int n = read_count();
    to_screen(elements_heading);
    element_entry(elements, n);
    open_file();

    std::sort(elements, elements + n);
    // 2 bytes past line_room: the screen's copy starts 2 bytes in.
    unsigned char line[line_room + 2] = {'\r', '\n', '1', '.', ' '};
    int digits = 1;
    int length = 5;
    for (int i = 0; i < n; ++i) {
        line[length++] = elements[i];
        line[length++] = ' ';
    }
    line[length++] = '\r';
    line[length++] = '\n';
    int page_left = page_lines;
    for (;;) {
        file_line(line, length - 2);
        screen_line(line + 2, length - 2);
        if (--page_left == 0) {
            page_left = page_lines;
            page_end(page_pause);
        }
        // The next ordering: the last rise a[i] < a[i + 1], the last element
        // above a[i] into its place, and the descending rest reversed. Every
        // second step the rise is the last pair, and the step one exchange.
        unsigned char* a = line + 2 + digits + 2;
        unsigned char* last = a + 2 * (n - 1);
        if (n >= 2 && last[-2] < last[0]) {
            std::swap(last[-2], last[0]);
        } else {
            int i = n - 3;
            while (i >= 0 && a[2 * i] > a[2 * i + 2]) --i;
            if (i < 0) break;
            int j = n - 1;
            while (a[2 * j] < a[2 * i]) --j;
            std::swap(a[2 * i], a[2 * j]);
            for (int low = i + 1, high = n - 1; low < high; ++low, --high) std::swap(a[2 * low], a[2 * high]);
        }
        count_up(line, 2, digits, length);
    }
    finish();
}

int main(int argc, char** argv) {
    if (argc == 3) file_block = std::atoi(argv[2]);
    if ((argc == 2 || argc == 3) && file_block >= 1 && file_block <= max_file_block) {
        screen_utf8 = locale_wants_utf8();
        struct stat output {};
        if (!isatty(1) && (fstat(1, &output) != 0 || !S_ISREG(output.st_mode))) write_piece = PIPE_BUF;
        if (std::strcmp(argv[1], "subsets") == 0) list_subsets();
        if (std::strcmp(argv[1], "permutations") == 0) list_permutations();
    }
    static const char usage[] = "usage: listing_floor subsets|permutations [FILE_BLOCK] < input\n";
    write_all(2, reinterpret_cast<const unsigned char*>(usage), sizeof usage - 1);
    return 2;
}
