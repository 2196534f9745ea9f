"""The four programs in the page against the native build: each session is
typed key by key into the page's terminal and into the native program on a
pseudo-terminal, and the two runs must give the same screen bytes, the same
"output.txt" (the page's download) and the same exit status.

Only the place in a stop line differs between the two: it is where the stop
stands in each build's own code, so it is masked before the screens are
compared, and the page's must be the same in two runs.
"""

import os
import re
import unittest

from browser_run import (END, END_AS_DIGESTS, digest, in_browser, insert, keys, line, natively, page_texts_table,
                         press, serve, status_text, steps, tools_or_exit, wait)
from console_run import run_piped

SITE = NATIVE = BROWSER = TEXTS = None
STOP_LINE = re.compile(rb"Runtime error ([0-9]{3}) at ([0-9A-F]{4}:[0-9A-F]{4})\.\r\n")
BREAK = b"^C\r\n"  # a full-screen program's mark of the break, then its line end

SUBSETS_PAUSE = "Нажмите любую клавишу..."
PERMUTATIONS_PAUSE = "Для продолжения нажмите любую клавишу..."
SAVED = "Результат сохранен в файл output.txt"
ERASE = "\b \b"


def subsets_entry(elements: str) -> list:
    return steps(wait("n="), line(str(len(elements))),
                 *[steps(wait(f"Элемент {k} = "), line(e)) for k, e in enumerate(elements, 1)])


def permutations_entry(elements: str) -> list:
    return steps(wait("А: "), line(str(len(elements))),
                 *[steps(wait(f"Элемент {k} = "), line(e)) for k, e in enumerate(elements, 1)])


