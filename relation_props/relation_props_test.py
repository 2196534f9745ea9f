"""End-to-end sessions of relation_props: bytes on standard input, the exact
bytes of standard output and the exit status; one run on a pseudo-terminal."""

import unittest

from console_run import CRLF, SCREEN_FILE, PtySession, cp, program_path, run_piped, utf8
from console_run import cp_line as line

PROGRAM = program_path()


BANNER = line("Лабораторная работа №2. Отношения и их свойства.") + line("Формат ввода: цифры (0..9)")
SIZE_PROMPT = cp("N: ")
FORMAT_ERROR = line("Ошибка ввода. Неверный формат!")
TOO_LARGE = line("Мощность множества не должна превышать 11.")
REPEATED = line("Элементы не должны повторяться.")
INSTRUCTIONS = (line("Введите список пар, задающих бинарное отношение.")
                + line("Ввод существующей пары удаляет ее.")
                + line("Выход - Ctrl+C."))
PAIR_PROMPT = cp("Пара значений через пробел: ")
OUTSIDE = line("Значения должны быть из мн-ва A.")
LABELS = ("Рефлексивность: ", "Симметричность: ", "Антисимметричность: ", "Транзитивность: ")


def element_prompt(number):
    return b"A[" + str(number).encode() + b"] = "


def element_prompts(count):
    return b"".join(element_prompt(k) for k in range(1, count + 1))


def field(value):
    return str(value).rjust(6).encode()


def report(elements, pairs, answers):
    """elements ascending; pairs a set of (first, second) values in the
    relation; answers the four words, "да" or "нет", as the user reads them."""
    out = b"      " + b"".join(field(e) for e in elements) + CRLF + CRLF
    for a in elements:
        out += field(a) + b"".join(field(1 if (a, b) in pairs else 0) for b in elements) + CRLF
    for label, answer in zip(LABELS, answers):
        out += line(label + answer)
    return out + CRLF


def opening(elements_count):
    """Banner, one accepted size and its element prompts, the instructions."""
    return BANNER + SIZE_PROMPT + element_prompts(elements_count) + INSTRUCTIONS


NO, YES = "нет", "да"


