"""The full-screen programs against their terminal and its signals, at the
moments a user or a terminal emulator can bring about.

Arguments: the built subsets, permutations and graph_components.

- SIGINT after a random delay of 0-20 ms at a prompt or in a pause ends each
  run with "^C" and status 255 (no break lost in the moment before a wait).
- A terminal hung up while a key is awaited ends the run: by SIGHUP, or, where
  SIGHUP was ignored at start, as the end of keyboard input (255).
- A stream of SIGWINCH (and of SIGCONT, whose handler interrupts the wait)
  changes nothing: the half-typed line and the next key are still taken.
- Stopped with SIGSTOP, set back to line mode from outside and continued, a
  program takes the next key at once, without Enter.
- While it waits for a key, and at the end of piped input, a program sleeps:
  nothing wakes it while nothing arrives.
- SIGTERM, SIGHUP, SIGQUIT and a crash signal put the terminal settings back.
- Ctrl+\\ in raw mode is a key; every job control stop gives the terminal back,
  every continue takes raw mode again; a break while a write waits for the
  terminal's reader gives up nothing.

A run that should end and does not fails within seconds, saying what it did
not end after. The random delays come from a seed (TERMINAL_TEST_SEED,
default 6), which a failure names so that it can be replayed.
"""

import os
import random
import signal
import sys
import time
import unittest

from console_run import PipeSession, PtySession, preloading, process_state, program_path, utf8, wait_until
from listings import gray_code_lines, numbers_shown, subsets_screen

PROGRAMS = {}  # name -> executable
SEED = int(os.environ.get("TERMINAL_TEST_SEED", "6"))
RUNS_PER_PROGRAM = 30
END_WAIT = 10  # seconds that a run ends within after what ends it (a break, a signal, a hang-up, a key)
FOREGROUND_JOB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "foreground_job.py")
STOP_WAIT = 5  # seconds that a stop, a continue or a blocked write takes at most to be seen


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
    try:
        session.expect(utf8(WAITS[program]["first"]))
        for keys, text in steps:
            mark = len(session.output)
            session.type(keys)
            session.expect(utf8(text), since=mark)
    except BaseException:
        session.close()
        raise
    return session


def twelve_then_break(session: PtySession, program: str, keys: bytes, echo: bytes) -> int:
    """Types keys that finish the line 12 at the program's first prompt, waits for their echo and
    for what follows the answer 12, then breaks the run; gives its status."""
    mark = len(session.output)
    session.type(keys)
    session.expect(echo, since=mark)
    session.expect(utf8(WAITS[program]["after twelve"]), since=mark)
    session.interrupt()
    return session.wait(END_WAIT)


def context_switches(pid: int) -> int:
    """How often the process has left the processor so far, waking up again after each."""
    with open(f"/proc/{pid}/status") as f:
        return sum(int(value) for name, _, value in (line.partition(":") for line in f)
                   if name.endswith("ctxt_switches"))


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
                    with start(program, steps) as session:
                        session.type(last_keys)
                        time.sleep(delay)
                        session.send_signal(signal.SIGINT)
                        status = session.wait(END_WAIT)
                    self.assertEqual(status, 255)
                    self.assertTrue(session.output.endswith(b"^C\r\n"), session.output[-200:])
                    self.assertEqual(session.settings_after, session.settings_before)


SLOW_FILE_WRITES = os.environ.get("SLOW_FILE_WRITES")
needs_slow_file_writes = unittest.skipUnless(SLOW_FILE_WRITES, "needs the slow_file_writes module (native build)")
PAUSE = utf8("Нажмите любую клавишу...") + b"\r\n\x1b[H\x1b[2J"


def typed_ahead_listing(elements: bytes, pauses: int, **slow: str) -> PtySession:
    """subsets on a terminal listing the elements, a key typed ahead for every pause, its
    writes to "output.txt" slowed down (slow_file_writes' settings)."""
    session = PtySession(PROGRAMS["subsets"], environment=preloading(SLOW_FILE_WRITES, **slow))
    try:
        session.type(str(len(elements)).encode() + b"\r" + b"".join(bytes([e]) + b"\r" for e in elements))
        session.type(b"k" * pauses)
    except BaseException:
        session.close()
        raise
    return session


