"""The build as a packager meets it.

    packaging_test.py without-tests CMAKE SOURCE GENERATOR MAKE_PROGRAM CXX
        configures and builds the source without tests, with GoogleTest and
        Python barred from being looked for; the top of that build holds the
        four programs and no other executable, and `cmake --install` puts
        them, their manual pages and the licence where a packager wants them.
    packaging_test.py sources SOURCE VERSION
        debian/ against the project: the top version of debian/changelog is
        the project() version of CMakeLists.txt (VERSION, as CMake read it),
        and debian/copyright gives the holder and the text of LICENSE.
    packaging_test.py package SOURCE VERSION
        builds the Debian package from a copy of SOURCE with
        `dpkg-buildpackage -us -uc -b` and without its tests (the nocheck
        option and profile), and the source package with dpkg-source; lintian
        finds no error and no warning in either; reads the control fields,
        unpacks the package with dpkg -x, runs one session of an installed
        program and the autopkgtest (debian/tests/sessions) against the
        unpacked programs. Skipped inside a package build, and when
        dpkg-buildpackage, debhelper, lintian or a build dependency is missing.

Everything is made in a temporary folder and removed.
"""

import fnmatch
import glob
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


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def run(command: list, **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=540, **options)


class Checks(unittest.TestCase):
    def assert_ran(self, result: subprocess.CompletedProcess):
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def assert_install(self, prefix: str, version: str, copyright: bytes, more=()):
        """The four programs, the pages compressed as Debian wants them, the licence as copyright."""
        self.assertEqual(files_under(prefix), installed_layout() | set(more))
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
        self.assertEqual(read(os.path.join(prefix, "share/doc", PACKAGE, "copyright")), copyright)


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
            self.assert_install(prefix, version, read(os.path.join(source, "LICENSE")))


def deb822(text: str) -> list:
    """The paragraphs of a deb822 file (debian/copyright) as {field: value}; a value's
    continuation lines follow its first line without their leading space, " ." an empty line."""
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields, name = {}, None
        for line in block.split("\n"):
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t"):
                fields[name].append("" if line.strip() == "." else line[1:])
            else:
                name, _, value = line.partition(":")
                fields[name] = [value.strip()]
        paragraphs.append({name: "\n".join(lines) for name, lines in fields.items()})
    return paragraphs


def changelog_version(changelog: str) -> (str, str):
    """The package and the upstream part of the version of debian/changelog's top entry."""
    top = re.match(r"(\S+) \(([^()\s]+)\) [^;]+;", changelog)
    assert top, f"no entry at the top of debian/changelog: {changelog[:80]!r}"
    version = re.sub(r"^\d+:", "", top.group(2))     # the epoch
    return top.group(1), re.sub(r"-[^-]*$", "", version)  # the Debian revision


class DebianSources(unittest.TestCase):
    def test_one_version(self):
        source, version = ARGUMENTS
        listed = re.search(r"^project\([^)]*?\bVERSION\s+([^\s)]+)",
                           read(os.path.join(source, "CMakeLists.txt")).decode(), re.M)
        self.assertIsNotNone(listed, "no VERSION in the project() line")
        self.assertEqual(listed.group(1), version, "CMakeLists.txt read otherwise than CMake reads it")
        package, upstream = changelog_version(read(os.path.join(source, "debian/changelog")).decode())
        self.assertEqual(package, PACKAGE)
        self.assertEqual(upstream, version, "debian/changelog's top version is not the project() version")

    def test_copyright_gives_the_licence(self):
        source, _ = ARGUMENTS
        licence = read(os.path.join(source, "LICENSE")).decode().rstrip("\n").split("\n")
        holder = next(line for line in licence if line.startswith("Copyright (c) "))
        text = "\n".join(licence[licence.index(holder) + 1:]).strip("\n")
        header, *paragraphs = deb822(read(os.path.join(source, "debian/copyright")).decode())
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [p for p in paragraphs if "Files" in p]
        self.assertEqual([p["Files"] for p in files], ["*"])
        self.assertEqual(files[0]["Copyright"], holder[len("Copyright (c) "):])
        name, _, inline = files[0]["License"].partition("\n")
        stand_alone = [p["License"].partition("\n")[2] for p in paragraphs
                       if "Files" not in p and p["License"].partition("\n")[0] == name]
        self.assertEqual([inline] if inline else stand_alone, [text], "debian/copyright's licence is not LICENSE's")