class RelationSession(unittest.TestCase):
    def run_program(self, stdin):
        return run_piped(PROGRAM, stdin, timeout=20)

    def assert_session(self, stdin, expected):
        done = self.run_program(stdin)
        self.assertEqual(done.stdout, expected)
        self.assertEqual(done.status, 0)
        self.assertIsNone(done.output_txt)

    def test_first_pair_of_three_elements(self):
        # Written out byte by byte: every number right-aligned in six columns.
        expected = (BANNER + b"N: A[1] = A[2] = A[3] = " + INSTRUCTIONS + PAIR_PROMPT
                    + b"           1     2     3\r\n"
                    + b"\r\n"
                    + b"     1     0     1     0\r\n"
                    + b"     2     0     0     0\r\n"
                    + b"     3     0     0     0\r\n"
                    + cp("Рефлексивность: нет") + CRLF
                    + cp("Симметричность: нет") + CRLF
                    + cp("Антисимметричность: да") + CRLF
                    + cp("Транзитивность: да") + CRLF
                    + CRLF
                    + PAIR_PROMPT)
        self.assert_session(b"3\n3\n1\n2\n1 2\n", expected)

    def test_pairs_toggle_cells_and_the_report_follows(self):
        stdin = b"3\n1\n2\n3\n" + b"1 2\n1 2\n2 2\n2 3\n3 2\n1 1\n3 3\n2 3\n"
        expected = opening(3) + PAIR_PROMPT
        steps = [
            ({(1, 2)}, (NO, NO, YES, YES)),
            (set(), (NO, YES, YES, YES)),              # the same pair again removes it
            ({(2, 2)}, (NO, YES, YES, YES)),           # a diagonal cell
            ({(2, 2), (2, 3)}, (NO, NO, YES, YES)),
            ({(2, 2), (2, 3), (3, 2)}, (NO, YES, NO, NO)),   # 3 -> 2 -> 3 needs (3, 3)
            ({(1, 1), (2, 2), (2, 3), (3, 2)}, (NO, YES, NO, NO)),
            ({(1, 1), (2, 2), (3, 3), (2, 3), (3, 2)}, (YES, YES, NO, YES)),
            ({(1, 1), (2, 2), (3, 3), (3, 2)}, (YES, NO, YES, YES)),
        ]
        for pairs, answers in steps:
            expected += report([1, 2, 3], pairs, answers) + PAIR_PROMPT
        self.assert_session(stdin, expected)

    def test_full_relation_and_a_pair_with_its_reverse(self):
        stdin = b"2\n8\n4\n" + b"4 8\n8 4\n4 4\n8 8\n"
        expected = (opening(2) + PAIR_PROMPT
                    + report([4, 8], {(4, 8)}, (NO, NO, YES, YES)) + PAIR_PROMPT
                    + report([4, 8], {(4, 8), (8, 4)}, (NO, YES, NO, NO)) + PAIR_PROMPT
                    + report([4, 8], {(4, 8), (8, 4), (4, 4)}, (NO, YES, NO, NO)) + PAIR_PROMPT
                    + report([4, 8], {(4, 8), (8, 4), (4, 4), (8, 8)}, (YES, YES, NO, YES))
                    + PAIR_PROMPT)
        self.assert_session(stdin, expected)

    def test_single_element(self):
        expected = (opening(1) + PAIR_PROMPT
                    + report([-7], {(-7, -7)}, (YES, YES, YES, YES)) + PAIR_PROMPT
                    + report([-7], set(), (NO, YES, YES, YES)) + PAIR_PROMPT)
        self.assert_session(b"1\n-7\n-7 -7\n-7 -7\n", expected)

    def test_elements_are_sorted_and_label_rows_and_columns(self):
        # Entered as 30, -4, 12; the pair (30, -4) lands in the last row, first column.
        expected = (opening(3) + PAIR_PROMPT
                    + report([-4, 12, 30], {(30, -4)}, (NO, NO, YES, YES)) + PAIR_PROMPT)
        self.assert_session(b"3\n30\n-4\n12\n30 -4\n", expected)

    def test_eleven_elements_with_wide_numbers(self):
        typed = [5, -32768, 32767, -12345, 0, 1, -1, 99999, 700, -700, 2]
        held = [5, -32768, 32767, -12345, 0, 1, -1, -31073, 700, -700, 2]
        stdin = b"11\n" + b"".join(str(e).encode() + b"\n" for e in typed) + b"-32768 -12345\n"
        ordered = sorted(held)
        expected = (opening(11) + PAIR_PROMPT
                    + report(ordered, {(-32768, -12345)}, (NO, NO, YES, YES)) + PAIR_PROMPT)
        done = self.run_program(stdin)
        self.assertEqual(done.stdout, expected)
        self.assertEqual(done.status, 0)
        # Five-digit negatives fill their fields and touch; header and rows are 72 long.
        header = b"      -32768-31073-12345  -700"
        self.assertIn(header, done.stdout)
        report_lines = done.stdout.split(INSTRUCTIONS + PAIR_PROMPT)[1].split(CRLF)
        self.assertEqual([len(l) for l in report_lines[:1] + report_lines[2:13]], [72] * 12)

    def test_line_ends_lf_or_cr_lf(self):
        # "1 9" is refused as a whole line; the next pair is read from the line after.
        body = ["2", "1", "2", "", "1", "9 3", "1 2"]
        expected = (opening(2) + PAIR_PROMPT + OUTSIDE + PAIR_PROMPT
                    + report([1, 2], {(1, 2)}, (NO, NO, YES, YES)) + PAIR_PROMPT)
        for name, end in (("LF", b"\n"), ("CR LF", b"\r\n"), ("CR", b"\r")):
            with self.subTest(line_end=name):
                self.assert_session(end.join(t.encode() for t in body) + end, expected)


