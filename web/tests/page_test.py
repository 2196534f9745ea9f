"""The page around the programs: the choice of the four, the direct link that
starts one with the keyboard in the terminal, running again and going back,
and nothing loaded from outside the served folder."""

import os
import subprocess
import tempfile
import time
import unittest
from urllib.parse import urlsplit

from browser_run import (END, LINKS, PROGRAMS, RESET, ROWS, STARTED, TEXT_AREA, click, compose, in_browser, insert,
                         keys, line, natively, press, run_as_group, serve, steps, tools_or_exit, wait)

SITE = NATIVE = BROWSER = None

# A first prompt of each program, and a short whole session after it.
FIRST_PROMPT = {"subsets": "n=", "permutations": "А: ", "relation_props": "N: ",
                "graph_components": "Введите мощность множества\r\n"}
SHORT = steps(wait("n="), line("1"), wait("Элемент 1 = "), line("q"), wait("Результат"), keys("k"), END)


COMPOSED = steps(wait("n="), compose("ab", "ж"), wait("abж"), press("Escape"), wait("\b \b" * 3),
                 press("Control+c"), END)


def typed_at_once(program: str) -> list:
    """The first answer typed as soon as the prompt shows, with no click first, then the break."""
    return steps(wait(FIRST_PROMPT[program]), keys("7"), wait("7"), press("Control+c"), END)


base = None
web = {}


def setUpModule():
    global base
    runs = [("choice", "index.html", steps(LINKS, click("a[href$='?program=subsets']"), STARTED, SHORT))]
    runs += [(program, f"index.html?program={program}", typed_at_once(program)) for program in PROGRAMS]
    # The keys of the pause and the final wait typed ahead in one input event, as a paste or
    # a phone's keyboard gives them.
    runs.append(("typed ahead", "index.html?program=subsets",
                 steps(wait("n="), line("5"), *[steps(wait(f"Элемент {k} = "), line(e)) for k, e in enumerate("abcde", 1)],
                       wait("Нажмите любую клавишу..."), insert("kk"), wait("Результат"), TEXT_AREA, END)))
    # Keys, the break and more keys pasted in one input event.
    runs.append(("break in a paste", "index.html?program=subsets", steps(wait("n="), insert("12\x0334"), END)))
    runs.append(("again and back", "index.html?program=subsets",
                 steps(SHORT, RESET, click("button#run-again"), STARTED, SHORT, click("a#back"), LINKS)))
    # The end of input, then a new run: the widget must show it alone.
    runs.append(("again after the end of input", "index.html?program=relation_props",
                 steps(wait("N: "), press("Control+d"), END, RESET, click("button#run-again"), STARTED,
                       wait("N: "), ROWS, press("Control+c"), END)))
    # A word composed just after keys inserted at once, as a phone's keyboard does.
    runs.append(("composed after an insert", "index.html?program=subsets", COMPOSED))
    with serve(SITE, browser=BROWSER) as served:
        base = served
        for (name, _, _), run in zip(runs, in_browser(BROWSER, base, runs)):
            web[name] = run


