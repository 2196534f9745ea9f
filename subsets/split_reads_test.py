"""subsets with its keys on a pipe, in a UTF-8 locale, when one mixed input
arrives in two reads: written in two parts, at every byte offset, it must give
the same screen, "output.txt" and exit status as when written at once."""

import time
import unittest

from console_run import CLEAR, PipeSession, needs_linux, program_path, utf8

PROGRAM = None

# One session: n = 3 and three Cyrillic elements typed among arrows, function keys (xterm, vt100
# and Linux console forms), a Backspace and Enter as CR, CR LF and LF; then F12 for the last key.
ESC = b"\x1b"
TYPED = (b"3" + ESC + b"[D" + ESC + b"OP\r"
         + b"q\x7f" + utf8("Ж") + ESC + b"[A\r"
         + ESC + b"[15~" + utf8("ё") + ESC + b"[1;5C\r\n"
         + utf8("№") + ESC + b"[[B" + ESC + b"OH\n"
         + ESC + b"[24~")

LISTING = ["1 { № }", "2 { ё, № }", "3 { ё }", "4 { Ж, ё }", "5 { Ж, ё, № }", "6 { Ж, № }", "7 { Ж }"]
EXPECTED_FILE = b"".join(line.encode("cp866") + b"\r\n" for line in LISTING)
EXPECTED_SCREEN = (CLEAR + b"\r" + utf8("\nЛабораторная работа №4")
                   + b"\r\n" + utf8("\nВведите мощность множества n=") + b"3\r\n"
                   + utf8("Введите элементы множества A\r\n")
                   + utf8("Элемент 1 = ") + b"q\b \b" + utf8("Ж\r\n")
                   + utf8("Элемент 2 = ") + utf8("ё\r\n")
                   + utf8("Элемент 3 = ") + utf8("№\r\n")
                   + b"\r\n" + b"".join(utf8(line) + b"\r\n" for line in LISTING)
                   + b"\r" + utf8("\nРезультат сохранен в файл output.txt в каталоге с программой\r\n"))

# A lone ESC becomes the Esc key when nothing follows within 50 ms, so the second part must come
# sooner when the first ends in one; elsewhere the pause is longer, so that the program surely
# reads the first part on its own.
SHORT_PAUSE, LONG_PAUSE, ESCAPE_WAIT = 0.01, 0.05, 0.04


def run_split(first: bytes, second: bytes):
    """Runs subsets with first written, a pause, then second; gives (status, screen, output.txt)."""
    for attempt in range(5):
        with PipeSession(PROGRAM, locale="C.UTF-8") as run:
            run.type(first)
            written = time.monotonic()
            late = False
            if second:
                time.sleep(SHORT_PAUSE if first.endswith(ESC) else LONG_PAUSE)
                try:
                    run.type(second)
                except BrokenPipeError:
                    pass
                late = time.monotonic() - written > ESCAPE_WAIT and first.endswith(ESC)
            run.close_input()
            status = run.wait(60)
            outcome = status, run.output, run.output_txt()
        # A test process held up past the Esc wait tells nothing about the program: run again.
        if not late:
            break
    return outcome


@needs_linux("the keys are UTF-8 typed in a UTF-8 locale; redirected Windows programs take bytes as they are")
class SplitReads(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.whole = run_split(TYPED, b"")

    def test_one_write_gives_the_session(self):
        status, screen, output = self.whole
        self.assertEqual(output, EXPECTED_FILE)
        self.assertEqual(screen, EXPECTED_SCREEN)
        self.assertEqual(status, 0)

    def test_every_split_gives_the_same_as_one_write(self):
        for offset in range(1, len(TYPED)):
            with self.subTest(offset=offset, first=TYPED[:offset], second=TYPED[offset:]):
                self.assertEqual(run_split(TYPED[:offset], TYPED[offset:]), self.whole)


if __name__ == "__main__":
    PROGRAM = program_path()
    unittest.main()