class SizeDialogue(unittest.TestCase):
    CASES = [
        # (what, input before the elements, output before the element prompts, elements asked)
        ("a word of letters", b"abc\n2\n", SIZE_PROMPT + FORMAT_ERROR + SIZE_PROMPT, 2),
        ("malformed token then the size on the same line", b"x 3\n",
         SIZE_PROMPT + FORMAT_ERROR + SIZE_PROMPT, 3),
        ("two malformed tokens on one line", b"x y\n2\n",
         SIZE_PROMPT + FORMAT_ERROR + SIZE_PROMPT + FORMAT_ERROR + SIZE_PROMPT, 2),
        ("a sign alone", b"-\n1\n", SIZE_PROMPT + FORMAT_ERROR + SIZE_PROMPT, 1),
        ("empty lines are passed over", b"\n\n  \n2\n", SIZE_PROMPT, 2),
        ("the rest of the size line is discarded", b"2 7 x\n", SIZE_PROMPT, 2),
        ("above eleven", b"12\n2\n", SIZE_PROMPT + TOO_LARGE + SIZE_PROMPT, 2),
        ("far above eleven, then eleven", b"32767\n11\n", SIZE_PROMPT + TOO_LARGE + SIZE_PROMPT, 11),
        ("low 16 bits of a large number", b"65538\n", SIZE_PROMPT, 2),
        ("hexadecimal", b"$3\n", SIZE_PROMPT, 3),
        ("hexadecimal above eleven", b"$C\n1\n", SIZE_PROMPT + TOO_LARGE + SIZE_PROMPT, 1),
    ]

    def test_size_answers(self):
        for what, size_input, size_output, count in self.CASES:
            with self.subTest(what):
                elements = b"".join(str(10 * k).encode() + b"\n" for k in range(1, count + 1))
                done = run_piped(PROGRAM, size_input + elements, timeout=20)
                self.assertEqual(done.stdout, BANNER + size_output + element_prompts(count)
                                 + INSTRUCTIONS + PAIR_PROMPT)
                self.assertEqual(done.status, 0)

    def test_zero_and_negative_sizes_give_an_empty_set(self):
        for size in (b"0", b"-3", b"-32768", b"65535"):
            with self.subTest(size=size):
                done = run_piped(PROGRAM, size + b"\n0 0\n1 1\n-32768 -32768\n", timeout=20)
                self.assertEqual(done.stdout, BANNER + SIZE_PROMPT + INSTRUCTIONS
                                 + (PAIR_PROMPT + OUTSIDE) * 3 + PAIR_PROMPT)
                self.assertEqual(done.status, 0)


class ElementDialogue(unittest.TestCase):
    CASES = [
        # (what, size and element lines, output from the first element prompt on, elements held)
        ("a repeat is refused and the same number asked again", b"3\n5\n5\n7\n5\n9\n",
         element_prompt(1) + element_prompt(2) + REPEATED + element_prompt(2) + element_prompt(3)
         + REPEATED + element_prompt(3), [5, 7, 9]),
        ("values equal in their low 16 bits are repeats", b"2\n1\n65537\n-65535\n2\n",
         element_prompt(1) + element_prompt(2) + REPEATED + element_prompt(2) + REPEATED
         + element_prompt(2), [1, 2]),
        ("two malformed words on one line", b"2\na b\n4\n6\n",
         element_prompt(1) + FORMAT_ERROR + element_prompt(1) + FORMAT_ERROR + element_prompt(1)
         + element_prompt(2), [4, 6]),
        ("a valid token behind a malformed one is taken at once", b"2\nq 4 8\n6\n",
         element_prompt(1) + FORMAT_ERROR + element_prompt(1) + element_prompt(2), [4, 6]),
        ("a value too large for 32 bits is malformed", b"1\n2147483648\n-2147483648\n",
         element_prompt(1) + FORMAT_ERROR + element_prompt(1), [0]),
    ]

    def test_element_answers(self):
        for what, stdin, element_output, held in self.CASES:
            with self.subTest(what):
                first, last = held[0], held[-1]
                done = run_piped(PROGRAM, stdin + b"%d %d\n" % (first, last), timeout=20)
                self.assertEqual(done.stdout, BANNER + SIZE_PROMPT + element_output + INSTRUCTIONS
                                 + PAIR_PROMPT + report(held, {(first, last)},
                                                        self.answers(len(held))) + PAIR_PROMPT)
                self.assertEqual(done.status, 0)

    @staticmethod
    def answers(count):
        # One pair from the first to the last element; on one element it is a loop.
        return (YES, YES, YES, YES) if count == 1 else (NO, NO, YES, YES)


