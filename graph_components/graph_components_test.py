"""End-to-end tests of graph_components: typed lines in, exact screen bytes and exit status out.

In full-screen mode the line editor echoes every typed line (Enter as CR LF) at the moment
the program first reads from it, so a Dialogue records each typed line and each written
line in the order the screen receives them.
"""

import re
import unittest

from console_run import CLEAR, PtySession, cp_line, program_path, run_piped, stop_line, utf8

TITLE = "Лаборатоная работа № 5. Поиск компонент связности графа"
ASK_N = "Введите мощность множества"
ASK_PAIRS = "Введите пары, задающие бинарное отношение..."
ASK_COUNT = "Первое число-количество пар, которое вы хотите ввести"
OUT_OF_RANGE = "Вводимые значения не должны превышать числа  "
ASK_AGAIN = "Введите пару заново..."
SEPARATOR = "---"
MATRIX = "Матрица бинарного отношения имеет вид:"
COMPONENTS = "Компоненты связности:"
DISPLAY_END = "-" * 51
MAIN_MENU = "E - редактировать... A - новый массив... Q - выход"
PAIR_LIST = "Список пар:"
EDIT_MENU = "R - изменить пару... D - удалить пару... F - добавить пару..."
ASK_CHANGED_NUMBER = "Введите номер пары..."
ASK_CHANGED_VALUES = "Введите значения"
ASK_DELETED_NUMBER = "Номер пары..."
ASK_ADDED_VALUES = "Введите значения..."
TOO_MANY_VERTICES = "Мощность множества не должна превышать 50"
TOO_MANY_PAIRS = "Количество пар не должно превышать 50"
NO_SUCH_PAIR = "Пары с таким номером нет"
LIST_FULL = "Список пар заполнен"
VALUES_WITHOUT_CELL = "Недопустимые значения пары"

line = cp_line


def zero_rows(n):
    return [f"{r}|" + "0 " * n for r in range(1, n + 1)]


def single_components(n):
    return [f"{v} " for v in range(1, n + 1)]


class Dialogue:
    """The keys typed and the screen expected, in the order they meet."""

    def __init__(self):
        self.keys = b""
        self.screen = CLEAR + line(TITLE)

    def show(self, *texts):
        self.screen += b"".join(line(t) for t in texts)

    def type(self, text):
        self.keys += text.encode("ascii") + b"\n"
        self.screen += text.encode("ascii") + b"\r\n"

    def ask_set(self):
        self.show("", ASK_N)

    def ask_pairs(self):
        self.show(ASK_PAIRS, ASK_COUNT)

    def reject(self, n):
        self.show(OUT_OF_RANGE + str(n), ASK_AGAIN, SEPARATOR)

    def display(self, table, components):
        self.show(MATRIX, *table, COMPONENTS, *components, DISPLAY_END, MAIN_MENU)

    def listing(self, entries):
        self.show(PAIR_LIST, *[f"{k}-{{{a};{b}}}" for k, (a, b) in enumerate(entries, 1)], EDIT_MENU)


# n = 4 with the pairs (1, 2), (2, 3), (3, 4): the fixture of the edit tests.
CHAIN_4_TABLE = ["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 1 0 ", "3|0 0 0 1 ", "4|0 0 0 0 "]


def chain_of_four():
    d = Dialogue()
    d.ask_set()
    d.type("4 3")
    d.ask_pairs()
    for pair in ("1 2", "2 3", "3 4"):
        d.type(pair)
        d.show(SEPARATOR)
    d.display(CHAIN_4_TABLE, ["1 2 3 4 "])
    return d


class ProgramTest(unittest.TestCase):
    def assert_run(self, d, status=0):
        self.assert_bytes_run(d.keys, d.screen, status)

    def assert_bytes_run(self, keys, screen, status):
        run = run_piped(PROGRAM, keys)
        self.assertEqual(run.stdout, screen)
        self.assertEqual(run.status, status)
        self.assertIsNone(run.output_txt)

    def assert_quits(self, d):
        d.type("q")
        self.assert_run(d)

    def after_edit(self, d, table, components):
        """The display after an edit, and the one line the main menu then discards."""
        d.display(table, components)
        d.type("e")  # discarded: does not open the edit menu
        self.assert_quits(d)