class TheHeldScreen(unittest.TestCase):
    """On a terminal the screen holds what the listing writes and writes it out in large
    pieces: at every wait, when full, within a few hundredths of a second of the oldest
    byte it holds, and at the end."""

    @needs_slow_file_writes
    def test_a_slow_listing_streams(self):
        # At 2 ms a block of "output.txt", the screen's buffer would take over a second to
        # fill: new bytes come all the same, never half a second apart.
        elements = b"abcdefghijklm"
        with typed_ahead_listing(elements, 2 ** len(elements) // 20 + 1, SLOW_FILE_WRITE_MS="2") as session:
            session.expect(b"1 { m }")
            last, longest = time.monotonic(), 0.0
            while b"\xd1\x80\xd0\xb0\xd0\xbc\xd0\xbc\xd0\xbe\xd0\xb9" not in session.output[-400:]:
                if not session.running():
                    break
                if session.read(1.0):
                    now = time.monotonic()
                    longest, last = max(longest, now - last), now
                elif time.monotonic() - last > 1.0:
                    break
            gap = max(longest, time.monotonic() - last)
            self.assertLess(gap, 0.5, "the listing stood still on the screen")
            session.type(b"k")
            self.assertEqual(session.wait(END_WAIT), 0)
        lines = gray_code_lines(elements)
        listing = session.output[session.output.index(b"1 { m }"):]
        self.assertTrue(listing.startswith(subsets_screen(lines, PAUSE)), listing[-200:])

    @needs_slow_file_writes
    def test_a_break_drops_what_the_screen_holds(self):
        # Stopped inside a write to "output.txt", with no write to the screen under way: all
        # it has shown is read, then the break comes. As the terminal drops the output it
        # holds at Ctrl+C, the program drops what its screen holds: "^C" comes at once.
        with typed_ahead_listing(b"abcdefghijklmnopqrst", 3000, SLOW_FILE_WRITE_MS="1",
                                 STOP_AT_FILE_WRITE="300") as session:
            # The terminal is read as it is written, as a terminal emulator reads it.
            wait_until(lambda: session.read(0.01) is not None and process_state(session.pid) == "T",
                       "the program to stop in its 300th file write", STOP_WAIT)
            while session.read(0.2):  # all it wrote before it stopped
                pass
            shown = len(session.output)
            session.send_signal(signal.SIGINT)
            session.send_signal(signal.SIGCONT)
            self.assertEqual(session.wait(END_WAIT), 255)
            self.assertEqual(session.settings_after, session.settings_before)
        self.assertEqual(session.output[shown:], b"^C\r\n")
        listing = session.output[session.output.index(b"1 { t }"):shown]
        lines = gray_code_lines(b"abcdefghijklmnopqrst", 20000)
        self.assertTrue(subsets_screen(lines, PAUSE).startswith(listing), listing[-200:])
        self.assertIn(b"\n", listing, "nothing of the listing was shown before the break")


class HangUp(unittest.TestCase):
    def hang_up_at(self, program: str, steps):
        """Hangs up the terminal while the program waits; gives the exit status."""
        with start(program, steps) as session:
            time.sleep(0.05)
            session.hang_up()
            return session.wait(END_WAIT)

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
                            status = self.hang_up_at(program, steps)
                        finally:
                            signal.signal(signal.SIGHUP, previous)
                        self.assertEqual(status, 255 if ignored else -signal.SIGHUP)


class EndOfInput(unittest.TestCase):
    def assert_sleeps(self, pid: int):
        """Over a stretch in which nothing arrives, the program is not woken once: it waits in the
        system, not in a loop of its own. The stretch is tried again a few times, as the program
        may still be on its way into the wait (a lone ESC's own short wait among it)."""
        for attempt in range(10):
            before = context_switches(pid)
            time.sleep(0.3)
            woken = context_switches(pid) - before
            if woken == 0 and process_state(pid) == "S":
                return
        self.fail(f"the waiting program was woken {woken} times in the last stretch of ten")

    def test_asleep_while_waiting_and_at_the_end_of_a_pipe(self):
        # The pipe closes at a prompt, in a half-typed line, after a lone ESC, inside a UTF-8
        # character and at a pause: each run ends with 255 and no "^C".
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
                with PipeSession(PROGRAMS[program], locale="C.UTF-8") as run:
                    run.type(keys)
                    run.expect(utf8(shown))
                    self.assert_sleeps(run.pid)
                    run.close_input()
                    status = run.wait(END_WAIT)
                self.assertEqual(status, 255)
                self.assertFalse(run.output.endswith(b"^C\r\n"))

    def test_asleep_while_waiting_on_a_terminal(self):
        for program in WAITS:
            with self.subTest(program=program):
                with start(program) as session:
                    self.assert_sleeps(session.pid)
                    session.interrupt()
                    status = session.wait(END_WAIT)
                self.assertEqual(status, 255)


class SignalsDuringAWait(unittest.TestCase):
    def test_a_stream_of_signals_changes_nothing(self):
        # SIGWINCH (with real size changes) and SIGCONT, whose handler interrupts the wait: the
        # wait goes on, nothing is drawn, the terminal stays raw, the half-typed "1" is kept and
        # "2" with Enter completes the line 12.
        for program in WAITS:
            for signal_number in (signal.SIGWINCH, signal.SIGCONT):
                with self.subTest(program=program, signal=signal_number.name):
                    with start(program, [(b"1", "1")]) as session:
                        raw = session.settings()
                        quiet_from = len(session.output)
                        for i in range(200):
                            if signal_number == signal.SIGWINCH and i % 4 == 0:
                                session.resize(25 + i % 7, 80 + i % 5)
                            session.send_signal(signal_number)
                            if i % 20 == 0:
                                session.read(0.001)
                        time.sleep(0.1)
                        session.read(0.05)
                        self.assertTrue(session.running())
                        self.assertEqual(session.output[quiet_from:], b"")
                        self.assertEqual(session.settings(), raw)
                        status = twelve_then_break(session, program, b"2\r", b"2\r\n")
                    self.assertEqual(status, 255)
                    self.assertEqual(session.settings_after, session.settings_before)


class StopAndContinue(unittest.TestCase):
    def stop_set_line_mode_continue(self, session: PtySession):
        """Stops the program, puts the terminal in its line mode from outside, and continues it."""
        raw = session.settings()
        self.assertNotEqual(raw, session.settings_before)
        session.send_signal(signal.SIGSTOP)
        wait_until(lambda: process_state(session.pid) == "T", "the program to stop")
        session.set_settings(session.settings_before)
        session.send_signal(signal.SIGCONT)
        return raw

    def test_continued_program_takes_the_next_key_at_once(self):
        # In the line editor: with raw mode back, there is no echo but the program's own, so the
        # echo of "2" shows that the key came through without Enter.
        for program, table in WAITS.items():
            with self.subTest(program=program, wait="first prompt"):
                with start(program, [(b"1", "1")]) as session:
                    raw = self.stop_set_line_mode_continue(session)
                    wait_until(lambda: session.settings() == raw, "raw mode to come back")
                    mark = len(session.output)
                    session.type(b"2")
                    session.expect(b"2", since=mark)
                    session.type(b"\r")
                    session.expect(utf8(table["after twelve"]), since=mark)
                    session.interrupt()
                    status = session.wait(END_WAIT)
                self.assertEqual(status, 255)
                self.assertEqual(session.settings_after, session.settings_before)

    def test_continued_program_ends_on_one_key_at_its_final_wait(self):
        # The key is typed at once, before the program may have made the terminal raw again.
        for program, (steps, last_key) in FINAL_WAITS.items():
            with self.subTest(program=program):
                with start(program, steps) as session:
                    self.stop_set_line_mode_continue(session)
                    session.type(last_key)
                    status = session.wait(END_WAIT)
                self.assertEqual(status, 0)
                self.assertEqual(session.settings_after, session.settings_before)


class RawKeys(unittest.TestCase):
    def test_ctrl_backslash_is_a_key(self):
        # In raw mode the terminal's quit character is only a control character, which the line
        # editor ignores: "1", Ctrl+\\, "2" and Enter give the line 12.
        for program in WAITS:
            with self.subTest(program=program):
                with start(program) as session:
                    status = twelve_then_break(session, program, b"1\x1c2\r", b"12\r\n")
                self.assertEqual(status, 255)


class Stops(unittest.TestCase):
    def test_every_stop_gives_the_terminal_back_and_every_continue_takes_it_again(self):
        # The job control signals, each twice, to subsets as a shell's foreground job: stopped,
        # the terminal is in its settings from before the run; continued, raw again, and the
        # half-typed line still goes on.
        for signal_number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=signal_number.name):
                with PtySession(sys.executable, args=[FOREGROUND_JOB, PROGRAMS["subsets"]]) as session:
                    session.expect(utf8(WAITS["subsets"]["first"]))
                    session.type(b"1")
                    session.expect(b"1")
                    with open(f"/proc/{session.pid}/task/{session.pid}/children") as children:
                        program = int(children.read())
                    raw = session.settings()
                    for stop in ("first", "second"):
                        os.kill(program, signal_number)
                        wait_until(lambda: process_state(program) == "T", f"the program to stop at the {stop} "
                                   f"{signal_number.name}", STOP_WAIT)
                        self.assertEqual(session.settings(), session.settings_before,
                                         f"the terminal given back at the {stop} stop")
                        os.kill(program, signal.SIGCONT)
                        wait_until(lambda: session.settings() == raw, f"raw mode after the {stop} continue", STOP_WAIT)
                    status = twelve_then_break(session, "subsets", b"2\r", b"2\r\n")
                self.assertEqual(status, 255)
                self.assertEqual(session.settings_after, session.settings_before)


