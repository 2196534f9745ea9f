"""The console library where it meets the process: standard output a regular
file, a break that comes with the end of input or while output is blocked, how
much of a shared standard input a plain read takes, and a key the code page
lacks. Run through relation_props (plain mode) and subsets (full-screen).

    library_faults_test.py RELATION_PROPS SUBSETS PERMUTATIONS
"""

import os
import resource
import select
import signal
import subprocess
import time
import unittest

from console_run import CLEAR, CRLF, child_environment, cp, cp_line as line, element_answers, ended, launch, \
    needs_linux, preloading, process_state, program_path, temporary_folder, typed, wait_until
from listings import gray_code_lines, numbers_shown, ordering_file, subsets_screen

RELATION_PROPS = program_path()
SUBSETS = program_path()
PERMUTATIONS = program_path()

HANG = 20  # seconds: only a hang takes this long
PROMPT_END = 5  # seconds that a run ends within after what ends it (a break, a signal, its input)


# relation_props for the set {1, 2, 3} and the pair (1, 2), then the end of input.
SESSION = b"3\n1\n2\n3\n1 2\n"
PAIR_PROMPT = cp("Пара значений через пробел: ")
EXPECTED = (line("Лабораторная работа №2. Отношения и их свойства.") + line("Формат ввода: цифры (0..9)")
            + b"N: A[1] = A[2] = A[3] = "
            + line("Введите список пар, задающих бинарное отношение.")
            + line("Ввод существующей пары удаляет ее.") + line("Выход - Ctrl+C.")
            + PAIR_PROMPT
            + b"           1     2     3" + CRLF + CRLF
            + b"     1     0     1     0" + CRLF
            + b"     2     0     0     0" + CRLF
            + b"     3     0     0     0" + CRLF
            + line("Рефлексивность: нет") + line("Симметричность: нет")
            + line("Антисимметричность: да") + line("Транзитивность: да") + CRLF
            + PAIR_PROMPT)


def read_until(descriptor, wanted):
    """Reads a pipe until what came holds wanted."""
    got = b""
    deadline = time.monotonic() + HANG
    while wanted not in got:
        ready, _, _ = select.select([descriptor], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            raise AssertionError(f"waited for {wanted!r}; got {got[-200:]!r}")
        chunk = os.read(descriptor, 65536)
        if not chunk:
            raise AssertionError(f"the output ended before {wanted!r}; got {got[-200:]!r}")
        got += chunk
    return got


class InAFolder(unittest.TestCase):
    """Runs programs in a folder of the test's own, each killed at the end if still running."""
    def setUp(self):
        self.folder = temporary_folder()
        self.addCleanup(self.folder.cleanup)

    def start(self, program, stdout, locale="C", **popen):
        process = launch(program, self.folder.name, locale, stdin=subprocess.PIPE, stdout=stdout, **popen)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait(),
                                 process.stdin.close(), process.stdout and process.stdout.close()))
        return process


