"""End-to-end tests of permutations: the built program run with bytes on
standard input, its exact standard output, "output.txt" and exit status, and
runs on a pseudo-terminal for the break key and UTF-8 typing."""

import os
import re
import unittest

from console_run import (CLEAR, SCREEN_FILE, PtySession, cp, element_prompt, old_output_txt, program_path,
                         run_piped, stop_line, typed)
from listings import ordering_file, ordering_lines

PROGRAM = None

START = (CLEAR + b"\r" + b"\n" + cp("Лабораторная работа №3")
         + b"\r\n" + b"\n" + cp("Введите количество элементов множества А: "))
MALFORMED = b"\r\n" + b"\n" + cp("Необходимо ввести числовое значение, повторите ввод - ")
OUT_OF_RANGE = b"\r\n" + b"\n" + cp("Количество элементов должно быть от 1 до 20, повторите ввод - ")
HEADING = b"\r" + b"\n" + cp("Введите элементы множества A") + b"\r" + b"\n\n"
REPEATED = b"\r\n" + b"\n" + cp("Элемент введен повторно, введите другое значение") + b"\r\n"
PAUSE = cp("Для продолжения нажмите любую клавишу...") + b"\r\n"
SAVED = b"\r" + b"\n" + cp("Результат сохранен в файл output.txt в каталоге с программой") + b"\r\n"

echo = typed
prompt = element_prompt


def entry(elements) -> (bytes, bytes):
    """Keys and screen of a count and distinct elements typed one a line."""
    keys = str(len(elements)).encode() + b"\n"
    screen = START + echo(str(len(elements)).encode()) + HEADING
    for position, element in enumerate(elements, 1):
        keys += element + b"\n"
        screen += prompt(position) + echo(element)
    return keys, screen


def listing_screen(lines) -> bytes:
    """The listing on the screen: a line end after every line, a pause after every 30th."""
    shown = []
    for number, line in enumerate(lines, 1):
        shown.append(line + b"\r\n")
        if number % 30 == 0:
            shown.append(PAUSE + CLEAR)
    return b"".join(shown)


