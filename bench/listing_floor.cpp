// listing_floor: the least that a listing run must do, as the yardstick of the
// benchmark. It reads the same standard input as the program (n, the elements
// one a line, then one key for every pause and the final key) with no line
// editor, and writes the same two byte streams in the pattern the program
// keeps: "output.txt" in 128-byte blocks, and the screen written out once a
// page, where the pause waits for a key, and at the end.
//
//   listing_floor subsets [FILE_BLOCK] < input
//   listing_floor permutations [FILE_BLOCK] < input
//
// FILE_BLOCK (default 128, at most 65536) sets the size of the blocks
// "output.txt" is written in, so that the bench can tell what the 128-byte
// blocks themselves cost.
//
// The screen bytes are those of a clean entry (every answer accepted at once),
// so they equal the program's byte for byte: code page 866, or UTF-8 where the
// locale asks for it, decided by the same rule as the program. The texts are
// held in both forms, so nothing is converted while the listing runs. The
// elements the bench types are ASCII letters, the same bytes in both.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include "console/cp866_text.h"

constexpr int max_file_block = 1 << 16;
constexpr int screen_capacity = 1 << 16;
constexpr int input_block = 256;

static int file_block = 128;
static unsigned char file_bytes[max_file_block];
static int file_length;
static int file_handle = -1;
static unsigned char screen_bytes[screen_capacity];
static int screen_length;
static unsigned char input_bytes[input_block];
static int input_start, input_end;

[[noreturn]] static void end(int status) {
    std::exit(status);
}

static void write_all(int handle, const unsigned char* bytes, int count) {
    while (count > 0) {
        ssize_t written = write(handle, bytes, static_cast<size_t>(count));
        if (written <= 0) end(101);
        bytes += written;
        count -= static_cast<int>(written);
    }
}

static void to_file(const unsigned char* bytes, int count) {
    while (count > 0) {
        int part = std::min(count, file_block - file_length);
        std::memcpy(file_bytes + file_length, bytes, static_cast<size_t>(part));
        file_length += part;
        bytes += part;
        count -= part;
        if (file_length == file_block) {
            write_all(file_handle, file_bytes, file_block);
            file_length = 0;
        }
    }
}

static void screen_write_out() {
    write_all(1, screen_bytes, screen_length);
    screen_length = 0;
}

static void to_screen(const unsigned char* bytes, int count) {
    if (screen_length + count > screen_capacity) screen_write_out();
    std::memcpy(screen_bytes + screen_length, bytes, static_cast<size_t>(count));
    screen_length += count;
}

