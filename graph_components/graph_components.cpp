// graph_components: a relation on the vertices 1..n, given as a list of pairs,
// shown as its matrix and as the connected components of the graph in which
// every pair is an edge without direction; a menu then edits the pair list
// (change, delete, add), starts over with a new set, or quits.
//
// Every statement is strict: a malformed number ends the run with the
// run-time stop. The entry dialogue reads its numbers as tokens and never
// skips a line, so several numbers may share a typed line; the menus read a
// whole line for every choice and every number.
//
// All state is fixed-size and global. Index 0 of the vertex and entry arrays
// is unused, so a vertex or an entry number is its own index. The capacities
// are guarded where numbers come in (n, the pair count, the edits), so no
// index ever leaves the arrays.

#include <cstdint>

#include "console/console.h"

constexpr int max_vertices = 50;
constexpr int max_pairs = 50;

static std::int16_t set_size;  // n: the vertices are 1..n
// Cell (a, b) is 1 once build_matrix has seen the pair (a, b) in use; only the
// cells with both indexes in 1..n are cleared, shown and searched.
static std::int16_t relation_matrix[max_vertices + 1][max_vertices + 1];
// Entry k holds the first and the second value of a pair; a first value 0
// marks an empty entry, listed but left out of the matrix.
static std::int16_t pair_list[max_pairs + 1][2];
static std::int16_t pair_count;  // entries 1..pair_count are in use; 0 or below: none
static bool visited[max_vertices + 1];                 // reached by the search in progress
// 0 until the vertex is printed, then the vertex itself; only ever tested against 0.
static std::int16_t component_mark[max_vertices + 1];
static std::int16_t pair_number;                       // the entry named for a change or a deletion
static unsigned char menu_choice;
static unsigned char edit_choice;

// The title keeps the spelling its users have always seen.
static constexpr cp866_text banner{"Лаборатоная работа № 5. Поиск компонент связности графа"};
static constexpr cp866_text empty_line{""};
static constexpr cp866_text size_prompt{"Введите мощность множества"};
static constexpr cp866_text size_too_large{"Мощность множества не должна превышать 50"};
static constexpr cp866_text ask_pairs{"Введите пары, задающие бинарное отношение..."};
static constexpr cp866_text ask_pair_count{"Первое число-количество пар, которое вы хотите ввести"};
static constexpr cp866_text too_many_pairs{"Количество пар не должно превышать 50"};
// Ends in two spaces: n follows on the same line.
static constexpr cp866_text value_out_of_range{"Вводимые значения не должны превышать числа  "};
static constexpr cp866_text ask_pair_again{"Введите пару заново..."};
static constexpr cp866_text pair_separator{"---"};
static constexpr cp866_text matrix_heading{"Матрица бинарного отношения имеет вид:"};
static constexpr cp866_text column_heads_lead{"  "};
static constexpr cp866_text components_heading{"Компоненты связности:"};
static constexpr cp866_text display_end{"---------------------------------------------------"};
static constexpr cp866_text main_menu{"E - редактировать... A - новый массив... Q - выход"};
static constexpr cp866_text pair_list_heading{"Список пар:"};
static constexpr cp866_text entry_open{"-{"};
static constexpr cp866_text edit_menu{"R - изменить пару... D - удалить пару... F - добавить пару..."};
static constexpr cp866_text ask_changed_number{"Введите номер пары..."};
static constexpr cp866_text ask_changed_values{"Введите значения"};
static constexpr cp866_text ask_deleted_number{"Номер пары..."};
static constexpr cp866_text ask_added_values{"Введите значения..."};
static constexpr cp866_text no_such_pair{"Пары с таким номером нет"};
static constexpr cp866_text pair_list_full{"Список пар заполнен"};
static constexpr cp866_text values_without_cell{"Недопустимые значения пары"};

// Each read helper below is a statement of its caller's: its check stops at
// the caller's place. A read statement ends with end_statement, as a write
// does: on console_in it only tests the break flag, so a break is seen after
// every number taken.

// A number of the entry dialogue: the rest of its line stays for the next read.
static std::int16_t read_token(stop_place place = stop_place::current()) {
    std::int16_t value = static_cast<std::int16_t>(read_integer(console_in));
    end_statement(console_in);
    check_io(place);
    return value;
}

