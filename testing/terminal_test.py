"""The full-screen programs against their terminal and its signals, with the
timing a user or a terminal emulator can bring about.

Arguments: the built subsets, permutations and graph_components.

- SIGINT after a random delay of 0-20 ms at a prompt or in a pause ends each
  run within a second with "^C" and status 255 (no break lost in the moment
  before a wait).
- A terminal hung up while a key is awaited ends the run at once: by SIGHUP,
  or, where SIGHUP was ignored at start, as the end of keyboard input (255).
- A stream of SIGWINCH (and of SIGCONT, whose handler interrupts the wait)
  changes nothing: the half-typed line and the next key are still taken.
- Stopped with SIGSTOP, set back to line mode from outside and continued, a
  program takes the next key at once, without Enter.
- At the end of input, and while it waits, a program burns no CPU time.
- SIGTERM, SIGHUP and SIGQUIT put the terminal settings back.

The random delays come from a seed (TERMINAL_TEST_SEED, default 6), which a
failure names so that it can be replayed.
"""

import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from console_run import PtySession

PROGRAMS = {}  # name -> executable
SEED = int(os.environ.get("TERMINAL_TEST_SEED", "6"))
RUNS_PER_PROGRAM = 30
END_LIMIT = 1.0   # seconds from a signal or hang-up to the end of the run
CLOCK_TICK = 1 / os.sysconf("SC_CLK_TCK")


def utf8(text: str) -> bytes:
    return text.encode("utf-8")


# Where each program waits, and the keys that lead there: (name, [(keys, text then shown)], keys
# typed last). The last keys set the program going towards the wait, so a signal sent right
# after them meets it on its way in, at the moment a wake-up is easiest to lose.
# "first" is the first prompt, "after twelve" what follows the answer 12 to it.
FIVE_ELEMENTS = [(b"5\r", "Элемент 1 = "), (b"a\rb\rc\rd\r", "Элемент 5 = ")]
WAITS = {
    "subsets": {
        "first": "Введите мощность множества n=",
        "after twelve": "Элемент 1 = ",
        "waits": [
            ("element prompt", [], b"2\r"),
            ("pause", FIVE_ELEMENTS, b"e\r"),
            ("final key", [(b"1\r", "Элемент 1 = ")], b"x\r"),
            ("after a pause", FIVE_ELEMENTS + [(b"e\r", "Нажмите любую клавишу...")], b"k"),
        ],
    },
    "permutations": {
        "first": "Введите количество элементов множества А: ",
        "after twelve": "Элемент 1 = ",
        "waits": [
            ("element prompt", [], b"3\r"),
            ("pause", FIVE_ELEMENTS, b"e\r"),
            ("final key", [(b"1\r", "Элемент 1 = ")], b"x\r"),
        ],
    },
    "graph_components": {
        "first": "Введите мощность множества\r\n",
        "after twelve": "Первое число-количество пар, которое вы хотите ввести\r\n",
        "waits": [
            ("pair count prompt", [], b"3\r"),
            ("main menu", [], b"2 1 2 1\r"),
            ("edit menu", [(b"2 1 2 1\r", "Q - выход\r\n")], b"e\r"),
        ],
    },
}

# One key ends each program at its final wait: the session and the text shown there.
FINAL_WAITS = {
    "subsets": ([(b"1\r", "Элемент 1 = "), (b"x\r", "Результат сохранен")], b"k"),
    "permutations": ([(b"1\r", "Элемент 1 = "), (b"x\r", "Результат сохранен")], b"k"),
}


def start(program: str, steps=()) -> PtySession:
    """A session at the program's first prompt, taken through steps of (keys, text awaited)."""
    session = PtySession(PROGRAMS[program])
    session.expect(utf8(WAITS[program]["first"]))
    for keys, text in steps:
        mark = len(session.output)
        session.type(keys)
        expect_after(session, mark, utf8(text))
    return session