class EntryAndDisplay(ProgramTest):
    def test_pairs_on_lines_of_their_own(self):
        d = Dialogue()
        d.ask_set()
        d.type("4")
        d.ask_pairs()
        d.type("2")
        d.type("1 2")
        d.show(SEPARATOR)
        d.type("3 2")
        d.show(SEPARATOR)
        d.display(["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 0 0 ", "3|0 1 0 0 ", "4|0 0 0 0 "],
                  ["1 2 3 ", "4 "])
        self.assert_quits(d)

    def test_one_line_answers_every_read(self):
        d = Dialogue()
        d.ask_set()
        d.type("5 2 5 4 3 1")
        d.ask_pairs()
        d.show(SEPARATOR, SEPARATOR)
        d.display(["  1_2_3_4_5_", "1|0 0 0 0 0 ", "2|0 0 0 0 0 ", "3|1 0 0 0 0 ",
                   "4|0 0 0 0 0 ", "5|0 0 0 1 0 "],
                  ["1 3 ", "2 ", "4 5 "])
        self.assert_quits(d)

    def test_components_ignore_direction(self):
        cases = [
            # n and pairs, table, component lines
            ("2 1 2 1", ["  1_2_", "1|0 0 ", "2|1 0 "], ["1 2 "]),
            # 1 reaches 4 through a column, 4 reaches 3 through a column
            ("4 2 4 1 3 4", ["  1_2_3_4_", "1|0 0 0 0 ", "2|0 0 0 0 ", "3|0 0 0 1 ", "4|1 0 0 0 "],
             ["1 3 4 ", "2 "]),
            # a pair of a vertex with itself joins nothing
            ("3 2 2 2 3 3", ["  1_2_3_", "1|0 0 0 ", "2|0 1 0 ", "3|0 0 1 "], ["1 ", "2 ", "3 "]),
            ("1 0", ["  1_", "1|0 "], ["1 "]),
            ("0 0", ["  "], []),
            ("-2 0", [], []),
        ]
        for typed, table, components in cases:
            with self.subTest(typed=typed):
                d = Dialogue()
                d.ask_set()
                d.type(typed)
                d.ask_pairs()
                d.show(*[SEPARATOR] * int(typed.split()[1]))
                d.display(table, components)
                self.assert_quits(d)

    def test_twelve_vertices_unpadded(self):
        d = Dialogue()
        d.ask_set()
        d.type("12 0")
        d.ask_pairs()
        d.display(["  1_2_3_4_5_6_7_8_9_10_11_12_"] + zero_rows(12), single_components(12))
        d.type("q")
        run = run_piped(PROGRAM, d.keys)
        # What the program showed: the heads and rows 10 to 12 start right at the line's start.
        for text in ("  1_2_3_4_5_6_7_8_9_10_11_12_", "10|" + "0 " * 12, "11|" + "0 " * 12, "12|" + "0 " * 12):
            self.assertIn(b"\r\n" + line(text), run.stdout)
        self.assertEqual(run.stdout, d.screen)
        self.assertEqual(run.status, 0)

    def test_chain_of_fifty(self):
        d = Dialogue()
        d.ask_set()
        d.type("50")
        d.ask_pairs()
        d.type("49")
        for v in range(1, 50):
            d.type(f"{v} {v + 1}")
            d.show(SEPARATOR)
        heads = "  " + "".join(f"{c}_" for c in range(1, 51))
        rows = [f"{r}|" + "".join("1 " if c == r + 1 else "0 " for c in range(1, 51))
                for r in range(1, 51)]
        d.display([heads] + rows, ["".join(f"{v} " for v in range(1, 51))])
        self.assert_quits(d)

    def test_values_outside_the_set_are_asked_again(self):
        d = Dialogue()
        d.ask_set()
        d.type("3 3")
        d.ask_pairs()
        d.type("4 1")      # 4 refused; 1 starts the next attempt
        d.reject(3)
        d.type("2")
        d.show(SEPARATOR)
        d.type("1 5")      # the second value refused: the whole pair again
        d.reject(3)
        d.type("0")
        d.reject(3)
        d.type("-1 2 3")   # -1 refused; 2 3 is the pair
        d.reject(3)
        d.show(SEPARATOR)
        d.type("3 3")
        d.show(SEPARATOR)
        d.display(["  1_2_3_", "1|0 1 0 ", "2|0 0 1 ", "3|0 0 1 "], ["1 2 3 "])
        self.assert_quits(d)

    def test_empty_set_refuses_every_value(self):
        d = Dialogue()
        d.ask_set()
        d.type("0 1")
        d.ask_pairs()
        d.type("1")
        d.reject(0)
        d.type("-7")
        d.reject(0)
        self.assert_run(d, status=255)  # still asking when the input ends

    def test_capacities_refused_and_read_again(self):
        d = Dialogue()
        d.ask_set()
        d.type("51")
        d.show(TOO_MANY_VERTICES)
        d.type("1000 2")   # refused; 2 is read from the same line
        d.show(TOO_MANY_VERTICES)
        d.ask_pairs()
        d.type("51")
        d.show(TOO_MANY_PAIRS)
        d.type("99 1 2 1")
        d.show(TOO_MANY_PAIRS, SEPARATOR)
        d.display(["  1_2_", "1|0 0 ", "2|1 0 "], ["1 2 "])
        self.assert_quits(d)

    def test_fifty_pairs_accepted(self):
        d = Dialogue()
        d.ask_set()
        d.type("1 50")
        d.ask_pairs()
        for _ in range(50):
            d.type("1 1")
            d.show(SEPARATOR)
        d.display(["  1_", "1|1 "], ["1 "])
        self.assert_quits(d)


