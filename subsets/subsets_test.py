"""subsets as its users meet it: typed lines and keys in, exact screen bytes,
"output.txt" and exit status out."""

import os
import select
import shutil
import subprocess
import termios
import time
import unittest

from console_run import (CLEAR, PipeSession, PtySession, child_environment, cp, element_answers, element_prompt, launch,
                         needs_linux, old_output_txt, program_path, run_piped, stop_line, temporary_folder, typed,
                         utf8, wait_until)
from listings import gray_code_lines, subsets_screen

PROGRAM = None

START = CLEAR + b"\r" + cp("\nЛабораторная работа №4")
SIZE_PROMPT = b"\r\n" + cp("\nВведите мощность множества n=")
SIZE_TOO_LARGE = b"\r\n" + cp("\nМощность множества не должна превышать 20")
HEADER = cp("Введите элементы множества A") + b"\r\n"
DUPLICATE = b"\r\n" + cp("\nЭлемент введен повторно, введите другое значение") + b"\r\n"
PAUSE = cp("Нажмите любую клавишу...") + b"\r\n" + CLEAR
SAVED = b"\r" + cp("\nРезультат сохранен в файл output.txt в каталоге с программой") + b"\r\n"

listing = gray_code_lines


def screen_of(lines: list) -> bytes:
    """The listing on the screen: a pause after every 20th line."""
    return subsets_screen(lines, PAUSE)


def entry(elements: bytes) -> bytes:
    """Screen of a clean entry of n = len(elements) distinct elements."""
    screen = START + SIZE_PROMPT + typed(str(len(elements)).encode()) + HEADER
    for i, element in enumerate(elements, 1):
        screen += element_prompt(i) + typed(bytes([element]))
    return screen


answers = element_answers


class WholeRuns(unittest.TestCase):
    def test_worked_example(self):
        run = run_piped(PROGRAM, b"3\na\nb\nc\nk")
        expected_file = (b"1 { c }\r\n2 { b, c }\r\n3 { b }\r\n4 { a, b }\r\n"
                         b"5 { a, b, c }\r\n6 { a, c }\r\n7 { a }\r\n")
        self.assertEqual(len(expected_file), 78)
        self.assertEqual(run.output_txt, expected_file)
        self.assertEqual(run.stdout, entry(b"abc") + b"\r\n" + expected_file + SAVED)
        self.assertEqual(run.status, 0)

    def test_sizes_and_pages(self):
        # n = 1: one line, no pause; n = 4: 15 lines, no pause; n = 5: a pause after line 20 only;
        # n = 6: pauses after 20, 40 and 60, none after the last line.
        for elements in (b"x", b"abcd", b"abcde", b"pqrstu"):
            with self.subTest(elements=elements):
                lines = listing(elements)
                pauses = len(lines) // 20
                run = run_piped(PROGRAM, answers(elements) + b"k" * (pauses + 1))
                self.assertEqual(run.status, 0)
                self.assertEqual(run.output_txt, b"".join(lines))
                self.assertEqual(run.stdout, entry(elements) + b"\r\n" + screen_of(lines) + SAVED)

    def test_nothing_to_list(self):
        # n of 0 or below, 40000 (negative in 16 bits) among them: the header, no element prompt,
        # the empty line, an existing "output.txt" truncated, the closing message and the key.
        for typed_size in (b"0", b"-3", b"40000"):
            with self.subTest(size=typed_size):
                run = run_piped(PROGRAM, typed_size + b"\nk", prepare=old_output_txt())
                self.assertEqual(run.stdout, START + SIZE_PROMPT + typed(typed_size) + HEADER + b"\r\n" + SAVED)
                self.assertEqual(run.output_txt, b"")
                self.assertEqual(run.status, 0)

    def test_size_keeps_its_low_16_bits(self):
        run = run_piped(PROGRAM, b"65539\na\nb\nc\nk")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.output_txt, b"".join(listing(b"abc")))

    def test_size_above_20_is_asked_again(self):
        run = run_piped(PROGRAM, b"21\n2\na\nb\nk")
        self.assertEqual(run.stdout, START + SIZE_PROMPT + typed(b"21") + SIZE_TOO_LARGE + SIZE_PROMPT
                         + typed(b"2") + HEADER + element_prompt(1) + typed(b"a") + element_prompt(2)
                         + typed(b"b") + b"\r\n" + b"".join(listing(b"ab")) + SAVED)
        self.assertEqual(run.status, 0)

    def test_empty_lines_before_the_size_are_passed_over(self):
        run = run_piped(PROGRAM, b"\n  \n 2 and more\na\nb\nk")
        self.assertEqual(run.status, 0)
        self.assertTrue(run.stdout.startswith(START + SIZE_PROMPT + typed(b"") + typed(b"  ")
                                              + typed(b" 2 and more") + HEADER))
        self.assertEqual(run.output_txt, b"".join(listing(b"ab")))


