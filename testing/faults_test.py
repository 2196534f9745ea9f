"""Faults from outside: an output that cannot be written, and the break key at
each phase of each program. Every run must end with its known status and keep
every line it wrote to "output.txt" before the end.

Usage: faults_test.py SUBSETS PERMUTATIONS RELATION_PROPS GRAPH_COMPONENTS
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from console_run import cp
from listings import gray_code_lines

PROGRAMS = {}
ANSWERS = {
    "subsets": b"3\na\nb\nc\nk",
    "permutations": b"3\na\nb\nc\nk",
    "relation_props": b"2\n1\n2\n1 2\n",
    "graph_components": b"2\n1\n1 2\nq\n",
}


def gray_listing(elements: bytes) -> bytes:
    return b"".join(gray_code_lines(elements))


def ordering_listing(elements: bytes, count: int) -> bytes:
    """The first count orderings in the layout of "output.txt"."""
    import itertools
    out = b""
    for number, ordering in enumerate(itertools.permutations(sorted(elements)), 1):
        if number > count:
            break
        out += b"\r\n" + str(number).encode() + b". " + b"".join(bytes([c]) + b" " for c in ordering)
    return out


class PipedRun:
    """A program with standard input and output on pipes that stay open, so
    that it waits where a user would."""

    def __init__(self, name: str):
        self.folder = tempfile.mkdtemp(prefix="console-fault-")
        self.process = subprocess.Popen([PROGRAMS[name]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        cwd=self.folder, env={"LC_ALL": "C", "PATH": "/usr/bin:/bin"})
        os.set_blocking(self.process.stdout.fileno(), False)
        self.output = b""

    def _read(self):
        try:
            chunk = self.process.stdout.read()
        except BlockingIOError:
            chunk = None
        if chunk:
            self.output += chunk
        return chunk

    def type(self, data: bytes):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def expect(self, wanted: bytes, timeout: float = 10):
        deadline = time.monotonic() + timeout
        while not self.output.endswith(wanted):
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {wanted!r}; got {self.output[-300:]!r}")
            if not self._read():
                time.sleep(0.01)

    def interrupt_and_wait(self, timeout: float = 5) -> int:
        self.process.send_signal(signal.SIGINT)
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                raise AssertionError("the break did not end the run")
            self._read()
            time.sleep(0.01)
        while self._read():
            pass
        self.process.stdin.close()
        self.process.stdout.close()
        return self.process.returncode

    def output_txt(self):
        path = os.path.join(self.folder, "output.txt")
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class ClosedOutput(unittest.TestCase):
    def test_closed_pipe_is_a_write_error(self):
        for name, answers in ANSWERS.items():
            with self.subTest(program=name):
                read_end, write_end = os.pipe()
                os.close(read_end)
                folder = tempfile.mkdtemp(prefix="console-fault-")
                done = subprocess.run([PROGRAMS[name]], input=answers, stdout=write_end, cwd=folder,
                                      env={"LC_ALL": "C"}, timeout=20)
                os.close(write_end)
                self.assertEqual(done.returncode, 101)

    def test_full_standard_output(self):
        for name, answers in ANSWERS.items():
            with self.subTest(program=name):
                folder = tempfile.mkdtemp(prefix="console-fault-")
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([PROGRAMS[name]], input=answers, stdout=full, cwd=folder,
                                          env={"LC_ALL": "C"}, timeout=20)
                self.assertEqual(done.returncode, 101)


class BreakAtEachPhase(unittest.TestCase):
    def check_break(self, run: PipedRun, full_screen: bool = True):
        status = run.interrupt_and_wait()
        self.assertEqual(status, 255)
        if full_screen:
            self.assertTrue(run.output.endswith(b"^C\r\n"), run.output[-60:])
        else:
            self.assertNotIn(b"^C", run.output)

    def test_subsets_entry_pause_and_listing(self):
        run = PipedRun("subsets")
        run.expect(cp("n="))
        run.type(b"2")  # a half-typed line is not delivered
        run.expect(b"2")
        self.check_break(run)
        self.assertTrue(run.output.endswith(cp("n=") + b"2^C\r\n"))
        self.assertIsNone(run.output_txt())

        run = PipedRun("subsets")
        run.type(b"5\na\nb\nc\nd\ne\n")
        run.expect(cp("Нажмите любую клавишу...") + b"\r\n")
        self.check_break(run)
        self.assertEqual(run.output_txt(), b"".join(gray_listing(b"abcde").splitlines(True)[:20]))

        # during the listing: the screen pipe is full and the program waits in a write
        run = PipedRun("subsets")
        elements = b"abcdefghijklmnopqrst"
        run.type(b"20\n" + b"".join(bytes([e]) + b"\n" for e in elements) + b"k" * 3000)
        time.sleep(0.5)
        self.assertIsNone(run.process.poll())
        self.check_break(run)
        kept = run.output_txt()
        self.assertTrue(gray_listing(elements).startswith(kept))
        shown = [int(m) for m in re.findall(rb"(?:\n|J)(\d+) \{[^\r]* \}\r\n", run.output)]
        self.assertGreater(len(shown), 1000)
        self.assertLess(len(shown), 60000)
        self.assertGreaterEqual(kept.count(b"\r\n"), shown[-1] - 1)

    def test_permutations_entry_pause_and_listing(self):
        run = PipedRun("permutations")
        run.expect(cp("А: "))
        self.check_break(run)
        self.assertIsNone(run.output_txt())

        run = PipedRun("permutations")
        run.type(b"5\na\nb\nc\nd\ne\n")
        run.expect(cp("Для продолжения нажмите любую клавишу...") + b"\r\n")
        self.check_break(run)
        self.assertEqual(run.output_txt(), ordering_listing(b"abcde", 30))

        run = PipedRun("permutations")
        run.type(b"9\n" + b"".join(bytes([e]) + b"\n" for e in b"abcdefghi") + b"k" * 3000)
        time.sleep(0.5)
        self.assertIsNone(run.process.poll())
        self.check_break(run)
        kept = run.output_txt()
        shown = [int(m) for m in re.findall(rb"(?:\n|J)(\d+)\. [^\r]*\r\n", run.output)]
        self.assertGreater(len(shown), 1000)
        self.assertLess(len(shown), 90000)
        self.assertTrue(ordering_listing(b"abcdefghi", shown[-1] + 1).startswith(kept))
        self.assertGreaterEqual(kept.count(b"\r\n"), shown[-1])

    def test_graph_components_entry_and_menu(self):
        run = PipedRun("graph_components")
        run.expect(cp("Введите мощность множества") + b"\r\n")
        self.check_break(run)

        run = PipedRun("graph_components")
        run.type(b"2\n1\n1 2\n")
        run.expect(cp("E - редактировать... A - новый массив... Q - выход") + b"\r\n")
        self.check_break(run)

    def test_relation_props_entry_and_pairs(self):
        run = PipedRun("relation_props")
        run.expect(b"N: ")
        self.check_break(run, full_screen=False)

        run = PipedRun("relation_props")
        run.type(b"2\n1\n2\n1 2\n")
        run.expect(cp("Транзитивность: да") + b"\r\n\r\n" + cp("Пара значений через пробел: "))
        self.check_break(run, full_screen=False)
        self.assertTrue(run.output.endswith(cp("Пара значений через пробел: ")))


if __name__ == "__main__":
    for name in ("subsets", "permutations", "relation_props", "graph_components"):
        PROGRAMS[name] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
