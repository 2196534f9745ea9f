"""The manual pages render with groff without a single warning, in the
encoding their first line names, and show the project's version; where the
device has no Cyrillic, as in man's C locale, their Russian texts come out
transliterated and still without a warning.

    manual_pages_test.py VERSION PAGE...
    manual_pages_test.py --installed VERSION PAGE...

With --installed the pages are installed as a package installs them (each
compressed, the English ones in man1/, the Russian ones in ru/man1/) under a
temporary folder, and shown by man itself, as a user reads them: `man PAGE`
and `man -L ru PAGE` in the C and the C.UTF-8 locale, 80 columns wide, to a
pipe, through col -b. Skipped where man-db is not installed.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VERSION = None
PAGES = []
SKIP = 77  # CTest's skip status for this test

# The pages are UTF-8 (the Russian ones, and the Russian sessions in the
# English ones): preconv (-k) reads the coding tag of their first line, and a
# UTF-8 terminal device has every glyph they use. The C locale shows that the
# encoding comes from the page, not from whoever renders it.
GROFF = ["groff", "-k", "-Tutf8", "-man", "-ww"]
ENVIRONMENT = dict(os.environ, LC_ALL="C")
# What man runs in the C locale (PIPELINE_DEBUG=1 shows it): preconv with the
# coding of the page's first line, then nroff -mandoc for the ASCII device,
# nroff being groff with the tty-char fallbacks.
GROFF_C_LOCALE = ["groff", "-k", "-mtty-char", "-Tascii", "-mandoc", "-ww"]
# Bold and italics as plain letters, as man's col -b leaves them.
PLAIN = "-P-cbu"

# BGN/PCGN's romanization of Russian in ASCII, the primes of the hard and the
# soft sign as " and ', without its rules of context (e is never ye).
CYRILLIC = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
LATIN = 'a b v g d e yo zh z i y k l m n o p r s t u f kh ts ch sh shch " y \' e yu ya'.split()
TRANSLITERATION = (dict(zip(CYRILLIC, LATIN))
                   | {letter.upper(): latin.capitalize() for letter, latin in zip(CYRILLIC, LATIN)}
                   | {"№": "No"})

# Texts of the programs, quoted in the examples of both languages' pages: the
# title and prompts, between them letters that take one, two and four Latin
# ones, the soft sign and the numero sign with and without a space after it.
QUOTED = {
    "subsets": ["Лабораторная работа №4",
                "Введите мощность множества n=3",
                "Результат сохранен в файл output.txt в каталоге с программой"],
    "permutations": ["Лабораторная работа №3",
                     "Введите количество элементов множества А: 3"],
    "relation_props": ["Лабораторная работа №2. Отношения и их свойства.",
                       "Введите список пар, задающих бинарное отношение."],
    "graph_components": ["Лаборатоная работа № 5. Поиск компонент связности графа",
                         "Матрица бинарного отношения имеет вид:"],
}


def render(page: str, *options: str, groff=GROFF) -> subprocess.CompletedProcess:
    return subprocess.run(groff + list(options) + [page], env=ENVIRONMENT, capture_output=True)


def transliterate(text: str) -> str:
    return "".join(TRANSLITERATION.get(character, character) for character in text)


def words(text: bytes) -> str:
    """The text with every run of spaces and line ends as one space, so that a
    quote matches however the lines were filled."""
    return " ".join(text.decode("utf-8").split())


class ManualPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=page):
                result = render(page, "-z")
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(errors="replace"), "")

    def test_pages_show_their_text_and_version(self):
        for page in PAGES:
            with self.subTest(page=page):
                text = render(page).stdout.decode("utf-8")
                # Every page quotes the programs' prompts, which all begin so.
                self.assertIn("Введите", text)
                self.assertIn(f"discrete-maths-console {VERSION}", text)

    def test_pages_render_in_the_c_locale_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=page):
                result = render(page, "-z", groff=GROFF_C_LOCALE)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr.decode(errors="replace"), "")

    def test_quoted_texts_are_cyrillic_in_utf8_and_transliterated_in_ascii(self):
        for page in PAGES:
            program = os.path.basename(page).removesuffix(".1")
            utf8 = words(render(page, PLAIN).stdout)
            c_locale = words(render(page, PLAIN, groff=GROFF_C_LOCALE).stdout)
            for quoted in QUOTED[program]:
                with self.subTest(page=page, quoted=quoted):
                    self.assertIn(quoted, utf8)
                    self.assertNotIn(transliterate(quoted), utf8)
                    self.assertIn(transliterate(quoted), c_locale)


def headings(page: str) -> list:
    """The section headings of a page's source, as written."""
    with open(page, encoding="utf-8") as f:
        return [line[4:].strip().strip('"') for line in f if line.startswith(".SH ")]