# name: (program, steps, exit status). The status is an anchor of its own, so that a page
# that does nothing cannot agree with a native run that failed.
SESSIONS = {
    "subsets, Cyrillic elements, Backspace, Esc, a repeat refused": ("subsets", steps(
        wait("n="), line("3"),
        wait("Элемент 1 = "), keys("жx"), press("Backspace"), press("Enter"),
        wait("Элемент 2 = "), line("ж"), wait("повторно"),
        wait("Элемент 2 = "), keys("qw"), press("Escape"), wait(ERASE * 2), line("Ё"),
        wait("Элемент 3 = "), keys("z"), press("ArrowLeft"), press("Enter"),
        wait(SAVED), keys("k"), END), 0),
    "subsets, an arrow at a pause ends the final wait too": ("subsets", steps(
        subsets_entry("abcde"), wait(SUBSETS_PAUSE), press("ArrowDown"), END), 0),
    "subsets, Ctrl+C at a prompt": ("subsets", steps(
        wait("n="), keys("12"), wait("12"), press("Control+c"), END), 255),
    "subsets, Ctrl+C at a pause": ("subsets", steps(
        subsets_entry("abcde"), wait(SUBSETS_PAUSE), press("Control+c"), END), 255),
    "permutations, a bad count, Cyrillic, Backspace, Esc, a repeat refused": ("permutations", steps(
        wait("А: "), line("x"), wait("повторите ввод - "), line("3"),
        wait("Элемент 1 = "), line("б"),
        wait("Элемент 2 = "), line("б"), wait("повторно"),
        wait("Элемент 2 = "), keys("аz"), press("Backspace"), press("Enter"),
        wait("Элемент 3 = "), keys("ab"), press("Escape"), wait(ERASE * 2), press("F1"), line("в"),
        wait(SAVED), keys(" "), END), 0),
    "permutations, an arrow at a pause passes the next, Ctrl+C at the third": ("permutations", steps(
        permutations_entry("abcde"), wait(PERMUTATIONS_PAUSE), press("ArrowDown"),
        wait(PERMUTATIONS_PAUSE), wait(PERMUTATIONS_PAUSE), press("Control+c"), END), 255),
    "permutations, Ctrl+C at a prompt": ("permutations", steps(
        wait("А: "), line("2"), wait("Элемент 1 = "), line("x"),
        wait("Элемент 2 = "), keys("ж"), wait("ж"), press("Control+c"), END), 255),
    "graph_components, pairs refused and edited, the menus, quit": ("graph_components", steps(
        wait("Введите мощность множества\r\n"), line("3"),
        wait("которое вы хотите ввести\r\n"), line("2"),
        line("1 5"), wait("Введите пару заново...\r\n---\r\n"),
        keys("1 2x"), press("Backspace"), press("Enter"), wait("---\r\n"),
        keys("2 9"), press("Escape"), wait(ERASE * 3), press("ArrowUp"), line("2 3"),
        wait("Q - выход\r\n"), line("e"), wait("F - добавить пару...\r\n"), line("f"),
        wait("Введите значения...\r\n"), line("3"), line("1"),
        wait("Q - выход\r\n"), line("lost"), line("q"), END), 0),
    "graph_components, Ctrl+C at the menu": ("graph_components", steps(
        wait("Введите мощность множества\r\n"), line("2"), wait("которое вы хотите ввести\r\n"), line("0"),
        wait("Q - выход\r\n"), keys("e"), wait("e"), press("Control+c"), END), 255),
    "relation_props, Cyrillic erased, a bad number, a repeat, Esc, pairs, the end of input": ("relation_props", steps(
        wait("N: "), line("ж"), wait("Неверный формат!"),
        wait("N: "), keys("жx"), press("Backspace"), press("Backspace"), line("2"),
        wait("A[1] = "), line("5"), wait("A[2] = "), line("5"), wait("повторяться."),
        wait("A[2] = "), keys("7"), press("Escape"), wait("^["), press("Enter"),
        wait("через пробел: "), line("5 7"), wait("Транзитивность"),
        wait("через пробел: "), line("9 5"), wait("мн-ва A."),
        wait("через пробел: "), line("7 7"), wait("Транзитивность"),
        wait("через пробел: "), press("Control+d"), END), 0),
    # Linux erases a Tab back to where it began: from the prompt's column, or from the Tab
    # before, a Cyrillic letter (two bytes) one cell.
    "relation_props, Tabs erased after the prompt, after a Tab, and by Ctrl+U": ("relation_props", steps(
        wait("N: "), press("Tab"), keys("ж"), press("Backspace"), press("Backspace"), line("1"),
        wait("A[1] = "), keys("4"), press("Tab"), keys("рс"), press("Tab"), keys("xy"),
        press("Backspace"), press("Backspace"), press("Backspace"), press("Backspace"), press("Backspace"),
        wait(ERASE * 2), press("Tab"), keys("q^"), press("Control+u"), wait(ERASE), line("6"),
        wait("через пробел: "), press("Control+d"), END), 0),
    # A Cyrillic letter is one cell, shown by the program (the pair's prompt) or typed; so is a
    # space; a control character shown as ^ and its letter two.
    "relation_props, a Tab erased after Cyrillic, typed and in the prompt": ("relation_props", steps(
        wait("N: "), keys("ж"), press("Tab"), press("Backspace"), press("Backspace"), line("1"),
        wait("A[1] = "), line("4"),
        wait("через пробел: "), press("Tab"), keys("ж"), press("Tab"),
        press("Backspace"), press("Backspace"), press("Backspace"), line("4 4"), wait("Транзитивность"),
        wait("через пробел: "), press("Control+d"), END), 0),
    "relation_props, erased over a space, and a Tab after a space": ("relation_props", steps(
        wait("N: "), keys("1 x"), press("Backspace"), press("Backspace"),
        keys(" "), press("Tab"), press("Backspace"), press("Backspace"), press("Enter"),
        wait("A[1] = "), line("4"), wait("через пробел: "), press("Control+d"), END), 0),
    "relation_props, a Tab erased after a control character": ("relation_props", steps(
        wait("N: "), press("Control+a"), press("Tab"), press("Backspace"), press("Backspace"),
        keys("2"), press("Tab"), press("Control+a"), press("Tab"),
        press("Backspace"), press("Backspace"), press("Backspace"), press("Enter"),
        wait("A[1] = "), line("1"), wait("A[2] = "), line("2"), wait("через пробел: "), press("Control+d"), END), 0),
    "relation_props, Ctrl+C in a line": ("relation_props", steps(
        wait("N: "), line("1"), wait("A[1] = "), keys("4"), wait("4"), press("Control+c"), END), 255),
}

