"""A whole release, as ./release makes it and as its users meet its files.

    release_test.py SOURCE VERSION CMAKE CTEST LICENSE PROGRAM WINESERVER

runs SOURCE/release --dist into a temporary folder (the Debian package built
without its tests: the source tarball's own build runs them below), then:

- the folder holds exactly the release's files, and sha256sum -c checks them
  against SHA256SUMS, which lists every other one;
- the Windows zip and installer: the checks of the build's own packages
  (windows/release_test.py) on the released ones: the zip's one folder and its
  files, a silent install under wine with the Start-menu shortcuts named by the
  works' Russian titles (read from the .lnk files), a session, the uninstall;
- the Debian package is this version, and its .changes names it and the
  .buildinfo only;
- the site's zip: one folder, the page, its scripts' modules, the four
  WebAssembly programs and the widget's files there, and a README.txt for
  teachers in Russian and English that says how to try the site;
- the source tarball is git archive's tree of SOURCE's commit, and it builds
  and passes its tests (the plain build of ./check) with CMAKE and CTEST;
- a missing tool stops ./release at once, named with its Debian package.

Skipped, saying why, when ./release --check finds a tool missing. PROGRAM is
the Windows build's own subsets.exe, LICENSE the project's licence, WINESERVER
wine's server (wine itself is in PROGRAM_LAUNCHER). Everything is made in a
temporary folder and removed.
"""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows"))
import release_test as windows_release  # noqa: E402  the checks of the Windows packages

PACKAGE = "discrete-maths-console"
PROGRAMS = windows_release.PROGRAMS
SKIP = 77  # CTest's skip status for this test
TIMEOUT = 600  # seconds after which a step hangs
JOBS = "2"
# What the environment of this test may hold from make, a developer's shell or
# the Windows build's tests (wine as the launcher), none of it for the builds it starts.
OUTER_BUILD = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DEB_BUILD_OPTIONS", "DEB_BUILD_PROFILES", "CFLAGS", "CXXFLAGS",
               "CPPFLAGS", "LDFLAGS", "PROGRAM_LAUNCHER", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "PYTHONPATH")

SOURCE = VERSION = CMAKE = CTEST = None
dist = None  # the folder ./release made the release in
made = None  # what ./release printed


def run(arguments: list, **options) -> subprocess.CompletedProcess:
    return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT, **options)


def environment(**extra) -> dict:
    env = {name: value for name, value in os.environ.items() if name not in OUTER_BUILD}
    env.update(extra)
    return env


def architecture() -> str:
    return run(["dpkg", "--print-architecture"]).stdout.decode().strip()


def release_files() -> list:
    debian = f"{PACKAGE}_{VERSION}_{architecture()}"
    return sorted([f"{PACKAGE}-{VERSION}-win64.zip", f"{PACKAGE}-{VERSION}-win64-setup.exe",
                   f"{debian}.deb", f"{debian}.changes", f"{debian}.buildinfo",
                   f"{PACKAGE}-{VERSION}-web.zip", f"{PACKAGE}-{VERSION}.tar.gz", "SHA256SUMS"])


def setUpModule():
    global dist, made
    scratch = tempfile.TemporaryDirectory(prefix="release-")
    unittest.addModuleCleanup(scratch.cleanup)
    dist = os.path.join(scratch.name, "dist")
    done = run([os.path.join(SOURCE, "release"), "--dist", dist],
               env=environment(DEB_BUILD_OPTIONS="nocheck", CMAKE_BUILD_PARALLEL_LEVEL=JOBS,
                               TMPDIR=scratch.name))
    made = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise AssertionError(f"./release failed:\n{made}")
    # The Windows packages' checks read these.
    windows_release.packages = dist
    windows_release.VERSION = VERSION


class Dist(unittest.TestCase):
    def test_exactly_the_release_files(self):
        self.assertEqual(sorted(os.listdir(dist)), release_files())
        for name in release_files():
            self.assertRegex(made, rf"\s{re.escape(name)}\n", "not named in what ./release printed")

    def test_checksums(self):
        with open(os.path.join(dist, "SHA256SUMS")) as f:
            listed = sorted(line.split("  ", 1)[1].rstrip("\n") for line in f)
        self.assertEqual(listed, [name for name in release_files() if name != "SHA256SUMS"])
        checked = run(["sha256sum", "-c", "SHA256SUMS"], cwd=dist)
        self.assertEqual(checked.returncode, 0, checked.stdout.decode(errors="replace"))

    def test_debian_package(self):
        debian = os.path.join(dist, f"{PACKAGE}_{VERSION}_{architecture()}")
        for field, value in (("Package", PACKAGE), ("Version", VERSION)):
            self.assertEqual(run(["dpkg-deb", "-f", debian + ".deb", field]).stdout.decode().strip(), value)
        with open(debian + ".changes") as f:
            changes = f.read()
        files = re.search(r"^Files:\n((?: .*\n?)*)", changes, re.M).group(1)
        self.assertEqual(sorted(line.split()[-1] for line in files.splitlines()),
                         sorted(os.path.basename(debian) + suffix for suffix in (".buildinfo", ".deb")))


