"""platform_probe.exe with its standard channels redirected: pipes and files.

    windows_pipe_test.py PROGRAM

Bytes pass unchanged both ways, a read waits no longer than its timeout, the
break ends a wait at once, also one for a full pipe, "output.txt" is written
in binary, failures give the run-time codes, and the console's close events
write out once, with the main thread stopped. The launcher (wine) comes
from PROGRAM_LAUNCHER, as for the programs' own tests; each run gets a new
folder, removed after. A run that waits where it should not fails by its
own deadline, naming what did not come.
"""

import os
import signal
import subprocess
import unittest

from console_run import SCREEN_FILE, PipeSession, cp, launch, pipe_full, program_path, run_piped, \
    temporary_folder, wait_until

PROGRAM = None
START = 20  # seconds for a run's start under wine, a wineserver that starts too
AFTER = 10  # seconds for what follows a step at once: the end after a break, a 50 ms timeout shown

HEADER = b"probe in=0 out=0 file=0 keys=0\r\n"
HEADER_TO_FILE = b"probe in=0 out=0 file=1 keys=0\r\n"
# What "s" writes: code page 866 text, BS, CR and a lone LF, all as they are.
SCREEN_TEXT = cp("Привет ab\bX\r\n12345\r9\nZ\r\n\b\bQ\r\n")


def keys(*codes):
    return b"".join(b"key %d\r\n" % code for code in codes)


def probe(stdin, **options):
    """One whole run of the probe with stdin from a pipe that ends; standard error is kept to show."""
    try:
        return run_piped(PROGRAM, stdin, timeout=START + AFTER, stderr=subprocess.PIPE, **options)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the probe given {stdin!r} did not end within {START + AFTER} s") from None


class WholeRuns(unittest.TestCase):
    def check(self, run, status, stdout=None):
        """The exit status and, when given, the standard output; standard error shows with a mismatch."""
        shown = f"standard error {run.stderr[-400:]!r}"
        if stdout is not None:
            self.assertEqual(run.stdout, stdout, shown)
        self.assertEqual(run.status, status, shown)

    def test_bytes_pass_unchanged(self):
        """Every byte in is a key as it is; code page 866, BS, CR and LF go out as they are."""
        self.check(probe(b"ab\x80\xffs"), 0, HEADER + keys(97, 98, 128, 255, 115) + SCREEN_TEXT + b"end\r\n")

    def test_clear_on_a_pipe_is_left_to_the_caller(self):
        """A pipe is no console: the caller sends the escape sequence itself."""
        self.check(probe(b"c"), 0, HEADER + keys(99) + b"clear 0\r\nend\r\n")

    def test_output_to_a_file(self):
        self.check(probe(b"sc", stdout=SCREEN_FILE), 0,
                   HEADER_TO_FILE + keys(115) + SCREEN_TEXT + keys(99) + b"clear 0\r\nend\r\n")

    def test_a_write_to_a_full_disk_stops_with_101(self):
        with open("/dev/full", "wb") as full:
            self.check(probe(b"a", stdout=full), 101)

    def test_exit_status(self):
        self.check(probe(b"xa"), 7, HEADER + keys(120))

    def test_files(self):
        """output.txt in binary, no CR added; the codes of creates that fail, which make nothing."""
        run = probe(b"f", prepare=lambda folder: os.mkdir(os.path.join(folder, "folder.txt")))
        self.check(run, 0, HEADER + keys(102) + b"output 0 0\r\nmissing 3\r\nfolder 5\r\nend\r\n")
        self.assertEqual(run.output_txt, b"a\r\nb\n\x80\xff")
        self.assertEqual(run.files, ["folder.txt/", "output.txt"])


class OpenPipes(unittest.TestCase):
    """The probe with a pipe held open at each end."""

    def setUp(self):
        self.probe = PipeSession(PROGRAM)
        self.addCleanup(self.probe.close)

    def test_a_read_on_an_empty_pipe_times_out_and_the_next_one_still_gets_the_byte(self):
        self.probe.expect(HEADER, START)
        self.probe.expect(HEADER + b"timeout\r\n", AFTER)
        self.probe.type(b"k")
        self.probe.expect(b"timeout\r\n" + keys(107) + b"timeout\r\n", AFTER)
        self.probe.close_input()
        self.probe.expect(b"end\r\n", AFTER)
        self.assertEqual(self.probe.wait(AFTER), 0)

    def test_the_break_ends_a_wait_on_an_empty_pipe_at_once(self):
        """Wine turns SIGINT into Ctrl+C."""
        self.probe.expect(HEADER, START)
        self.probe.expect(HEADER + b"timeout\r\n", AFTER)
        self.probe.interrupt()
        self.probe.expect(b"break\r\n", AFTER)
        self.assertEqual(self.probe.wait(AFTER), 255)


class FullPipe(unittest.TestCase):
    def test_the_break_ends_a_write_that_waits_for_a_full_pipe_nobody_reads(self):
        folder = temporary_folder()
        self.addCleanup(folder.cleanup)
        reader, writer = os.pipe()
        self.addCleanup(os.close, reader)
        try:
            process = launch(PROGRAM, folder.name, stdin=subprocess.PIPE, stdout=writer)
        finally:
            os.close(writer)
        self.addCleanup(lambda: (process.poll() is None and process.kill(), process.wait(), process.stdin.close()))
        process.stdin.write(b"w")
        process.stdin.flush()
        wait_until(lambda: pipe_full(reader), "a full pipe", START)
        process.send_signal(signal.SIGINT)
        try:
            status = process.wait(timeout=AFTER)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the break did not end the write that waits, within {AFTER} s") from None
        self.assertEqual(status, 255)


class ConsoleEvents(unittest.TestCase):
    """The console's close, logoff and shutdown events, sent by the probe as the system sends
    them: kernel32's control routine, each on a thread of its own. (Wine's routine runs the
    handlers one at a time, so two events never meet inside them here.)"""

    def test_the_write_out_at_the_end_runs_once_with_the_main_thread_stopped(self):
        """Three events while the main thread writes: one write-out, and nothing of the main
        thread after it; wine's own handler then ends the process with 0."""
        run = probe(b"e", stdout=SCREEN_FILE)
        head = HEADER_TO_FILE + keys(101)
        self.assertEqual(run.stdout[:len(head)], head)
        # The write-out comes in two pieces with a pause between them (the probe's stand-in).
        self.assertEqual(run.stdout.count(b"write-"), 1, f"write-outs; the run ended {run.stdout[-120:]!r}")
        before, _, after = run.stdout[len(head):].partition(b"write-")
        self.assertEqual(after, b"out\r\n", "the main thread wrote on inside the write-out")
        self.assertEqual(before.replace(b"main\r\n", b""), b"", "what the main thread wrote before it")
        self.assertEqual(run.status, 0)

    def test_an_event_inside_a_normal_end_leaves_the_end_to_it(self):
        """A close event once exit_process has begun writes nothing out, and the status stays the end's."""
        run = probe(b"E", stdout=SCREEN_FILE)
        self.assertEqual(run.stdout, HEADER_TO_FILE + keys(69), "what the run wrote")
        self.assertEqual(run.status, 7, "the status of the normal end")


if __name__ == "__main__":
    PROGRAM = program_path()
    unittest.main()
