"""Mutation fuzzing of whole sessions: each program is fed thousands of inputs
made by mutating real dialogues (testing/fuzz_seeds/<program>/), each run in
an empty folder with standard input a pipe that ends.

Every run must end by itself, with an exit status of the system's set and never
by a signal; a sanitizer report (a status of its own, or anything on standard
error) fails the run; "output.txt", where it exists, must have the layout of
its program, and the programs that write no file must leave the folder empty.

The listings stay short without a cap on n: every page of one waits for a key
that the input must hold. The seeds keep n small; the mutations may raise it.

Usage: fuzz_sessions.py [--runs N] [--seconds S] [--seed SEED] [--only INDEX]
                        [--jobs J] [--timeout S] NAME=PATH ...
Each input is made from the seed, the program's name and the run's index
alone, so a failure printed with its seed and index is replayed with
--seed SEED --only INDEX. The seed is 1 unless FUZZ_SEED or --seed names
another, so that every test run tries the same inputs; FUZZ_SEED=random
tries new ones.
"""

import argparse
import concurrent.futures
import math
import os
import random
import re
import subprocess
import sys
import time
from typing import List, Optional

from console_run import child_environment, run_piped, stop_line

SEED_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fuzz_seeds")
PROGRAMS = ("subsets", "permutations", "relation_props", "graph_components")
STATUSES = {0, 101, 106, 162, 255, 3, 4, 5}
# A sanitizer report ends the run with one of these instead of the program's own status.
SANITIZER_STATUS = {"asan": 97, "ubsan": 99}
MAX_INPUT = 3000


# ---- mutations ------------------------------------------------------------------