static void to_screen(const char* text) {
    to_screen(reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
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

// A text as the source spells it (UTF-8) and as code page 866.
template <std::size_t N>
struct ScreenText {
    cp866_text<N> cp866;
    const char* utf8;
    consteval ScreenText(const char (&text)[N]) : cp866(text), utf8(text) {}
};

template <std::size_t N>
static void to_screen(const ScreenText<N>& text) {
    to_screen(screen_utf8 ? text.utf8 : static_cast<const char*>(text.cp866));
}

static unsigned char next_byte() {
    if (input_start == input_end) {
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

// The screen goes out where the program waits for a key.
static void wait_key() {
    screen_write_out();
    next_byte();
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

// The count or set size as typed, with its echo.
static int read_count() {
    int n = 0;
    for (unsigned char byte = next_byte(); byte != '\n'; byte = next_byte()) n = n * 10 + (byte - '0');
    if (n < 1 || n > 20) end(2);  // the bench lists 1 to 20 elements only
    unsigned char field[20];
    int start = digits_of(static_cast<std::uint64_t>(n), field);
    to_screen(field + start, 20 - start);
    to_screen("\r\n");
    return n;
}

// The element lines: the first byte of each, with the prompt and the echo.
template <std::size_t N>
static void element_entry(unsigned char elements[20], int n, const ScreenText<N>& element_prompt) {
    for (int i = 0; i < n; ++i) {
        to_screen(element_prompt);
        unsigned char field[20];
        int start = digits_of(static_cast<std::uint64_t>(i + 1), field);
        to_screen(field + start, 20 - start);
        to_screen(" = ");
        elements[i] = next_byte();  // the bench types one letter a line
        skip_line();
        to_screen(elements + i, 1);
        to_screen("\r\n");
    }
}

static void open_file() {
    file_handle = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (file_handle < 0) end(5);
}

template <std::size_t N>
static void finish(const ScreenText<N>& saved) {
    write_all(file_handle, file_bytes, file_length);
    close(file_handle);
    to_screen("\r");
    to_screen(saved);
    to_screen("\r\n");
    wait_key();
    end(0);
}

static constexpr ScreenText element_prompt{"Элемент "};
static constexpr ScreenText saved_message{"\nРезультат сохранен в файл output.txt в каталоге с программой"};

static void list_subsets() {
    static constexpr ScreenText banner{"\nЛабораторная работа №4"};
    static constexpr ScreenText size_prompt{"\nВведите мощность множества n="};
    static constexpr ScreenText elements_header{"Введите элементы множества A"};
    static constexpr ScreenText page_pause{"Нажмите любую клавишу..."};
    unsigned char elements[20];
    to_screen(clear, sizeof clear);
    to_screen("\r");
    to_screen(banner);
    to_screen("\r\n");
    to_screen(size_prompt);
    int n = read_count();
    to_screen(elements_header);
    to_screen("\r\n");
    element_entry(elements, n, element_prompt);
    to_screen("\r\n");
    open_file();

    // membership bit j stands for elements[j], the first element the highest bit.
    std::uint32_t gray = 0;
    unsigned char line[20 + 4 + 3 * 20 + 4];
    for (std::uint32_t k = 1; k < (std::uint32_t{1} << n); ++k) {
        gray ^= k & (0 - k);
        int length = 20 - digits_of(k, line);
        std::memmove(line, line + 20 - length, static_cast<size_t>(length));
        line[length++] = ' ';
        line[length++] = '{';
        line[length++] = ' ';
        bool first = true;
        for (int j = 0; j < n; ++j)
            if (gray >> (n - 1 - j) & 1) {
                if (!first) {
                    line[length++] = ',';
                    line[length++] = ' ';
                }
                line[length++] = elements[j];
                first = false;
            }
        line[length++] = ' ';
        line[length++] = '}';
        line[length++] = '\r';
        line[length++] = '\n';
        to_file(line, length);
        to_screen(line, length);
        if (k % 20 == 0) {
            to_screen(page_pause);
            to_screen("\r\n");
            wait_key();
            to_screen(clear, sizeof clear);
        }
    }
    finish(saved_message);
}

static void list_permutations() {
    static constexpr ScreenText banner{"\nЛабораторная работа №3"};
    static constexpr ScreenText count_prompt{"\nВведите количество элементов множества А: "};
    static constexpr ScreenText elements_heading{"\nВведите элементы множества A\r"};
    static constexpr ScreenText page_pause{"Для продолжения нажмите любую клавишу..."};
    unsigned char elements[20];
    to_screen(clear, sizeof clear);
    to_screen("\r");
    to_screen(banner);
    to_screen("\r\n");
    to_screen(count_prompt);
    int n = read_count();
    to_screen("\r");
    to_screen(elements_heading);
    to_screen("\n\n");
    element_entry(elements, n, element_prompt);
    open_file();

    std::sort(elements, elements + n);
    // line holds CR LF, the number, ". " and the ordering: the file takes it
    // whole, the screen without the leading CR LF and with one behind.
    unsigned char line[2 + 20 + 2 + 2 * 20 + 2];
    std::uint64_t count = 0;
    do {
        ++count;
        unsigned char field[20];
        int start = digits_of(count, field);
        int length = 0;
        line[length++] = '\r';
        line[length++] = '\n';
        std::memcpy(line + length, field + start, static_cast<size_t>(20 - start));
        length += 20 - start;
        line[length++] = '.';
        line[length++] = ' ';
        for (int i = 0; i < n; ++i) {
            line[length++] = elements[i];
            line[length++] = ' ';
        }
        to_file(line, length);
        line[length++] = '\r';
        line[length++] = '\n';
        to_screen(line + 2, length - 2);
        if (count % 30 == 0) {
            to_screen(page_pause);
            to_screen("\r\n");
            wait_key();
            to_screen(clear, sizeof clear);
        }
    } while (std::next_permutation(elements, elements + n));
    finish(saved_message);
}

int main(int argc, char** argv) {
    if (argc == 3) file_block = std::atoi(argv[2]);
    if ((argc == 2 || argc == 3) && file_block >= 1 && file_block <= max_file_block) {
        screen_utf8 = locale_wants_utf8();
        if (std::strcmp(argv[1], "subsets") == 0) list_subsets();
        if (std::strcmp(argv[1], "permutations") == 0) list_permutations();
    }
    static const char usage[] = "usage: listing_floor subsets|permutations [FILE_BLOCK] < input\n";
    write_all(2, reinterpret_cast<const unsigned char*>(usage), sizeof usage - 1);
    return 2;
}
