#!/usr/bin/env python3
"""Benchmark of the listings of subsets and permutations.

Runs the real program non-interactively (standard input a file holding n, the
elements and one key for every pause and the final key; standard output
/dev/null; an empty folder), and beside it, in the same rounds and taking
turns, listing_floor (the same bytes in the same write calls as the program,
built as cheaply as can be), the same floor writing "output.txt" in large
blocks (what the 128-byte blocks themselves cost) and listing_plain (the
listing as plain C++ with iostreams). All of it twice: with LC_ALL=C, where
the screen gets the code page 866 bytes, and with LC_ALL=C.UTF-8, where it
gets their UTF-8 form. Before timing it checks, for every n and locale, that
the program's "output.txt" and screen equal listing_floor's byte for byte,
that listing_plain writes the same "output.txt", and, for the smaller n and
where strace runs, that the floor makes the program's write calls. Last it
counts, under callgrind where valgrind is installed, the instructions per
listed line of the program and of the floor.

    python3 bench/listing_bench.py [--build build] [--runs 5] [--folder DIR] [--no-instructions]
    python3 bench/listing_bench.py --check     # the byte and write call checks for small n only
"""

import argparse
import filecmp
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# Per listing: the lines per page, the elements typed (in this order), the n
# of the benchmark, those of the cheap self-check, and the two n whose
# difference in instructions, over the difference in lines, gives the
# instructions per line with the start-up and the entry left out.
LISTINGS = {
    "subsets": dict(page=20, elements=b"abcdefghijklmnopqrst", sizes=(12, 16, 18, 20), check=(1, 5, 12),
                    counted=(12, 16)),
    "permutations": dict(page=30, elements=b"jihgfedcba", sizes=(7, 8, 9, 10), check=(1, 5, 7),
                         counted=(7, 8)),
}
MEMORY_LIMIT_KIB = 8 * 1024
PROGRAMS = ("subsets", "permutations")
HELPERS = ("listing_floor", "listing_plain", "listing_launch")


def built(build: str, name: str) -> str:
    """The programs stand at the top of the build folder, the bench's own helpers in its tests/."""
    return os.path.join(build, name) if name in PROGRAMS else os.path.join(build, "tests", name)
LOCALES = ("C", "C.UTF-8")
LARGE_BLOCK = 65536  # the file block of the large-block floor
FLOOR_TARGET = 1.2   # program / floor at the largest n, in each locale
# The write calls are compared under strace for runs of at most this many lines.
TRACED_LINES = 10000
SIDES = ("program", "floor", "large", "plain")
# What a UTF-8 screen must hold: the banner's UTF-8 form, so that a locale the
# system lacks cannot pass for a UTF-8 run.
UTF8_BANNER = "Лабораторная работа".encode()


def line_count(listing: str, n: int) -> int:
    return 2 ** n - 1 if listing == "subsets" else math.factorial(n)


def input_bytes(listing: str, n: int) -> bytes:
    """n, the elements one a line, and a key for every pause and the final key."""
    setup = LISTINGS[listing]
    elements = setup["elements"][:n]
    keys = line_count(listing, n) // setup["page"] + 1
    return str(n).encode() + b"\n" + b"".join(bytes([e]) + b"\n" for e in elements) + b"k" * keys