class InstalledPages(unittest.TestCase):
    """The pages as man shows them once installed. man formats an installed page
    with its own pipeline (zsoelim, preconv, nroff -mandoc with the device of the
    locale, then col), which the groff runs above only imitate."""

    @classmethod
    def setUpClass(cls):
        scratch = tempfile.TemporaryDirectory(prefix="manual-pages-")
        cls.addClassCleanup(scratch.cleanup)
        cls.root = os.path.join(scratch.name, "man")
        for page in PAGES:
            language = os.path.basename(os.path.dirname(page))
            folder = os.path.join(cls.root, "man1" if language == "en" else f"{language}/man1")
            os.makedirs(folder, exist_ok=True)
            with open(page, "rb") as source, open(os.path.join(folder, os.path.basename(page) + ".gz"), "wb") as f:
                f.write(gzip.compress(source.read(), mtime=0))

    def shown(self, program: str, language: str, locale: str) -> str:
        """What `man [-L ru] PROGRAM | col -b` shows in the locale, as text."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.root, "LANG": locale,
                       "MANPATH": self.root, "MANWIDTH": "80"}
        man = ["man"] + (["-L", language] if language != "en" else []) + [program]
        done = subprocess.run(f"{' '.join(man)} | col -b", shell=True, env=environment, capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        self.assertEqual(done.stderr, b"")
        return done.stdout.decode("utf-8")

    def test_pages_as_man_shows_them(self):
        for page in PAGES:
            program = os.path.basename(page).removesuffix(".1")
            language = os.path.basename(os.path.dirname(page))
            for locale in ("C", "C.UTF-8"):
                with self.subTest(page=f"{language}/{program}", LANG=locale):
                    text = self.shown(program, language, locale)
                    self.assertIn(f"discrete-maths-console {VERSION}", text, "not this page")
                    lines = text.splitlines()
                    # col -b puts tabs back where it can: columns are counted with them expanded.
                    self.assertEqual([line for line in lines if len(line.expandtabs()) > 80], [],
                                     "lines over 80 columns")
                    # The lines at the margin, between the page's head and foot, are its headings. In
                    # the C locale every letter of one is a capital, each of a letter's Latin ones too.
                    shown = [line for line in lines if line[:1].strip()][1:-1]
                    self.assertEqual(shown, [transliterate(heading).upper() if locale == "C" else heading
                                             for heading in headings(page)])
                    for quoted in QUOTED[program]:
                        self.assertIn(transliterate(quoted) if locale == "C" else quoted, words(text.encode()))
                    if locale == "C":
                        self.assertIsNone(re.search(r"[^\x00-\x7f]", text), "a character outside ASCII")


if __name__ == "__main__":
    installed = sys.argv[1] == "--installed"
    if installed:
        del sys.argv[1]
    VERSION = sys.argv[1]
    PAGES = sys.argv[2:]
    del sys.argv[1:]
    if shutil.which("groff") is None or shutil.which("preconv") is None:
        print("skipped: groff and its preconv are not installed (Debian: groff-base)")
        sys.exit(SKIP)
    if installed:
        if shutil.which("man") is None or shutil.which("col") is None:
            print("skipped: man and col are not installed (Debian: man-db, bsdextrautils)")
            sys.exit(SKIP)
        unittest.main(defaultTest="InstalledPages")
    unittest.main(defaultTest="ManualPages")
