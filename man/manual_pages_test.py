"""The manual pages render with groff without a single warning, in the
encoding their first line names, and show the project's version.

    manual_pages_test.py VERSION PAGE...
"""

import os
import shutil
import subprocess
import sys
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


def render(page: str, *options: str) -> subprocess.CompletedProcess:
    return subprocess.run(GROFF + list(options) + [page], env=ENVIRONMENT, capture_output=True)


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


if __name__ == "__main__":
    VERSION = sys.argv[1]
    PAGES = sys.argv[2:]
    del sys.argv[1:]
    if shutil.which("groff") is None or shutil.which("preconv") is None:
        print("skipped: groff and its preconv are not installed (Debian: groff-base)")
        sys.exit(SKIP)
    unittest.main()
