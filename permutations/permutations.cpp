// permutations: reads a count and that many distinct characters, then lists
// every ordering of them in lexicographic order of their code page 866 codes,
// numbered from 1, on the screen (a pause after every 30) and in "output.txt".
//
// The next ordering is made in place over the fixed array, so the listing
// allocates nothing and holds only the current ordering whatever the count.

#include <cstdint>

#include "console/console.h"

constexpr std::int16_t element_capacity = 20;
constexpr int page_lines = 30;

// Positions 1..element_capacity; element(p) maps a position to its slot.
static unsigned char elements[element_capacity];
static std::int16_t element_count;
// 20! needs 62 bits; the numbering must stay exact however long a run lasts.
static std::uint64_t listed_count;
static TextStream result_file;

// Each text holds its exact bytes: the CR and LF written around a stored
// text that itself begins with a line feed stand in it too.
static constexpr cp866_text banner{"\r\nЛабораторная работа №3"};
// The count prompt names the set with the Cyrillic А, the heading with the Latin A.
static constexpr cp866_text count_prompt{"\r\n\nВведите количество элементов множества А: "};
static constexpr cp866_text count_malformed{"\r\n\nНеобходимо ввести числовое значение, повторите ввод - "};
static constexpr cp866_text count_out_of_range{"\r\n\nКоличество элементов должно быть от 1 до 20, повторите ввод - "};
static constexpr cp866_text elements_heading{"\r\nВведите элементы множества A\r\n\n"};
static constexpr cp866_text element_prompt{"Элемент "};
static constexpr cp866_text element_prompt_end{" = "};
static constexpr cp866_text duplicate_message{"\r\n\nЭлемент введен повторно, введите другое значение"};
static constexpr cp866_text number_end{". "};
static constexpr cp866_text page_pause{"Для продолжения нажмите любую клавишу..."};
static constexpr cp866_text saved_message{"\r\nРезультат сохранен в файл output.txt в каталоге с программой"};

static unsigned char& element(int position) {
    return elements[static_cast<std::size_t>(position) - 1];
}

static void exchange(int first, int second) {
    unsigned char temporary = element(first);
    element(first) = element(second);
    element(second) = temporary;
}

// Every step of the listing leaves the range behind its pivot descending, so a
// descending range is sorted by reversing it; any other (the elements as
// typed) by a bubble sort, at most 20 long.
static void sort_range(std::int16_t first, std::int16_t last) {
    if (first > last) return;
    bool descending = true;
    for (std::int16_t j = first; j < last && descending; ++j) descending = element(j) > element(j + 1);
    if (descending) {
        for (std::int16_t low = first, high = last; low < high; ++low, --high) exchange(low, high);
        return;
    }
    for (int pass = 0; pass < last - first + 1; ++pass)
        for (std::int16_t j = first; j < last; ++j)
            if (element(j + 1) < element(j)) exchange(j, j + 1);
}

static bool advance_permutation() {
    std::int16_t i = element_count;
    while (i > 1 && element(i - 1) > element(i)) --i;
    if (i == 1) return false;

    std::int16_t pivot = i - 1;
    // The tail behind the pivot is descending; its smallest code above the
    // pivot's code takes the pivot's place.
    unsigned char candidate = element(pivot + 1);
    std::int16_t partner = pivot + 1;
    for (i = pivot + 2; i <= element_count; ++i) {
        if (element(i) < candidate && element(i) > element(pivot)) {
            candidate = element(i);
            partner = i;
        }
    }
    exchange(pivot, partner);
    sort_range(pivot + 1, element_count);
    return true;
}

// Repeats the read until the count is a number within the array's room; the
// rest of a malformed line is kept for the next attempt, since the pending
// error suppresses the skip.
static void read_count() {
    write_prompt(count_prompt);

    for (;;) {
        element_count = static_cast<std::int16_t>(read_integer(console_in));
        skip_line(console_in);
        const char* message = nullptr;
        if (take_io_error() != 0)
            message = count_malformed;
        else if (element_count < 1 || element_count > element_capacity)
            message = count_out_of_range;
        else
            return;
        write_prompt(message);
    }
}

static void read_elements() {
    write_prompt(elements_heading);

    for (std::int16_t i = 1; i <= element_count;) {
        write_numbered_prompt(element_prompt, i, element_prompt_end);

        // The element is the first byte of the typed line, the rest is dropped.
        // The read is tolerant as the count's is, though the keyboard, which
        // never ends, gives no error to retry on.
        unsigned char typed_char;
        do {
            typed_char = read_char(console_in);
            skip_line(console_in);
        } while (take_io_error() != 0);

        bool duplicate_found = false;
        for (std::int16_t j = 1; j < i; ++j) {
            if (element(j) == typed_char) {
                duplicate_found = true;
                write_line(duplicate_message);
            }
        }
        if (!duplicate_found) {
            element(i) = typed_char;
            ++i;
        }
    }
}

// One ordering: a numbered line on the screen, and in the file the line end
// comes before the line, so the file has no line end after its last line.
static void list_current() {
    write_integer(console_out, listed_count + 1);
    write_text(console_out, number_end);
    end_statement(console_out);
    check_io();

    end_line(result_file);
    check_io();
    write_integer(result_file, listed_count + 1);
    write_text(result_file, number_end);
    end_statement(result_file);
    check_io();

    for (std::int16_t i = 1; i <= element_count; ++i) {
        unsigned char listed = element(i);
        write_char(console_out, listed);
        write_char(console_out, ' ');
        end_statement(console_out);
        check_io();
        write_char(result_file, listed);
        write_char(result_file, ' ');
        end_statement(result_file);
        check_io();
    }
    end_line(console_out);
    check_io();
}

int main() {
    start_console(console_mode::full_screen);

    clear_screen();
    write_prompt(banner);

    read_count();
    read_elements();

    // Created only now, so a run ended during the entry leaves an old file alone.
    open_output_file(result_file, "output.txt");
    check_io();
    sort_range(1, element_count);
    listed_count = 0;

    do {
        list_current();
        ++listed_count;
        if (listed_count % page_lines == 0) {
            write_line(page_pause);
            wait_key();
            clear_screen();
        }
    } while (advance_permutation());

    close_file(result_file);
    check_io();
    write_line(saved_message);
    wait_key();
    halt(0);
}