# The keys of a Linux terminal's line mode beyond erasing, played in chromium only: other
# browsers may take some of them (Ctrl+W, Ctrl+R) for themselves.
LINE_KEYS = {
    "relation_props, Ctrl+W erases words, Ctrl+H is a character, Ctrl+V and Ctrl+R": ("relation_props", steps(
        wait("N: "), keys("ж5 x_y"), press("Control+w"), press("Control+w"), keys("1"), press("Control+h"),
        press("Enter"),
        wait("A[1] = "), keys("7"), press("Control+v"), press("Control+c"), press("Control+v"), press("Enter"),
        press("Control+r"), press("Backspace"), press("Backspace"), press("Enter"),
        wait("через пробел: "), keys("7 7 +x"), press("Control+w"), press("Control+r"), press("Enter"),
        wait("Транзитивность"), wait("через пробел: "), press("Control+d"), END), 0),
    "relation_props, Ctrl+S holds the output and the echo, Ctrl+Q lets them go, a break drops them":
        ("relation_props", steps(
            wait("N: "), press("Control+s"), line("1"), press("Control+q"), wait("A[1] = "),
            press("Control+s"), keys("4"), press("Control+c"), END), 255),
    # Past 4,095 bytes each byte takes the place of the last, the line's end too: the 7 is lost,
    # and the line is empty.
    "relation_props, a line holds 4,095 bytes": ("relation_props", steps(
        wait("N: "), insert(" " * 4095 + "7"), press("Enter"), line("1"), wait("A[1] = "), line("3"),
        wait("через пробел: "), press("Control+d"), END), 0),
}

# A stop line: two sessions alike, whose page runs must stop at the same place.
STOPS = {
    "subsets, a bad number": ("subsets", steps(wait("n="), line("1x"), END), 106),
    "graph_components, a Cyrillic letter for a number": ("graph_components", steps(
        wait("Введите мощность множества\r\n"), line("3"), wait("которое вы хотите ввести\r\n"),
        line("ж"), END), 106),
}