class Menus(ProgramTest):
    def test_q_ends_at_once(self):
        d = chain_of_four()
        d.type("q")
        d.keys += b"never read\n"
        self.assert_run(d)

    def test_other_bytes_at_main_menu_take_one_more_line(self):
        # An empty line: its read_char takes the CR, the skip of that read waits for a
        # whole line, and the ending skip for one more.
        for choice, more in (("E", 1), ("A", 1), ("Q", 1), ("x", 1), ("Edit", 1), ("", 2)):
            with self.subTest(choice=choice):
                d = chain_of_four()
                d.type(choice)
                for k in range(more - 1):
                    d.type(f"line {k}")
                self.assert_bytes_run(d.keys, d.screen, 255)  # still waiting for a line
                d.type("last")
                self.assert_run(d)

    def test_other_bytes_at_edit_menu_take_one_more_line(self):
        for choice, more in (("R", 1), ("D", 1), ("F", 1), ("q", 1), ("", 2)):
            with self.subTest(choice=choice):
                d = chain_of_four()
                d.type("e")
                d.listing([(1, 2), (2, 3), (3, 4)])
                d.type(choice)
                for k in range(more - 1):
                    d.type(f"line {k}")
                self.assert_bytes_run(d.keys, d.screen, 255)
                d.type("last")
                self.assert_run(d)

    def test_choice_is_the_first_byte_of_the_line(self):
        d = chain_of_four()
        d.type("edit this")
        d.listing([(1, 2), (2, 3), (3, 4)])
        d.type("find")
        d.show(ASK_ADDED_VALUES)
        d.type("4 9")   # 9 is dropped with the rest of the line
        d.type("1")
        self.after_edit(d, ["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 1 0 ", "3|0 0 0 1 ", "4|1 0 0 0 "],
                        ["1 2 3 4 "])

    def test_new_set(self):
        d = chain_of_four()
        d.type("a")
        d.ask_set()     # no screen clearing, no title
        d.type("2 1")
        d.ask_pairs()
        d.type("2 2")
        d.show(SEPARATOR)
        d.display(["  1_2_", "1|0 0 ", "2|0 1 "], ["1 ", "2 "])
        d.type("e")
        d.listing([(2, 2)])
        d.type("d")
        d.show(ASK_DELETED_NUMBER)
        d.type("1")
        self.after_edit(d, ["  1_2_", "1|0 0 ", "2|0 0 "], ["1 ", "2 "])


