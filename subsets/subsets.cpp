// subsets: reads a set of up to 20 distinct characters and lists every
// non-empty subset once, in Gray-code order, on the screen in pages of 20
// lines and in "output.txt".
//
// Line k holds the subset whose membership is the Gray code of k, k XOR k/2:
// each line follows from the one before by flipping the one position given by
// the trailing zero bits of k. Position p of membership stands for element
// n - p + 1, so the walk from n down to 1 writes members in entry order.
#include <bit>

#include "console/console.h"

constexpr int max_elements = 20;
constexpr int page_lines = 20;

static std::int16_t set_size;
static unsigned char elements[max_elements + 1];     // positions 1..20
static std::int16_t membership[max_elements + 1];    // positions 1..20, each 0 or 1
static std::int32_t subset_total;
static std::int32_t line_number;
static std::int16_t flip_position;
static std::int16_t member_count;
static std::int32_t lines_written;
static unsigned char typed_char;
static bool duplicate_found;
static TextStream result_file;

// Each text holds its exact bytes: the CR and LF written in front of a stored
// text that itself begins with a line feed stand in it too.
static constexpr cp866_text banner{"\r\nЛабораторная работа №4"};
static constexpr cp866_text size_prompt{"\r\n\nВведите мощность множества n="};
static constexpr cp866_text size_too_large{"\r\n\nМощность множества не должна превышать 20"};
static constexpr cp866_text elements_heading{"Введите элементы множества A"};
static constexpr cp866_text element_prompt{"Элемент "};
static constexpr cp866_text element_prompt_end{" = "};
static constexpr cp866_text duplicate_message{"\r\n\nЭлемент введен повторно, введите другое значение"};
static constexpr cp866_text page_pause{"Нажмите любую клавишу..."};
static constexpr cp866_text saved_message{"\r\nРезультат сохранен в файл output.txt в каталоге с программой"};

// n above the room of the arrays is refused, and n is asked again.
static void read_set_size() {
    for (;;) {
        write_prompt(size_prompt);
        set_size = static_cast<std::int16_t>(read_integer(console_in));
        skip_line(console_in);
        check_io();
        if (set_size <= max_elements) return;
        write_prompt(size_too_large);
    }
}

static void read_elements() {
    for (std::int16_t i = 1; i <= set_size;) {
        write_numbered_prompt(element_prompt, i, element_prompt_end);

        typed_char = read_char(console_in);
        skip_line(console_in);
        check_io();

        duplicate_found = false;
        for (std::int16_t j = 1; j <= i - 1; ++j)
            if (elements[j] == typed_char) {
                duplicate_found = true;
                write_line(duplicate_message);
            }
        if (!duplicate_found) elements[i++] = typed_char;
    }
}

// A listing line's pieces go out in a fixed order: its number and "{ " to the
// file first, then to the screen; each member and " }" to the screen first,
// then to the file. Whenever the run ends, "output.txt" and the screen differ
// by at most the piece in between.
static void write_to_both(const char* text) {
    write_text(result_file, text);
    end_statement(result_file);
    check_io();
    write_text(console_out, text);
    end_statement(console_out);
    check_io();
}

// A statement of its caller's: the check stops at the caller's place. It is
// written out in each caller, so that the line's many short statements cost
// no call: the listing's time goes to them.
[[gnu::always_inline]] static inline void write_member(TextStream& stream, unsigned char member,
                                                std::int16_t members_so_far,
                                                stop_place place = stop_place::current()) {
    if (members_so_far > 1) write_text(stream, ", ");
    write_char(stream, member);
    end_statement(stream);
    check_io(place);
}

static void write_listing_line() {
    write_integer(result_file, line_number);
    write_char(result_file, ' ');
    end_statement(result_file);
    check_io();
    write_integer(console_out, line_number);
    write_char(console_out, ' ');
    end_statement(console_out);
    check_io();
    write_to_both("{ ");

    member_count = 0;
    for (std::int16_t q = set_size; q >= 1; --q)
        if (membership[q] == 1) {
            unsigned char member = elements[set_size - q + 1];
            member_count++;
            write_member(console_out, member, member_count);
            write_member(result_file, member, member_count);
        }

    write_text(console_out, " }");
    end_line(console_out);
    check_io();
    write_text(result_file, " }");
    end_line(result_file);
    check_io();
}

// The halvings of k until it is odd are its trailing zero bits. k is below
// 2^max_elements, so they are fewer than max_elements: the bit or-ed in
// changes none of them, and lets the compiler see the position inside the array.
static void flip_next_member() {
    constexpr std::uint32_t bound = std::uint32_t{1} << (max_elements - 1);
    std::int16_t halvings =
        static_cast<std::int16_t>(std::countr_zero(static_cast<std::uint32_t>(line_number) | bound));
    flip_position = static_cast<std::int16_t>(halvings + 1);
    membership[flip_position] = static_cast<std::int16_t>(1 - membership[flip_position]);
}

static void pause_after_page() {
    lines_written++;
    if (lines_written % page_lines != 0) return;
    write_line(page_pause);
    wait_key();
    clear_screen();
}

int main() {
    start_console(console_mode::full_screen);
    clear_screen();
    write_prompt(banner);

    read_set_size();
    write_line(elements_heading);
    read_elements();
    end_screen_line();

    for (std::int16_t p = 1; p <= set_size; ++p) membership[p] = 0;
    subset_total = 1;
    for (std::int16_t p = 1; p <= set_size; ++p) subset_total *= 2;
    lines_written = 0;
    open_output_file(result_file, "output.txt");
    check_io();

    for (line_number = 1; line_number <= subset_total - 1; ++line_number) {
        flip_next_member();
        write_listing_line();
        pause_after_page();
    }

    close_file(result_file);
    check_io();
    write_line(saved_message);
    wait_key();
    halt(0);
}