def pause_keys(count: int) -> bytes:
    """One key for every pause and one for the final message."""
    return b"k" * (count // 30 + 1)


class Listing(unittest.TestCase):
    def test_three_letters(self):
        keys, screen = entry([b"c", b"a", b"b"])
        run = run_piped(PROGRAM, keys + b"k")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout, screen
                         + b"1. a b c \r\n2. a c b \r\n3. b a c \r\n"
                         + b"4. b c a \r\n5. c a b \r\n6. c b a \r\n" + SAVED)
        self.assertEqual(run.output_txt,
                         b"\r\n1. a b c \r\n2. a c b \r\n3. b a c "
                         b"\r\n4. b c a \r\n5. c a b \r\n6. c b a ")
        self.assertEqual(len(run.output_txt), 66)

    def test_one_element(self):
        run = run_piped(PROGRAM, b"1\nx\nk")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout, START + echo(b"1") + HEADING + prompt(1) + echo(b"x")
                         + b"1. x \r\n" + SAVED)
        self.assertEqual(run.output_txt, b"\r\n1. x ")

    def test_code_page_order(self):
        # Typed out of order: space, digit, Latin capital and small letter,
        # Cyrillic capital, small letters of both halves, then Ё and ё last.
        typed = [cp("ё"), cp("р"), b" ", b"Z", cp("А"), cp("п"), b"z", cp("Ё"), b"7"]
        # Six of them give a listing small enough to compare whole.
        keys, screen = entry(typed[:6])
        run = run_piped(PROGRAM, keys + pause_keys(720))
        self.assertEqual(run.status, 0)
        self.assertEqual(run.stdout, screen + listing_screen(ordering_lines(b"".join(typed[:6]))) + SAVED)
        self.assertEqual(run.output_txt, ordering_file(b"".join(typed[:6])))
        self.assertTrue(run.output_txt.startswith(b"\r\n1.   Z " + cp("А п р ё ") + b"\r\n2.   Z "
                                                  + cp("А п ё р ") + b"\r\n"))
        self.assertTrue(run.output_txt.endswith(b"\r\n720. " + cp("ё р п А ") + b"Z   "))
        # All nine: the first and last lines, written out by hand.
        first = b"1.   7 Z z " + cp("А п р Ё ё ")
        last = b"362880. " + cp("ё Ё р п А ") + b"z Z 7   "
        keys, _ = entry(typed)
        run = run_piped(PROGRAM, keys + pause_keys(362880))
        self.assertEqual(run.status, 0)
        self.assertTrue(run.output_txt.startswith(b"\r\n" + first + b"\r\n"))
        self.assertTrue(run.output_txt.endswith(b"\r\n" + last))

    def test_pages(self):
        # 24 orderings: no pause at all; 40320: a pause after every 30th,
        # the last included, so the final message opens a cleared screen.
        for count in (4, 8):
            with self.subTest(count=count):
                elements = b"hgfedcba"[:count]
                keys, screen = entry([bytes([code]) for code in elements])
                lines = ordering_lines(elements)
                run = run_piped(PROGRAM, keys + pause_keys(len(lines)))
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout, screen + listing_screen(lines) + SAVED)
                self.assertEqual(run.output_txt, ordering_file(elements))
        self.assertTrue(run.stdout.endswith(b"40320. h g f e d c b a \r\n" + PAUSE + CLEAR + SAVED))

    def test_ten_elements(self):
        # 3,628,800 orderings with standard output a file.
        typed = [str(digit).encode() for digit in range(10)]
        keys, screen = entry(typed)
        total = 3628800
        run = run_piped(PROGRAM, keys + pause_keys(total), stdout=SCREEN_FILE, timeout=300)
        self.assertEqual(run.status, 0)
        digits_total = sum(len(str(number)) for number in range(1, total + 1))
        line = 2 + 20  # ". " and ten characters with their spaces
        file_bytes = run.output_txt
        self.assertEqual(len(file_bytes), digits_total + total * (2 + line))
        self.assertTrue(file_bytes.startswith(b"\r\n1. 0 1 2 3 4 5 6 7 8 9 \r\n2. 0 1 2 3 4 5 6 7 9 8 \r\n"))
        self.assertTrue(file_bytes.endswith(b"\r\n3628799. 9 8 7 6 5 4 3 2 0 1 "
                                            b"\r\n3628800. 9 8 7 6 5 4 3 2 1 0 "))
        screen_bytes = run.stdout
        self.assertEqual(len(screen_bytes), len(screen) + digits_total + total * (line + 2)
                         + total // 30 * len(PAUSE + CLEAR) + len(SAVED))
        self.assertTrue(screen_bytes.endswith(b"3628800. 9 8 7 6 5 4 3 2 1 0 \r\n" + PAUSE + CLEAR + SAVED))

    def test_twenty_elements_are_taken(self):
        # The largest count the elements have room for: the entry goes on to the listing, whose
        # first page stands in full before the first pause, where the keys run out (status 255).
        typed = [bytes([code]) for code in b"qwertyuiop" + cp("йцукенгшщз")]
        keys, screen = entry(typed)
        run = run_piped(PROGRAM, keys)
        elements = b"".join(typed)
        self.assertEqual(run.stdout, screen + listing_screen(ordering_lines(elements, 30))[:-len(CLEAR)])
        self.assertEqual(run.output_txt, ordering_file(elements, 30))
        self.assertEqual(run.status, 255)
        # by hand: the first 15 in order, then of the last five (н у ц ш щ) the 30th ordering
        self.assertTrue(run.stdout.endswith(b"\r\n30. e i o p q r t u w y " + cp("г е з й к у н щ ш ц ")
                                            + b"\r\n" + PAUSE))


class CountEntry(unittest.TestCase):
    def test_count_answers(self):
        # The typed count lines, and what the screen shows from the count
        # prompt to the elements heading; the count is 3 in the end.
        cases = [
            (b"\n3\n", echo(b"") + echo(b"3")),
            (b"abc\n3\n", echo(b"abc") + MALFORMED + echo(b"3")),
            (b"ab cd\n3\n", echo(b"ab cd") + MALFORMED + MALFORMED + echo(b"3")),
            (b"abc 3\n", echo(b"abc 3") + MALFORMED),
            (b"3 abc\n", echo(b"3 abc")),
            (b"3x\n3\n", echo(b"3x") + MALFORMED + echo(b"3")),
            (b"99999999999\n3\n", echo(b"99999999999") + MALFORMED + echo(b"3")),
            (b"0\n3\n", echo(b"0") + OUT_OF_RANGE + echo(b"3")),
            (b"0 3\n3\n", echo(b"0 3") + OUT_OF_RANGE + echo(b"3")),
            (b"21\n-1\n3\n", echo(b"21") + OUT_OF_RANGE + echo(b"-1") + OUT_OF_RANGE + echo(b"3")),
            (b"65536\n3\n", echo(b"65536") + OUT_OF_RANGE + echo(b"3")),
            (b"-65533\n", echo(b"-65533")),
            (b"65539\n", echo(b"65539")),
            (b"x\n25\n$3\n", echo(b"x") + MALFORMED + echo(b"25") + OUT_OF_RANGE + echo(b"$3")),
        ]
        for typed, count_screen in cases:
            with self.subTest(typed=typed):
                run = run_piped(PROGRAM, typed + b"c\na\nb\nk")
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout, START + count_screen + HEADING
                                 + prompt(1) + echo(b"c") + prompt(2) + echo(b"a") + prompt(3) + echo(b"b")
                                 + b"1. a b c \r\n2. a c b \r\n3. b a c \r\n"
                                 + b"4. b c a \r\n5. c a b \r\n6. c b a \r\n" + SAVED)
                self.assertEqual(len(run.output_txt), 66)