class ElementEntry(unittest.TestCase):
    def test_repeats_are_refused_and_cases_differ(self):
        run = run_piped(PROGRAM, b"3\na\na\nA\nbcd\nk")
        self.assertEqual(run.stdout, START + SIZE_PROMPT + typed(b"3") + HEADER
                         + element_prompt(1) + typed(b"a")
                         + element_prompt(2) + typed(b"a") + DUPLICATE
                         + element_prompt(2) + typed(b"A")
                         + element_prompt(3) + typed(b"bcd")
                         + b"\r\n" + b"".join(listing(b"aAb")) + SAVED)
        self.assertEqual(run.status, 0)

    def test_empty_line_enters_cr_and_takes_the_next_line(self):
        # The empty line makes CR the element and its skip discards the next whole line;
        # a second empty line is then a repeat of CR.
        run = run_piped(PROGRAM, b"2\n\nlost\n\nlost too\nb\nk")
        self.assertEqual(run.stdout, START + SIZE_PROMPT + typed(b"2") + HEADER
                         + element_prompt(1) + typed(b"") + typed(b"lost")
                         + element_prompt(2) + typed(b"") + typed(b"lost too") + DUPLICATE
                         + element_prompt(2) + typed(b"b")
                         + b"\r\n" + b"1 { b }\r\n2 { \r, b }\r\n3 { \r }\r\n" + SAVED)
        self.assertEqual(run.output_txt, b"1 { b }\r\n2 { \r, b }\r\n3 { \r }\r\n")

    def test_code_page_866_bytes_are_elements(self):
        elements = cp("жЖё")
        run = run_piped(PROGRAM, answers(elements) + b"k")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.output_txt, b"".join(listing(elements)))
        self.assertIn(b"5 { \xa6, \x86, \xf1 }\r\n", run.output_txt)