def expect_after(session: PtySession, mark: int, wanted: bytes, timeout: float = 10) -> None:
    """Waits until wanted appears in the output written after position mark."""
    deadline = time.monotonic() + timeout
    while wanted not in session.output[mark:]:
        if time.monotonic() > deadline:
            raise AssertionError(f"waited for {wanted!r}; the screen got {session.output[mark:][-400:]!r}")
        session._read_some(0.02)


def reap(process: subprocess.Popen, timeout: float, between, describe):
    """Waits for the process to end, calling between() while it runs.

    Gives the exit status (minus the signal number when killed), the CPU time the run used and
    the seconds it took to end from the call."""
    began = time.monotonic()
    while True:
        reaped, status, usage = os.wait4(process.pid, os.WNOHANG)
        if reaped:
            break
        if time.monotonic() - began > timeout:
            cpu = cpu_seconds(process.pid)
            process.kill()
            process.wait()
            raise AssertionError(f"the program did not end within {timeout} s, having used {cpu:.2f} s "
                                 f"of CPU time; {describe()}")
        between()
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime, time.monotonic() - began


def finish(session: PtySession, timeout: float = 5):
    """Waits for the end of the run, draining the screen unless the terminal is hung up."""
    hung_up = getattr(session, "hung_up", False)
    ended = reap(session.process, timeout,
                 lambda: time.sleep(0.005) if hung_up else session._read_some(0.01),
                 lambda: f"the screen got {session.output[-400:]!r}")
    if not hung_up:
        while session._read_some(0.05):
            pass
        session.settings_after = termios.tcgetattr(session.slave)
    return ended


def hang_up(session: PtySession) -> None:
    """Closes the terminal's master side, as a terminal emulator does when its window closes."""
    os.close(session.master)
    session.master = os.open(os.devnull, os.O_RDONLY)  # for PtySession.close()
    session.hung_up = True