class PairDialogue(unittest.TestCase):
    ELEMENTS = b"3\n1\n2\n3\n"

    def one_pair(self, first, second):
        return report([1, 2, 3], {(first, second)}, (NO, NO, YES, YES))

    def test_pair_answers(self):
        cases = [
            ("one value outside A refuses the whole pair", b"1 9\n9 1\n9 9\n1 2\n",
             PAIR_PROMPT + (OUTSIDE + PAIR_PROMPT) * 3 + self.one_pair(1, 2)),
            ("a pair over two lines, no prompt between", b"1\n\n3\n",
             PAIR_PROMPT + self.one_pair(1, 3)),
            ("a third value on the line is discarded", b"1 2 3\n2 1\n",
             PAIR_PROMPT + self.one_pair(1, 2) + PAIR_PROMPT
             + report([1, 2, 3], {(1, 2), (2, 1)}, (NO, YES, NO, NO))),
            ("malformed first value: the pair goes on from the next token", b"x 1 2\n",
             PAIR_PROMPT + FORMAT_ERROR + self.one_pair(1, 2)),
            ("malformed second value drops the first", b"1 x 2 3\n",
             PAIR_PROMPT + FORMAT_ERROR + self.one_pair(2, 3)),
            ("malformed second value at the line end: a new line is read", b"3 $\n2 1\n",
             PAIR_PROMPT + FORMAT_ERROR + self.one_pair(2, 1)),
            ("values compared by their low 16 bits", b"65537 -65534\n",
             PAIR_PROMPT + self.one_pair(1, 2)),
        ]
        for what, pairs, expected in cases:
            with self.subTest(what):
                done = run_piped(PROGRAM, self.ELEMENTS + pairs, timeout=20)
                self.assertEqual(done.stdout, BANNER + SIZE_PROMPT + element_prompts(3) + INSTRUCTIONS
                                 + expected + PAIR_PROMPT)
                self.assertEqual(done.status, 0)


class EndOfInput(unittest.TestCase):
    """Once no number is left, the run ends at once with status 0 and nothing more."""

    def test_ends_where_the_input_ends(self):
        opened = BANNER + SIZE_PROMPT + element_prompts(2) + INSTRUCTIONS
        cases = [
            ("nothing at all", b"", BANNER + SIZE_PROMPT),
            ("only blank lines", b"\n \n\t\n", BANNER + SIZE_PROMPT),
            ("Ctrl+Z before the size", b"\x1a3\n", BANNER + SIZE_PROMPT),
            ("among the elements", b"3\n1\n", BANNER + SIZE_PROMPT + element_prompts(2)),
            ("a repeat, then the end", b"2\n0\n0\n", BANNER + SIZE_PROMPT + element_prompts(2)
             + REPEATED + element_prompt(2)),
            ("at the first pair", b"2\n1\n2\n", opened + PAIR_PROMPT),
            ("with an empty set", b"-4\n", BANNER + SIZE_PROMPT + INSTRUCTIONS + PAIR_PROMPT),
            ("a pair cut short by the end is still answered", b"2\n1\n2\n1 2",
             opened + PAIR_PROMPT + report([1, 2], {(1, 2)}, (NO, NO, YES, YES)) + PAIR_PROMPT),
            ("a pair with its second value missing", b"2\n1\n2\n1\n", opened + PAIR_PROMPT),
            ("a malformed second value, then the end", b"2\n1\n2\n1 x", opened + PAIR_PROMPT
             + FORMAT_ERROR),
            ("Ctrl+Z inside the pair loop", b"2\n1\n2\n1 2\n\x1a2 2\n",
             opened + PAIR_PROMPT + report([1, 2], {(1, 2)}, (NO, NO, YES, YES)) + PAIR_PROMPT),
        ]
        for what, stdin, expected in cases:
            with self.subTest(what):
                done = run_piped(PROGRAM, stdin, timeout=20)
                self.assertEqual(done.stdout, expected)
                self.assertEqual(done.status, 0)