class Edits(ProgramTest):
    def test_delete_leaves_an_empty_last_entry_and_add_goes_behind_it(self):
        d = chain_of_four()
        d.type("e")
        d.listing([(1, 2), (2, 3), (3, 4)])
        d.type("d")
        d.show(ASK_DELETED_NUMBER)
        d.type("1")
        d.display(["  1_2_3_4_", "1|0 0 0 0 ", "2|0 0 1 0 ", "3|0 0 0 1 ", "4|0 0 0 0 "],
                  ["1 ", "2 3 4 "])
        d.type("e")     # discarded
        d.type("e")
        d.listing([(2, 3), (3, 4), (0, 0)])
        d.type("f")
        d.show(ASK_ADDED_VALUES)
        d.type("4")
        d.type("1")
        d.display(["  1_2_3_4_", "1|0 0 0 0 ", "2|0 0 1 0 ", "3|0 0 0 1 ", "4|1 0 0 0 "],
                  ["1 2 3 4 "])
        d.type("")
        d.type("e")
        d.listing([(2, 3), (3, 4), (0, 0), (4, 1)])
        d.type("d")
        d.show(ASK_DELETED_NUMBER)
        d.type("4")     # the last entry: nothing moves, it becomes empty
        self.after_edit(d, ["  1_2_3_4_", "1|0 0 0 0 ", "2|0 0 1 0 ", "3|0 0 0 1 ", "4|0 0 0 0 "],
                        ["1 ", "2 3 4 "])

    def test_change_takes_one_number_a_line(self):
        d = chain_of_four()
        d.type("e")
        d.listing([(1, 2), (2, 3), (3, 4)])
        d.type("r")
        d.show(ASK_CHANGED_NUMBER)
        d.type("1 3")
        d.show(ASK_CHANGED_VALUES)
        d.type("2 3")   # 2 taken, 3 dropped
        d.type("4")
        d.display(["  1_2_3_4_", "1|0 0 0 0 ", "2|0 0 1 1 ", "3|0 0 0 1 ", "4|0 0 0 0 "],
                  ["1 ", "2 3 4 "])
        d.type("")
        d.type("e")
        d.listing([(2, 4), (2, 3), (3, 4)])
        d.type("x")
        d.type("")
        self.assert_run(d)

    def test_empty_entry_and_values_beyond_n(self):
        d = chain_of_four()
        d.type("e")
        d.listing([(1, 2), (2, 3), (3, 4)])
        d.type("r")
        d.show(ASK_CHANGED_NUMBER)
        d.type("2")
        d.show(ASK_CHANGED_VALUES)
        d.type("0")
        d.type("5")
        d.display(["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 0 0 ", "3|0 0 0 1 ", "4|0 0 0 0 "],
                  ["1 2 ", "3 4 "])
        d.type("")
        d.type("e")
        d.listing([(1, 2), (0, 5), (3, 4)])
        d.type("f")
        d.show(ASK_ADDED_VALUES)
        d.type("50")    # a cell outside the shown ones: listed, never shown
        d.type("1")
        d.display(["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 0 0 ", "3|0 0 0 1 ", "4|0 0 0 0 "],
                  ["1 2 ", "3 4 "])
        d.type("")
        d.type("e")
        d.listing([(1, 2), (0, 5), (3, 4), (50, 1)])
        d.type("r")
        d.show(ASK_CHANGED_NUMBER)
        d.type("2")
        d.show(ASK_CHANGED_VALUES)
        d.type("4")
        d.type("2")
        self.after_edit(d, ["  1_2_3_4_", "1|0 1 0 0 ", "2|0 0 0 0 ", "3|0 0 0 1 ", "4|0 1 0 0 "],
                        ["1 2 3 4 "])

    def test_entry_numbers_outside_the_list_are_refused(self):
        cases = [("r", ASK_CHANGED_NUMBER, n) for n in ("0", "4", "-1")]
        cases += [("d", ASK_DELETED_NUMBER, n) for n in ("0", "4", "-3")]
        for choice, prompt, number in cases:
            with self.subTest(choice=choice, number=number):
                d = chain_of_four()
                d.type("e")
                d.listing([(1, 2), (2, 3), (3, 4)])
                d.type(choice)
                d.show(prompt)
                d.type(number)
                d.show(NO_SUCH_PAIR)   # for a change, no values are asked
                d.display(CHAIN_4_TABLE, ["1 2 3 4 "])
                d.type("")
                d.type("e")
                d.listing([(1, 2), (2, 3), (3, 4)])
                d.type("x")
                d.type("")
                self.assert_run(d)

    def test_values_without_a_cell_are_refused(self):
        refused = [("-1", "2"), ("2", "-1"), ("51", "1"), ("1", "51"), ("2", "0"), ("0", "-5"),
                   ("0", "51"), ("32767", "1")]
        for edit in ("r", "f"):
            for first, second in refused:
                with self.subTest(edit=edit, values=(first, second)):
                    d = chain_of_four()
                    d.type("e")
                    d.listing([(1, 2), (2, 3), (3, 4)])
                    d.type(edit)
                    if edit == "r":
                        d.show(ASK_CHANGED_NUMBER)
                        d.type("3")
                        d.show(ASK_CHANGED_VALUES)
                    else:
                        d.show(ASK_ADDED_VALUES)
                    d.type(first)
                    d.type(second)
                    d.show(VALUES_WITHOUT_CELL)
                    d.display(CHAIN_4_TABLE, ["1 2 3 4 "])
                    d.type("")
                    d.type("e")
                    d.listing([(1, 2), (2, 3), (3, 4)])
                    d.type("x")
                    d.type("")
                    self.assert_run(d)

    def test_delete_with_no_entry_in_use(self):
        for count in ("0", "-2"):
            with self.subTest(count=count):
                d = Dialogue()
                d.ask_set()
                d.type(f"2 {count}")
                d.ask_pairs()
                d.display(["  1_2_", "1|0 0 ", "2|0 0 "], ["1 ", "2 "])
                d.type("e")
                d.listing([])
                d.type("d")
                d.show(ASK_DELETED_NUMBER)
                d.type("1")
                d.show(NO_SUCH_PAIR)
                self.after_edit(d, ["  1_2_", "1|0 0 ", "2|0 0 "], ["1 ", "2 "])

    def test_addition_after_a_negative_count_is_entry_one(self):
        d = Dialogue()
        d.ask_set()
        d.type("2 -5")
        d.ask_pairs()
        d.display(["  1_2_", "1|0 0 ", "2|0 0 "], ["1 ", "2 "])
        d.type("e")
        d.listing([])
        d.type("f")
        d.show(ASK_ADDED_VALUES)
        d.type("1")
        d.type("2")
        d.display(["  1_2_", "1|0 1 ", "2|0 0 "], ["1 2 "])
        d.type("")
        d.type("e")
        d.listing([(1, 2)])
        d.type("x")
        d.type("")
        self.assert_run(d)

    def test_full_list_refuses_an_addition(self):
        d = Dialogue()
        d.ask_set()
        d.type("1 50")
        d.ask_pairs()
        for _ in range(50):
            d.type("1 1")
            d.show(SEPARATOR)
        d.display(["  1_", "1|1 "], ["1 "])
        d.type("e")
        d.listing([(1, 1)] * 50)
        d.type("f")
        d.show(LIST_FULL)   # no values are asked
        d.display(["  1_", "1|1 "], ["1 "])
        d.type("")
        d.type("e")
        d.listing([(1, 1)] * 50)
        d.type("d")
        d.show(ASK_DELETED_NUMBER)
        d.type("50")
        self.after_edit(d, ["  1_", "1|1 "], ["1 "])