class ElementEntry(unittest.TestCase):
    def test_element_answers(self):
        # Two elements: the typed lines after the count, the screen from the
        # heading on, and the two elements entered.
        cases = [
            ("first byte of a line", b"xyz\n q\n",
             prompt(1) + echo(b"xyz") + prompt(2) + echo(b" q"), b"x "),
            ("a repeat is refused", b"a\na\nab\nb\n",
             prompt(1) + echo(b"a") + prompt(2) + echo(b"a") + REPEATED
             + prompt(2) + echo(b"ab") + REPEATED + prompt(2) + echo(b"b"), b"ab"),
            # An empty line enters CR, and its skip takes one more line unasked.
            ("an empty line", b"\nignored\nb\n",
             prompt(1) + echo(b"") + echo(b"ignored") + prompt(2) + echo(b"b"), b"\rb"),
            ("a repeated CR", b"\n\n\nx\nb\n",
             prompt(1) + echo(b"") + echo(b"") + prompt(2) + echo(b"") + echo(b"x") + REPEATED
             + prompt(2) + echo(b"b"), b"\rb"),
        ]
        for name, typed, element_screen, entered in cases:
            with self.subTest(name):
                run = run_piped(PROGRAM, b"2\n" + typed + b"k")
                low, high = sorted(entered)
                first = bytes([low]) + b" " + bytes([high]) + b" "
                second = bytes([high]) + b" " + bytes([low]) + b" "
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stdout, START + echo(b"2") + HEADING + element_screen
                                 + b"1. " + first + b"\r\n2. " + second + b"\r\n" + SAVED)
                self.assertEqual(run.output_txt, b"\r\n1. " + first + b"\r\n2. " + second)