class Runner:
    def __init__(self, build: str, folder: str, locale: str):
        self.build = os.path.abspath(build)
        self.folder = folder
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def command(self, who: str, listing: str) -> list:
        if who == "program":
            return [built(self.build, listing)]
        if who == "large":
            return [built(self.build, "listing_floor"), listing, str(LARGE_BLOCK)]
        return [built(self.build, "listing_" + who), listing]

    def write_calls(self, who: str, listing: str, input_path: str):
        """The sizes of the write calls of one run under strace, screen (descriptor 1) and
        file (any other) apart, in their order; None where strace is missing or cannot trace."""
        strace = shutil.which("strace")
        if strace is None:
            return None
        folder = tempfile.mkdtemp(prefix=who + "-traced-", dir=self.folder)
        trace = os.path.join(folder, "trace")
        try:
            with open(input_path, "rb") as given, open(os.devnull, "wb") as shown:
                done = subprocess.run([strace, "-o", trace, "-e", "trace=write", "-e", "signal=none", "-s", "0"]
                                      + self.command(who, listing), env=self.env, stdin=given, stdout=shown,
                                      stderr=subprocess.DEVNULL, cwd=folder)
            if done.returncode != 0 or not os.path.isfile(trace):
                return None
            calls = {"screen": [], "file": []}
            with open(trace) as lines:
                for line in lines:
                    found = re.match(r"write\((\d+),.*\)\s+=\s+(-?\d+)", line)
                    if found:
                        calls["screen" if found[1] == "1" else "file"].append(int(found[2]))
            return calls
        finally:
            shutil.rmtree(folder)

    def instructions(self, who: str, listing: str, input_path: str):
        """The instructions of one run in user mode, counted by callgrind; None where it cannot run."""
        valgrind = shutil.which("valgrind")
        if valgrind is None:
            return None
        folder = tempfile.mkdtemp(prefix=who + "-counted-", dir=self.folder)
        try:
            with open(input_path, "rb") as given, open(os.devnull, "wb") as shown:
                done = subprocess.run([valgrind, "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                                      + self.command(who, listing), env=self.env, stdin=given, stdout=shown,
                                      stderr=subprocess.PIPE, cwd=folder)
            found = re.search(rb"Collected\s*:\s*(\d+)", done.stderr)
            return int(found[1]) if done.returncode == 0 and found else None
        finally:
            shutil.rmtree(folder)

    def run(self, who: str, listing: str, input_path: str, screen_path: str = os.devnull, keep: bool = False):
        """One run in a new empty folder: (times, peak resident KiB, exit status, folder), the
        times a dict of the wall, user and system seconds."""
        folder = tempfile.mkdtemp(prefix=who + "-", dir=self.folder)
        launch = [built(self.build, "listing_launch"), input_path, screen_path, folder]
        report = subprocess.run(launch + self.command(who, listing), env=self.env, stdout=subprocess.PIPE,
                                check=True).stdout.split()
        if not keep:
            shutil.rmtree(folder)
            folder = None
        times = {"wall": float(report[0]), "user": float(report[3]), "system": float(report[4])}
        return times, int(report[1]), int(report[2]), folder


def first_difference(path_a: str, path_b: str) -> str:
    with open(path_a, "rb") as a, open(path_b, "rb") as b:
        offset = 0
        while True:
            block_a, block_b = a.read(1 << 16), b.read(1 << 16)
            if block_a != block_b:
                for i in range(min(len(block_a), len(block_b)) + 1):
                    if block_a[i:i + 1] != block_b[i:i + 1]:
                        return f"they differ at byte {offset + i}"
            if not block_a:
                return "they are equal"
            offset += len(block_a)


def check_bytes(runner: Runner, listing: str, n: int, input_path: str) -> tuple:
    """Runs each side once; gives the faults found (empty when all agree), the
    sizes of the program's two streams and whether the write calls were compared."""
    faults = []
    traced = False
    screens, files = {}, {}
    folders = []
    where = f"{listing} n={n} {runner.env['LC_ALL']}"
    for who in SIDES:
        screen = os.path.join(runner.folder, f"screen-{who}")
        _, _, status, folder = runner.run(who, listing, input_path, screen, keep=True)
        folders.append(folder)
        screens[who] = screen
        files[who] = os.path.join(folder, "output.txt")
        if status != 0:
            faults.append(f"{where}: {who} ended with status {status}")
        elif not os.path.isfile(files[who]):
            faults.append(f"{where}: {who} made no output.txt")
    sizes = (0, 0)
    if not faults:
        for name, a, b in (("output.txt of program and floor", files["program"], files["floor"]),
                           ("output.txt of plain and floor", files["plain"], files["floor"]),
                           ("output.txt of large-block floor and floor", files["large"], files["floor"]),
                           ("screen of program and floor", screens["program"], screens["floor"]),
                           ("screen of large-block floor and floor", screens["large"], screens["floor"])):
            if not filecmp.cmp(a, b, shallow=False):
                faults.append(f"{where}: {name}: {first_difference(a, b)}")
        with open(screens["program"], "rb") as f:
            start = f.read(1 << 12)
        if (UTF8_BANNER in start) != ("UTF-8" in runner.env["LC_ALL"]):
            faults.append(f"{where}: the screen is not in the locale's encoding")
        with open(files["floor"], "rb") as f:
            lines = sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))
        # subsets ends every line with CR LF, permutations starts every line with it;
        # the elements listed are letters.
        if lines != line_count(listing, n):
            faults.append(f"{where}: output.txt holds {lines} lines, not {line_count(listing, n)}")
        sizes = (os.path.getsize(screens["program"]), os.path.getsize(files["program"]))
        if line_count(listing, n) <= TRACED_LINES:
            traced_faults = check_write_calls(runner, listing, n, input_path)
            traced = traced_faults is not None
            faults += traced_faults or []
    for folder in folders:
        shutil.rmtree(folder)
    for screen in screens.values():
        os.remove(screen)
    return faults, sizes, traced


