"""A Windows program on a real Windows console: wine's, in a tmux pane.

    windows_console_test.py PROGRAM [LAUNCHER]

PROGRAM is the .exe to drive, LAUNCHER what runs it (wine64 on Linux). The
cases are chosen by the program's name: platform_probe.exe, the program on
the platform seam alone, is driven key by key; subsets.exe through a whole
session. (subsets built for Linux runs the same cases with no launcher: its
screen on a terminal is the one expected on the Windows console.) Keys are typed as a terminal
sends them (tmux send-keys; UTF-8 for Cyrillic), the screen is read with
capture-pane, and the exit status and "output.txt" are taken from the run's
own folder. Each case gets a new folder, pane and console, all removed after.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
HANG = 60  # seconds after which a wait is a hang, not a slow machine

program = os.path.abspath(sys.argv[1])
launcher = sys.argv[2:]
socket_folder = tempfile.mkdtemp(prefix="windows-console-tmux-")
socket = os.path.join(socket_folder, "socket")  # a tmux server of the test's own


def tmux(*arguments, check=True):
    return subprocess.run(["tmux", "-u", "-S", socket, *arguments], check=check,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout


def cp(text):
    return text.encode("cp866")


class Console:
    """One run in its own pane and folder: keys in, screen and status out."""

    runs = 0

    def __init__(self, *arguments, prepare=None):
        self.folder = tempfile.mkdtemp(prefix="windows-console-")
        if prepare:
            prepare(self.folder)
        self.status_file = os.path.join(self.folder, "status")
        run = [*launcher, program, *arguments]
        environment = {name: os.environ[name] for name in ("WINEPREFIX", "WINEDEBUG") if name in os.environ}
        # A UTF-8 terminal, so that wine's console shows Cyrillic; no debugger
        # after a crash, whose report would cover the screen.
        environment["LC_ALL"] = "C.UTF-8"
        environment["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winedbg.exe=d"
        line = (f"cd {shlex.quote(self.folder)} && env "
                + " ".join(f"{name}={shlex.quote(value)}" for name, value in environment.items())
                + " " + " ".join(shlex.quote(part) for part in run)
                + f"; echo $? > {shlex.quote(self.status_file)}.part"
                + f" && mv {shlex.quote(self.status_file)}.part {shlex.quote(self.status_file)}; sleep {HANG * 10}")
        Console.runs += 1
        self.pane = f"run{Console.runs}"
        tmux("new-session", "-d", "-s", self.pane, "-x", str(COLUMNS), "-y", str(ROWS), line)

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

    def cursor(self):
        column, row = tmux("display-message", "-p", "-t", self.pane, "#{cursor_x} #{cursor_y}").split()
        return int(column), int(row)

    def wait_for(self, what, test):
        deadline = time.monotonic() + HANG
        while time.monotonic() < deadline:
            screen = self.screen()
            if test(screen):
                return screen
            time.sleep(0.05)
        raise AssertionError(f"no {what} on the screen:\n" + "\n".join(self.screen()))

    def wait_for_line(self, line):
        return self.wait_for(repr(line), lambda screen: line in screen)

    def status(self):
        deadline = time.monotonic() + HANG
        while not os.path.exists(self.status_file):
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end:\n" + "\n".join(self.screen()))
            time.sleep(0.05)
        with open(self.status_file) as f:
            return int(f.read())

    def file(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def close(self):
        tmux("kill-session", "-t", self.pane, check=False)
        shutil.rmtree(self.folder, ignore_errors=True)


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError(f"{what}: got {got!r}, wanted {wanted!r}")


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


def probe_keys(console):
    """Every key with a code, one at a time, on a screen cleared after each; then Ctrl+C breaks the run."""
    console.wait_for_line(PROBE_HEADER)
    for what, strokes, code in PROBE_KEYS:
        type_key(console, strokes)
        # The console draws a line in pieces: it is whole when the cursor has gone below it.
        screen = console.wait_for(what, lambda screen: screen[1] != "" and console.cursor() == (0, 2))
        expect(what, screen[1:3], [f"key {code}", ""])
        console.keys("c")
        console.wait_for("the cleared screen", lambda screen: screen[:2] == ["clear 1", ""])
    console.keys("C-c")
    console.wait_for_line("break")
    expect("status after Ctrl+C", console.status(), 255)


def probe_typed_ahead(console):
    """Keys typed before the program reads them, even before it starts, are all kept."""
    console.text("kmn")
    console.wait_for_line("key 110")
    screen = console.screen()
    expect("keys typed ahead", [line for line in screen if line.startswith("key ")],
           ["key 107", "key 109", "key 110"])
    console.keys("x")
    expect("status of exit_process(7)", console.status(), 7)


def probe_screen(console):
    """CR, LF, BS and code page 866 text as the screen writer moves; then the clear."""
    console.wait_for_line(PROBE_HEADER)
    console.keys("s")
    screen = console.wait_for_line("Q")
    expect("screen text", screen[2:6], ["Привет aX", "92345", " Z", "Q"])
    console.keys("c")
    screen = console.wait_for("the cleared screen", lambda screen: screen[0] == "clear 1")
    expect("screen after the clear", screen, ["clear 1"] + [""] * (ROWS - 1))
    console.keys("C-c")
    expect("status after Ctrl+C", console.status(), 255)


def probe_past_the_bottom(console):
    """Wrapping at the right edge, scrolling, and a lone LF that scrolls and keeps its column."""
    console.wait_for_line(PROBE_HEADER)
    console.keys("l")
    screen = console.wait_for("the last line", lambda screen: screen[-1] == "  cd")
    expect("the bottom of the screen", screen[-5:], ["line 30", "w" * 80, "w" * 5, "ab", "  cd"])
    console.keys("x")
    expect("status", console.status(), 7)


def probe_key_records(console):
    """A repeat count is as many keys, whatever the calls take; releases, modifiers and
    other events are no keys; Ctrl+C as a key (processed input off) is the break."""
    console.wait_for_line(PROBE_HEADER)
    console.keys("i")
    screen = console.wait_for_line("break")
    expect("keys from the records", [line for line in screen if line.startswith(("key", "break"))],
           ["key 105"] + ["key 114"] * 20 + ["key 134", "break"])
    expect("status after Ctrl+C", console.status(), 255)


def probe_plain(console):
    """The console's own line input: echo, its editing, code page 866, Ctrl+C."""
    console.wait_for_line("probe plain")
    console.text("Жук")
    console.keys("Enter")
    console.wait_for_line("got 5: 86 e3 aa 0d 0a")
    console.text("ab")
    console.keys("BSpace")
    console.text("c€")  # the euro sign: not in the code page
    console.keys("Enter")
    screen = console.wait_for_line("got 5: 61 63 3f 0d 0a")
    expect("echo of the typed lines", [line for line in screen if not line.startswith(("got", "probe"))][:2],
           ["Жук", "ac€"])
    console.keys("C-c")
    console.wait_for_line("break")
    expect("status after Ctrl+C", console.status(), 255)