// A number of the edits: whatever follows it on its line is dropped.
static std::int16_t read_number_line(stop_place place = stop_place::current()) {
    std::int16_t value = static_cast<std::int16_t>(read_integer(console_in));
    skip_line(console_in);
    end_statement(console_in);
    check_io(place);
    return value;
}

// A menu choice: the first byte of a line (CR for an empty one); the rest is dropped.
static unsigned char read_choice(stop_place place = stop_place::current()) {
    unsigned char choice = read_char(console_in);
    skip_line(console_in);
    end_statement(console_in);
    check_io(place);
    return choice;
}

static void discard_line(stop_place place = stop_place::current()) {
    skip_line(console_in);
    end_statement(console_in);
    check_io(place);
}

static void clear_matrix() {
    for (std::int16_t i = 1; i <= set_size; ++i)
        for (std::int16_t j = 1; j <= set_size; ++j) relation_matrix[i][j] = 0;
}

// Sets a cell for every entry in use that is not empty; the values were held
// to 0..max_vertices when they came in, so each names a cell.
static void build_matrix() {
    for (std::int16_t k = 1; k <= pair_count; ++k)
        if (pair_list[k][0] != 0) relation_matrix[pair_list[k][0]][pair_list[k][1]] = 1;
}

// Depth-first search over the pairs taken without direction: cell (v, u) and
// cell (u, v) both join v and u. The recursion is at most n deep.
static void mark_component(std::int16_t v) {
    visited[v] = true;
    for (std::int16_t u = 1; u <= set_size; ++u)
        if ((relation_matrix[v][u] == 1 || relation_matrix[u][v] == 1) && !visited[u]) mark_component(u);
}

// Reads value p (0 first, 1 second) of entry k; false when it lies outside 1..n.
static bool read_pair_value(std::int16_t k, int p, stop_place place = stop_place::current()) {
    pair_list[k][p] = read_token(place);
    if (pair_list[k][p] <= set_size && pair_list[k][p] >= 1) return true;
    write_text(console_out, value_out_of_range);
    write_integer(console_out, set_size);
    end_line(console_out);
    check_io(place);
    write_line(ask_pair_again, place);
    return false;
}

static void enter_set_and_pairs() {
    write_line(empty_line);
    write_line(size_prompt);
    set_size = read_token();
    while (set_size > max_vertices) {
        write_line(size_too_large);
        set_size = read_token();
    }
    clear_matrix();
    write_line(ask_pairs);
    write_line(ask_pair_count);
    pair_count = read_token();
    while (pair_count > max_pairs) {
        write_line(too_many_pairs);
        pair_count = read_token();
    }
    const std::int16_t last_entry = pair_count;
    for (std::int16_t k = 1; k <= last_entry; ++k) {
        bool accepted = false;
        while (!accepted) {
            // A rejected first value ends the attempt: no second value is read.
            accepted = read_pair_value(k, 0);
            if (accepted) accepted = read_pair_value(k, 1);
            write_line(pair_separator);
        }
    }
}

static void show_display() {
    write_line(matrix_heading);
    build_matrix();
    // The line of column heads, then a row for each vertex; with n below 0 not even the heads.
    if (set_size >= 0) {
        write_text(console_out, column_heads_lead);
        end_statement(console_out);
        check_io();
        for (std::int16_t c = 1; c <= set_size; ++c) {
            write_integer(console_out, c);
            write_char(console_out, '_');
            end_statement(console_out);
            check_io();
        }
        end_screen_line();
    }
    for (std::int16_t r = 1; r <= set_size; ++r) {
        write_integer(console_out, r);
        write_char(console_out, '|');
        end_statement(console_out);
        check_io();
        for (std::int16_t c = 1; c <= set_size; ++c) {
            write_integer(console_out, relation_matrix[r][c]);
            write_char(console_out, ' ');
            end_statement(console_out);
            check_io();
        }
        end_screen_line();
    }
    for (std::int16_t& mark : component_mark) mark = 0;
    write_line(components_heading);
    // The first vertex not yet printed starts the next component.
    for (std::int16_t i = 1; i <= set_size; ++i) {
        if (component_mark[i] != 0) continue;
        for (bool& flag : visited) flag = false;
        mark_component(i);
        for (std::int16_t j = 1; j <= set_size; ++j) {
            if (!visited[j]) continue;
            write_integer(console_out, j);
            write_char(console_out, ' ');
            end_statement(console_out);
            check_io();
            component_mark[j] = j;
        }
        end_screen_line();
    }
    write_line(display_end);
}