# The listing of {a, b, c} typed in this order: each subset line, CR LF.
SUBSETS_ABC = (b"1 { c }\r\n2 { b, c }\r\n3 { b }\r\n4 { a, b }\r\n"
               b"5 { a, b, c }\r\n6 { a, c }\r\n7 { a }\r\n")
# What a copy of the source leaves out: the repository, the folders that
# Python, npm and ./release (dist) make; a build folder is left out by its
# CMakeCache.txt, whatever its name.
LEFT_OUT_EVERYWHERE = (".git", "__pycache__", "*.pyc", "node_modules", "dist")
LEFT_OUT_OF_DEBIAN = (".debhelper", PACKAGE, "tmp", "files", "*.substvars", "debhelper-build-stamp")
# What the environment of a test run may hold from make (`make test`) or a
# developer's shell: the package is built with its own flags and options.
OUTER_BUILD = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "DEB_BUILD_PROFILES", "CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS")


def copy_source(source: str, copy: str) -> None:
    debian = os.path.join(source, "debian")

    def left_out(folder: str, names: list) -> set:
        patterns = LEFT_OUT_EVERYWHERE + (LEFT_OUT_OF_DEBIAN if os.path.samefile(folder, debian) else ())
        return {name for name in names if any(fnmatch.fnmatch(name, p) for p in patterns)
                or os.path.isfile(os.path.join(folder, name, "CMakeCache.txt"))}

    shutil.copytree(source, copy, symlinks=True, ignore=left_out)