class Failures(unittest.TestCase):
    def test_malformed_size_stops_with_106_and_leaves_the_file(self):
        for size in (b"abc", b"3x", b"+", b"$"):
            with self.subTest(size=size):
                run = run_piped(PROGRAM, size + b"\na\nb\nc\n", prepare=old_output_txt())
                self.assertEqual(run.status, 106)
                screen = START + SIZE_PROMPT + typed(size)
                self.assertEqual(run.stdout[:len(screen)], screen)
                self.assertRegex(run.stdout[len(screen):], b"^" + stop_line(106) + b"$")
                self.assertEqual(run.output_txt, b"old contents")

    def test_end_of_keyboard_input_ends_with_255(self):
        for answered in (b"", b"3\na\nb", b"3\na\nb\nc\n", b"5\na\nb\nc\nd\ne\n"):
            with self.subTest(input=answered):
                run = run_piped(PROGRAM, answered)
                self.assertEqual(run.status, 255)
                self.assertNotIn(b"^C", run.stdout)
        # ended during the entry: no file; ended at the first pause: the 20 lines so far are in it
        self.assertIsNone(run_piped(PROGRAM, b"3\na\nb").output_txt)
        paused = run_piped(PROGRAM, b"5\na\nb\nc\nd\ne\n")
        self.assertEqual(paused.output_txt, b"".join(listing(b"abcde")[:20]))

    def test_output_file_cannot_be_made(self):
        run = run_piped(PROGRAM, b"2\na\nb\nk", prepare=lambda folder: os.mkdir(os.path.join(folder, "output.txt")))
        self.assertEqual(run.status, 5)
        screen = entry(b"ab") + b"\r\n"
        self.assertEqual(run.stdout[:len(screen)], screen)
        self.assertRegex(run.stdout[len(screen):], b"^" + stop_line(5) + b"$")

    @needs_linux("a read-only file system made with unshare and mount")
    def test_output_file_on_a_read_only_disk(self):
        # A user and mount namespace of its own lets the test mount without privileges.
        if shutil.which("unshare") is None:
            self.skipTest("unshare is not installed")
        with temporary_folder() as folder:
            done = subprocess.run(["unshare", "-rm", "sh", "-c", 'mount -t tmpfs -o ro none "$0" && cd "$0" && exec "$1"',
                                   folder, PROGRAM], input=b"2\na\nb\nk", stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=child_environment(), timeout=60)
            if not done.stdout:  # the program never ran
                self.skipTest(f"no read-only file system here: {done.stderr.decode(errors='replace').strip()}")
        # The write-protected disk of the device failures.
        self.assertEqual(done.returncode, 150)
        screen = entry(b"ab") + b"\r\n"
        self.assertEqual(done.stdout[:len(screen)], screen)
        self.assertRegex(done.stdout[len(screen):], b"^" + stop_line(150) + b"$")

    def test_full_disk(self):
        run = run_piped(PROGRAM, answers(b"abcdefgh") + b"k" * 20,
                        prepare=lambda folder: os.symlink("/dev/full", os.path.join(folder, "output.txt")))
        self.assertEqual(run.status, 101)
        self.assertRegex(run.stdout, stop_line(101) + b"$")


class Keys(unittest.TestCase):
    def test_arrow_at_a_pause_also_ends_the_next_wait(self):
        # 63 lines: pauses after 20, 40 and 60. The arrow ends the first, its second code the second.
        run = run_piped(PROGRAM, answers(b"abcdef") + b"\x1b[Akk")
        self.assertEqual(run.status, 0)
        # with the arrow at the last pause, its second code passes the final wait
        run = run_piped(PROGRAM, answers(b"abcdef") + b"kk\x1bOB")
        self.assertEqual(run.status, 0)

    def test_line_editing_keys_from_a_pipe(self):
        # DEL and BS erase, Esc clears the line, an arrow is ignored, CR LF is one Enter
        run = run_piped(PROGRAM, b"9\x7f2\r\nxy\x08\x08a\r\nq\x1b\x1b[Cb\rk")
        self.assertEqual(run.status, 0)
        self.assertEqual(run.output_txt, b"".join(listing(b"ab")))
        self.assertIn(element_prompt(2) + b"q\x08 \x08b\r\n", run.stdout)

    def test_copying_from_the_line_typed_before(self):
        # Ctrl+F (6) copies all the rest of the line typed before, Ctrl+D (4) one byte of it, from
        # the position the new line has reached; the echo shows what was copied.
        prompt = element_prompt
        cases = [
            # the count's line "2" is the line before the first element's
            (b"2\n\x06\nb\n", b"2", prompt(1) + typed(b"2") + prompt(2) + typed(b"b"), b"2b"),
            # nothing before the first line; after "x" the rest of "abc" from its second byte
            (b"\x06\x042\nabc\nx\x06\n", b"2", prompt(1) + typed(b"abc") + prompt(2) + typed(b"xbc"), b"ax"),
            # after "x" the q of "pq", then nothing: "pq" has no third byte; a refused line
            # ("xz") is the line before the next all the same
            (b"3\npq\nx\x04\x04\n\x04z\nr\x04\n", b"3",
             prompt(1) + typed(b"pq") + prompt(2) + typed(b"xq") + prompt(3) + typed(b"xz") + DUPLICATE
             + prompt(3) + typed(b"rz"), b"pxr"),
        ]
        for keys, count_line, element_screen, elements in cases:
            with self.subTest(keys=keys):
                run = run_piped(PROGRAM, keys + b"k")
                lines = b"".join(listing(elements))
                self.assertEqual(run.stdout, START + SIZE_PROMPT + typed(count_line) + HEADER + element_screen
                                 + b"\r\n" + lines + SAVED)
                self.assertEqual(run.output_txt, lines)
                self.assertEqual(run.status, 0)

    def test_lone_escape_between_pauses_in_typing(self):
        # An Esc that nothing follows for a moment is the Esc key, whatever is typed after it:
        # even "O" or "[", which right behind an ESC would begin a key's escape sequence.
        with PipeSession(PROGRAM) as session:
            session.expect(b"n=")
            session.type(b"3\n")
            session.expect(element_prompt(1))
            for position, (before, after) in enumerate([(b"ab", b"c"), (b"xy", b"Ok"), (b"q", b"[d")], 1):
                mark = len(session.output)
                session.type(before + b"\x1b")
                session.expect(before, since=mark)  # shown: the ESC is read and waits for what follows
                time.sleep(1)
                session.type(after + b"\n")
                session.expect(element_prompt(position + 1) if position < 3 else SAVED, since=mark)
            session.type(b"k")
            self.assertEqual(session.wait(), 0)
            erase = b"\b \b"
            self.assertEqual(session.output, START + SIZE_PROMPT + typed(b"3") + HEADER
                             + element_prompt(1) + b"ab" + erase * 2 + typed(b"c")
                             + element_prompt(2) + b"xy" + erase * 2 + typed(b"Ok")
                             + element_prompt(3) + b"q" + erase + typed(b"[d")
                             + b"\r\n" + b"".join(listing(b"cO[")) + SAVED)
            self.assertEqual(session.output_txt(), b"".join(listing(b"cO[")))