# A break while the listing runs through keys typed ahead: every pause's key and the
# final one arrive in one input, the break right behind them. Where the break lands
# depends on when it comes, so each run's screen and file must be what the whole
# listing begins with, and the break must come before the listing's end.
TYPED_AHEAD = {
    "subsets n=16": ("subsets", subsets_entry("abcdefghijklmnop"), SUBSETS_PAUSE, 2 ** 16 // 20 + 1),
    # Long enough that the break, a key press after the insert, comes before the end in every browser.
    "permutations n=9": ("permutations", permutations_entry("abcdefghi"), PERMUTATIONS_PAUSE, 362880 // 30 + 1),
}


# The largest listings with every key after the entry typed ahead, in one input:
# the page lists them whole, and gives the native program's screen and
# "output.txt". Their tens of megabytes are compared as digests, and the native
# run is made through pipes, which give a full-screen program's screen the same
# bytes as a terminal, in fewer writes.
WHOLE = {
    "subsets n=20": ("subsets", subsets_entry, "abcdefghijklmnopqrst", SUBSETS_PAUSE, 2 ** 20 // 20),
    "permutations n=10": ("permutations", permutations_entry, "abcdefghij", PERMUTATIONS_PAUSE, 3628800 // 30),
}


def whole_listing(name: str):
    """The page's steps of a WHOLE listing, and the same keys as bytes for a pipe."""
    program, entry, elements, pause, pauses = WHOLE[name]
    ahead = " " * pauses + "k"
    typed = f"{len(elements)}\r" + "".join(e + "\r" for e in elements) + ahead
    return steps(entry(elements), wait(pause), insert(ahead), END_AS_DIGESTS), typed.encode("utf-8")


def url(program: str) -> str:
    return f"index.html?program={program}"


def native_program(program: str) -> str:
    return os.path.join(NATIVE, program)


def masked(screen: bytes) -> bytes:
    return STOP_LINE.sub(lambda m: b"Runtime error " + m.group(1) + b" at ....:....\r\n", screen)


web = {}  # name: the page's Run


def setUpModule():
    runs = [(name, url(program), played) for name, (program, played, _) in SESSIONS.items()]
    if "chromium" in BROWSER:
        runs += [(name, url(program), played) for name, (program, played, _) in LINE_KEYS.items()]
    runs += [(name + f" ({n})", url(program), played) for name, (program, played, _) in STOPS.items()
             for n in (1, 2)]
    for name, (program, entry, pause, count) in TYPED_AHEAD.items():
        runs.append((name, url(program), steps(entry, wait(pause), insert(" " * count),
                                               press("Control+c"), END)))
    for name, (program, *_) in WHOLE.items():
        runs.append((name, url(program), whole_listing(name)[0]))
    with serve(SITE, browser=BROWSER) as base:
        for (name, _, _), run in zip(runs, in_browser(BROWSER, base, runs)):
            web[name] = run


class Sessions(unittest.TestCase):
    def assert_page_well(self, run, status):
        self.assertEqual(run.problems, [])
        self.assertTrue(run.focused)  # typed into at once, with no click
        self.assertEqual(run.status, status)
        # What the status means, in the page's language: a normal end, a break, a stop line's code.
        self.assertIn(run.lang, ("ru", "en"))
        self.assertEqual(run.status_text, status_text(TEXTS, run.lang, status))

    def assert_file(self, run, native_output):
        """The download of "output.txt" is the native file; its UTF-8 copy the same text."""
        self.assertEqual(run.output, native_output)
        if native_output is None:
            self.assertIsNone(run.output_utf8)
        else:
            self.assertEqual(run.download_names, ["output.txt", "output-utf8.txt"])
            self.assertEqual(run.output_utf8, native_output.decode("cp866").encode("utf-8"))

    def assert_as_natively(self, name: str, program: str, played: list, status: int):
        """The page's run of the session gives the native program's screen and status; gives both runs."""
        native = natively(native_program(program), played)
        self.assertEqual(native.status, status)
        page = web[name]
        self.assert_page_well(page, status)
        self.assertEqual(page.screen, native.screen)
        return page, native

    def test_sessions_as_natively(self):
        for name, (program, played, status) in SESSIONS.items():
            with self.subTest(name):
                page, native = self.assert_as_natively(name, program, played, status)
                self.assert_file(page, native.output)
                if status == 255 and program != "relation_props":
                    self.assertTrue(page.screen.endswith(BREAK), page.screen[-40:])
                if status == 255 and program == "relation_props":
                    self.assertIn(b"^C", page.screen[-10:])

    def test_line_mode_keys_as_natively(self):
        if "chromium" not in BROWSER:
            self.skipTest("played in chromium only")
        for name, (program, played, status) in LINE_KEYS.items():
            with self.subTest(name):
                self.assert_as_natively(name, program, played, status)

    def test_stop_lines(self):
        for name, (program, played, status) in STOPS.items():
            with self.subTest(name):
                native = natively(native_program(program), played)
                first, second = web[name + " (1)"], web[name + " (2)"]
                for run in (native, first, second):
                    stop = STOP_LINE.search(run.screen)
                    self.assertIsNotNone(stop, run.screen[-80:])
                    self.assertEqual(stop.group(1), b"%03d" % status)
                    self.assertTrue(run.screen.endswith(stop.group(0)), run.screen[-80:])
                self.assertEqual(native.status, status)
                self.assert_page_well(first, status)
                self.assertEqual(masked(first.screen), masked(native.screen))
                self.assertEqual(second.screen, first.screen)  # the same place in every run
                self.assert_file(first, native.output)

    def test_break_in_a_typed_ahead_listing(self):
        for name, (program, entry, pause, count) in TYPED_AHEAD.items():
            with self.subTest(name):
                # The whole listing through pipes, which give a full-screen program's screen the same bytes.
                elements = [step["type"] for step in entry if "type" in step]
                typed = "".join(e + "\r" for e in elements) + " " * count
                whole = run_piped(native_program(program), typed.encode("utf-8"), locale="C.UTF-8", timeout=300)
                # A terminal takes no more than 4,096 bytes typed ahead of a reader: the native run
                # types what fits, which is still a long way into the listing, then the break.
                native = natively(native_program(program), steps(entry, wait(pause), insert(" " * min(count, 4000)),
                                                                  press("Control+c"), END))
                self.assertEqual(whole.status, 0)
                page = web[name]
                self.assertEqual(page.problems, [])
                self.assertEqual(page.status, 255, "the break did not act before the listing's end")
                self.assertIn("255", page.status_text or "")
                for run in (native, page):
                    self.assertEqual(run.status, 255)
                    self.assertTrue(run.screen.endswith(BREAK), run.screen[-80:])
                    shown = run.screen[:-len(BREAK)]
                    self.assertLess(len(shown), len(whole.stdout))
                    self.assertEqual(shown, whole.stdout[:len(shown)])
                    self.assertEqual(run.output, whole.output_txt[:len(run.output)])

    def test_largest_listings_whole(self):
        for name, (program, *_) in WHOLE.items():
            with self.subTest(name):
                native = run_piped(native_program(program), whole_listing(name)[1], locale="C.UTF-8", timeout=300)
                self.assertEqual(native.status, 0)
                self.assertGreater(len(native.output_txt), 40_000_000)  # the whole listing, not a stop
                page = web[name]
                self.assert_page_well(page, 0)
                self.assertEqual(page.screen, digest(native.stdout))
                self.assertEqual(page.output, digest(native.output_txt))
                self.assertEqual(page.output_utf8, digest(native.output_txt.decode("cp866").encode("utf-8")))
                self.assertEqual(page.download_names, ["output.txt", "output-utf8.txt"])


if __name__ == "__main__":
    SITE, NATIVE, BROWSER = tools_or_exit()
    TEXTS = page_texts_table()
    unittest.main()