ESCAPES = [b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D", b"\x1b[H", b"\x1b[F", b"\x1b[1;5A",
           b"\x1b[2~", b"\x1b[3~", b"\x1b[5~", b"\x1b[6~", b"\x1b[15~", b"\x1b[24~", b"\x1b[23$",
           b"\x1bOP", b"\x1bOx", b"\x1b[[A", b"\x1b[[E", b"\x1b", b"\x1b\x1b", b"\x1b[", b"\x1bO",
           b"\x1b[[", b"\x1b[99999999999999~", b"\x1b[?1;2;3;4;5;6;7;8;9;10;11;12c", b"\x1b[1;2 q",
           b"\x1bx", b"\x1b[\r", b"\x1bO\n", b"\x1b[12", b"\x1b[\xd0\x96"]
UTF8 = ["Ж", "ё", "Ё", "№", "я", "А", "\u00a0", "€", "😀", "\u2500", "\ufffd"]
UTF8_BROKEN = [b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xed\xa0\x80",
               b"\xf4\x90\x80\x80", b"\xf8\x88\x80\x80\x80", b"\xfe", b"\xff", b"\xd0", b"\xe2\x82",
               b"\xf0\x9f\x98", b"\xd0\xd0\x96"]
CONTROLS = [0, 1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 21, 23, 26, 27, 28, 127]
NUMBERS = [b"0", b"-0", b"+0", b"1", b"-1", b"+", b"-", b"$", b"-$", b"$$1", b"--1", b"+-1", b"1-",
           b"2147483647", b"2147483648", b"-2147483648", b"-2147483649", b"4294967296",
           b"99999999999999999999", b"0" * 31 + b"7", b"1" * 33, b"32767", b"32768", b"-32768",
           b"-32769", b"65535", b"65536", b"65539", b"65556", b"131072", b"-65535",
           b"$7FFFFFFF", b"$80000000", b"$FFFFFFFF", b"$ffff8000", b"$00000000000003",
           b"$123456789", b"$1G", b"-$FFFFFFFF", b"$10014", b"1e3", b"0x10", b"3.5", b"\xf3"]
# Counts near the programs' capacities (11, 20, 50), each followed by as many lines.
COUNTS = [9, 10, 11, 12, 15, 19, 20, 21, 49, 50, 51]
TOKEN = re.compile(rb"[^\s]+")
NUMBER = re.compile(rb"[-+]?\$?[0-9A-Fa-f]+")


def random_bytes(rng: random.Random) -> bytes:
    kind = rng.randrange(6)
    if kind == 0:
        return bytes([rng.choice(CONTROLS)])
    if kind == 1:
        return rng.choice(ESCAPES)
    if kind == 2:
        return rng.choice(UTF8).encode("utf-8")
    if kind == 3:
        return rng.choice(UTF8_BROKEN)
    if kind == 4:
        return bytes([rng.randrange(0x80, 0x100) for _ in range(rng.randint(1, 3))])
    return bytes([rng.randrange(256) for _ in range(rng.randint(1, 4))])


def counted_lines(rng: random.Random, count: int) -> bytes:
    """count lines that a dialogue might take after a count: distinct
    characters, increasing numbers, or pairs."""
    kind = rng.randrange(3)
    if kind == 0:
        start = rng.choice([0x21, 0x41, 0x61, 0x80, 0xA0, 0xE0])
        return b"".join(bytes([(start + i) % 256 or 1]) + b"\n" for i in range(count))
    if kind == 1:
        start = rng.randint(-5, 40)
        return b"".join(str(start + i).encode() + b"\n" for i in range(count))
    return b"".join(b"%d %d\n" % (rng.randint(0, 52), rng.randint(0, 52)) for _ in range(count))


def mutate_once(rng: random.Random, data: bytes, other: bytes) -> bytes:
    tokens = [m.span() for m in TOKEN.finditer(data)]
    numbers = [m.span() for m in NUMBER.finditer(data)]
    choice = rng.randrange(13)
    if choice == 0 and len(tokens) >= 2:  # two tokens swapped
        (a, b), (c, d) = sorted(rng.sample(tokens, 2))
        return data[:a] + data[c:d] + data[b:c] + data[a:b] + data[d:]
    if choice == 1 and tokens:  # a token dropped or doubled
        a, b = rng.choice(tokens)
        return data[:a] + (data[a:b] * 2 if rng.randrange(2) else b"") + data[b:]
    if choice == 2 and numbers:  # a number replaced by an awkward one
        a, b = rng.choice(numbers)
        return data[:a] + rng.choice(NUMBERS) + data[b:]
    if choice == 3 and numbers:  # a count near a capacity, and as many lines after it
        a, b = rng.choice(numbers)
        count = rng.choice(COUNTS)
        end = data.find(b"\n", b)
        end = len(data) if end < 0 else end + 1
        return data[:a] + str(count).encode() + data[b:end] + counted_lines(rng, count) + data[end:]
    if choice == 4:  # bytes of some kind inserted
        at = rng.randint(0, len(data))
        return data[:at] + random_bytes(rng) + data[at:]
    if choice == 5 and data:  # the input cut short
        return data[:rng.randrange(len(data))]
    if choice == 6:  # a line removed or repeated
        lines = data.split(b"\n")
        i = rng.randrange(len(lines))
        if rng.randrange(2):
            del lines[i]
        else:
            lines[i:i] = [lines[i]] * rng.randint(1, 30)
        return b"\n".join(lines)
    if choice == 7 and data:  # one byte overwritten
        at = rng.randrange(len(data))
        return data[:at] + bytes([rng.randrange(256)]) + data[at + 1:]
    if choice == 8:  # line ends changed
        ending = rng.choice([b"\r\n", b"\r", b"\n\n", b"\r\r\n", b"\n\r"])
        return data.replace(b"\n", ending, rng.randint(1, 4))
    if choice == 9 and data:  # a stretch repeated, as a user who goes on and on
        a = rng.randrange(len(data))
        b = rng.randint(a, min(len(data), a + 40))
        return data[:b] + data[a:b] * rng.randint(2, 40) + data[b:]
    if choice == 10:  # spliced with another seed of the same program
        return data[:rng.randint(0, len(data))] + other[rng.randint(0, len(other)):]
    if choice == 11:  # a long token or a long line
        at = rng.randint(0, len(data))
        return data[:at] + bytes([rng.choice(b"9a$- ")]) * rng.randint(30, 300) + data[at:]
    at = rng.randint(0, len(data))  # a key typed for a pause, or a byte of code page 866
    return data[:at] + bytes([rng.choice(b"k \r\x1b\x80\xa6\xf0\xff")]) + data[at:]


def make_input(seed: str, name: str, index: int, seeds: List[bytes]) -> tuple:
    rng = random.Random(f"{seed}:{name}:{index}")
    data = rng.choice(seeds)
    for _ in range(rng.choice([1, 1, 2, 2, 3, 4, 6])):
        data = mutate_once(rng, data, rng.choice(seeds))[:MAX_INPUT]
    locale = rng.choice(["C", "C.UTF-8"])
    return data, locale


# ---- the layout of "output.txt" -------------------------------------------------

def check_subsets_file(text: bytes, status: int) -> Optional[str]:
    """Lines "k { m, m }" each followed by CR LF, k from 1 on, every member one
    byte; line 1 holds one member and each line differs from the one before
    it by one member."""
    if text == b"":
        return None
    if not text.endswith(b"\r\n"):
        return "does not end with CR LF"
    previous = set()
    elements = set()
    lines = text[:-2].split(b"\r\n")
    for k, line in enumerate(lines, 1):
        m = re.fullmatch(rb"([1-9][0-9]*) \{ (.*) \}", line, re.S)
        if m is None or int(m.group(1)) != k:
            return f"line {k} is {line!r}"
        body = m.group(2)
        if len(body) % 3 != 1 or any(body[i:i + 2] != b", " for i in range(1, len(body), 3)):
            return f"line {k} is {line!r}"
        members = set(body[0::3])
        if len(members) != len(body[0::3]) or len(members ^ previous) != 1:
            return f"line {k} {line!r} is no Gray step from the line before"
        previous = members
        elements |= members
    complete = len(lines) == 2 ** len(elements) - 1
    if status == 0 and not complete:
        return f"{len(lines)} lines list {len(elements)} elements"
    if status == 255 and not complete and len(lines) % 20 != 0:
        return f"the run ended at a key after {len(lines)} lines, which is no page end"
    return None


def check_permutations_file(text: bytes, status: int) -> Optional[str]:
    """CR LF before each line "k. c c ", no line end at the end; k from 1 on;
    every line an ordering of the same distinct bytes, in increasing order."""
    if text == b"":
        return "is empty"
    if not text.startswith(b"\r\n"):
        return "does not begin with CR LF"
    previous = None
    lines = text[2:].split(b"\r\n")
    for k, line in enumerate(lines, 1):
        m = re.fullmatch(rb"([1-9][0-9]*)\. (.+)", line, re.S)
        if m is None or int(m.group(1)) != k:
            return f"line {k} is {line!r}"
        body = m.group(2)
        if len(body) % 2 or body[1::2] != b" " * (len(body) // 2):
            return f"line {k} is {line!r}"
        ordering = body[0::2]
        if len(set(ordering)) != len(ordering):
            return f"line {k} {line!r} repeats a character"
        if previous is None and ordering != bytes(sorted(ordering)):
            return f"line 1 {line!r} is not the lowest ordering"
        if previous is not None and (sorted(previous) != sorted(ordering) or ordering <= previous):
            return f"line {k} {line!r} does not follow {previous!r}"
        previous = ordering
    complete = len(lines) == math.factorial(len(previous))
    if status == 0 and not complete:
        return f"{len(lines)} lines for {len(previous)} characters"
    if status == 255 and not complete and len(lines) % 30 != 0:
        return f"the run ended at a key after {len(lines)} lines, which is no page end"
    return None


FILE_CHECKS = {"subsets": check_subsets_file, "permutations": check_permutations_file}


# ---- one run ---------------------------------------------------------------------

def sanitizer_environment(locale: str) -> dict:
    """The children's environment, with sanitizer reports that end the run with a status of their own."""
    env = child_environment(locale)
    asan = f"exitcode={SANITIZER_STATUS['asan']}:abort_on_error=0:detect_leaks=1"
    ubsan = f"exitcode={SANITIZER_STATUS['ubsan']}:halt_on_error=1:print_stacktrace=1"
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), asan]))
    env["UBSAN_OPTIONS"] = ":".join(filter(None, [env.get("UBSAN_OPTIONS"), ubsan]))
    return env


