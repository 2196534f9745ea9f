#!/usr/bin/env python3
"""Benchmark of the web page: subsets n=16 in headless chromium, every key
typed ahead, from the first key to the final screen, beside its floor: the
same screen bytes written straight into the same terminal widget in the same
chunks (bench/web_floor.html). Prints both times and their ratio against the
target of 1.2; it asserts nothing, and no test runs it.

    python3 bench/web_bench.py [--runs N] [--site build-web/site]

It needs the built site, chromium on PATH, node and the npm packages under
web/ (npm ci --prefix web).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

BENCH = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(BENCH)
sys.path[:0] = [os.path.join(TOP, "testing"), os.path.join(TOP, "web", "tests")]

from browser_run import serve  # noqa: E402

TARGET = 1.2
ELEMENTS = "abcdefghijklmnop"
LINES = 2 ** len(ELEMENTS) - 1
PAUSE_EVERY = 20


def typed_ahead() -> str:
    """Every key of the run: the size, the elements, a key for each pause and the final one."""
    return (f"{len(ELEMENTS)}\r" + "".join(e + "\r" for e in ELEMENTS)
            + " " * (LINES // PAUSE_EVERY) + "k")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=15, help="timed runs of each, in turns (default 15)")
    parser.add_argument("--site", default=os.path.join(TOP, "build-web", "site"),
                        help="the built site (default build-web/site)")
    arguments = parser.parse_args()
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium or not shutil.which("node"):
        print("web bench: chromium and node must be on PATH")
        return 1
    if not os.path.isfile(os.path.join(arguments.site, "index.html")):
        print(f"web bench: no site in {arguments.site} (cmake --build build-web)")
        return 1
    if not os.path.isdir(os.path.join(TOP, "web", "node_modules", "playwright-core")):
        print("web bench: web/node_modules lacks playwright-core (npm ci --prefix web)")
        return 1

    with serve(arguments.site, routes={"bench": BENCH}) as base:
        settings = {"chromium": chromium, "base": base, "runs": arguments.runs,
                    "program": "index.html?program=subsets", "floor": "bench/web_floor.html",
                    "keys": typed_ahead(), "ready": "n=", "final": "Результат"}
        done = subprocess.run(["node", os.path.join(BENCH, "web_bench.mjs")], input=json.dumps(settings).encode(),
                              capture_output=True, timeout=1800)
    if done.returncode != 0:
        print("web bench: FAULT: the browser run failed:\n" + done.stderr.decode(errors="replace"))
        return 1
    result = json.loads(done.stdout)
    runs = result["runs"]

    faults = []
    if result["exit"] != 0:
        faults.append(f"the recorded run ended with status {result['exit']}")
    for run in runs["program"]:
        if "Exit status 0:" not in run["status"]:
            faults.append(f"a timed run ended with {run['status']!r}")
    final_screens = {run["screen"] for run in runs["program"] + runs["floor"]}
    if len(final_screens) != 1:
        faults.append("the final screens of the page and the floor differ")

    program = [run["ms"] / 1000 for run in runs["program"]]
    floor = [run["ms"] / 1000 for run in runs["floor"]]
    ratio = statistics.median(program) / statistics.median(floor)
    print(f"web bench: subsets n={len(ELEMENTS)}, {LINES} lines, every key typed ahead; headless chromium "
          f"{result['version']}; {os.cpu_count()} cores (nproc), load average {os.getloadavg()[0]:.1f}")
    print(f"screen {result['bytes']} bytes in {result['chunks']} chunks "
          f"({result['chunksBeforeKeys']} before the first key); median of {len(program)} runs, in turns")
    print("first key to final screen, seconds   median   runs")
    print(f"  page (program in the widget)       {statistics.median(program):6.3f}   "
          + " ".join(f"{t:.3f}" for t in program))
    print(f"  floor (the bytes into the widget)  {statistics.median(floor):6.3f}   "
          + " ".join(f"{t:.3f}" for t in floor))
    print(f"  page / floor                       {ratio:6.2f}")
    for fault in faults:
        print("FAULT " + fault)
    print(f"{'met   ' if ratio <= TARGET else 'MISSED'} subsets n={len(ELEMENTS)} in the page: "
          f"page / floor {ratio:.2f}, at most {TARGET:.2f}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
