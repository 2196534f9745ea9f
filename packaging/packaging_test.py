"""The build as a packager meets it.

    packaging_test.py without-tests CMAKE SOURCE GENERATOR MAKE_PROGRAM CXX
        configures and builds the source without tests, with GoogleTest and
        Python barred from being looked for; the top of that build holds the
        four programs and no other executable, and `cmake --install` puts
        them, their manual pages and the licence where a packager wants them.
    packaging_test.py package CPACK BUILD VERSION
        makes the Debian package of BUILD with cpack into a scratch folder,
        reads its control fields, unpacks it with dpkg -x and runs one session
        of an installed program. Skipped when dpkg-deb or dpkg-shlibdeps
        (Debian: dpkg-dev) is missing.

Everything is made in a temporary folder and removed.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAMS = ("subsets", "permutations", "relation_props", "graph_components")
PACKAGE = "discrete-maths-console"
SKIP = 77  # CTest's skip status for this test
ARGUMENTS = []


def installed_layout() -> set:
    """Every file an install holds, relative to its prefix."""
    files = {f"bin/{program}" for program in PROGRAMS}
    for program in PROGRAMS:
        files.add(f"share/man/man1/{program}.1.gz")
        files.add(f"share/man/ru/man1/{program}.1.gz")
    files.add(f"share/doc/{PACKAGE}/copyright")
    return files


def files_under(root: str) -> set:
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def run(command: list, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=540, **options)


class Checks(unittest.TestCase):
    def assert_ran(self, result: subprocess.CompletedProcess):
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def assert_install(self, prefix: str, version: str):
        """The four programs, the pages compressed as Debian wants them, the licence."""
        self.assertEqual(files_under(prefix), installed_layout())
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(prefix, "bin", program), os.X_OK), program)
            for folder in ("share/man/man1", "share/man/ru/man1"):
                with self.subTest(page=f"{folder}/{program}.1.gz"):
                    with open(os.path.join(prefix, folder, program + ".1.gz"), "rb") as f:
                        data = f.read()
                    # gzip -9n: no name and no time in the header, best compression.
                    self.assertEqual(data[:2], b"\x1f\x8b")
                    self.assertEqual(data[3] & 0x08, 0, "a file name is stored")
                    self.assertEqual(data[4:8], b"\0\0\0\0", "a time stamp is stored")
                    self.assertEqual(data[8], 2, "not compressed with -9")
                    page = gzip.decompress(data).decode("utf-8")
                    self.assertTrue(page.startswith("'\\\" -*- coding: UTF-8 -*-\n"))
                    self.assertRegex(page, rf'\n\.TH {program.upper()} 1 \S+ "{PACKAGE} {re.escape(version)}"')
        with open(os.path.join(prefix, "share/doc", PACKAGE, "copyright")) as f:
            self.assertTrue(f.read().startswith("MIT License\n"))


class WithoutTests(Checks):
    def test_build_and_install_without_tests(self):
        cmake, source, generator, make_program, compiler = ARGUMENTS
        with tempfile.TemporaryDirectory(prefix="without-tests-") as scratch:
            build = os.path.join(scratch, "build")
            prefix = os.path.join(scratch, "prefix")
            self.assert_ran(run([cmake, "-S", source, "-B", build, "-G", generator,
                                 f"-DCMAKE_MAKE_PROGRAM={make_program}", f"-DCMAKE_CXX_COMPILER={compiler}",
                                 "-DBUILD_TESTING=OFF",
                                 # A find_package of either with REQUIRED then fails the configuration.
                                 "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                 "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"]))
            self.assert_ran(run([cmake, "--build", build, "--parallel", "4"]))
            # Only the four programs are built, and they stand at the top
            # (CMakeFiles/ holds CMake's own probes of the compiler).
            executables = set()
            for folder, folders, names in os.walk(build):
                if "CMakeFiles" in folders:
                    folders.remove("CMakeFiles")
                for name in names:
                    path = os.path.join(folder, name)
                    if os.access(path, os.X_OK):
                        executables.add(os.path.relpath(path, build))
            self.assertEqual(executables, set(PROGRAMS))

            version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$",
                                open(os.path.join(build, "CMakeCache.txt")).read(), re.M).group(1)
            self.assert_ran(run([cmake, "--install", build, "--prefix", prefix]))
            self.assert_install(prefix, version)


# The listing of {a, b, c} typed in this order: each subset line, CR LF.
SUBSETS_ABC = (b"1 { c }\r\n2 { b, c }\r\n3 { b }\r\n4 { a, b }\r\n"
               b"5 { a, b, c }\r\n6 { a, c }\r\n7 { a }\r\n")


class DebianPackage(Checks):
    def test_package(self):
        cpack, build, version = ARGUMENTS
        # cpack's install step writes install_manifest.txt into the build
        # folder: it is put back as it was.
        manifest = os.path.join(build, "install_manifest.txt")
        kept = open(manifest, "rb").read() if os.path.exists(manifest) else None
        try:
            with tempfile.TemporaryDirectory(prefix="debian-package-") as scratch:
                self.check_package(cpack, build, version, scratch)
        finally:
            if kept is None:
                if os.path.exists(manifest):
                    os.remove(manifest)
            else:
                with open(manifest, "wb") as f:
                    f.write(kept)

    def check_package(self, cpack: str, build: str, version: str, scratch: str):
        out = os.path.join(scratch, "out")
        self.assert_ran(run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out],
                            cwd=scratch))
        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        deb = os.path.join(out, f"{PACKAGE}_{version}_{architecture}.deb")
        self.assertTrue(os.path.isfile(deb), os.listdir(out))

        fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Depends", "Description"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
        self.assertEqual(fields["Package"], PACKAGE)
        self.assertEqual(fields["Version"], version)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [0-9.]+\)", "dpkg-shlibdeps gave no libc6")
        self.assertNotEqual(fields["Description"], "")

        root = os.path.join(scratch, "root")
        self.assert_ran(run(["dpkg", "-x", deb, root]))
        self.assert_install(os.path.join(root, "usr"), version)
        self.assertEqual({entry for entry in os.listdir(root)}, {"usr"})

        session = os.path.join(scratch, "session")
        os.mkdir(session)
        result = subprocess.run([os.path.join(root, "usr/bin/subsets")], input=b"3\na\nb\nc\nk", cwd=session,
                                env=dict(os.environ, LC_ALL="C"), stdout=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.listdir(session), ["output.txt"])
        with open(os.path.join(session, "output.txt"), "rb") as f:
            self.assertEqual(f.read(), SUBSETS_ABC)


if __name__ == "__main__":
    mode, ARGUMENTS = sys.argv[1], sys.argv[2:]
    del sys.argv[1:]
    if mode == "package":
        missing = [tool for tool in ("dpkg", "dpkg-deb", "dpkg-shlibdeps") if shutil.which(tool) is None]
        if missing:
            print(f"skipped: {', '.join(missing)} not installed (Debian: dpkg-dev)")
            sys.exit(SKIP)
        unittest.main(defaultTest="DebianPackage")
    elif mode == "without-tests":
        unittest.main(defaultTest="WithoutTests")
    else:
        sys.exit(f"unknown mode {mode}")
