"""Faults from outside: an output that cannot be written, and the break key at
each phase of each program. Every run must end with its known status and keep
every line it wrote to "output.txt" before the end.

Usage: faults_test.py SUBSETS PERMUTATIONS RELATION_PROPS GRAPH_COMPONENTS
"""

import os
import signal
import subprocess
import tempfile
import unittest

from console_run import CLEAR, PipeSession, cp, cp_line, element_answers, ended, launch, program_path, \
    read_output_txt, run_piped, temporary_folder, wait_until
from listings import gray_code_lines, numbers_shown, ordering_file

HANG = 20  # seconds: a listing reaches its first blocks long before
END_WAIT = 10  # seconds that a run ends within after its break

PROGRAMS = {}
ANSWERS = {
    "subsets": b"3\na\nb\nc\nk",
    "permutations": b"3\na\nb\nc\nk",
    "relation_props": b"2\n1\n2\n1 2\n",
    "graph_components": b"2\n1\n1 2\nq\n",
}


def gray_listing(elements: bytes) -> bytes:
    return b"".join(gray_code_lines(elements))


class ClosedOutput(unittest.TestCase):
    def test_closed_pipe_is_a_write_error(self):
        for name, answers in ANSWERS.items():
            with self.subTest(program=name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    done = run_piped(PROGRAMS[name], answers, stdout=write_end, timeout=20)
                finally:
                    os.close(write_end)
                self.assertEqual(done.status, 101)

    def test_full_standard_output(self):
        for name, answers in ANSWERS.items():
            with self.subTest(program=name):
                with open("/dev/full", "wb") as full:
                    done = run_piped(PROGRAMS[name], answers, stdout=full, timeout=20)
                self.assertEqual(done.status, 101)


class BreakAtEachPhase(unittest.TestCase):
    def check_break(self, run: PipeSession, full_screen: bool = True):
        run.interrupt()
        status = run.wait(END_WAIT)
        self.assertEqual(status, 255)
        if full_screen:
            self.assertTrue(run.output.endswith(b"^C\r\n"), run.output[-60:])
        else:
            self.assertNotIn(b"^C", run.output)

    def break_during_listing(self, program, elements):
        """A break while a listing runs with a key typed ahead for every pause, the screen a
        regular file (held, and never waiting for a reader): once "output.txt" has grown
        past its first blocks. Gives the status, the screen and "output.txt"."""
        with temporary_folder() as folder, tempfile.TemporaryFile() as screen:
            process = launch(program, folder, stdin=subprocess.PIPE, stdout=screen)
            try:
                process.stdin.write(element_answers(elements) + b"k" * 60000)
                process.stdin.flush()
                path = os.path.join(folder, "output.txt")
                wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 16384,
                           "the listing in output.txt", HANG)
                process.send_signal(signal.SIGINT)
                status = ended(process, "the break", END_WAIT)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                process.stdin.close()
            screen.seek(0)
            return status, screen.read(), read_output_txt(folder)

    def test_subsets_entry_pause_and_listing(self):
        with PipeSession(PROGRAMS["subsets"]) as run:
            run.expect(cp("n="), at_end=True)
            run.type(b"2")  # a half-typed line is not delivered
            run.expect(b"2", at_end=True)
            self.check_break(run)
            self.assertTrue(run.output.endswith(cp("n=") + b"2^C\r\n"))
            self.assertIsNone(run.output_txt())

        with PipeSession(PROGRAMS["subsets"]) as run:
            run.type(b"5\na\nb\nc\nd\ne\n")
            run.expect(cp("Нажмите любую клавишу...") + b"\r\n", at_end=True)
            self.check_break(run)
            self.assertEqual(run.output_txt(), b"".join(gray_listing(b"abcde").splitlines(True)[:20]))

        # during the listing, its keys typed ahead
        elements = b"abcdefghijklmnopqrst"
        status, screen, kept = self.break_during_listing(PROGRAMS["subsets"], elements)
        self.assertEqual(status, 255)
        # "^C" comes once and last, behind everything the screen held, and
        # right behind listed text: the break acts at the statement it comes in.
        self.assertEqual(screen.count(b"^C"), 1)
        self.assertTrue(screen.endswith(b"^C\r\n"), screen[-60:])
        listing = screen[screen.index(b"\n1 { t }") + 1:-len(b"^C\r\n")]
        shown = numbers_shown(listing, "subsets")
        lines = gray_code_lines(elements, shown[-1] + 40)
        pages = [b"".join(lines[start:start + 20]) for start in range(0, len(lines), 20)]
        self.assertTrue((cp_line("Нажмите любую клавишу...") + CLEAR).join(pages).startswith(listing),
                        listing[-80:])
        self.assertTrue(b"".join(lines).startswith(kept), f"{len(kept)} bytes kept")
        self.assertGreaterEqual(kept.count(b"\r\n"), shown[-1] - 1)

    def test_permutations_entry_pause_and_listing(self):
        with PipeSession(PROGRAMS["permutations"]) as run:
            run.expect(cp("А: "), at_end=True)
            self.check_break(run)
            self.assertIsNone(run.output_txt())

        with PipeSession(PROGRAMS["permutations"]) as run:
            run.type(b"5\na\nb\nc\nd\ne\n")
            run.expect(cp("Для продолжения нажмите любую клавишу...") + b"\r\n", at_end=True)
            self.check_break(run)
            self.assertEqual(run.output_txt(), ordering_file(b"abcde", 30))

        # during the listing, its keys typed ahead
        status, screen, kept = self.break_during_listing(PROGRAMS["permutations"], b"abcdefghi")
        self.assertEqual(status, 255)
        self.assertEqual(screen.count(b"^C"), 1)
        self.assertTrue(screen.endswith(b"^C\r\n"), screen[-60:])
        # Not the line the break cut, which ends in "^C": its number may have reached the
        # screen before its line end reached the file.
        shown = numbers_shown(screen[:-len(b"^C\r\n")], "permutations")
        self.assertTrue(ordering_file(b"abcdefghi", shown[-1] + 1).startswith(kept))
        self.assertGreaterEqual(kept.count(b"\r\n"), shown[-1])

    def test_graph_components_entry_and_menu(self):
        with PipeSession(PROGRAMS["graph_components"]) as run:
            run.expect(cp("Введите мощность множества") + b"\r\n", at_end=True)
            self.check_break(run)

        with PipeSession(PROGRAMS["graph_components"]) as run:
            run.type(b"2\n1\n1 2\n")
            run.expect(cp("E - редактировать... A - новый массив... Q - выход") + b"\r\n", at_end=True)
            self.check_break(run)

    def test_relation_props_entry_and_pairs(self):
        with PipeSession(PROGRAMS["relation_props"]) as run:
            run.expect(b"N: ", at_end=True)
            self.check_break(run, full_screen=False)

        with PipeSession(PROGRAMS["relation_props"]) as run:
            run.type(b"2\n1\n2\n1 2\n")
            run.expect(cp("Транзитивность: да") + b"\r\n\r\n" + cp("Пара значений через пробел: "), at_end=True)
            self.check_break(run, full_screen=False)
            self.assertTrue(run.output.endswith(cp("Пара значений через пробел: ")))


if __name__ == "__main__":
    for name in ("subsets", "permutations", "relation_props", "graph_components"):
        PROGRAMS[name] = program_path()
    unittest.main()
