"""Faults from outside: an output that cannot be written, and the break key at
each phase of each program. Every run must end with its known status and keep
every line it wrote to "output.txt" before the end.

Usage: faults_test.py SUBSETS PERMUTATIONS RELATION_PROPS GRAPH_COMPONENTS
"""

import os
import re
import time
import unittest

from console_run import PipeSession, cp, program_path, run_piped
from listings import gray_code_lines, ordering_file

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
        status = run.wait()
        self.assertEqual(status, 255)
        if full_screen:
            self.assertTrue(run.output.endswith(b"^C\r\n"), run.output[-60:])
        else:
            self.assertNotIn(b"^C", run.output)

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

        # during the listing: the screen pipe is full and the program waits in a write
        with PipeSession(PROGRAMS["subsets"]) as run:
            elements = b"abcdefghijklmnopqrst"
            run.type(b"20\n" + b"".join(bytes([e]) + b"\n" for e in elements) + b"k" * 3000)
            time.sleep(0.5)
            self.assertTrue(run.running())
            self.check_break(run)
            kept = run.output_txt()
        self.assertTrue(gray_listing(elements).startswith(kept))
        shown = [int(m) for m in re.findall(rb"(?:\n|J)(\d+) \{[^\r]* \}\r\n", run.output)]
        self.assertGreater(len(shown), 1000)
        self.assertLess(len(shown), 60000)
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

        with PipeSession(PROGRAMS["permutations"]) as run:
            run.type(b"9\n" + b"".join(bytes([e]) + b"\n" for e in b"abcdefghi") + b"k" * 3000)
            time.sleep(0.5)
            self.assertTrue(run.running())
            self.check_break(run)
            kept = run.output_txt()
        shown = [int(m) for m in re.findall(rb"(?:\n|J)(\d+)\. [^\r]*\r\n", run.output)]
        self.assertGreater(len(shown), 1000)
        self.assertLess(len(shown), 90000)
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
