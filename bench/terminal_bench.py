#!/usr/bin/env python3
"""Benchmark of the listings on a terminal, where students run them.

Runs subsets and permutations on a pseudo-terminal in raw mode as their users
do, every key typed ahead (a writer keeps the terminal's input full), the
terminal's other side read in 64 KiB reads as a terminal emulator reads it;
and, beside each run, in the same rounds and taking turns, cat of the very
bytes the program showed to the same kind of terminal, read the same way.
Both locales: LC_ALL=C (code page 866 bytes) and LC_ALL=C.UTF-8. Prints the
wall times and their ratio; nothing is asserted.

    python3 bench/terminal_bench.py [--build build] [--runs 3] [--sizes subsets=18,20 permutations=9,10]
"""

import argparse
import math
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = {"subsets": 20, "permutations": 30}
ELEMENTS = {"subsets": b"abcdefghijklmnopqrst", "permutations": b"jihgfedcba"}
LOCALES = ("C", "C.UTF-8")
READ_SIZE = 65536


def keys(listing: str, n: int) -> bytes:
    """n, the elements with Enter, and a key for every pause and the final key."""
    lines = 2 ** n - 1 if listing == "subsets" else math.factorial(n)
    return (str(n).encode() + b"\r" + b"".join(bytes([e]) + b"\r" for e in ELEMENTS[listing][:n])
            + b"k" * (lines // PAGES[listing] + 1))


def on_a_terminal(command: list, typed: bytes, folder: str, locale: str, keep_screen: str = None) -> float:
    """Runs command on a new pseudo-terminal with typed written to it as fast as it takes
    them; gives the wall seconds to the end of the screen (and saves it to keep_screen)."""
    master, slave = pty.openpty()
    termios.tcsetwinsize(slave, (25, 80))
    if command[0] == "cat":
        tty.setraw(slave)  # what the program makes of the terminal, for cat's bytes as they are
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale, "TERM": "xterm"}
    saved = open(keep_screen, "wb") if keep_screen else None

    def writer():
        view = memoryview(typed)
        while view:
            try:
                written = os.write(master, view[:4096])
            except OSError:
                return
            view = view[written:]

    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, cwd=folder, env=env,
                               start_new_session=True)
    os.close(slave)
    feeding = threading.Thread(target=writer, daemon=True)
    if typed:
        feeding.start()
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                raise RuntimeError(f"{command[0]}: the terminal stood still for a minute")
            try:
                chunk = os.read(master, READ_SIZE)
            except OSError:  # EIO: the program and every other holder of the terminal have gone
                break
            if not chunk:
                break
            if saved:
                saved.write(chunk)
        elapsed = time.perf_counter() - start
        process.wait()
        return elapsed
    finally:
        os.close(master)
        if saved:
            saved.close()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(os.path.dirname(HERE), "build"),
                        help="the build folder whose programs are timed (default build/)")
    parser.add_argument("--runs", type=int, default=3, help="timed runs of each (default 3)")
    parser.add_argument("--sizes", nargs="*", default=["subsets=18,20", "permutations=9,10"],
                        help="the n of each listing (default subsets=18,20 permutations=9,10)")
    options = parser.parse_args()
    sizes = {name: [int(n) for n in values.split(",")] for name, values in
             (item.split("=") for item in options.sizes)}
    print(f"{'listing':<13} {'n':>2}  {'locale':<8} {'screen MB':>9}  {'program s':>9}  {'cat s':>7}  ratio")
    for locale in LOCALES:
        for listing, ns in sizes.items():
            for n in ns:
                work = tempfile.mkdtemp(prefix="terminal-bench-")
                try:
                    screen = os.path.join(work, "screen")
                    program = [os.path.join(os.path.abspath(options.build), listing)]
                    typed = keys(listing, n)
                    on_a_terminal(program, typed, work, locale, keep_screen=screen)  # the bytes for cat
                    mine, cats = [], []
                    for _ in range(options.runs):
                        mine.append(on_a_terminal(program, typed, work, locale))
                        cats.append(on_a_terminal(["cat", screen], b"", work, locale))
                    size = os.path.getsize(screen) / 1e6
                    a, b = statistics.median(mine), statistics.median(cats)
                    print(f"{listing:<13} {n:>2}  {locale:<8} {size:>9.1f}  {a:>9.3f}  {b:>7.3f}  {a / b:.2f}",
                          flush=True)
                finally:
                    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