class DebianPackage(Checks):
    def test_package(self):
        source, version = ARGUMENTS
        with tempfile.TemporaryDirectory(prefix="debian-package-") as scratch:
            # dpkg-buildpackage and dpkg-source write beside the tree they build: in scratch.
            tree = os.path.join(scratch, PACKAGE)
            copy_source(source, tree)
            # As a developer's tree holds them after "npm ci --prefix web" and ./release: no part of the
            # source package.
            stand_in = os.path.join(tree, "web", "node_modules", "stand-in")
            os.makedirs(stand_in)
            with open(os.path.join(stand_in, "index.js"), "w") as f:
                f.write("module.exports = 1;\n")
            os.mkdir(os.path.join(tree, "dist"))
            with open(os.path.join(tree, "dist", "SHA256SUMS"), "w") as f:
                f.write("")
            self.check_package(tree, version, scratch)

    def check_package(self, tree: str, version: str, scratch: str):
        self.assert_ran(run(["dpkg-source", "--build", PACKAGE], cwd=scratch))
        environment = {name: value for name, value in os.environ.items() if name not in OUTER_BUILD}
        environment["DEB_BUILD_OPTIONS"] = "nocheck"
        self.assert_ran(run(["dpkg-buildpackage", "-us", "-uc", "-b", "-Pnocheck", "-j4"], cwd=tree,
                            env=environment))
        architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        deb = os.path.join(scratch, f"{PACKAGE}_{version}_{architecture}.deb")
        changes = os.path.join(scratch, f"{PACKAGE}_{version}_{architecture}.changes")
        dsc = os.path.join(scratch, f"{PACKAGE}_{version}.dsc")
        for made in (deb, changes, dsc):
            self.assertTrue(os.path.isfile(made), (made, sorted(os.listdir(scratch))))
        [tarball] = glob.glob(os.path.join(scratch, f"{PACKAGE}_{version}.tar.*"))
        packed = run(["tar", "-tf", tarball]).stdout.decode().splitlines()
        self.assertIn(f"{PACKAGE}/web/package-lock.json", packed)
        self.assertEqual([name for name in packed
                          if "node_modules" in name or "/.git/" in name or name.startswith(f"{PACKAGE}/dist")], [])

        # The .changes names the .deb, the debug symbols' package and the .buildinfo.
        # No error, no warning; and no hardening tag, which for the lost flags
        # of hardening=+all (bindnow, fortify) is only shown as information.
        # lintian leaves some of its temporary files behind: they go to scratch.
        lintian_temporary = os.path.join(scratch, "lintian-temporary")
        os.mkdir(lintian_temporary)
        checked = run(["lintian", "--fail-on", "error,warning", "--display-info", changes, dsc],
                      env=dict(os.environ, TMPDIR=lintian_temporary))
        report = checked.stdout.decode(errors="replace")
        self.assertEqual(checked.returncode, 0, report)
        self.assertEqual([line for line in report.splitlines()
                          if re.match(r"[EW]: |I: \S+: hardening-", line)], [], report)

        fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends", "Description"):
            fields[name] = run(["dpkg-deb", "-f", deb, name]).stdout.decode().strip()
        self.assertEqual(fields["Package"], PACKAGE)
        self.assertEqual(fields["Version"], version)
        self.assertEqual(fields["Architecture"], architecture)
        self.assertEqual(fields["Section"], "math")
        self.assertRegex(fields["Maintainer"], r"^[^<>]+ <[^<>@]+@[^<>@]+>$")
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [0-9.]+\)", "dpkg-shlibdeps gave no libc6")
        self.assertNotEqual(fields["Description"], "")

        root = os.path.join(scratch, "root")
        self.assert_ran(run(["dpkg", "-x", deb, root]))
        self.assertEqual({entry for entry in os.listdir(root)}, {"usr"})
        # The copyright file is debian/copyright, the changelog debian/changelog.
        doc = f"share/doc/{PACKAGE}"
        self.assert_install(os.path.join(root, "usr"), version, read(os.path.join(tree, "debian/copyright")),
                            more={f"{doc}/changelog.gz"})
        self.assertEqual(gzip.decompress(read(os.path.join(root, "usr", doc, "changelog.gz"))),
                         read(os.path.join(tree, "debian/changelog")))

        session = os.path.join(scratch, "session")
        os.mkdir(session)
        result = subprocess.run([os.path.join(root, "usr/bin/subsets")], input=b"3\na\nb\nc\nk", cwd=session,
                                env=dict(os.environ, LC_ALL="C"), stdout=subprocess.DEVNULL, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(os.listdir(session), ["output.txt"])
        with open(os.path.join(session, "output.txt"), "rb") as f:
            self.assertEqual(f.read(), SUBSETS_ABC)

        # What autopkgtest runs against the installed package.
        self.assert_ran(run([sys.executable, os.path.join(tree, "debian/tests/sessions"),
                             os.path.join(root, "usr/bin")]))


# The tools of the package test, and the Debian packages that hold them.
PACKAGE_TOOLS = {"dpkg": "dpkg", "dpkg-deb": "dpkg", "dpkg-buildpackage": "dpkg-dev", "dpkg-source": "dpkg-dev",
                 "dpkg-checkbuilddeps": "dpkg-dev", "dh": "debhelper", "lintian": "lintian"}


if __name__ == "__main__":
    mode, ARGUMENTS = sys.argv[1], sys.argv[2:]
    del sys.argv[1:]
    if mode == "package":
        if "DEB_RULES_REQUIRES_ROOT" in os.environ:
            # dpkg-buildpackage sets it: this run is the test step of the package's own build.
            print("skipped: inside a package build (dpkg-buildpackage): the package's own build "
                  "does not build the package again, nor needs lintian")
            sys.exit(SKIP)
        missing = sorted({f"{tool} (Debian: {package})" for tool, package in PACKAGE_TOOLS.items()
                          if shutil.which(tool) is None})
        if missing:
            print(f"skipped: not installed: {', '.join(missing)}")
            sys.exit(SKIP)
        # Those of the build without its tests (compiler, CMake, Ninja, debhelper's version).
        unmet = run(["dpkg-checkbuilddeps", "-Pnocheck", os.path.join(ARGUMENTS[0], "debian/control")])
        if unmet.returncode != 0:
            print(f"skipped: {unmet.stdout.decode(errors='replace').strip()}")
            sys.exit(SKIP)
        unittest.main(defaultTest="DebianPackage")
    elif mode == "sources":
        unittest.main(defaultTest="DebianSources")
    elif mode == "without-tests":
        unittest.main(defaultTest="WithoutTests")
    else:
        sys.exit(f"unknown mode {mode}")