def cpu_seconds(pid: int) -> float:
    """CPU time used so far by a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * CLOCK_TICK


def process_state(pid: int) -> str:
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def wait_for(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(0.002)


class Break(unittest.TestCase):
    def test_interrupt_after_a_random_delay(self):
        rng = random.Random(SEED)
        for program, table in WAITS.items():
            waits = table["waits"]
            for run in range(RUNS_PER_PROGRAM):
                name, steps, last_keys = waits[run % len(waits)]
                delay = rng.uniform(0, 0.02)
                with self.subTest(program=program, wait=name, run=run, delay_ms=round(delay * 1000, 2),
                                  seed=SEED):
                    session = start(program, steps)
                    try:
                        session.type(last_keys)
                        time.sleep(delay)
                        os.kill(session.process.pid, signal.SIGINT)
                        status, _, elapsed = finish(session)
                    finally:
                        session.close()
                    self.assertEqual(status, 255)
                    self.assertTrue(session.output.endswith(b"^C\r\n"), session.output[-200:])
                    self.assertLess(elapsed, END_LIMIT)
                    self.assertEqual(session.settings_after, session.settings_before)


class HangUp(unittest.TestCase):
    def hang_up_at(self, program: str, steps):
        """Hangs up the terminal while the program waits; gives the status, CPU time and time to end."""
        session = start(program, steps)
        try:
            time.sleep(0.05)
            hang_up(session)
            return finish(session)
        finally:
            session.close()

    def test_hang_up_while_a_key_is_awaited(self):
        # With SIGHUP as it usually is, the hang-up's SIGHUP ends the run (the terminal put back
        # first); with SIGHUP ignored from the start, the read fails (EIO), which is the end of
        # keyboard input: status 255.
        for program, table in WAITS.items():
            for ignored in (False, True):
                for name, steps in (("first prompt", []), ("later wait", table["waits"][-1][1])):
                    with self.subTest(program=program, wait=name, sighup_ignored=ignored):
                        previous = signal.signal(signal.SIGHUP, signal.SIG_IGN if ignored else signal.SIG_DFL)
                        try:
                            status, cpu, elapsed = self.hang_up_at(program, steps)
                        finally:
                            signal.signal(signal.SIGHUP, previous)
                        self.assertEqual(status, 255 if ignored else -signal.SIGHUP)
                        self.assertLess(elapsed, END_LIMIT)
                        self.assertLess(cpu, 0.5)


class EndOfInput(unittest.TestCase):
    def test_no_busy_loop_while_waiting_and_at_the_end_of_a_pipe(self):
        # The pipe closes at a prompt, in a half-typed line, after a lone ESC, inside a UTF-8
        # character and at a pause: each run ends at once with 255 and no "^C".
        cases = [
            ("subsets", b"", "n="),
            ("subsets", b"1", "n=1"),
            ("subsets", b"3\ra\rb\x1b", "Элемент 2 = b"),
            ("subsets", b"3\ra\r\xd0", "Элемент 2 = "),
            ("subsets", b"5\ra\rb\rc\rd\re\r", "Нажмите любую клавишу..."),
            ("permutations", b"", "А: "),
            ("permutations", b"5\ra\rb\rc\rd\re\r", "Для продолжения нажмите любую клавишу..."),
            ("graph_components", b"", "Введите мощность множества\r\n"),
            ("graph_components", b"2 1 2 1\r", "Q - выход\r\n"),
        ]
        for program, keys, shown in cases:
            with self.subTest(program=program, keys=keys):
                folder = tempfile.mkdtemp(prefix="console-eof-")
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}
                env.update({k: v for k, v in os.environ.items() if k in ("ASAN_OPTIONS", "UBSAN_OPTIONS")})
                process = subprocess.Popen([PROGRAMS[program]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           cwd=folder, env=env)
                try:
                    process.stdin.write(keys)
                    process.stdin.flush()
                    screen = read_until(process.stdout, utf8(shown))
                    time.sleep(0.05)
                    waiting_since = cpu_seconds(process.pid)
                    time.sleep(0.3)
                    waiting_cpu = cpu_seconds(process.pid) - waiting_since
                    before_end = cpu_seconds(process.pid)
                    process.stdin.close()
                    status, cpu, elapsed = reap(process, 5, lambda: time.sleep(0.005),
                                                lambda: f"the screen got {screen[-400:]!r}")
                    screen += process.stdout.read()
                finally:
                    if process.returncode is None:
                        process.kill()
                        process.wait()
                    process.stdout.close()
                self.assertLessEqual(waiting_cpu, 3 * CLOCK_TICK)
                self.assertEqual(status, 255)
                self.assertFalse(screen.endswith(b"^C\r\n"))
                self.assertLess(elapsed, END_LIMIT)
                # What the end itself cost, past the tick the reading before it may have missed.
                self.assertLess(cpu - before_end, 0.2)

    def test_no_busy_loop_while_waiting_on_a_terminal(self):
        for program in WAITS:
            with self.subTest(program=program):
                session = start(program)
                try:
                    time.sleep(0.05)
                    waiting_since = cpu_seconds(session.process.pid)
                    time.sleep(0.3)
                    waiting_cpu = cpu_seconds(session.process.pid) - waiting_since
                    session.interrupt()
                    status, _, _ = finish(session)
                finally:
                    session.close()
                self.assertLessEqual(waiting_cpu, 3 * CLOCK_TICK)
                self.assertEqual(status, 255)


def read_until(stream, wanted: bytes, timeout: float = 10) -> bytes:
    got = b""
    deadline = time.monotonic() + timeout
    while wanted not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"waited for {wanted!r}; the screen got {got[-400:]!r}")
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"the output ended before {wanted!r}: {got[-400:]!r}")
            got += chunk
    return got


class SignalsDuringAWait(unittest.TestCase):
    def test_a_stream_of_signals_changes_nothing(self):
        # SIGWINCH (with real size changes) and SIGCONT, whose handler interrupts the wait: the
        # wait goes on, nothing is drawn, the terminal stays raw, the half-typed "1" is kept and
        # "2" with Enter completes the line 12.
        for program, table in WAITS.items():
            for signal_number in (signal.SIGWINCH, signal.SIGCONT):
                with self.subTest(program=program, signal=signal_number.name):
                    session = start(program, [(b"1", "1")])
                    try:
                        raw = session.settings()
                        quiet_from = len(session.output)
                        for i in range(200):
                            if signal_number == signal.SIGWINCH and i % 4 == 0:
                                termios.tcsetwinsize(session.master, (25 + i % 7, 80 + i % 5))
                            os.kill(session.process.pid, signal_number)
                            if i % 20 == 0:
                                session._read_some(0.001)
                        time.sleep(0.1)
                        session._read_some(0.05)
                        self.assertIsNone(session.process.poll())
                        self.assertEqual(session.output[quiet_from:], b"")
                        self.assertEqual(session.settings(), raw)
                        mark = len(session.output)
                        session.type(b"2\r")
                        expect_after(session, mark, b"2\r\n")
                        expect_after(session, mark, utf8(table["after twelve"]))
                        session.interrupt()
                        status, _, _ = finish(session)
                    finally:
                        session.close()
                    self.assertEqual(status, 255)
                    self.assertEqual(session.settings_after, session.settings_before)


class StopAndContinue(unittest.TestCase):
    def stop_set_line_mode_continue(self, session: PtySession):
        """Stops the program, puts the terminal in its line mode from outside, and continues it."""
        pid = session.process.pid
        raw = session.settings()
        self.assertNotEqual(raw, session.settings_before)
        os.kill(pid, signal.SIGSTOP)
        wait_for(lambda: process_state(pid) == "T", 5, "the program to stop")
        termios.tcsetattr(session.slave, termios.TCSANOW, session.settings_before)
        os.kill(pid, signal.SIGCONT)
        return raw

    def test_continued_program_takes_the_next_key_at_once(self):
        # In the line editor: with raw mode back, there is no echo but the program's own, so the
        # echo of "2" shows that the key came through without Enter.
        for program, table in WAITS.items():
            with self.subTest(program=program, wait="first prompt"):
                session = start(program, [(b"1", "1")])
                try:
                    raw = self.stop_set_line_mode_continue(session)
                    wait_for(lambda: session.settings() == raw, END_LIMIT, "raw mode to come back")
                    mark = len(session.output)
                    session.type(b"2")
                    expect_after(session, mark, b"2", timeout=END_LIMIT)
                    session.type(b"\r")
                    expect_after(session, mark, utf8(table["after twelve"]))
                    session.interrupt()
                    status, _, _ = finish(session)
                finally:
                    session.close()
                self.assertEqual(status, 255)
                self.assertEqual(session.settings_after, session.settings_before)

    def test_continued_program_ends_on_one_key_at_its_final_wait(self):
        # The key is typed at once, before the program may have made the terminal raw again.
        for program, (steps, last_key) in FINAL_WAITS.items():
            with self.subTest(program=program):
                session = start(program, steps)
                try:
                    self.stop_set_line_mode_continue(session)
                    session.type(last_key)
                    status, _, elapsed = finish(session)
                finally:
                    session.close()
                self.assertEqual(status, 0)
                self.assertLess(elapsed, END_LIMIT)
                self.assertEqual(session.settings_after, session.settings_before)


class FatalSignals(unittest.TestCase):
    def test_terminal_settings_put_back(self):
        for program, table in WAITS.items():
            for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
                for name, steps, _ in table["waits"][:2]:
                    with self.subTest(program=program, signal=signal_number.name, wait=name):
                        session = start(program, steps)
                        try:
                            self.assertNotEqual(session.settings(), session.settings_before)
                            os.kill(session.process.pid, signal_number)
                            status, _, elapsed = finish(session)
                        finally:
                            session.close()
                        self.assertEqual(status, -signal_number)
                        self.assertLess(elapsed, END_LIMIT)
                        self.assertEqual(session.settings_after, session.settings_before)


if __name__ == "__main__":
    for name in ("subsets", "permutations", "graph_components"):
        PROGRAMS[name] = os.path.abspath(sys.argv.pop(1))
    unittest.main()