class RuntimeStop(unittest.TestCase):
    def test_malformed_number_stops_with_106(self):
        def at_set_size(d):
            d.type("abc")

        def at_pair_count(d):
            d.type("3")
            d.ask_pairs()
            d.type("-")

        def at_pair_value(d):
            d.type("3 1 1")
            d.ask_pairs()
            d.type("2x")

        def to_change(d):
            d.type("2 1 1 2")
            d.ask_pairs()
            d.show(SEPARATOR)
            d.display(["  1_2_", "1|0 1 ", "2|0 0 "], ["1 2 "])
            d.type("e")
            d.listing([(1, 2)])
            d.type("r")
            d.show(ASK_CHANGED_NUMBER)

        def at_pair_number(d):
            to_change(d)
            d.type("one")

        def at_changed_first_value(d):
            to_change(d)
            d.type("1")
            d.show(ASK_CHANGED_VALUES)
            d.type("x")

        def at_changed_second_value(d):
            to_change(d)
            d.type("1")
            d.show(ASK_CHANGED_VALUES)
            d.type("2")
            d.type("y")

        def to_add(d):
            d.type("2 0")
            d.ask_pairs()
            d.display(["  1_2_", "1|0 0 ", "2|0 0 "], ["1 ", "2 "])
            d.type("e")
            d.listing([])
            d.type("f")
            d.show(ASK_ADDED_VALUES)

        def at_added_first_value(d):
            to_add(d)
            d.type("+")

        def at_added_second_value(d):
            to_add(d)
            d.type("1")
            d.type("$")

        # Each read is a statement of its own, with a place of its own.
        places = {}
        for place in (at_set_size, at_pair_count, at_pair_value, at_pair_number, at_changed_first_value,
                      at_changed_second_value, at_added_first_value, at_added_second_value):
            with self.subTest(place=place.__name__):
                d = Dialogue()
                d.ask_set()
                place(d)
                d.keys += b"1\n2\nq\n"   # never read
                run = run_piped(PROGRAM, d.keys)
                match = re.fullmatch(re.escape(d.screen) + stop_line(106), run.stdout)
                self.assertIsNotNone(match, run.stdout[-200:])
                self.assertEqual(run.status, 106)
                places[place.__name__] = match.group(1)
        self.assertEqual(len(set(places.values())), len(places), places)


class Terminal(unittest.TestCase):
    def test_utf8_screen_and_break_key(self):
        with PtySession(PROGRAM) as session:
            session.expect(utf8(TITLE))
            session.expect(utf8(ASK_N))
            session.type(b"2 1 2 1\r")
            session.expect(utf8(MAIN_MENU) + b"\r\n")
            session.type(b"ab")
            session.expect(b"ab")
            session.interrupt()
            status = session.wait()
        screen = session.output
        self.assertEqual(status, 255)
        self.assertTrue(screen.startswith(CLEAR + utf8(TITLE) + b"\r\n"))
        self.assertIn(b"2 1 2 1\r\n" + utf8(ASK_PAIRS) + b"\r\n", screen)
        self.assertIn(utf8("1|0 0 \r\n2|1 0 \r\n") + utf8(COMPONENTS) + b"\r\n1 2 \r\n", screen)
        self.assertTrue(screen.endswith(b"ab^C\r\n"))
        self.assertEqual(session.settings_after, session.settings_before)


if __name__ == "__main__":
    PROGRAM = program_path()
    unittest.main()
