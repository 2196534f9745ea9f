"""The page around the programs: the choice of the four, the direct link that
starts one with the keyboard in the terminal, running again and going back,
and nothing loaded from outside the served folder."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from urllib.parse import urlsplit

from browser_run import (BODY_TEXT, END, LAYOUT, LINKS, PAGE_TEXTS, PROGRAMS, READER, READER_SWITCH, RELOAD, RESET,
                         ROWS, SERVICE_WORKER, STARTED, TERMINAL_READY, TEXT_AREA, aria, click, compose, in_browser,
                         insert, keys, line, line_break, natively, offline, page_texts_table, press, release_wasm,
                         run_as_group, serve, site_version, steps, tab_order, tap, tools_or_exit, touch_key, wait,
                         write)

SITE = NATIVE = BROWSER = TEXTS = None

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
        for (name, *_), run in zip(runs, in_browser(BROWSER, base, runs)):
            web[name] = run
    if "chromium" in BROWSER:
        play_in_chromium()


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
            if parts.scheme == "data":  # bytes the page's own files hold (Firefox tells of these too)
                continue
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


# ---- the page on phones, in two languages, offline: played in chromium only, whose
# contexts have a touch screen and languages of their own, and whose service worker's
# network can be turned off -------------------------------------------------------------

# width, height, a phone's (touch, mobile) or not, whether the page should suggest turning it
VIEWPORTS = {"320x568": (320, 568, True, True), "390x844": (390, 844, True, True),
             "844x390": (844, 390, True, False), "768x1024": (768, 1024, True, False),
             "1280x800": (1280, 800, False, False)}
GRAPH_MENU = steps(wait("Введите мощность множества\r\n"), line("2"), wait("которое вы хотите ввести\r\n"),
                   line("0"), wait("Q - выход\r\n"))


def viewport(width: int, height: int, phone: bool, locale: str = "ru-RU") -> dict:
    return {"options": {"viewport": {"width": width, "height": height}, "mobile": phone, "locale": locale}}


PHONE = viewport(390, 844, True)

# A whole subsets session typed on a phone: text inserted as its keyboard gives it, every other
# key from the key row or the keyboard's Enter as a line break, and no key event at all.
TOUCH_SESSION = steps(
    wait("n="), insert("3"), touch_key("enter"),
    wait("Элемент 1 = "), insert("жx"), touch_key("escape"), wait("\b \b" * 2), insert("ab"), line_break("insertLineBreak"),
    wait("Элемент 2 = "), touch_key("ctrl-d"), touch_key("tab"), touch_key("left"), touch_key("up"),
    line_break("insertParagraph"), wait("повторно"),
    wait("Элемент 2 = "), insert("c"), touch_key("right"), touch_key("down"), touch_key("enter"),
    wait("Элемент 3 = "), insert("d"), touch_key("enter"),
    wait("Результат"), touch_key("ctrl-f"), END)
TOUCH_BREAK = steps(wait("n="), insert("12"), wait("12"), touch_key("ctrl-c"), END)

# Keys typed while the page still waits for the program (the test server holds it back).
LATE = {"subsets": steps(TERMINAL_READY, keys("3"), press("Enter"), release_wasm(), wait("Элемент 1 = "),
                         press("Control+c"), END),
        "relation_props": steps(TERMINAL_READY, keys("5"), press("Enter"), release_wasm(), wait("A[1] = "),
                                press("Control+c"), END)}

SHORT_GRAPH = steps(GRAPH_MENU, line("q"), END)
MARKER = "site-test-version"

chromium_runs = {}


def new_site_version(folder: str) -> list:
    """The steps that put a new version of the site in the served folder, as a new build
    would: a changed page, and the service worker of a changed version."""
    with open(os.path.join(folder, "index.html"), encoding="utf-8") as page:
        index = page.read().replace("<head>", f'<head>\n<meta name="{MARKER}" content="2">', 1)
    with open(os.path.join(folder, "sw.js"), encoding="utf-8") as worker:
        old = worker.read()
    version = re.search(r"const VERSION = '([0-9a-f]+)';", old).group(1)
    changed = old.replace(f"const VERSION = '{version}';", f"const VERSION = '{version[::-1]}';")
    return [write("index.html", index), write("sw.js", changed)]


def play_in_chromium():
    runs = [(f"viewport {name}", "index.html?program=graph_components",
             steps(GRAPH_MENU, LAYOUT, touch_key_or_click(phone), LAYOUT, press("Control+c"), END),
             viewport(width, height, phone))
            for name, (width, height, phone, _) in VIEWPORTS.items()]
    runs += [("touch session", "index.html?program=subsets", TOUCH_SESSION, PHONE),
             ("touch break", "index.html?program=subsets", TOUCH_BREAK, PHONE)]
    for language, locale in (("ru", "ru-RU"), ("en", "en-US")):
        runs.append((f"choice in {language}", "index.html", steps(PAGE_TEXTS), viewport(1280, 800, False, locale)))
        runs.append((f"run in {language}", "index.html?program=subsets",
                     steps(wait("n="), line("1x"), END, PAGE_TEXTS), viewport(1280, 800, False, locale)))
    runs.append(("file", "file://" + os.path.join(SITE, "index.html"), steps(BODY_TEXT)))
    runs.append(("screen reader", "index.html?program=graph_components",
                 steps(wait("Введите мощность множества\r\n"), READER_SWITCH, aria("#terminal"), RELOAD, STARTED,
                       READER, press("Control+c"), END)))
    runs.append(("tab during a run", "index.html?program=subsets", steps(wait("n="), tab_order(12), press("Control+c"), END)))
    runs.append(("tab after a run", "index.html?program=permutations",
                 steps(wait("А: "), line("1"), wait("Элемент 1 = "), line("a"), wait("Результат"), keys("k"), END,
                       tab_order(12))))
    runs.append(("tab on a phone", "index.html?program=subsets", steps(wait("n="), tab_order(20), press("Control+c"), END),
                 PHONE))
    runs.append(("offline", "index.html?program=graph_components",
                 steps(SERVICE_WORKER, offline(True), RESET, RELOAD, STARTED, SHORT_GRAPH)))
    with serve(SITE) as base:
        for (name, *_), run in zip(runs, in_browser(BROWSER, base, runs)):
            chromium_runs[name] = run
    for program, played in LATE.items():  # a server each: a release lets its programs go for good
        with serve(SITE, hold_wasm=True) as base:
            late = [(f"late {program}", f"index.html?program={program}", played, {"early": True})]
            chromium_runs[f"late {program}"] = in_browser(BROWSER, base, late)[0]
    with tempfile.TemporaryDirectory(prefix="site-copy-") as copy:
        shutil.copytree(SITE, copy, dirs_exist_ok=True)
        changed = [("changed site", "index.html",
                    steps(SERVICE_WORKER, RELOAD, site_version(MARKER, None), *new_site_version(copy), RELOAD,
                          site_version(MARKER, "2"), click("a[href$='?program=graph_components']"), STARTED,
                          SHORT_GRAPH),
                    {"folder": copy})]
        with serve(copy) as base:
            chromium_runs["changed site"] = in_browser(BROWSER, base, changed)[0]


def touch_key_or_click(phone: bool) -> dict:
    return tap("#terminal") if phone else click("#terminal")


class Chromium(unittest.TestCase):
    def setUp(self):
        if "chromium" not in BROWSER:
            self.skipTest("chromium only: a context's touch screen, languages and a service worker's network are set"
                          " through chromium's DevTools protocol")

    def run_of(self, name: str):
        run = chromium_runs[name]
        self.assertEqual(run.problems, [], name)
        return run

    def test_the_terminal_fits_every_viewport(self):
        for name, (width, _, phone, turn) in VIEWPORTS.items():
            with self.subTest(name):
                run = self.run_of(f"viewport {name}")
                before, after = run.layouts
                self.assertEqual(before["innerWidth"], width)
                self.assertLessEqual(before["scrollWidth"], before["innerWidth"], "the page scrolls sideways")
                self.assertLessEqual(before["terminalRight"], before["innerWidth"], "columns out of the viewport")
                self.assertEqual((after["scrollX"], after["scale"]), (before["scrollX"], before["scale"]),
                                 "the tap panned or zoomed the page")
                self.assertEqual(before["turnHint"], turn)
                if not phone:
                    self.assertEqual(before["fontSize"], 16)  # a desktop's size, not one made to fit

    def test_a_touch_session_as_natively(self):
        for name, played, status in (("touch session", TOUCH_SESSION, 0), ("touch break", TOUCH_BREAK, 255)):
            with self.subTest(name):
                run = self.run_of(name)
                native = natively(os.path.join(NATIVE, "subsets"), played)
                self.assertEqual(run.screen, native.screen)
                self.assertEqual(run.output, native.output)
                self.assertEqual((run.status, native.status), (status, status))

    def test_the_page_in_russian_and_in_english(self):
        for language in ("ru", "en"):
            for view in ("choice", "run"):
                with self.subTest(f"{view} in {language}"):
                    shown = self.run_of(f"{view} in {language}").page_texts
                    self.assertEqual(shown["lang"], language)
                    self.assertFalse(shown["servedNote"])
                    self.assertTrue(shown["texts"])
                    for key, text in shown["texts"].items():
                        self.assertEqual(text, TEXTS[language][key], key)
                    if view == "choice":
                        self.assertEqual(shown["title"], TEXTS[language]["title"])

    def test_a_stop_line_is_explained(self):
        for language in ("ru", "en"):
            with self.subTest(language):
                run = self.run_of(f"run in {language}")
                self.assertEqual(run.status, 106)
                self.assertEqual(run.status_text, TEXTS[language]["exitStatus"].format(
                    status=106, meaning=TEXTS[language]["status"]["106"]))

    def test_opened_from_the_disk_the_page_says_how_to_serve_it(self):
        run = chromium_runs["file"]
        self.assertIn("python3 -m http.server --bind 127.0.0.1 -d", run.body_text or "")

    def test_keys_typed_while_the_program_loads_reach_it(self):
        # As Linux keeps keys typed before a program starts: the line editor takes them at its
        # first read, and in line mode the terminal echoes them before the program has written.
        for program, native_steps, typed_first in (
                ("subsets", steps(wait("n="), keys("3"), press("Enter"), wait("Элемент 1 = "), press("Control+c"), END),
                 None),
                ("relation_props", steps(wait("A[1] = "), press("Control+c"), END), b"5\r")):
            with self.subTest(program):
                run = self.run_of(f"late {program}")
                native = natively(os.path.join(NATIVE, program), native_steps, typed_first=typed_first)
                self.assertEqual(run.screen, native.screen)
                self.assertEqual((run.status, native.status), (255, 255))

    def test_offline_after_one_visit(self):
        run = self.run_of("offline")
        native = natively(os.path.join(NATIVE, "graph_components"), SHORT_GRAPH)
        self.assertEqual(run.screen, native.screen)
        self.assertEqual((run.status, native.status), (0, 0))

    def test_a_changed_site_replaces_the_cached_one(self):
        run = self.run_of("changed site")
        self.assertEqual(run.site_version["marker"], "2")
        self.assertTrue(run.site_version["controlled"])
        self.assertEqual(len(run.site_version["caches"]), 1, run.site_version["caches"])  # the old one is gone
        self.assertEqual(run.status, 0)

    def test_the_screen_reader_mode_reads_the_rows_and_is_remembered(self):
        run = self.run_of("screen reader")
        self.assertIn("Введите мощность множества", run.aria or "")
        self.assertEqual(run.reader, {"switched": True, "mode": True})

    def test_every_control_is_reached_with_tab(self):
        # During a run Tab is the program's once the terminal has it: the controls come first.
        self.assertEqual(self.run_of("tab during a run").tab_order, ["#back", "#screen-reader", "#terminal"])
        keys_row = [f"button:{name}" for name in ("Esc", "Ctrl+C", "Tab", "←", "↑", "↓", "→", "Ctrl+D", "Ctrl+F",
                                                 "Enter")]
        self.assertEqual(self.run_of("tab on a phone").tab_order, ["#back", "#screen-reader", *keys_row, "#terminal"])
        self.assertEqual(self.run_of("tab after a run").tab_order,
                         ["#back", "#screen-reader", "#terminal", "#download-output", "#download-output-utf8",
                          "#run-again"])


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
    TEXTS = page_texts_table()
    unittest.main()
