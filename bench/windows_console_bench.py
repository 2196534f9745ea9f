#!/usr/bin/env python3
"""The listings on wine's console, two builds of a program side by side.

Runs subsets.exe of each build on wine's console in a tmux pane (the console
tests' own driver), n and the elements typed as a user types them, then the
last element with every pause's key and the final key at once; times each
run from that last Enter to its end, in turns, and prints the medians. Wine's
console is no measure of Windows' own, so the figures show a direction only;
nothing is asserted.

    python3 bench/windows_console_bench.py BEFORE.exe AFTER.exe [--n 12] [--runs 3]

Needs tmux and wine (PROGRAM_LAUNCHER, default /usr/lib/wine/wine64; WINEPREFIX,
default a prefix of the bench's own, made on its first run).
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
os.environ.setdefault("PROGRAM_LAUNCHER", "/usr/lib/wine/wine64")
os.environ.setdefault("WINEDEBUG", "-all")
sys.path[:0] = [os.path.join(HERE, "..", "testing"), os.path.join(HERE, "..", "console", "windows")]

import windows_console_test as console_test  # noqa: E402  (the console's driver, after the launcher is set)

ELEMENTS = "abcdefghijklmnopqrst"


def timed_listing(program: str, n: int) -> float:
    console_test.PROGRAM = program
    run = console_test.Console()
    try:
        run.wait(lambda: "n=" in "".join(run.screen()), "the first prompt", console_test.START)
        run.text(str(n))
        run.keys("Enter")
        for position, element in enumerate(ELEMENTS[:n - 1], 1):
            run.wait(lambda: f"Элемент {position} =" in "".join(run.screen()), f"the prompt of element {position}")
            run.text(element)
            run.keys("Enter")
        run.wait(lambda: f"Элемент {n} =" in "".join(run.screen()), f"the prompt of element {n}")
        run.text(ELEMENTS[n - 1])
        run.keys("Enter")
        start = time.perf_counter()
        run.text("k" * ((2 ** n - 1) // 20 + 1))
        run.wait(lambda: os.path.exists(run.status_file), "the end of the listing", console_test.HANG * 10)
        return time.perf_counter() - start
    finally:
        run.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before", help="subsets.exe of the build before")
    parser.add_argument("after", help="subsets.exe of the build after")
    parser.add_argument("--n", type=int, default=12, help="the elements listed (default 12)")
    parser.add_argument("--runs", type=int, default=3, help="timed runs of each (default 3)")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="console-bench-wine-") as prefix:
        os.environ.setdefault("WINEPREFIX", prefix)
        console_test.setUpModule()
        try:
            times = {"before": [], "after": []}
            for _ in range(options.runs):
                for side in ("before", "after"):
                    times[side].append(timed_listing(os.path.abspath(getattr(options, side)), options.n))
        finally:
            console_test.tmux.close()
    for side, taken in times.items():
        print(f"subsets n={options.n} on wine's console, {side}: {statistics.median(taken):.2f} s "
              f"(runs: {', '.join(f'{t:.2f}' for t in taken)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
