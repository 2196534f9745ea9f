"""The Windows release as a student and a lab's administrator meet it, under wine.

    release_test.py CPACK BUILD VERSION GENERATORS LICENSE PROGRAM WINESERVER

makes the packages of the Windows build BUILD with cpack into a temporary
folder: the zip, and the installer when GENERATORS (the build's
CPACK_GENERATOR, comma-separated) holds NSIS, that is when makensis was
found; without it the installer's case skips. PROGRAM is the build's own
subsets.exe, LICENSE the project's licence, WINESERVER wine's server, which
the test's prefix is waited for and ended with; wine itself is in
PROGRAM_LAUNCHER.

- The zip holds one folder of its own name and in it the four programs,
  README.txt and LICENSE.txt, nothing else; the programs are stripped (the
  build's own are not); README.txt is UTF-8 with a byte order mark and CR LF
  line ends, LICENSE.txt the licence with CR LF line ends.
- The installer, a 64-bit one, in a wine prefix of the test's own (its
  Documents folder in a home of the test's own too), installs silently into
  the folder /D= names, with its spaces, as a lab's install script starts it
  from cmd: the zip's files and the uninstaller there; a shortcut for each
  program in every user's Start menu, named by the Russian title of its work
  as the web page names it and described by the program's name, starting it
  in the user's Documents, and one for README.txt; the uninstall entry. The subsets.exe the shortcut
  names runs a whole session in the folder the shortcut starts it in. The
  silent uninstall leaves the prefix's drive as the install found it (but for
  its own copy in the temporary folder) and no uninstall entry.

Everything is made in a temporary folder and removed, the prefix included.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

from console_run import LAUNCHER, child_environment, command, folder_files

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "subsets"))
import subsets_test  # noqa: E402  the expected screen of a session

PROGRAMS = ("subsets", "permutations", "relation_props", "graph_components")
PACKAGE = "discrete-maths-console"
WEB_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "index.html")
SHORTCUT_FOLDER = "Discrete Maths Console"
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + PACKAGE
USER_DOCUMENTS = r"%USERPROFILE%\Documents"
INSTALL_FOLDER = r"C:\Discrete Maths Lab"  # spaces, and a parent that is there already
BOM = b"\xef\xbb\xbf"
TIMEOUT = 300  # seconds after which a step hangs

CPACK = BUILD = VERSION = GENERATORS = LICENSE = PROGRAM = WINESERVER = None
packages = None  # the folder cpack made them in


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def with_crlf(text: bytes) -> bytes:
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def run(arguments: list, **options) -> subprocess.CompletedProcess:
    return subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT, **options)


def setUpModule():
    global packages
    scratch = tempfile.TemporaryDirectory(prefix="windows-release-")
    unittest.addModuleCleanup(scratch.cleanup)
    packages = scratch.name
    # cpack's install step writes install_manifest.txt into the build folder: it is put back as it was.
    manifest = os.path.join(BUILD, "install_manifest.txt")
    kept = read(manifest) if os.path.exists(manifest) else None
    try:
        made = run([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", packages], cwd=BUILD)
    finally:
        if kept is None:
            if os.path.exists(manifest):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(kept)
    if made.returncode != 0:
        raise AssertionError("cpack failed:\n" + made.stdout.decode(errors="replace"))


def package_path(suffix: str) -> str:
    return os.path.join(packages, f"{PACKAGE}-{VERSION}-win64{suffix}")


def work_titles() -> dict:
    """The title of each program's work, as the web page's choice of programs gives it."""
    with open(WEB_PAGE, encoding="utf-8") as f:
        page = f.read()
    titles = dict(re.findall(r'<a href="index\.html\?program=(\w+)">([^<]+)</a>', page))
    assert sorted(titles) == sorted(PROGRAMS), titles
    # The one the students of the fourth work know it by, whatever the page says.
    assert titles["subsets"] == "Лабораторная работа №4. Подмножества в порядке кода Грея", titles["subsets"]
    return titles


def zip_files(path: str) -> dict:
    """The files of a zip by their names, and its folders' entries as None."""
    with zipfile.ZipFile(path) as archive:
        return {info.filename: None if info.is_dir() else archive.read(info) for info in archive.infolist()}