class Page(unittest.TestCase):
    def test_nothing_is_loaded_from_outside_the_served_folder(self):
        origin = urlsplit(base)
        requested = [url for run in web.values() for url in run.requests]
        paths = {urlsplit(url).path for url in requested}
        # the check has something to look at: the page, its script, the widget and a program
        self.assertIn("/index.html", paths)
        self.assertTrue(any(path.endswith(".js") or path.endswith(".mjs") for path in paths), paths)
        for program in PROGRAMS:
            self.assertIn(f"/{program}.wasm", paths)
        for url in requested:
            parts = urlsplit(url)
            if parts.scheme == "blob":  # a download made in the page: its origin is the page's
                parts = urlsplit(parts.path)
            self.assertEqual((parts.scheme, parts.netloc), (origin.scheme, origin.netloc), url)
        for name, run in web.items():
            self.assertEqual(run.problems, [], name)

    def test_the_choice_offers_the_four_programs(self):
        run = web["choice"]
        offered = [href for _, href in run.links]
        for program in PROGRAMS:
            self.assertTrue(any(href.endswith(f"?program={program}") for href in offered), offered)
        native = natively(os.path.join(NATIVE, "subsets"), SHORT)
        self.assertTrue(run.focused)
        self.assertEqual(run.screen, native.screen)
        self.assertEqual(run.output, native.output)
        self.assertEqual((run.status, native.status), (0, 0))

    def test_a_direct_link_starts_its_program_with_the_keyboard_in_the_terminal(self):
        for program in PROGRAMS:
            with self.subTest(program):
                run = web[program]
                native = natively(os.path.join(NATIVE, program), typed_at_once(program))
                self.assertTrue(run.focused)
                self.assertEqual(run.screen, native.screen)
                self.assertEqual((run.status, native.status), (255, 255))

    def test_keys_typed_ahead_do_not_pile_up_in_the_widget(self):
        # Left in the widget's text area, a listing's keys made every frame slow to draw.
        run = web["typed ahead"]
        self.assertEqual(run.status, 0)
        self.assertEqual(run.text_area, "")

    def test_a_composition_keeps_the_text_area(self):
        # Emptied under an open composition, the text area would lose the word being composed.
        run = web["composed after an insert"]
        self.assertEqual(run.problems, [])
        self.assertTrue((run.text_area or "").endswith("ж"), run.text_area)
        native = natively(os.path.join(NATIVE, "subsets"), COMPOSED)
        self.assertEqual(run.screen, native.screen)
        self.assertEqual((run.status, native.status), (255, 255))

    def test_run_again_after_the_end_of_input_shows_the_new_run_alone(self):
        run = web["again after the end of input"]
        self.assertEqual(run.problems, [])
        native = natively(os.path.join(NATIVE, "relation_props"), steps(wait("N: "), press("Control+d"), END))
        first_prompt = native.screen[:native.screen.index("N: ".encode()) + 3].decode()
        # The terminal's own line ends (CR CR LF) as rows, from the top of an empty widget.
        shown = [row.replace("\r", "") for row in first_prompt.split("\n")]
        self.assertEqual(len(run.rows), 25)
        self.assertEqual(run.rows, [row.rstrip() for row in shown] + [""] * (25 - len(shown)))

    def test_a_break_in_a_paste_drops_the_keys_before_it(self):
        # As a terminal's driver flushes what was typed before the break, whatever came after
        # it; the program ends at the break as if it had been the only key.
        run = web["break in a paste"]
        native = natively(os.path.join(NATIVE, "subsets"), steps(wait("n="), press("Control+c"), END))
        self.assertEqual(run.problems, [])
        self.assertEqual(run.screen, native.screen)
        self.assertEqual((run.status, native.status), (255, 255))

    def test_run_again_then_back_to_the_choice(self):
        run = web["again and back"]
        native = natively(os.path.join(NATIVE, "subsets"), SHORT)
        self.assertTrue(run.focused)
        self.assertEqual(run.screen, native.screen)  # the second run's, from its start
        self.assertEqual(run.output, native.output)
        self.assertEqual(run.status, 0)
        self.assertIn(urlsplit(run.url).path, ("/", "/index.html"))
        self.assertEqual(urlsplit(run.url).query, "")
        for program in PROGRAMS:
            self.assertTrue(any(href.endswith(f"?program={program}") for _, href in run.links), run.links)


def alive(pid: int) -> bool:
    """Whether pid is still a process after a few seconds' grace (a zombie is not)."""
    for _ in range(50):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                state = stat.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            return False
        if state == "Z":
            return False
        time.sleep(0.1)
    return True


class BrowserRun(unittest.TestCase):
    def test_a_run_past_its_limit_is_stopped_with_what_it_started(self):
        # As a browser's driver is: started by the run, and holding none of its pipes.
        with tempfile.TemporaryDirectory() as folder:
            started = os.path.join(folder, "started")
            command = ["sh", "-c", f'sleep 60 </dev/null >/dev/null 2>&1 & echo $! > "{started}"; wait']
            with self.assertRaises(subprocess.TimeoutExpired):
                run_as_group(command, b"", timeout=1)
            with open(started) as file:
                pid = int(file.read())
        self.assertFalse(alive(pid))


if __name__ == "__main__":
    SITE, NATIVE, BROWSER = tools_or_exit()
    unittest.main()