class LibraryAtTheProcess(InAFolder):
    def test_standard_output_a_regular_file_is_written_in_whole_blocks_while_the_run_goes_on(self):
        path = os.path.join(self.folder.name, "log")
        with open(path, "wb") as log:
            process = self.start(RELATION_PROPS, log)
            process.stdin.write(SESSION)
            process.stdin.flush()
            wait_until(lambda: os.path.getsize(path) >= 128, "the first 128-byte block in the file", HANG)
            with open(path, "rb") as written:
                so_far = written.read()
            self.assertEqual(len(so_far) % 128, 0)
            self.assertEqual(so_far, EXPECTED[:len(so_far)])
            process.stdin.close()
            self.assertEqual(ended(process, "the end of its input", PROMPT_END), 0)
        with open(path, "rb") as written:
            self.assertEqual(written.read(), EXPECTED)

    # A Windows break comes on a thread of its own: sent with the end of input, it may come after it.
    @needs_linux("the break and the end of input are not ordered across a Windows process's threads")
    def test_a_break_that_comes_with_the_end_of_input_is_a_break(self):
        # SIGINT, and the end of input at once after it: the wait often wakes
        # on the end with the signal not yet taken.
        for attempt in range(20):
            for program, prompt, mark in ((RELATION_PROPS, b"N: ", b""),
                                          (SUBSETS, cp("n="), b"^C\r\n")):
                process = self.start(program, subprocess.PIPE)
                screen = read_until(process.stdout.fileno(), prompt)
                process.send_signal(signal.SIGINT)
                process.stdin.close()
                screen += process.stdout.read()
                self.assertEqual(ended(process, "the break", PROMPT_END), 255, f"{program}, attempt {attempt}")
                self.assertTrue(screen.endswith(prompt + mark), f"{program}, attempt {attempt}: {screen[-40:]!r}")
                process.stdout.close()

    def test_a_break_ends_plain_output_that_nobody_reads(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        process = self.start(RELATION_PROPS, writer)
        self.addCleanup(os.close, writer)
        process.stdin.write(SESSION + b"1 1\n" * 2000)  # far more reports than the pipe holds
        process.stdin.flush()
        wait_until(lambda: takes_no_more(writer) and waiting(process.pid), "a full pipe", HANG)
        process.send_signal(signal.SIGINT)
        self.assertEqual(ended(process, "the break", PROMPT_END), 255)

    def test_a_plain_read_takes_at_most_128_bytes_of_a_shared_input(self):
        path = os.path.join(self.folder.name, "in")
        with open(path, "wb") as f:
            f.write(b"\x1a" + b"7\n" * 150)  # Ctrl+Z first: the size read meets the end of input
        with open(path, "rb") as shared:
            process = launch(RELATION_PROPS, self.folder.name, stdin=shared, stdout=subprocess.DEVNULL)
            self.assertEqual(ended(process, "the end of its input", PROMPT_END), 0)
            self.assertEqual(len(shared.read()), 301 - 128)

    @needs_linux("redirected Windows programs take bytes as they are: there is no UTF-8 locale")
    def test_a_character_the_code_page_lacks_is_no_key_for_the_final_wait(self):
        process = self.start(SUBSETS, subprocess.PIPE, locale="C.UTF-8")
        screen, _ = process.communicate(b"1\na\n\xe2\x82\xac", timeout=HANG)
        self.assertEqual(process.returncode, 255)  # the euro sign is no key: the input ended first
        self.assertTrue(screen.endswith("программой".encode() + CRLF), screen[-80:])
        with open(os.path.join(self.folder.name, "output.txt"), "rb") as f:
            self.assertEqual(f.read(), b"1 { a }\r\n")


    @needs_linux("a file size limit is Linux's")
    def test_a_success_whose_last_write_out_fails_is_a_failure(self):
        # The file rule holds the last, partial block until the end; a file size limit one byte
        # past the whole blocks cuts that write-out short.
        limit = len(EXPECTED) // 128 * 128 + 1
        path = os.path.join(self.folder.name, "log")
        with open(path, "wb") as log:
            process = self.start(RELATION_PROPS, log,
                                 preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
            process.stdin.write(SESSION)
            process.stdin.close()
            self.assertEqual(ended(process, "the end of its input", PROMPT_END), 101)
        with open(path, "rb") as written:
            self.assertEqual(written.read(), EXPECTED[:limit])  # the stop line found no room either

    @unittest.skipUnless(os.environ.get("BREAK_BEFORE_WAIT"), "needs the break_before_wait module (native build)")
    def test_a_break_just_before_a_write_waits_ends_the_run(self):
        # The break comes after the program tested for it and before the call that waits for
        # the reader: the run ends all the same, without a second break.
        for program, keys in ((RELATION_PROPS, SESSION + b"1 1\n" * 2000),
                              (SUBSETS, element_answers(b"abcdefghijklmnopqrst") + b"k" * 3000)):
            with self.subTest(program=os.path.basename(program)):
                reader, writer = os.pipe()
                env = child_environment(**preloading(os.environ["BREAK_BEFORE_WAIT"]))
                process = self.start(program, writer, env=env)
                os.close(writer)
                try:
                    process.stdin.write(keys)
                    process.stdin.close()
                    self.assertEqual(ended(process, "the break that came just before its write waited", PROMPT_END),
                                     255)
                finally:
                    os.close(reader)

    @needs_linux("a FIFO for output.txt, and Linux's /proc to see the create wait")
    def test_a_break_while_output_txt_is_created_is_a_break(self):
        # "output.txt" a FIFO that nobody opens: the create waits, and the break ends it.
        os.mkfifo(os.path.join(self.folder.name, "output.txt"))
        process = self.start(SUBSETS, subprocess.PIPE)
        process.stdin.write(b"2\na\n")
        process.stdin.flush()
        screen = read_until(process.stdout.fileno(), cp("Элемент 2 = "))
        process.stdin.write(b"b\n")
        process.stdin.flush()
        wait_until(lambda: waiting(process.pid, "wait_for_partner"), "the create of output.txt to wait", HANG)
        process.send_signal(signal.SIGINT)
        self.assertEqual(ended(process, "the break", PROMPT_END), 255)
        screen += process.stdout.read()
        self.assertTrue(screen.endswith(cp("Элемент 2 = ") + typed(b"b") + CRLF + b"^C\r\n"), screen[-80:])


def spin(seconds: float) -> None:
    """Lets a few microseconds pass, more exactly than a sleep does."""
    end = time.perf_counter() + seconds
    while time.perf_counter() < end:
        pass


def takes_no_more(writer: int) -> bool:
    """Whether a write to the pipe would wait for its reader, by the system's own rule."""
    return not select.select([], [writer], [], 0)[1]


def waiting(pid: int, wait: str = "") -> bool:
    """Whether the process sleeps in the kernel (in the wait named, when one is: Linux's
    /proc/PID/wchan, e.g. "pipe_write")."""
    with open(f"/proc/{pid}/wchan") as f:
        return process_state(pid) == "S" and f.read().endswith(wait)


# How a run ends when something else goes wrong at its end: the status is the
# reason the run ended for, and "output.txt" keeps every byte written to it, once.
@needs_linux("signals from outside and Linux's /proc")
class WaysOut(InAFolder):
    def listing(self, program, elements, stdout, pauses):
        process = self.start(program, stdout)
        process.stdin.write(element_answers(elements) + b"k" * pauses)
        process.stdin.flush()
        return process

    def test_a_break_whose_mark_cannot_be_shown_is_still_a_break(self):
        # At a pause all is shown; then the screen's reader goes, as Ctrl+C on "subsets | less" ends less.
        reader, writer = os.pipe()
        process = self.listing(SUBSETS, b"abcde", writer, 0)
        os.close(writer)
        try:
            read_until(reader, cp("Нажмите любую клавишу...") + CRLF)
        finally:
            os.close(reader)
        process.send_signal(signal.SIGINT)
        self.assertEqual(ended(process, "the break", PROMPT_END), 255)
        with open(os.path.join(self.folder.name, "output.txt"), "rb") as f:
            self.assertEqual(f.read(), b"".join(gray_code_lines(b"abcde")[:20]))

    def test_a_break_ends_a_held_screen_write_that_nobody_reads(self):
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        elements = b"abcdefghijklmnopqrst"
        process = self.listing(SUBSETS, elements, writer, 3000)
        wait_until(lambda: takes_no_more(writer) and waiting(process.pid), "a write to a full pipe", HANG)
        os.close(writer)
        process.send_signal(signal.SIGINT)
        self.assertEqual(ended(process, "the break", PROMPT_END), 255)  # nothing is read before the end
        screen = b""
        while chunk := os.read(reader, 65536):
            screen += chunk
        self.assertNotIn(b"^C", screen)  # the write that waited gave up, and what came after it too
        with open(os.path.join(self.folder.name, "output.txt"), "rb") as f:
            kept = f.read()
        self.assertTrue(b"".join(gray_code_lines(elements)).startswith(kept), f"{len(kept)} bytes kept")
        shown = numbers_shown(screen, "subsets")
        self.assertGreaterEqual(kept.count(b"\r\n"), shown[-1] - 1)  # the file is never behind the screen

    def test_a_fatal_signal_during_a_listing_writes_each_block_once(self):
        # The signal lands at any point of the run, often while a block goes out.
        for program, elements, listing in ((PERMUTATIONS, b"abcdefghi", ordering_file(b"abcdefghi")),
                                           (SUBSETS, b"abcdefghijklmnopqr",
                                            b"".join(gray_code_lines(b"abcdefghijklmnopqr")))):
            for attempt in range(10):
                with self.subTest(program=program, attempt=attempt):
                    path = os.path.join(self.folder.name, "output.txt")
                    if os.path.exists(path):
                        os.remove(path)
                    process = self.listing(program, elements, subprocess.DEVNULL, 20000)
                    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 4096 * (attempt + 1),
                               "the listing in output.txt", HANG)
                    process.send_signal(signal.SIGTERM)
                    self.assertEqual(ended(process, "the signal", PROMPT_END), -signal.SIGTERM)
                    with open(path, "rb") as f:
                        kept = f.read()
                    self.assertTrue(listing.startswith(kept), f"{len(kept)} bytes kept")

    def test_fatal_signals_keep_the_screen_file_and_output_txt_prefixes(self):
        # One signal, or two close together as a service manager sends them, lands anywhere in
        # a listing whose screen is a regular file: the held page is written out whole before
        # what console_out holds, and nothing is written twice.
        elements = b"abcdefghijklmn"
        lines = gray_code_lines(elements)
        listing, screen = b"".join(lines), subsets_screen(lines, cp("Нажмите любую клавишу...") + CRLF + CLEAR)
        path, screen_path = (os.path.join(self.folder.name, name) for name in ("output.txt", "screen"))
        for signals in ((signal.SIGTERM,), (signal.SIGTERM, signal.SIGHUP)):
            for attempt in range(25):
                with self.subTest(signals=[s.name for s in signals], attempt=attempt):
                    for old in (path, screen_path):
                        if os.path.exists(old):
                            os.remove(old)
                    with open(screen_path, "wb") as screen_file:
                        process = self.listing(SUBSETS, elements, screen_file, 1000)
                    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 1500 * (attempt + 1),
                               "the listing in output.txt", HANG)
                    for signal_number in signals:
                        process.send_signal(signal_number)
                        spin(0.000005 * (attempt % 4))  # the next one 0 to 15 µs later, inside the write-out
                    self.assertIn(ended(process, "the signal", PROMPT_END), [-s for s in signals])
                    with open(path, "rb") as f:
                        kept = f.read()
                    self.assertTrue(listing.startswith(kept), f"output.txt: {len(kept)} bytes kept")
                    with open(screen_path, "rb") as f:
                        shown = f.read()
                    start = shown.find(b"1 { n }")
                    self.assertTrue(start >= 0 and screen.startswith(shown[start:]),
                                    f"the screen file: {len(shown)} bytes, not a prefix of the screen")

    def test_a_fatal_signal_writes_out_the_one_byte_output_txt_holds(self):
        # At its 77th pause, subsets of 11 elements has written 1540 lines, 38145 bytes: 298
        # whole blocks in the file and one byte held.
        elements = b"abcdefghijk"
        listing = b"".join(gray_code_lines(elements)[:1540])
        self.assertEqual(len(listing) % 128, 1)
        path = os.path.join(self.folder.name, "output.txt")
        process = self.listing(SUBSETS, elements, subprocess.DEVNULL, 76)
        wait_until(lambda: os.path.exists(path) and os.path.getsize(path) == len(listing) - 1 and
                   waiting(process.pid), "the 77th pause", HANG)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(ended(process, "the signal", PROMPT_END), -signal.SIGTERM)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), listing)

    def test_a_fatal_signal_writes_out_what_the_screen_holds_in_a_regular_file(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number):
                path = os.path.join(self.folder.name, "log")
                with open(path, "wb") as log:
                    process = self.start(RELATION_PROPS, log)
                    process.stdin.write(SESSION)
                    process.stdin.flush()
                    # The report is written once the program waits for the next pair.
                    wait_until(lambda: os.path.getsize(path) >= 3 * 128 and waiting(process.pid),
                               "the wait for the next pair", HANG)
                    process.send_signal(signal_number)
                    self.assertEqual(ended(process, "the signal", PROMPT_END), -signal_number)
                with open(path, "rb") as written:
                    self.assertEqual(written.read(), EXPECTED)


if __name__ == "__main__":
    unittest.main()