def in_folder(files: dict, folder: str) -> dict:
    """The files of a zip that all stand in one folder, by their names in it."""
    outside = [name for name in files if not name.startswith(folder + "/")]
    assert outside in ([], [folder + "/"]), f"outside {folder}/: {outside}"
    return {name[len(folder) + 1:]: data for name, data in files.items() if data is not None}


# ---- the programs' image -------------------------------------------------------------

def pe_image(data: bytes) -> dict:
    """What a PE image's headers tell: its machine, its COFF symbol count and its section names."""
    def number(at: int, size: int) -> int:
        return int.from_bytes(data[at:at + size], "little")
    header = number(0x3C, 4)
    assert data[:2] == b"MZ" and data[header:header + 4] == b"PE\0\0", "not a PE image"
    section_count, symbol_count, optional_size = number(header + 6, 2), number(header + 16, 4), number(header + 20, 2)
    table = header + 24 + optional_size
    names = [data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("ascii") for i in range(section_count)]
    return {"machine": number(header + 4, 2), "symbols": symbol_count, "sections": names}


def debug_sections(image: dict) -> list:
    """Sections of debug information: .debug_* names, or names kept in the symbol's string table ("/4")."""
    return [name for name in image["sections"] if name.startswith((".debug", "/"))]


class Zip(unittest.TestCase):
    def setUp(self):
        self.files = in_folder(zip_files(package_path(".zip")), f"{PACKAGE}-{VERSION}-win64")

    def test_the_files_in_its_folder(self):
        self.assertEqual(sorted(self.files),
                         sorted([f"{program}.exe" for program in PROGRAMS] + ["README.txt", "LICENSE.txt"]))

    def test_programs_stripped(self):
        # Else the checks below could not tell a stripped program from another.
        self.assertGreater(pe_image(read(PROGRAM))["symbols"], 0, "the build's own subsets.exe has no symbols")
        for program in PROGRAMS:
            with self.subTest(program=program):
                image = pe_image(self.files[f"{program}.exe"])
                self.assertEqual(image["machine"], 0x8664, "not an x86-64 program")
                self.assertEqual(image["symbols"], 0, "COFF symbols left")
                self.assertEqual(debug_sections(image), [])
                self.assertIn(".text", image["sections"])

    def test_readme_for_notepad(self):
        readme = self.files["README.txt"]
        self.assertTrue(readme.startswith(BOM), "no byte order mark")
        self.assertEqual(readme.count(b"\n"), readme.count(b"\r\n"), "a line end without CR")
        self.assertEqual(readme.count(b"\r"), readme.count(b"\r\n"), "a CR without LF")
        self.assertTrue(readme.endswith(b"\r\n"))
        text = readme[len(BOM):].decode("utf-8")
        self.assertIsNone(re.search(r"@[A-Z_]+@", text), "a value left out")
        self.assertRegex(text.split("\r\n")[0], rf"^Дискретная математика в консоли, версия {re.escape(VERSION)},")
        self.assertIn(f"Discrete mathematics at the console, version {VERSION},", text)

    def test_licence(self):
        self.assertEqual(self.files["LICENSE.txt"], with_crlf(read(LICENSE)))


# ---- the installer ---------------------------------------------------------------------