def check_write_calls(runner: Runner, listing: str, n: int, input_path: str):
    """The floor's write calls must be the program's, size for size, on each
    descriptor in its order, and the large-block floor's on the screen; so the
    floor writes what the program does, and only how the bytes are made differs.
    None where the calls cannot be traced."""
    calls = {who: runner.write_calls(who, listing, input_path) for who in ("program", "floor", "large")}
    if any(found is None for found in calls.values()):
        return None  # no strace here, or it may not trace: the bytes are still compared
    faults = []
    where = f"{listing} n={n} {runner.env['LC_ALL']}"
    for who, stream in (("floor", "screen"), ("floor", "file"), ("large", "screen")):
        mine, theirs = calls["program"][stream], calls[who][stream]
        if mine != theirs:
            at = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b), min(len(mine), len(theirs)))
            faults.append(f"{where}: write calls to the {stream} of program and {who}: {len(mine)} and "
                          f"{len(theirs)} calls, first differing at call {at + 1}")
    return faults


def measure(runner: Runner, listing: str, n: int, input_path: str, runs: int) -> dict:
    """runs rounds, each running every side in turn, the first of a round rotating."""
    order = list(SIDES)
    times = {who: {"wall": [], "user": [], "system": []} for who in order}
    memory = {who: 0 for who in order}
    for round_number in range(runs):
        turn = round_number % len(order)
        for who in order[turn:] + order[:turn]:
            took, peak, status, _ = runner.run(who, listing, input_path)
            if status != 0:
                raise SystemExit(f"{listing} n={n} {runner.env['LC_ALL']}: {who} ended with status {status}")
            for kind, seconds in took.items():
                times[who][kind].append(seconds)
            memory[who] = max(memory[who], peak)
    median = {who: {kind: statistics.median(values) for kind, values in kinds.items()} for who, kinds in times.items()}
    return {"median": median, "memory": memory}


# One table of ratios, sizes and memory, one of the times behind them.
RATIO_HEADER = (f"{'listing':<13}{'n':>3}{'lines':>10}{'screen B':>12}{'file B':>12}"
                f"{'/floor':>8}{'/large':>8}{'/plain':>8}{'peak KiB: program':>19}{'floor':>7}{'plain':>7}")
TIME_HEADER = (f"{'listing':<13}{'n':>3}" +
               "".join(f"{who + ' wall':>14}{'user':>7}{'sys':>7}" for who in SIDES))


def ratio(median: dict, who: str) -> float:
    return median["program"]["wall"] / median[who]["wall"]


def ratio_row(listing: str, n: int, sizes, result) -> str:
    median, memory = result["median"], result["memory"]
    return (f"{listing:<13}{n:>3}{line_count(listing, n):>10}{sizes[0]:>12}{sizes[1]:>12}"
            f"{ratio(median, 'floor'):>8.2f}{ratio(median, 'large'):>8.2f}{ratio(median, 'plain'):>8.2f}"
            f"{memory['program']:>19}{memory['floor']:>7}{memory['plain']:>7}")


def time_row(listing: str, n: int, result) -> str:
    median = result["median"]
    return f"{listing:<13}{n:>3}" + "".join(
        f"{median[who]['wall']:>14.3f}{median[who]['user']:>7.3f}{median[who]['system']:>7.3f}" for who in SIDES)


def targets(locale: str, results: dict) -> list:
    """The targets at the largest n of each listing, and the program's memory
    from the smallest to the largest n."""
    lines = []
    for listing in LISTINGS:
        if listing not in results:
            continue
        sizes = sorted(results[listing])
        small, large = results[listing][sizes[0]], results[listing][sizes[-1]]
        floor_ratio = ratio(large["median"], "floor")
        plain_ratio = ratio(large["median"], "plain")
        low, high = small["memory"]["program"], large["memory"]["program"]
        flat = abs(high - low) <= 0.1 * low and max(low, high) < MEMORY_LIMIT_KIB
        where = f"{listing} n={sizes[-1]} {locale}"
        lines.append(f"{'met   ' if floor_ratio <= FLOOR_TARGET else 'MISSED'} {where}: "
                     f"program / floor {floor_ratio:.2f}, at most {FLOOR_TARGET:.2f}")
        lines.append(f"{'met   ' if plain_ratio < 1 else 'MISSED'} {where}: program / plain {plain_ratio:.2f}, below 1")
        lines.append(f"{'met   ' if flat else 'MISSED'} {listing} {locale}: program peak {low} KiB at n={sizes[0]}, "
                     f"{high} KiB at n={sizes[-1]}: within 10% and under {MEMORY_LIMIT_KIB} KiB")
    return lines