def modes_around(way_out, status):
    """The console's modes and code pages before a run and after it, on one console."""
    def run(console):
        console.wait_for_line(PROBE_HEADER)
        console.keys(way_out)
        screen = console.wait_for("the modes after the run",
                                  lambda screen: sum(line.startswith("modes ") for line in screen) == 2)
        before, after = [line for line in screen if line.startswith("modes ")]
        expect(f"console modes after {way_out}", after, before)
        expect(f"status after {way_out}", console.status(), status)
    return run


PROBE_CASES = [
    ("keys", probe_keys, {}),
    ("typed ahead", probe_typed_ahead, {}),
    ("screen", probe_screen, {}),
    ("past the bottom", probe_past_the_bottom, {}),
    ("key records", probe_key_records, {}),
    ("plain mode", probe_plain, {"arguments": ["plain"]}),
    ("modes put back after exit_process", modes_around("x", 7), {"arguments": ["around"]}),
    ("modes put back after a break", modes_around("C-c", 255), {"arguments": ["around"]}),
    # An access violation ends a process with 0xC0000005.
    ("modes put back after a crash", modes_around("!", 5), {"arguments": ["around"]}),
]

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


def subsets_entry_and_listing(console):
    """A Cyrillic element, Backspace in the line editor, the listing on screen and in output.txt."""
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
    expect("screen", screen, ["", "Лабораторная работа №4", "", SIZE_PROMPT + "2", "Введите элементы множества A",
                              "Элемент 1 = Ж", "Элемент 2 = b", "", "1 { b }", "2 { Ж, b }", "3 { Ж }", "",
                              SAVED] + [""] * 12)
    console.keys("k")
    expect("status", console.status(), 0)
    expect("output.txt", console.file("output.txt"), cp("1 { b }\r\n2 { Ж, b }\r\n3 { Ж }\r\n"))


def subsets_arrow_at_a_pause(console):
    """An arrow at the pause is two keys: the pause takes the first, the final wait the second."""
    enter_set(console, "abcde")
    screen = console.wait_for("the pause", lambda screen: "Нажмите любую клавишу..." in screen)
    console.keys("Up")
    expect("status with no key after the arrow", console.status(), 0)
    lines = console.file("output.txt").decode("cp866").split("\r\n")
    expect("lines in output.txt", len(lines), 32)
    expect("the page before the pause", screen[-3:], [lines[19], "Нажмите любую клавишу...", ""])
    expect("the page after it", console.screen()[:13], lines[20:31] + ["", SAVED])


def subsets_break_at_a_prompt(console):
    """Ctrl+C at a prompt shows ^C behind it and ends the run with 255."""
    console.wait_for("the size prompt", cursor_line_ends(console, "n="))
    console.text("1")
    console.wait_for("the echo", cursor_line_ends(console, "n=1"))
    console.keys("C-c")
    expect("status after Ctrl+C", console.status(), 255)
    expect("screen", console.screen(), ["", "Лабораторная работа №4", "", SIZE_PROMPT + "1^C"] + [""] * 21)
    expect("output.txt", console.file("output.txt"), None)


SUBSETS_CASES = [
    ("entry and listing", subsets_entry_and_listing, {}),
    ("an arrow at a pause", subsets_arrow_at_a_pause, {}),
    ("Ctrl+C at a prompt", subsets_break_at_a_prompt, {}),
]

CASES = {"platform_probe": PROBE_CASES, "subsets": SUBSETS_CASES}


def main():
    name = os.path.splitext(os.path.basename(program))[0]
    if name not in CASES:
        print(f"no console cases for {name}")
        return 1
    passed = failed = 0
    try:
        for what, case, options in CASES[name]:
            console = Console(*options.get("arguments", []), prepare=options.get("prepare"))
            try:
                case(console)
                passed += 1
                print(f"ok {what}")
            except AssertionError as error:
                failed += 1
                print(f"FAIL {what}: {error}")
            finally:
                console.close()
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(socket_folder, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