def shortcut(data: bytes) -> dict:
    """The target and the working folder of a shell link (.lnk), read from its binary form:
    the header, the item list of the target, the link information with the target's local
    path, then the counted strings (name, relative path, working folder, ...)."""
    def number(at: int, size: int) -> int:
        return int.from_bytes(data[at:at + size], "little")

    def ansi(at: int) -> str:
        return data[at:data.index(b"\0", at)].decode("cp1252")
    assert number(0, 4) == 0x4C, "no shell link header"
    flags = number(20, 4)
    at = 76
    if flags & 0x01:  # an item list of the target
        at += 2 + number(at, 2)
    fields = {}
    if flags & 0x02:  # link information
        if number(at + 8, 4) & 0x01:  # on a local volume
            fields["target"] = ansi(at + number(at + 16, 4)) + ansi(at + number(at + 24, 4))
        at += number(at, 4)
    wide = bool(flags & 0x80)
    for bit, name in ((0x04, "name"), (0x08, "relative path"), (0x10, "working folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = number(at, 2) * (2 if wide else 1)
            # wine counts the terminating NUL in, Windows leaves it out.
            fields[name] = data[at + 2:at + 2 + count].decode("utf-16-le" if wide else "cp1252").rstrip("\0")
            at += 2 + count
    return fields


def drive_files(prefix: str) -> list:
    """The files and folders of the prefix's drive C:, but for wine's own windows folder and
    the users' temporary folders, where the uninstaller leaves its own copy (NSIS has it
    removed at the next start of the system)."""
    drive = os.path.join(prefix, "drive_c")
    return [name for name in folder_files(drive)
            if not name.startswith("windows/") and not re.match(r"users/[^/]+/Temp/", name)]


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if "NSIS" not in GENERATORS.split(","):
            raise unittest.SkipTest("makensis was not found when the build was configured: no installer to try")
        folder = tempfile.TemporaryDirectory(prefix="windows-installer-")
        cls.addClassCleanup(folder.cleanup)
        cls.folder = folder.name
        # wine links the prefix's Documents (and Desktop, ...) to the home folder: a home of its own.
        cls.home = os.path.join(folder.name, "home")
        os.mkdir(cls.home)
        # wine names the prefix's files in the locale's encoding: the shortcuts' Cyrillic names need UTF-8.
        cls.environment = child_environment("C.UTF-8", HOME=cls.home, WINEPREFIX=os.path.join(folder.name, "prefix"))
        cls.prefix = cls.environment["WINEPREFIX"]
        cls.addClassCleanup(cls.end_wine)
        cls.wine_ran(["wineboot", "--init"])

    @classmethod
    def end_wine(cls):
        # Ends the prefix's processes and removes its server's folder from the temporary folder.
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "wine_prefix_down.sh")
        run(["sh", script, WINESERVER], env=cls.environment)

    @classmethod
    def wine_ran(cls, arguments: list, status: int = 0) -> str:
        """Runs a program under wine and waits for every process of the prefix to end; gives its output."""
        done = run([*LAUNCHER, *arguments], env=cls.environment)
        run([WINESERVER, "-w"], env=cls.environment)
        output = done.stdout.decode(errors="replace")
        if done.returncode != status:
            raise AssertionError(f"{arguments} ended with {done.returncode}, not {status}:\n{output}")
        return output

    def unix_path(self, windows_path: str) -> str:
        return self.wine_ran(["winepath", "-u", windows_path]).strip()

    def windows_path(self, unix_path: str) -> str:
        return self.wine_ran(["winepath", "-w", unix_path]).strip()

    def expanded(self, windows_text: str) -> str:
        """A text with its %VARIABLES% as the prefix's user has them."""
        return self.wine_ran(["cmd", "/c", "echo", windows_text]).rstrip("\r\n")

    def uninstall_entry(self) -> dict:
        """The values of the uninstall entry, none when there is none."""
        done = run([*LAUNCHER, "reg", "query", UNINSTALL_KEY], env=self.environment)
        values = re.findall(r"^ {4}(\S+) {4}REG_\w+ {4}(.*?)\r?$", done.stdout.decode(errors="replace"), re.M)
        return dict(values)

    def test_install_session_uninstall(self):
        before = drive_files(self.prefix)
        self.assertEqual(self.uninstall_entry(), {})
        setup = package_path("-setup.exe")
        # The 64-bit stub: it runs where 32-bit programs cannot, and its uninstaller is one too.
        self.assertEqual(pe_image(read(setup))["machine"], 0x8664)
        # From cmd, as a script starts it: /D= takes the rest of the line, spaces and all, and no
        # quotes. wine quotes an argument with a space when it makes the command line, so the
        # folder goes as words.
        self.wine_ran(["cmd", "/c", self.windows_path(setup), "/S", *("/D=" + INSTALL_FOLDER).split(" ")])

        installed = self.unix_path(INSTALL_FOLDER)
        released = in_folder(zip_files(package_path(".zip")), f"{PACKAGE}-{VERSION}-win64")
        self.assertEqual(folder_files(installed), sorted([*released, "Uninstall.exe"]))
        for name, data in released.items():
            self.assertEqual(read(os.path.join(installed, name)), data, name)
        self.assertEqual(pe_image(read(os.path.join(installed, "Uninstall.exe")))["machine"], 0x8664)

        menu = self.unix_path(START_MENU + "\\" + SHORTCUT_FOLDER)
        titles = work_titles()
        self.assertEqual(folder_files(menu), sorted([f"{titles[program]}.lnk" for program in PROGRAMS]
                                                    + ["README.lnk"]))
        for program in PROGRAMS:
            with self.subTest(shortcut=program):
                fields = shortcut(read(os.path.join(menu, f"{titles[program]}.lnk")))
                self.assertEqual(fields["target"], f"{INSTALL_FOLDER}\\{program}.exe")
                self.assertEqual(fields.get("name"), program, "the description is not the program's name")
                self.assertEqual(fields["working folder"], USER_DOCUMENTS)
                self.assertEqual(fields.get("arguments", ""), "")
        self.assertEqual(shortcut(read(os.path.join(menu, "README.lnk")))["target"], f"{INSTALL_FOLDER}\\README.txt")

        entry = self.uninstall_entry()
        self.assertEqual(entry.get("DisplayVersion"), VERSION)
        self.assertEqual(entry.get("UninstallString"), f'"{INSTALL_FOLDER}\\Uninstall.exe"')
        self.assertEqual(entry.get("QuietUninstallString"), f'"{INSTALL_FOLDER}\\Uninstall.exe" /S')

        self.check_session(shortcut(read(os.path.join(menu, f"{titles['subsets']}.lnk"))))

        self.wine_ran([f"{INSTALL_FOLDER}\\Uninstall.exe", "/S"])
        after = drive_files(self.prefix)
        self.assertEqual(sorted(set(after) - set(before)), [], "left behind by the uninstall")
        self.assertEqual(sorted(set(before) - set(after)), [], "taken away by the install or the uninstall")
        self.assertEqual(self.uninstall_entry(), {}, "the uninstall entry is left")

    def check_session(self, fields: dict):
        """A whole session of the program the shortcut names, in the folder it starts it in."""
        documents = self.unix_path(self.expanded(fields["working folder"]))
        self.assertTrue(os.path.isdir(documents), documents)
        own = os.path.realpath(self.folder)
        self.assertEqual(os.path.commonpath([os.path.realpath(documents), own]), own, "Documents outside the test")
        self.assertFalse(os.path.exists(os.path.join(documents, "output.txt")))
        program = self.unix_path(fields["target"])
        done = subprocess.run(command(program), input=b"3\na\nb\nc\nk", stdout=subprocess.PIPE, cwd=documents,
                              env=self.environment, timeout=TIMEOUT)
        try:
            listing = b"".join(subsets_test.listing(b"abc"))
            self.assertEqual(done.stdout, subsets_test.entry(b"abc") + b"\r\n" + listing + subsets_test.SAVED)
            self.assertEqual(read(os.path.join(documents, "output.txt")), listing)
            self.assertEqual(done.returncode, 0)
        finally:
            if os.path.exists(os.path.join(documents, "output.txt")):
                os.remove(os.path.join(documents, "output.txt"))


if __name__ == "__main__":
    CPACK, BUILD, VERSION, GENERATORS, LICENSE, PROGRAM, WINESERVER = sys.argv[1:8]
    del sys.argv[1:8]
    unittest.main(verbosity=2)