def run_once(name: str, path: str, data: bytes, locale: str, timeout: float) -> tuple:
    """Runs the program on data; gives what went wrong (None when nothing did)
    and the outcome, for the summary: the status, and whether a file was written."""
    try:
        done = run_piped(path, data, stderr=subprocess.PIPE, env=sanitizer_environment(locale), timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"did not end within {timeout} s", "timeout"
    status = done.status
    outcome = f"status {status}"
    if status < 0:
        return f"was killed by signal {-status}", outcome
    if done.stderr:
        return f"wrote to standard error (status {status}): {done.stderr[-3000:].decode(errors='replace')}", outcome
    if status in SANITIZER_STATUS.values():
        return f"ended with status {status}, a sanitizer's", outcome
    if status not in STATUSES:
        return f"ended with status {status}", outcome
    if status not in (0, 255) and re.search(stop_line(status) + rb"\Z", done.stdout) is None:
        return f"ended with status {status} without its run-time stop line: {done.stdout[-200:]!r}", outcome
    check = FILE_CHECKS.get(name)
    if done.files not in ([], ["output.txt"] if check else []):
        return f"left files {done.files}", outcome
    if done.files:
        outcome += " with output.txt"
        problem = check(done.output_txt, status)
        if problem:
            return f"ended with status {status}; output.txt {problem}", outcome
    return None, outcome


# ---- driver ------------------------------------------------------------------------

def load_seeds(name: str) -> List[bytes]:
    folder = os.path.join(SEED_FOLDER, name)
    seeds = []
    for entry in sorted(os.listdir(folder)):
        with open(os.path.join(folder, entry), "rb") as f:
            seeds.append(f.read())
    if not seeds:
        raise SystemExit(f"no seed dialogues in {folder}")
    return seeds


def fuzz_program(name: str, path: str, args) -> int:
    seeds = load_seeds(name)
    indexes = [args.only] if args.only is not None else range(args.runs)
    deadline = time.monotonic() + args.seconds
    failures = 0
    done = 0
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        pending = {}
        index_iter = iter(indexes)
        while True:
            while len(pending) < 2 * args.jobs and time.monotonic() < deadline:
                index = next(index_iter, None)
                if index is None:
                    break
                data, locale = make_input(args.seed, name, index, seeds)
                future = pool.submit(run_once, name, path, data, locale, args.timeout)
                pending[future] = (index, data, locale)
            if not pending:
                break
            finished, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in finished:
                index, data, locale = pending.pop(future)
                done += 1
                problem, outcome = future.result()
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
                if problem is None:
                    continue
                failures += 1
                if failures <= 5:
                    print(f"FAIL {name} seed {args.seed} run {index} (LC_ALL={locale}): the program {problem}\n"
                          f"  input: {data!r}\n"
                          f"  replay: {sys.argv[0]} --seed {args.seed} --only {index} {name}=PATH",
                          flush=True)
    print(f"{name}: {done} runs, {failures} failed (seed {args.seed}); "
          + ", ".join(f"{count} {outcome}" for outcome, count in sorted(outcomes.items())), flush=True)
    return failures


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=1500, help="runs per program at most")
    parser.add_argument("--seconds", type=float, default=45, help="time per program at most")
    parser.add_argument("--seed", default=os.environ.get("FUZZ_SEED", "1"),
                        help="seed of every input (FUZZ_SEED; 'random' picks one)")
    parser.add_argument("--only", type=int, help="replay the run of this index alone")
    parser.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)))
    parser.add_argument("--timeout", type=float, default=20, help="seconds one run may take")
    parser.add_argument("programs", nargs="+", metavar="NAME=PATH")
    args = parser.parse_args()
    if args.seed == "random":
        args.seed = str(random.SystemRandom().randrange(10 ** 9))
    failures = 0
    for program in args.programs:
        name, _, path = program.partition("=")
        if name not in PROGRAMS or not path:
            parser.error(f"not a program: {program}")
        failures += fuzz_program(name, os.path.abspath(path), args)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