class BreakWhileTheTerminalWriteWaits(unittest.TestCase):
    def test_the_write_goes_on_and_the_mark_follows_it(self):
        # The terminal's reader pauses (its window scrolled back, a slow link): the program's
        # write waits for it. A break then gives up nothing on a terminal: once the reader
        # goes on, everything written comes whole, and "^C" after it. (SIGINT is sent, as the
        # terminal's own Ctrl+C would make the terminal drop the output it holds first.)
        elements = b"abcdefghijklmnopqrst"
        with PtySession(PROGRAMS["subsets"]) as session:
            session.type(str(len(elements)).encode() + b"\r" + b"".join(bytes([e]) + b"\r" for e in elements))
            session.expect(b"1 { ")
            session.type(b"k" * 3000)
            wait_until(lambda: process_state(session.pid) == "S", "the write to wait for the terminal's reader",
                       STOP_WAIT)
            session.send_signal(signal.SIGINT)
            status = session.wait(END_WAIT)
        self.assertEqual(status, 255)
        screen = session.output
        self.assertTrue(screen.endswith(b"^C\r\n"), screen[-200:])
        listing = screen[screen.index(b"1 { t }"):-len(b"^C\r\n")]
        lines = gray_code_lines(elements, numbers_shown(listing, "subsets")[-1] + 40)
        self.assertTrue(subsets_screen(lines, PAUSE).startswith(listing), f"a gap in the screen: {listing[-200:]!r}")


class FatalSignals(unittest.TestCase):
    def test_terminal_settings_put_back(self):
        # SIGSEGV sent from outside stands for a crash: the program ends by it all the same.
        for program, table in WAITS.items():
            for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGSEGV):
                for name, steps, _ in table["waits"][:2]:
                    with self.subTest(program=program, signal=signal_number.name, wait=name):
                        with start(program, steps) as session:
                            self.assertNotEqual(session.settings(), session.settings_before)
                            session.send_signal(signal_number)
                            status = session.wait(END_WAIT)
                        self.assertEqual(status, -signal_number)
                        self.assertEqual(session.settings_after, session.settings_before)


if __name__ == "__main__":
    for name in ("subsets", "permutations", "graph_components"):
        PROGRAMS[name] = program_path()
    unittest.main()