class Large(unittest.TestCase):
    def test_twenty_elements(self):
        elements = b"abcdefghijklmnopqrst"
        total = 2 ** 20 - 1
        run = run_piped(PROGRAM, answers(elements) + b"k" * (total // 20 + 1), timeout=300)
        self.assertEqual(run.status, 0)
        lines = run.output_txt.split(b"\r\n")
        self.assertEqual(lines[-1], b"")
        self.assertEqual(len(lines) - 1, total)
        self.assertEqual(lines[0], b"1 { t }")
        self.assertEqual(lines[total - 1], b"1048575 { a }")
        full = b"699050 { " + b", ".join(bytes([e]) for e in elements) + b" }"
        self.assertEqual(lines[699049], full)
        self.assertEqual(len(full), 69)
        seen = set()
        previous = set()
        for number, line in enumerate(lines[:-1], 1):
            head, _, members = line.partition(b" { ")
            self.assertEqual(int(head), number)
            current = set(members[:-2].split(b", ")) if members != b" }" else set()
            self.assertEqual(len(current ^ previous), 1)
            seen.add(frozenset(current))
            previous = current
        self.assertEqual(len(seen), total)


class Terminal(unittest.TestCase):
    def test_utf8_typing_erase_and_the_settings_afterwards(self):
        with PtySession(PROGRAM) as session:
            session.expect(utf8("n="))
            session.type(b"2\r")
            session.expect(utf8("Элемент 1 = "))
            session.type(utf8("ж"))               # one character in two bytes
            session.type(b"x\x7f\r")              # DEL erases the x
            session.expect(utf8("Элемент 2 = "))
            session.type(utf8("Ё€q\r"))          # € is not in the code page: dropped
            session.expect(utf8("Результат"))
            session.type(b" ")
            self.assertEqual(session.wait(), 0)
            self.assertEqual(session.output_txt(), b"1 { \xf0 }\r\n2 { \xa6, \xf0 }\r\n3 { \xa6 }\r\n")
            self.assertIn(utf8("Элемент 1 = жx\b \b\r\n"), session.output)
            self.assertIn(utf8("Элемент 2 = Ёq\r\n"), session.output)
            self.assertEqual(session.settings_after, session.settings_before)

    def test_lone_escape_erases_the_line_without_a_next_key(self):
        # A user presses Esc and waits: nothing follows that could make it part of a key's
        # sequence, so the line must be erased while the terminal stays silent.
        with PtySession(PROGRAM) as session:
            session.expect(utf8("n="))
            session.type(b"12")
            session.expect(b"n=12")
            mark = len(session.output)
            session.type(b"\x1b")
            session.expect(b"\b \b\b \b", since=mark)
            session.type(b"1\r")
            session.expect(utf8("Элемент 1 = "), since=mark)
            session.type(b"x\r")
            session.expect(utf8("Результат"), since=mark)
            session.type(b"k")
            self.assertEqual(session.wait(), 0)
            self.assertTrue(session.output[mark:].startswith(b"\b \b\b \b1\r\n"), session.output[mark:][:40])
            self.assertEqual(session.output_txt(), b"1 { x }\r\n")
            self.assertEqual(session.settings_after, session.settings_before)

    def test_break_in_the_line_editor(self):
        with PtySession(PROGRAM) as session:
            session.expect(utf8("n="))
            session.type(b"12")
            session.expect(b"12")
            session.interrupt()
            self.assertEqual(session.wait(), 255)
            self.assertTrue(session.output.endswith(utf8("n=12^C\r\n")), session.output[-40:])
            self.assertEqual(session.settings_after, session.settings_before)
            self.assertIsNone(session.output_txt())

    def test_break_at_a_pause_keeps_the_lines_written(self):
        with PtySession(PROGRAM) as session:
            session.expect(utf8("n="))
            session.type(b"5\ra\rb\rc\rd\re\r")
            session.expect(utf8("Нажмите любую клавишу..."))
            session.interrupt()
            self.assertEqual(session.wait(), 255)
            self.assertTrue(session.output.endswith(b"^C\r\n"))
            self.assertEqual(session.output_txt(), b"".join(listing(b"abcde")[:20]))
            self.assertEqual(session.settings_after, session.settings_before)

    @needs_linux("a Linux pseudo-terminal is no console for a program under a launcher")
    def test_terminal_that_is_not_the_controlling_one(self):
        # Keys from a pipe, the screen a terminal: OPOST goes off so that LF only moves down,
        # and the screen gets the bytes exactly; then keys from a terminal that is not the
        # process's controlling terminal still come raw, without Enter.
        master, slave = os.openpty()
        processes = []
        try:
            with temporary_folder() as folder:
                before = termios.tcgetattr(slave)
                keys_read, keys_write = os.pipe()
                processes.append(launch(PROGRAM, folder, stdin=keys_read, stdout=slave, start_new_session=True))
                os.close(keys_read)
                wait_until(lambda: not termios.tcgetattr(slave)[1] & termios.OPOST, "OPOST to go off")
                os.write(keys_write, b"1\nx\nk")
                os.close(keys_write)
                self.assertEqual(processes[-1].wait(timeout=30), 0)
                self.assertEqual(termios.tcgetattr(slave), before)
                screen = b""
                while True:
                    if not select.select([master], [], [], 0.2)[0]:
                        break
                    screen += os.read(master, 65536)
                self.assertEqual(screen, entry(b"x") + b"\r\n" + b"1 { x }\r\n" + SAVED)

                processes.append(launch(PROGRAM, folder, stdin=slave, stdout=subprocess.DEVNULL,
                                        start_new_session=True))
                wait_until(lambda: not termios.tcgetattr(slave)[3] & termios.ICANON, "raw mode")
                os.write(master, b"1\rx\rk")
                self.assertEqual(processes[-1].wait(timeout=30), 0)
                self.assertEqual(termios.tcgetattr(slave), before)
        finally:
            for process in processes:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    PROGRAM = program_path()
    unittest.main()