class OutputToAFile(unittest.TestCase):
    """Standard output redirected to a regular file is written out in whole
    blocks of 128 bytes, so that a number may end right at the end of a block
    or stand across two blocks."""

    ELEMENTS = [-32768, -7, 12]

    def test_negative_numbers_at_the_edge_of_a_block(self):
        # Each malformed size token adds the message and the prompt again: 35 bytes, an odd
        # number, so that some count of them in front of the report puts the number anywhere
        # against the blocks.
        cases = [
            ("-32768 ends a block", -32768, lambda start, end: end % 128 == 0),
            ("-7 ends a block", -7, lambda start, end: end % 128 == 0),
            ("the minus of -32768 is the last byte of a block", -32768, lambda start, end: start % 128 == 127),
            ("the minus of -7 is the last byte of a block", -7, lambda start, end: start % 128 == 127),
            ("the minus of -32768 begins a block", -32768, lambda start, end: start % 128 == 0),
        ]
        for what, number, placed in cases:
            with self.subTest(what):
                for malformed in range(128):
                    expected = self.session_screen(malformed)
                    end = expected.index(field(number)) + 6  # the first time: in the report's header
                    if placed(end - len(str(number)), end):
                        break
                else:
                    self.fail(f"no count of malformed sizes places {number} so")
                done = run_piped(PROGRAM, b"x " * malformed + b"\n3\n12\n-7\n-32768\n-32768 -7\n",
                                 stdout=SCREEN_FILE, timeout=20)
                self.assertEqual(done.stdout, expected)
                self.assertEqual(done.status, 0)

    def session_screen(self, malformed):
        return (BANNER + SIZE_PROMPT + (FORMAT_ERROR + SIZE_PROMPT) * malformed + element_prompts(3)
                + INSTRUCTIONS + PAIR_PROMPT + report(self.ELEMENTS, {(-32768, -7)}, (NO, NO, YES, YES))
                + PAIR_PROMPT)


class FailingWrite(unittest.TestCase):
    def test_a_full_output_device_stops_the_run(self):
        with open("/dev/full", "wb") as full:
            done = run_piped(PROGRAM, b"2\n1\n2\n1 2\n", stdout=full, timeout=20)
        self.assertEqual(done.status, 101)


class Terminal(unittest.TestCase):
    def test_utf8_terminal_and_the_break_key(self):
        with PtySession(PROGRAM) as session:
            session.expect(utf8("Лабораторная работа №2. Отношения и их свойства."))
            session.expect(utf8("N: "))
            session.type(utf8("Ж\n"))        # a typed Cyrillic letter is no number
            session.expect(utf8("Ошибка ввода. Неверный формат!"))
            session.type(b"2\n5\n7\n")
            session.expect(utf8("Выход - Ctrl+C."))
            session.expect(utf8("Пара значений через пробел: "))
            session.type(b"5 7\n")
            session.expect(utf8("Транзитивность: да"))
            for text in ("Рефлексивность: нет", "Симметричность: нет", "Антисимметричность: да"):
                self.assertIn(utf8(text), session.output)
            session.expect(b"     5     0     1")
            session.interrupt()
            status = session.wait()
            self.assertEqual(status, 255)
            self.assertEqual(session.settings_after, session.settings_before)
            session.output.decode("utf-8")   # nothing of code page 866 reached the screen
            self.assertNotIn(cp("Пара"), session.output)


if __name__ == "__main__":
    unittest.main()
