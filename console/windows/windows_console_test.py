"""A Windows program on a real Windows console: wine's, in a tmux pane.

    windows_console_test.py PROGRAM

PROGRAM is the .exe to drive; what runs it (wine64 on Linux) comes from
PROGRAM_LAUNCHER, as for the programs' own tests. The cases are chosen by the
program's name: platform_probe.exe, the program on the platform seam alone, is
driven key by key; subsets.exe through a whole session, and to its run-time
stop line, started alone on its console and in the other ways. (subsets built
for Linux runs the same session cases with no launcher: its screen on a
terminal is the one expected on the Windows console.) Keys are typed as a
terminal sends them (tmux send-keys; UTF-8 for Cyrillic), the screen is read
with capture-pane and the window's title from the pane's, and the exit status
and "output.txt" are taken from the run's own folder. Each case gets a new
folder, session and console, all removed after; without tmux the cases skip.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import termios
import time
import unittest

from console_run import CLEAR, LAUNCHER, child_environment, command, cp, program_path, read_output_txt, stop_line, \
    temporary_folder, wait_until

PROGRAM = None
ROWS, COLUMNS = 25, 80
HANG = 60  # seconds after which a wait is a hang, not a slow machine
START = 30  # seconds for a program's start on a new console under wine
AFTER = 10  # seconds for what follows a step at once: the stop line after its line, the end after a key
HOLD = 2  # seconds a window that waits is watched: one that does not wait has ended by then
LOOK = 0.05  # seconds between two looks at the screen: each look is a tmux process


class TmuxServer:
    """A tmux server of the test's own, on a socket in a folder of its own."""

    def __init__(self):
        self._folder = temporary_folder()
        self.socket = os.path.join(self._folder.name, "socket")

    def __call__(self, *arguments, check=True):
        done = subprocess.run(["tmux", "-u", "-S", self.socket, *arguments],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if check and done.returncode != 0:
            raise AssertionError(f"tmux {arguments[0]} failed with {done.returncode}: {done.stderr.strip()}")
        return done.stdout

    def close(self):
        try:
            self("kill-server", check=False)
        finally:
            self._folder.cleanup()


tmux = None  # the server of the module's cases


def setUpModule():
    global tmux
    if shutil.which("tmux") is None:
        raise unittest.SkipTest("tmux is not installed: the console is driven in a tmux pane")
    tmux = TmuxServer()
    unittest.addModuleCleanup(tmux.close)


class Console:
    """One run in its own tmux session and folder: keys in, screen and status out.
    close() removes the session and the folder; a start that fails removes them itself.
    around(run), when given, gives the shell's command line from the program's own
    (to start it through another program, or with a stream redirected)."""

    runs = 0

    def __init__(self, *arguments, around=None):
        self._folder = temporary_folder()
        self.folder = self._folder.name
        Console.runs += 1
        self.pane = f"run{Console.runs}"
        self.status_file = os.path.join(self.folder, "status")
        try:
            # A UTF-8 terminal, so that wine's console shows Cyrillic (child_environment keeps
            # wine's debugger from starting after a crash, whose report would cover the screen);
            # the terminal type is the pane's own.
            environment = child_environment("C.UTF-8")
            status = shlex.quote(self.status_file)
            run = shlex.join(command(PROGRAM, arguments))
            line = (f"cd {shlex.quote(self.folder)} && env -i "
                    + " ".join(f"{name}={shlex.quote(value)}" for name, value in environment.items())
                    + ' TERM="$TERM" ' + (around(run) if around else run)
                    + f"; echo $? > {status}.part && mv {status}.part {status}; sleep {HANG * 10}")
            tmux("new-session", "-d", "-s", self.pane, "-x", str(COLUMNS), "-y", str(ROWS), line)
        except BaseException:
            self.close()
            raise

    def keys(self, *names):
        """Keys by tmux's names (Enter, BSpace, Up, C-c, ...), each on its own."""
        for name in names:
            tmux("send-keys", "-t", self.pane, name)

    def text(self, text):
        """Characters as a UTF-8 terminal sends them."""
        tmux("send-keys", "-t", self.pane, "-l", text)

    def raw(self, data):
        """Bytes as they are: the xterm sequences that tmux's own names do not send."""
        tmux("send-keys", "-t", self.pane, "-H", *[f"{byte:02x}" for byte in data])

    def screen(self):
        lines = tmux("capture-pane", "-p", "-t", self.pane).split("\n")
        return [line.rstrip() for line in lines[:ROWS]]

    def wait_for_the_keyboard(self):
        """Waits until wine's console has taken the terminal's keyboard (canonical input off), for
        a run whose screen cannot tell: before that the terminal itself reads what is typed as a
        line, and Enter comes through as LF."""
        terminal = tmux("display-message", "-p", "-t", self.pane, "#{pane_tty}").strip()

        def keys_raw():
            descriptor = os.open(terminal, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
            try:
                return not termios.tcgetattr(descriptor)[3] & termios.ICANON
            finally:
                os.close(descriptor)
        self.wait(keys_raw, "the console's keyboard")

    def title(self):
        """The window's title, as the console sets it on the terminal."""
        return tmux("display-message", "-p", "-t", self.pane, "#{pane_title}").rstrip("\n")

    def wait_for_title(self, title, timeout=HANG):
        self.wait(lambda: self.title() == title, f"the title {title!r}", timeout)

    def cursor(self):
        column, row = tmux("display-message", "-p", "-t", self.pane, "#{cursor_x} #{cursor_y}").split()
        return int(column), int(row)

    def wait(self, condition, what, timeout=HANG):
        """wait_until, with the screen in its failure. Once the run has ended, what is awaited
        has AFTER seconds more to be drawn, not the rest of timeout: a run that could not start
        (wine's start can fail, saying nothing) fails the wait then, naming its status."""
        met, ended_at = [False], []

        def holds_or_over():
            met[0] = condition()
            if not met[0] and not ended_at and self.ended():
                ended_at.append(time.monotonic())
            return met[0] or (bool(ended_at) and time.monotonic() - ended_at[0] > AFTER)
        try:
            wait_until(holds_or_over, what, timeout, LOOK)
            if not met[0]:
                with open(self.status_file) as f:
                    raise AssertionError(f"the run ended with status {f.read().strip()} and {what} did not come")
        except AssertionError as error:
            raise AssertionError(f"{error}; the screen:\n" + "\n".join(self.screen())) from None

    def wait_for(self, what, test, timeout=HANG):
        """Waits until test(screen) holds; gives that screen."""
        shown = []

        def holds():
            shown[:] = self.screen()
            return test(shown)
        self.wait(holds, f"{what} on the screen", timeout)
        return shown

    def wait_for_line(self, line):
        return self.wait_for(repr(line), lambda screen: line in screen)

    def status(self, timeout=HANG, what="the end of the program"):
        self.wait(lambda: os.path.exists(self.status_file), what, timeout)
        with open(self.status_file) as f:
            return int(f.read())

    def ended(self):
        return os.path.exists(self.status_file)

    def comes_within(self, condition, seconds):
        """Whether condition() comes to hold within seconds: for a run that must keep waiting."""
        try:
            wait_until(condition, "it", seconds, LOOK)
        except AssertionError:
            return False
        return True

    def output_txt(self):
        return read_output_txt(self.folder)

    def close(self):
        try:
            tmux("kill-session", "-t", self.pane, check=False)
        finally:
            self._folder.cleanup()


class OnTheConsole(unittest.TestCase):
    def start(self, *arguments, around=None):
        """A run of the program with arguments on a console of its own, closed at the test's end."""
        console = Console(*arguments, around=around)
        self.addCleanup(console.close)
        return console


# ---- platform_probe.exe -------------------------------------------------------

PROBE_HEADER = "probe in=1 out=1 file=0 keys=1"

# Each key as a terminal sends it, and the key code the probe must show. Home
# and End go as xterm sends them: tmux's own names send the sequences of
# screen, which wine's console does not know.
PROBE_KEYS = [
    ("a", ["a"], 97),
    ("Cyrillic capital zhe", [("text", "Ж")], 0x86),
    ("Cyrillic small yo", [("text", "ё")], 0xF1),
    ("Backspace", ["BSpace"], 8),
    ("Enter", ["Enter"], 13),
    ("Esc", ["Escape"], 27),
    ("Tab", ["Tab"], 9),
    ("Ctrl+A", ["C-a"], 1),
    ("Ctrl+D", ["C-d"], 4),
    ("Ctrl+F", ["C-f"], 6),
    ("Ctrl+S", ["C-s"], 19),
    ("Up", ["Up"], 1072),
    ("Down", ["Down"], 1080),
    ("Left", ["Left"], 1075),
    ("Right", ["Right"], 1077),
    ("Home", [("raw", b"\x1b[H")], 1071),
    ("End", [("raw", b"\x1b[F")], 1079),
    ("PgUp", ["PPage"], 1073),
    ("PgDn", ["NPage"], 1081),
    ("Insert", ["IC"], 1082),
    ("Delete", ["DC"], 1083),
    *[(f"F{n}", [f"F{n}"], 1058 + n) for n in range(1, 11)],
    ("F11", ["F11"], 1133),
    ("F12", ["F12"], 1134),
]


def type_key(console, strokes):
    for stroke in strokes:
        if isinstance(stroke, tuple):
            kind, value = stroke
            console.text(value) if kind == "text" else console.raw(value)
        else:
            console.keys(stroke)


class ProbeOnTheConsole(OnTheConsole):
    def test_keys(self):
        """Every key with a code, one at a time, on a screen cleared after each; then Ctrl+C breaks the run."""
        console = self.start()
        console.wait_for_line(PROBE_HEADER)
        for what, strokes, code in PROBE_KEYS:
            type_key(console, strokes)
            # The console draws a line in pieces: it is whole once the cursor has gone below it, so
            # the screen is read after the cursor is seen there.
            console.wait_for(what, lambda screen: screen[1] != "" and console.cursor() == (0, 2))
            screen = console.screen()
            self.assertEqual(screen[1:3], [f"key {code}", ""], what)
            console.keys("c")
            console.wait_for("the cleared screen", lambda screen: screen[:2] == ["clear 1", ""])
        console.keys("C-c")
        console.wait_for_line("break")
        self.assertEqual(console.status(), 255, "status after Ctrl+C")

    def test_typed_ahead(self):
        """Keys typed before the program reads them, even before it starts, are all kept."""
        console = self.start()
        console.text("kmn")
        console.wait_for_line("key 110")
        screen = console.screen()
        self.assertEqual([line for line in screen if line.startswith("key ")], ["key 107", "key 109", "key 110"],
                         "keys typed ahead")
        console.keys("x")
        self.assertEqual(console.status(), 7, "status of exit_process(7)")

    def test_screen(self):
        """CR, LF, BS and code page 866 text as the screen writer moves; then the clear."""
        console = self.start()
        console.wait_for_line(PROBE_HEADER)
        console.keys("s")
        screen = console.wait_for_line("Q")
        self.assertEqual(screen[2:6], ["Привет aX", "92345", " Z", "Q"], "screen text")
        console.keys("c")
        screen = console.wait_for("the cleared screen", lambda screen: screen[0] == "clear 1")
        self.assertEqual(screen, ["clear 1"] + [""] * (ROWS - 1), "screen after the clear")
        console.keys("C-c")
        self.assertEqual(console.status(), 255, "status after Ctrl+C")

    def test_past_the_bottom(self):
        """Wrapping at the right edge, scrolling, and a lone LF that scrolls and keeps its column."""
        console = self.start()
        console.wait_for_line(PROBE_HEADER)
        console.keys("l")
        screen = console.wait_for("the last line", lambda screen: screen[-1] == "  cd")
        self.assertEqual(screen[-5:], ["line 30", "w" * 80, "w" * 5, "ab", "  cd"], "the bottom of the screen")
        console.keys("x")
        self.assertEqual(console.status(), 7)

    def test_key_records(self):
        """A repeat count is as many keys, whatever the calls take; releases, modifiers and
        other events are no keys; Ctrl+C as a key (processed input off) is the break."""
        console = self.start()
        console.wait_for_line(PROBE_HEADER)
        console.keys("i")
        screen = console.wait_for_line("break")
        self.assertEqual([line for line in screen if line.startswith(("key", "break"))],
                         ["key 105"] + ["key 114"] * 20 + ["key 134", "break"], "keys from the records")
        self.assertEqual(console.status(), 255, "status after Ctrl+C")

    def test_wait_of_a_window_of_its_own(self):
        """Keys typed ahead, some held by the platform after a read and the others in the
        console, do not end the wait; a key pressed during it does. The wait shows its own
        title, and after the run the console's title is again the one it had (wine's console
        tells the terminal each title it is given)."""
        console = self.start()
        console.wait_for_line(PROBE_HEADER)
        console.keys("t")
        console.wait_for_title("probe title", AFTER)
        console.keys("h")
        console.wait(lambda: console.ended() or console.title() == HOLD_TITLE, "the wait's title", AFTER)
        self.assertFalse(console.comes_within(console.ended, HOLD), "a key typed ahead ended the wait")
        console.keys("z")
        self.assertEqual(console.status(AFTER, "the end at a key pressed during the wait"), 7)
        self.assertIn("held", console.screen())
        console.wait_for_title("probe title", AFTER)

    def test_plain_mode(self):
        """The console's own line input: echo, its editing, code page 866, Ctrl+C."""
        console = self.start("plain")
        console.wait_for_line("probe plain")
        console.text("Жук")
        console.keys("Enter")
        console.wait_for_line("got 5: 86 e3 aa 0d 0a")
        console.text("ab")
        console.keys("BSpace")
        console.text("c€")  # the euro sign: not in the code page
        console.keys("Enter")
        screen = console.wait_for_line("got 5: 61 63 3f 0d 0a")
        self.assertEqual([line for line in screen if not line.startswith(("got", "probe"))][:2], ["Жук", "ac€"],
                         "echo of the typed lines")
        console.keys("C-c")
        console.wait_for_line("break")
        self.assertEqual(console.status(), 255, "status after Ctrl+C")

    def test_modes_are_put_back(self):
        """The console's modes and code pages before a run and after it, on one console, whatever ends the run."""
        ways_out = [
            ("exit_process", "x", 7),
            ("a break", "C-c", 255),
            ("a crash", "!", 5),  # an access violation ends a process with 0xC0000005
        ]
        for what, way_out, status in ways_out:
            with self.subTest(after=what):
                console = self.start("around")
                console.wait_for_line(PROBE_HEADER)
                console.keys(way_out)
                screen = console.wait_for("the modes after the run",
                                          lambda screen: sum(line.startswith("modes ") for line in screen) == 2)
                before, after = [line for line in screen if line.startswith("modes ")]
                self.assertEqual(after, before, f"console modes after {what}")
                self.assertEqual(console.status(), status, f"status after {what}")


# ---- subsets.exe ----------------------------------------------------------------

SIZE_PROMPT = "Введите мощность множества n="
SAVED = "Результат сохранен в файл output.txt в каталоге с программой"


def cursor_line_ends(console, end):
    return lambda screen: screen[console.cursor()[1]].endswith(end)


def enter_set(console, elements):
    """n and the elements, each answered when its prompt stands at the cursor."""
    console.wait_for("the size prompt", cursor_line_ends(console, "n="))
    console.text(str(len(elements)))
    console.keys("Enter")
    for element in elements:
        console.wait_for("an element prompt", cursor_line_ends(console, " ="))
        console.text(element)
        console.keys("Enter")


class SubsetsOnTheConsole(OnTheConsole):
    def test_entry_and_listing(self):
        """A Cyrillic element, Backspace in the line editor, the listing on screen and in output.txt."""
        console = self.start()
        console.wait_for("the size prompt", cursor_line_ends(console, "n="))
        console.text("2")
        console.keys("Enter")
        console.wait_for("the first element prompt", cursor_line_ends(console, " ="))
        console.text("Ж")
        console.keys("Enter")
        console.wait_for("the second element prompt", cursor_line_ends(console, " ="))
        console.text("a")
        console.keys("BSpace")
        console.text("b")
        console.keys("Enter")
        screen = console.wait_for("the last message", lambda screen: SAVED in screen)
        self.assertEqual(screen, ["", "Лабораторная работа №4", "", SIZE_PROMPT + "2", "Введите элементы множества A",
                                  "Элемент 1 = Ж", "Элемент 2 = b", "", "1 { b }", "2 { Ж, b }", "3 { Ж }", "",
                                  SAVED] + [""] * 12)
        console.keys("k")
        self.assertEqual(console.status(), 0)
        self.assertEqual(console.output_txt(), cp("1 { b }\r\n2 { Ж, b }\r\n3 { Ж }\r\n"))

    def test_an_arrow_at_a_pause(self):
        """An arrow at the pause is two keys: the pause takes the first, the final wait the second."""
        console = self.start()
        enter_set(console, "abcde")
        screen = console.wait_for("the pause", lambda screen: "Нажмите любую клавишу..." in screen)
        console.keys("Up")
        self.assertEqual(console.status(), 0, "status with no key after the arrow")
        lines = console.output_txt().decode("cp866").split("\r\n")
        self.assertEqual(len(lines), 32, "lines in output.txt")
        self.assertEqual(screen[-3:], [lines[19], "Нажмите любую клавишу...", ""], "the page before the pause")
        self.assertEqual(console.screen()[:13], lines[20:31] + ["", SAVED], "the page after it")

    def test_ctrl_c_at_a_prompt(self):
        """Ctrl+C at a prompt shows ^C behind it and ends the run with 255."""
        console = self.start()
        console.wait_for("the size prompt", cursor_line_ends(console, "n="))
        console.text("1")
        console.wait_for("the echo", cursor_line_ends(console, "n=1"))
        console.keys("C-c")
        self.assertEqual(console.status(), 255, "status after Ctrl+C")
        self.assertEqual(console.screen(), ["", "Лабораторная работа №4", "", SIZE_PROMPT + "1^C"] + [""] * 21)
        self.assertIsNone(console.output_txt())


HOLD_TITLE = "Нажмите любую клавишу, чтобы закрыть окно"
STOP_106 = re.compile(stop_line(106).decode().replace("\\r\\n", "$"))  # the line as the screen shows it


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def windows_path(path):
    """The path as a program under wine names it: wine's drive Z: is the root folder."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


@unittest.skipUnless(LAUNCHER, "a console window of a program's own is the Windows console's")
class StopLineWindow(OnTheConsole):
    """After a run-time stop line a window of the program's own (the only process on its
    console, as Explorer and a shortcut start it) waits for a key before it closes; a console
    shared with the shell that started the program, or a redirected stream, does not wait.
    A program that wine starts straight from the pane's shell is alone on its console, as
    one started from Explorer is; the window's title tells of the wait."""

    def assert_stop_screen(self, screen):
        self.assertEqual(screen[:4], ["", "Лабораторная работа №4", "", SIZE_PROMPT + "x"])
        self.assertRegex(screen[4], STOP_106)
        self.assertEqual(screen[5:], [""] * (ROWS - 5))

    def test_own_window_waits_for_a_key(self):
        """Keys typed with the line that stops the run, more than one read of the console's
        records takes, are no key for the wait; the key pressed after it, or the break, closes
        the window, with the stop line's status, and the console's title is put back."""
        for what, key in (("a key", "k"), ("Ctrl+C", "C-c")):
            with self.subTest(closed_by=what):
                console = self.start()
                console.wait_for("the size prompt", cursor_line_ends(console, "n="), START)
                # In one write: the first k's are read with the line, the others wait in the console.
                console.raw(b"x\r" + b"k" * 100)
                screen = console.wait_for("the stop line", lambda screen: STOP_106.match(screen[4]), AFTER)
                console.wait(lambda: console.ended() or console.title() == HOLD_TITLE, "the wait's title", AFTER)
                self.assertFalse(console.comes_within(console.ended, HOLD), "the window closed with no key of its own")
                console.keys(key)
                self.assertEqual(console.status(AFTER, f"the end at {what}"), 106)
                self.assert_stop_screen(screen)
                console.wait(lambda: console.title() != HOLD_TITLE, "the console's own title again", AFTER)

    def test_shared_or_redirected_does_not_wait(self):
        """From wine's cmd (cmd is on the console too), with standard output a file, or with
        standard input a pipe, the run ends at the stop line, with no key."""
        ways = [
            ("from cmd", lambda run: shlex.join([*LAUNCHER, "cmd", "/c", windows_path(PROGRAM)]), "x", None),
            ("output to a file", lambda run: run + " > screen", "x", "screen"),
            ("input from a pipe", lambda run: "printf 'x\\n' | " + run, None, None),
        ]
        for what, around, typed, screen_file in ways:
            with self.subTest(started=what):
                console = self.start(around=around)
                if typed:
                    if screen_file is None:
                        console.wait_for("the size prompt", cursor_line_ends(console, "n="), START)
                    else:
                        console.wait_for_the_keyboard()
                    console.text(typed)
                    console.keys("Enter")
                if screen_file is None:
                    console.wait_for("the stop line", lambda screen: STOP_106.match(screen[4]),
                                     AFTER if typed else START)
                else:
                    file = os.path.join(console.folder, screen_file)
                    console.wait(lambda: re.search(stop_line(106), file_bytes(file)), "the stop line in the screen file",
                                  AFTER)
                # The screen says which write failed, should the run end with another code.
                status = console.status(AFTER, "the end after the stop line: the run waits for a key")
                self.assertEqual(status, 106, console.screen())
                self.assertNotEqual(console.title(), HOLD_TITLE)
                if screen_file is None:
                    self.assert_stop_screen(console.screen())
                else:
                    shown = file_bytes(file)
                    screen = CLEAR + b"\r" + cp("\nЛабораторная работа №4\r\n\nВведите мощность множества n=x\r\n")
                    self.assertEqual(shown[:len(screen)], screen)
                    self.assertRegex(shown[len(screen):], b"^" + stop_line(106) + b"$")


CASES = {"platform_probe": "ProbeOnTheConsole", "subsets": "SubsetsOnTheConsole StopLineWindow"}

if __name__ == "__main__":
    PROGRAM = program_path()
    name = os.path.splitext(os.path.basename(PROGRAM))[0]
    if name not in CASES:
        sys.exit(f"no console cases for {name}")
    unittest.main(defaultTest=CASES[name].split(), verbosity=2)