def count_instructions(runner: Runner, work: str) -> list:
    """Instructions per listed line of program and floor, from the difference
    between the two counted n of each listing; the table's lines."""
    rows = []
    for listing, setup in LISTINGS.items():
        small, large = setup["counted"]
        counts = {}
        for n in (small, large):
            input_path = os.path.join(work, f"{listing}-{n}.counted")
            with open(input_path, "wb") as f:
                f.write(input_bytes(listing, n))
            for who in ("program", "floor"):
                counts[who, n] = runner.instructions(who, listing, input_path)
        if any(value is None for value in counts.values()):
            return [f"not counted: valgrind --tool=callgrind did not run {listing}"]
        lines = line_count(listing, large) - line_count(listing, small)
        per_line = {who: (counts[who, large] - counts[who, small]) / lines for who in ("program", "floor")}
        rows.append(f"{listing:<13}{f'{small}->{large}':>7}{counts['program', large] / 1e6:>18.1f}"
                    f"{counts['floor', large] / 1e6:>8.1f}{per_line['program']:>20.0f}{per_line['floor']:>8.0f}"
                    f"{per_line['program'] / per_line['floor']:>17.2f}")
    return [f"{'listing':<13}{'n':>7}{'M instr: program':>18}{'floor':>8}{'per line: program':>20}{'floor':>8}"
            f"{'program / floor':>17}"] + rows


def file_system_of(path: str) -> str:
    """The type of the file system the path stands on, from the mount table."""
    path = os.path.realpath(path)
    best, kind = "", "unknown"
    try:
        with open("/proc/self/mounts") as mounts:
            for line in mounts:
                fields = line.split()
                if len(fields) < 3:
                    continue
                point = fields[1].replace("\\040", " ")
                inside = path == point or path.startswith(point.rstrip("/") + "/")
                if inside and len(point) >= len(best):
                    best, kind = point, fields[2]
    except OSError:
        pass
    return kind


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"),
                        help="the build folder holding the programs and the bench's own three (default: build)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs of each for every n (default 5)")
    parser.add_argument("--folder", default=None, help="where the empty run folders are made (default: the temp folder)")
    parser.add_argument("--check", action="store_true",
                        help="only the byte checks, for small n, and one round of their timing")
    parser.add_argument("--no-instructions", action="store_true",
                        help="leave out the count of instructions per line under callgrind")
    options = parser.parse_args()

    for name in PROGRAMS + HELPERS:
        if not os.access(built(options.build, name), os.X_OK):
            print(f"no {name} in {options.build}: build first (cmake --build {options.build})", file=sys.stderr)
            return 2

    work = tempfile.mkdtemp(prefix="listing-bench-", dir=options.folder)
    try:
        runs = 1 if options.check else options.runs
        print(f"median of {runs} runs, in turns; {len(os.sched_getaffinity(0))} cores (nproc), load average "
              f"{os.getloadavg()[0]:.1f}; screen to /dev/null; run folders on {file_system_of(work)}; "
              f"large-block floor: output.txt in {LARGE_BLOCK}-byte blocks")
        faults = []
        summary = []
        calls_compared = 0
        for locale in LOCALES:
            runner = Runner(options.build, work, locale)
            results, sizes_of = {}, {}
            print(f"\nLC_ALL={locale}: program / floor, large-block floor and plain program (wall time); "
                  "peak resident memory")
            print(RATIO_HEADER)
            for listing, setup in LISTINGS.items():
                for n in setup["check"] if options.check else setup["sizes"]:
                    input_path = os.path.join(work, f"{listing}-{n}.in")
                    with open(input_path, "wb") as f:
                        f.write(input_bytes(listing, n))
                    found, sizes, traced = check_bytes(runner, listing, n, input_path)
                    calls_compared += traced
                    if found:
                        faults += found
                        continue
                    results.setdefault(listing, {})[n] = measure(runner, listing, n, input_path, runs)
                    sizes_of[listing, n] = sizes
                    print(ratio_row(listing, n, sizes, results[listing][n]), flush=True)
            print(f"LC_ALL={locale}: median seconds, wall and CPU in user and system mode")
            print(TIME_HEADER)
            for listing in results:
                for n in sorted(results[listing]):
                    print(time_row(listing, n, results[listing][n]))
            if not options.check and not options.no_instructions:
                if shutil.which("valgrind") is None:
                    print(f"LC_ALL={locale}: instructions per line not counted: valgrind is not installed")
                else:
                    print(f"LC_ALL={locale}: instructions in user mode (callgrind) at the larger n, and per "
                          "listed line between the two n")
                    print("\n".join(count_instructions(runner, work)), flush=True)
            summary += targets(locale, results)
        if not options.check:
            print()
            print("\n".join(summary))
        for fault in faults:
            print("FAULT", fault)
        if not calls_compared:
            print("write calls not compared: no run was traced (strace missing, may not trace, or the bytes differed)")
        if options.check and not faults:
            print("bench self-check: in every locale the program's screen and output.txt equal listing_floor's"
                  + (", in the same write calls" if calls_compared else ""))
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