# The checks of the build's own Windows packages, on the released ones (subclasses
# of this module, so that this module's setUpModule makes what they read).
class ReleasedZip(windows_release.Zip):
    pass


class ReleasedInstaller(windows_release.Installer):
    pass


class Site(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        files = windows_release.zip_files(os.path.join(dist, f"{PACKAGE}-{VERSION}-web.zip"))
        cls.files = windows_release.in_folder(files, f"{PACKAGE}-{VERSION}-web")

    def test_the_page_and_what_it_loads(self):
        page = self.files["index.html"].decode("utf-8")
        # What the page names, its scripts import and the page fetches: all in the folder.
        wanted = {name for name in re.findall(r'(?:src|href)="([^":?#]+)"', page)}
        for name, data in self.files.items():
            if name.endswith((".js", ".mjs")):
                folder = os.path.dirname(name)
                for imported in re.findall(r"""(?:from |new URL\()['"](\.[^'"]+)['"]""", data.decode("utf-8")):
                    wanted.add(os.path.normpath(os.path.join(folder, imported)))
        wanted |= {f"{program}.wasm" for program in PROGRAMS}
        self.assertEqual(sorted(wanted - set(self.files)), [], "not in the site's folder")
        for program in PROGRAMS:
            self.assertEqual(self.files[f"{program}.wasm"][:4], b"\0asm", program)
        self.assertIn("xterm/LICENSE", self.files)

    def test_readme_for_teachers(self):
        readme = self.files["README.txt"]
        self.assertTrue(readme.startswith(windows_release.BOM), "no byte order mark")
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "a line end without CR")
        text = readme[len(windows_release.BOM):].decode("utf-8")
        self.assertIsNone(re.search(r"@[A-Z_]+@", text), "a value left out")
        self.assertRegex(text, rf"^Дискретная математика: .*версия {re.escape(VERSION)}\r\n")
        self.assertIn(f"Discrete mathematics: four programs in a web page, version {VERSION}", text)
        self.assertEqual(text.count("python3 -m http.server --bind 127.0.0.1\r\n"), 2, "in both languages")
        self.assertEqual(self.files["LICENSE.txt"], windows_release.with_crlf(windows_release.read(
            windows_release.LICENSE)))


class SourceTarball(unittest.TestCase):
    def test_git_archive_of_the_commit(self):
        with tarfile.open(os.path.join(dist, f"{PACKAGE}-{VERSION}.tar.gz")) as tarball:
            names = sorted(member.name for member in tarball.getmembers() if member.isfile())
        listed = run(["git", "-C", SOURCE, "ls-tree", "-r", "--name-only", "HEAD"]).stdout.decode().splitlines()
        self.assertEqual(names, sorted(f"{PACKAGE}-{VERSION}/{name}" for name in listed))

    def test_builds_and_passes_its_tests(self):
        # A short path: the library's tests make files whose names must fit in a stream's name.
        with tempfile.TemporaryDirectory(prefix="rs-") as scratch:
            done = run(["tar", "-xzf", os.path.join(dist, f"{PACKAGE}-{VERSION}.tar.gz"), "-C", scratch])
            self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace"))
            source = os.path.join(scratch, f"{PACKAGE}-{VERSION}")
            build = os.path.join(scratch, "b")
            env = environment()
            for step in ([CMAKE, "-S", source, "-B", build, "-G", "Ninja"],
                         [CMAKE, "--build", build, "-j", JOBS],
                         [CTEST, "--test-dir", build, "--output-on-failure", "-j", JOBS]):
                done = run(step, env=env)
                self.assertEqual(done.returncode, 0, done.stdout.decode(errors="replace")[-6000:])


class MissingTool(unittest.TestCase):
    def test_names_the_tool_and_its_package(self):
        # Every command on PATH but makensis.
        with tempfile.TemporaryDirectory(prefix="release-path-") as folder:
            for directory in os.environ["PATH"].split(os.pathsep):
                for name in os.listdir(directory) if os.path.isdir(directory) else ():
                    if name != "makensis" and not os.path.lexists(os.path.join(folder, name)):
                        os.symlink(os.path.join(directory, name), os.path.join(folder, name))
            done = run([os.path.join(SOURCE, "release"), "--dist", os.path.join(folder, "dist")],
                       env=dict(environment(), PATH=folder))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout.decode(), "release: cannot make a release, not installed:\n"
                                               "  makensis (Debian: nsis)\n")


if __name__ == "__main__":
    SOURCE, VERSION, CMAKE, CTEST, LICENSE, PROGRAM, WINESERVER = sys.argv[1:8]
    del sys.argv[1:8]
    windows_release.LICENSE, windows_release.PROGRAM, windows_release.WINESERVER = LICENSE, PROGRAM, WINESERVER
    windows_release.GENERATORS = "ZIP,NSIS"
    checked = run([os.path.join(SOURCE, "release"), "--check"])
    if checked.returncode != 0:
        print(f"skipped: {checked.stdout.decode(errors='replace').strip()}")
        sys.exit(SKIP)
    if shutil.which("git") is None or run(["git", "-C", SOURCE, "rev-parse", "HEAD"]).returncode != 0:
        print("skipped: the source is no git work tree: ./release makes a release of a commit")
        sys.exit(SKIP)
    unittest.main(verbosity=2)