static bool entry_in_use(std::int16_t k) { return k >= 1 && k <= pair_count; }

// The values of a change or an addition must name a cell, or make an empty
// entry: a first value 0, with a second value in the same range.
static bool values_have_cell(std::int16_t first, std::int16_t second) {
    if (first < 0 || first > max_vertices || second < 0 || second > max_vertices) return false;
    return first == 0 || second != 0;
}

// The two values of a change or an addition, each read from a line of its
// own by its caller (each read is a statement with a place of its own);
// false, after the refusal, when they name no cell.
static bool pair_values_accepted(std::int16_t first, std::int16_t second, stop_place place = stop_place::current()) {
    if (values_have_cell(first, second)) return true;
    write_line(values_without_cell, place);
    return false;
}

static void change_pair() {
    write_line(ask_changed_number);
    pair_number = read_number_line();
    if (!entry_in_use(pair_number)) {
        write_line(no_such_pair);
        return;
    }
    write_line(ask_changed_values);
    std::int16_t first = read_number_line();
    std::int16_t second = read_number_line();
    if (!pair_values_accepted(first, second)) return;
    pair_list[pair_number][0] = first;
    pair_list[pair_number][1] = second;
}

// The list keeps its length: the entries behind the deleted one move up and
// the last entry in use becomes empty.
static void delete_pair() {
    write_line(ask_deleted_number);
    pair_number = read_number_line();
    if (!entry_in_use(pair_number)) {
        write_line(no_such_pair);
        return;
    }
    for (std::int16_t k = pair_number; k <= pair_count - 1; ++k) {
        pair_list[k][0] = pair_list[k + 1][0];
        pair_list[k][1] = pair_list[k + 1][1];
    }
    pair_list[pair_count][0] = 0;
    pair_list[pair_count][1] = 0;
}

static void add_pair() {
    if (pair_count >= max_pairs) {
        write_line(pair_list_full);
        return;
    }
    write_line(ask_added_values);
    std::int16_t first = read_number_line();
    std::int16_t second = read_number_line();
    if (!pair_values_accepted(first, second)) return;
    if (pair_count < 0) pair_count = 0;  // a negative count typed at entry means no entry in use
    ++pair_count;
    pair_list[pair_count][0] = first;
    pair_list[pair_count][1] = second;
}

static void edit_pair_list() {
    write_line(pair_list_heading);
    for (std::int16_t k = 1; k <= pair_count; ++k) {
        write_integer(console_out, k);
        write_text(console_out, entry_open);
        write_integer(console_out, pair_list[k][0]);
        write_char(console_out, ';');
        write_integer(console_out, pair_list[k][1]);
        write_char(console_out, '}');
        end_statement(console_out);
        check_io();
        end_screen_line();
    }
    write_line(edit_menu);
    edit_choice = read_choice();
    // Only the lower-case letters are choices; any other byte ends the run
    // after one more line.
    if (edit_choice == 'r') {
        change_pair();
    } else if (edit_choice == 'd') {
        delete_pair();
    } else if (edit_choice == 'f') {
        add_pair();
    } else {
        discard_line();
        halt(0);
    }
    // A refused edit goes on as an edit does: the display follows the list.
    clear_matrix();
}

// True when the display is to be shown again, false for a new set.
static bool run_main_menu() {
    write_line(main_menu);
    // After the entry dialogue this drops the rest of the last number's line;
    // after an edit, whose reads have used up their lines, it takes one whole
    // new line, so the user presses Enter once before choosing.
    discard_line();
    menu_choice = read_choice();
    if (menu_choice == 'e') {
        edit_pair_list();
        return true;
    }
    if (menu_choice == 'a') return false;
    if (menu_choice == 'q') halt(0);
    // Any other byte (the upper-case letters and the CR of an empty line too).
    discard_line();
    halt(0);
}

int main() {
    start_console(console_mode::full_screen);
    clear_screen();
    check_io();
    write_line(banner);
    for (;;) {
        enter_set_and_pairs();
        do show_display();
        while (run_main_menu());
    }
}