class RunEnds(unittest.TestCase):
    def test_end_of_input_during_entry_leaves_old_file(self):
        keys, screen = entry([b"c", b"a", b"b"])
        cases = [
            (b"", START),
            (b"abc\n", START + echo(b"abc") + MALFORMED),
            (b"3\nc\na\n", START + echo(b"3") + HEADING + prompt(1) + echo(b"c") + prompt(2) + echo(b"a")
             + prompt(3)),
            (keys[:-1], screen[:-2]),  # the last element typed, its Enter not
        ]
        for typed, shown in cases:
            with self.subTest(typed=typed):
                run = run_piped(PROGRAM, typed, prepare=old_output_txt(b"old\r\n"))
                self.assertEqual(run.status, 255)
                self.assertEqual(run.stdout, shown)
                self.assertEqual(run.output_txt, b"old\r\n")

    def test_end_of_input_at_a_pause_writes_out_the_file(self):
        typed = [b"e", b"d", b"c", b"b", b"a"]
        keys, screen = entry(typed)
        run = run_piped(PROGRAM, keys)
        self.assertEqual(run.status, 255)
        self.assertEqual(run.stdout, screen + listing_screen(ordering_lines(b"edcba", 30))[:-len(CLEAR)])
        self.assertEqual(run.output_txt, ordering_file(b"edcba", 30))

    def test_file_failures(self):
        keys, screen = entry([b"c", b"a", b"b"])

        def directory(folder):
            os.mkdir(os.path.join(folder, "output.txt"))

        run = run_piped(PROGRAM, keys + b"k", prepare=directory)
        self.assertEqual(run.status, 5)
        self.assertTrue(run.stdout.startswith(screen))
        stop = re.fullmatch(stop_line(5), run.stdout[len(screen):])
        self.assertIsNotNone(stop, run.stdout[len(screen):])
        self.assertEqual([name for name in run.files if name.startswith("output.txt/")], ["output.txt/"])
        open_place = stop.group(1)

        if not os.path.exists("/dev/full"):
            self.skipTest("no full device to write to")

        def full_disk(folder):
            os.symlink("/dev/full", os.path.join(folder, "output.txt"))

        # The whole file fits in the stream's buffer: the write that fails is
        # the one of the close, after the whole listing is on the screen.
        run = run_piped(PROGRAM, keys + b"k", prepare=full_disk)
        self.assertEqual(run.status, 101)
        listing = (b"1. a b c \r\n2. a c b \r\n3. b a c \r\n"
                   b"4. b c a \r\n5. c a b \r\n6. c b a \r\n")
        self.assertTrue(run.stdout.startswith(screen + listing))
        stop = re.fullmatch(stop_line(101), run.stdout[len(screen + listing):])
        self.assertIsNotNone(stop, run.stdout[len(screen):])
        self.assertNotEqual(stop.group(1), open_place)


class Terminal(unittest.TestCase):
    def type_line(self, session, line: bytes, then: bytes):
        session.type(line + b"\r")
        session.expect(then)

    def test_break_at_a_pause_keeps_the_written_lines(self):
        with PtySession(PROGRAM, locale="C") as session:
            session.expect(cp("множества А: "))
            self.type_line(session, b"5", prompt(1))
            for position, element in enumerate([b"e", b"d", b"c", b"b", b"a"], 1):
                self.type_line(session, element, prompt(position + 1) if position < 5 else PAUSE)
            session.interrupt()
            status = session.wait()
            self.assertEqual(status, 255)
            self.assertTrue(session.output.endswith(b"30. b a e d c \r\n" + PAUSE + b"^C\r\n"),
                            session.output[-200:])
            self.assertEqual(session.output_txt(), ordering_file(b"abcde", 30))
            self.assertEqual(session.settings_after, session.settings_before)

    def test_utf8_typing_and_break(self):
        def shown(cp866: bytes) -> bytes:
            return cp866.decode("cp866").encode("utf-8")

        with PtySession(PROGRAM, locale="C.UTF-8") as session:
            session.expect(shown(START))
            self.type_line(session, b"2", shown(prompt(1)))
            self.type_line(session, "ж".encode("utf-8"), shown(prompt(2)))
            self.type_line(session, b"d", shown(SAVED))
            session.interrupt()
            status = session.wait()
            self.assertEqual(status, 255)
            self.assertEqual(session.output, shown(
                START + echo(b"2") + HEADING + prompt(1) + echo(cp("ж")) + prompt(2) + echo(b"d")
                + b"1. d " + cp("ж") + b" \r\n2. " + cp("ж") + b" d \r\n" + SAVED) + b"^C\r\n")
            self.assertEqual(session.output_txt(), b"\r\n1. d " + cp("ж") + b" \r\n2. " + cp("ж") + b" d ")
            self.assertEqual(session.settings_after, session.settings_before)


if __name__ == "__main__":
    PROGRAM = program_path()
    unittest.main()
