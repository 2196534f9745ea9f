// relation_props: reads a set A of up to max_elements distinct integers,
// sorts it ascending, then toggles pairs of a binary relation on A one at a
// time; after every pair of two elements of A it shows the relation matrix
// and whether the relation is reflexive, symmetric, antisymmetric and
// transitive. It runs on the plain console until the user breaks it with
// Ctrl+C, or until standard input runs out.
//
// Every read is tolerant: a malformed number is answered with a message and
// read again. While the error is pending the rest of the read statement does
// nothing, so the retry goes on with the token after the malformed one and
// waits for a new line only when that line is used up. Every write is strict.

#include <cstdint>

#include "console/console.h"
#include "relation_props/properties.h"

static std::int16_t set_size;
static std::int16_t set_a[max_elements];
static relation_cells relation_matrix;

static constexpr cp866_text banner_title{"Лабораторная работа №2. Отношения и их свойства."};
static constexpr cp866_text banner_format{"Формат ввода: цифры (0..9)"};
static constexpr cp866_text size_prompt{"N: "};
static constexpr cp866_text format_error{"Ошибка ввода. Неверный формат!"};
static constexpr cp866_text size_too_large{"Мощность множества не должна превышать 11."};
static constexpr cp866_text element_prompt{"A["};
static constexpr cp866_text element_prompt_end{"] = "};
static constexpr cp866_text duplicate_message{"Элементы не должны повторяться."};
static constexpr cp866_text pairs_intro{"Введите список пар, задающих бинарное отношение."};
static constexpr cp866_text pairs_toggle{"Ввод существующей пары удаляет ее."};
static constexpr cp866_text pairs_exit{"Выход - Ctrl+C."};
static constexpr cp866_text pair_prompt{"Пара значений через пробел: "};
static constexpr cp866_text value_outside{"Значения должны быть из мн-ва A."};
static constexpr cp866_text reflexive_label{"Рефлексивность: "};
static constexpr cp866_text symmetric_label{"Симметричность: "};
static constexpr cp866_text antisymmetric_label{"Антисимметричность: "};
static constexpr cp866_text transitive_label{"Транзитивность: "};

static constexpr int report_width = 6;

// Numbers keep their low 16 bits. Once no number is left to read, nothing
// the dialogue could still ask would ever be answered, so the run ends here
// instead of taking zeros for ever.
static std::int16_t read_value() {
    std::int16_t value = static_cast<std::int16_t>(read_integer(console_in));
    if (input_exhausted(console_in)) halt(0);
    return value;
}

// Position of value among set_a[0..last], or -1.
static std::int16_t find_element(const std::int16_t (&elements)[max_elements], std::int16_t value,
                                 std::int16_t last) {
    for (std::int16_t p = 0; p <= last; ++p)
        if (elements[p] == value) return p;
    return -1;
}

static void sort_elements(std::int16_t (&elements)[max_elements]) {
    for (int i = 0; i < set_size; ++i)
        for (int j = i + 1; j < set_size; ++j)
            if (elements[i] > elements[j]) {
                std::int16_t kept = elements[i];
                elements[i] = elements[j];
                elements[j] = kept;
            }
}

// The report's own statements, each a statement of its caller's: its check
// stops at the caller's place.
static void write_cell(int value, stop_place place = stop_place::current()) {
    write_integer(console_out, value, report_width);
    end_statement(console_out);
    check_io(place);
}

static void write_property(const char* label, bool flag, stop_place place = stop_place::current()) {
    write_text(console_out, label);
    write_text(console_out, yes_no_text(flag));
    end_line(console_out);
    check_io(place);
}

static void print_relation_report(const std::int16_t (&elements)[max_elements], const relation_cells& matrix) {
    write_text(console_out, "", report_width);
    end_statement(console_out);
    check_io();
    for (int q = 0; q < set_size; ++q) write_cell(elements[q]);
    end_screen_line();
    end_screen_line();
    for (int p = 0; p < set_size; ++p) {
        write_cell(elements[p]);
        for (int q = 0; q < set_size; ++q) write_cell(matrix[p][q]);
        end_screen_line();
    }
    write_property(reflexive_label, is_reflexive(matrix, set_size));
    write_property(symmetric_label, is_symmetric(matrix, set_size));
    write_property(antisymmetric_label, is_antisymmetric(matrix, set_size));
    write_property(transitive_label, is_transitive(matrix, set_size));
    end_screen_line();
}

// Asks for N until a well-formed size within the room of the arrays comes.
static void read_set_size() {
    for (;;) {
        write_prompt(size_prompt);
        set_size = read_value();
        skip_line(console_in);
        if (take_io_error() != 0) {
            write_line(format_error);
            continue;
        }
        if (set_size > max_elements) {
            write_line(size_too_large);
            continue;
        }
        break;
    }
    // A negative size means an empty set; holding it at 0 also keeps every
    // "last position" N-1 from wrapping round at -32768.
    if (set_size < 0) set_size = 0;
}

// Element p+1 is asked again until it is well-formed and new.
static void read_elements() {
    for (std::int16_t p = 0; p < set_size;) {
        write_numbered_prompt(element_prompt, p + 1, element_prompt_end);
        set_a[p] = read_value();
        skip_line(console_in);
        if (take_io_error() != 0) {
            write_line(format_error);
            continue;
        }
        if (find_element(set_a, set_a[p], static_cast<std::int16_t>(p - 1)) != -1) {
            write_line(duplicate_message);
            continue;
        }
        ++p;
    }
}

// Without end: each pair of two elements toggles its cell and brings the report.
[[noreturn]] static void toggle_pairs() {
    for (;;) {
        write_prompt(pair_prompt);
        std::int16_t first_value;
        std::int16_t second_value;
        // A malformed value is read again with no new prompt; a valid first
        // value in front of a malformed second one is dropped with it.
        for (;;) {
            first_value = read_value();
            second_value = read_value();
            skip_line(console_in);
            if (take_io_error() == 0) break;
            write_line(format_error);
        }
        const std::int16_t last = static_cast<std::int16_t>(set_size - 1);
        std::int16_t p = find_element(set_a, first_value, last);
        std::int16_t q = find_element(set_a, second_value, last);
        if (p == -1 || q == -1) {
            write_line(value_outside);
            continue;
        }
        relation_matrix[p][q] = static_cast<std::int16_t>(1 - relation_matrix[p][q]);
        print_relation_report(set_a, relation_matrix);
    }
}

int main() {
    start_console(console_mode::plain);
    write_line(banner_title);
    write_line(banner_format);
    read_set_size();
    read_elements();
    sort_elements(set_a);
    write_line(pairs_intro);
    write_line(pairs_toggle);
    write_line(pairs_exit);
    toggle_pairs();
}
