"""platform_probe.exe with its standard channels redirected: pipes and files.

    windows_pipe_test.py PROGRAM [LAUNCHER]

Bytes pass unchanged both ways, a read waits no longer than its timeout, the
break ends a wait at once, also one for a full pipe, "output.txt" is written
in binary, and failures give the run-time codes. Each run gets a new folder, removed after.
"""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

HANG = 60  # seconds after which a wait is a hang

program = os.path.abspath(sys.argv[1])
launcher = sys.argv[2:]
command = [*launcher, program]

HEADER = b"probe in=0 out=0 file=0 keys=0\r\n"
HEADER_TO_FILE = b"probe in=0 out=0 file=1 keys=0\r\n"
# What "s" writes: code page 866 text, BS, CR and a lone LF, all as they are.
SCREEN_TEXT = (b"\x8f\xe0\xa8\xa2\xa5\xe2 ab\bX\r\n"
               b"12345\r9\nZ\r\n"
               b"\b\bQ\r\n")


def keys(*codes):
    return b"".join(b"key %d\r\n" % code for code in codes)


def run(stdin, stdout=subprocess.PIPE, prepare=None):
    folder = tempfile.mkdtemp(prefix="windows-pipe-")
    try:
        if prepare:
            prepare(folder)
        done = subprocess.run(command, input=stdin, stdout=stdout, stderr=subprocess.PIPE, cwd=folder,
                              timeout=HANG)
        if done.returncode not in (0, 101, 255) or done.stderr:
            print(f"status {done.returncode}, standard error {done.stderr[-400:]!r}")
        files = {}
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    files[name] = f.read()
        return done.returncode, done.stdout, files
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def expect(what, got, wanted):
    if got != wanted:
        raise AssertionError(f"{what}: got {got!r}, wanted {wanted!r}")


def bytes_unchanged():
    """Every byte in is a key as it is; code page 866, BS, CR and LF go out as they are."""
    status, stdout, _ = run(b"ab\x80\xffs")
    expect("stdout", stdout, HEADER + keys(97, 98, 128, 255, 115) + SCREEN_TEXT + b"end\r\n")
    expect("status", status, 0)


def clear_on_a_pipe():
    """A pipe is no console: the caller sends the escape sequence itself."""
    status, stdout, _ = run(b"c")
    expect("stdout", stdout, HEADER + keys(99) + b"clear 0\r\nend\r\n")


def output_to_a_file():
    folder = tempfile.mkdtemp(prefix="windows-pipe-")
    try:
        path = os.path.join(folder, "screen")
        with open(path, "wb") as screen:
            status, _, _ = run(b"sc", stdout=screen)
        with open(path, "rb") as f:
            expect("the file", f.read(), HEADER_TO_FILE + keys(115) + SCREEN_TEXT + keys(99) + b"clear 0\r\nend\r\n")
        expect("status", status, 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def full_output():
    """A write to a full disk stops with 101."""
    with open("/dev/full", "wb") as full:
        status, _, _ = run(b"a", stdout=full)
    expect("status", status, 101)


def exit_status():
    status, stdout, _ = run(b"xa")
    expect("stdout", stdout, HEADER + keys(120))
    expect("status", status, 7)


def make_folder_named_like_a_file(folder):
    os.mkdir(os.path.join(folder, "folder.txt"))


def files():
    """output.txt in binary, no CR added; the codes of creates that fail."""
    status, stdout, made = run(b"f", prepare=make_folder_named_like_a_file)
    expect("stdout", stdout, HEADER + keys(102) + b"output 0 0\r\nmissing 3\r\nfolder 5\r\nend\r\n")
    expect("output.txt", made.get("output.txt"), b"a\r\nb\n\x80\xff")
    expect("status", status, 0)


class Running:
    """The probe with a pipe held open at each end."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="windows-pipe-")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=self.folder)
        self.seen = b""

    def wait_for(self, wanted):
        deadline = time.monotonic() + HANG
        while wanted not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {wanted!r} in {self.seen!r}")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                data = os.read(self.process.stdout.fileno(), 4096)
                if not data:
                    raise AssertionError(f"the output ended without {wanted!r}: {self.seen!r}")
                self.seen += data

    def send(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def status(self):
        return self.process.wait(timeout=HANG)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def timeout_on_an_open_pipe():
    """Nothing in the pipe: the read times out and the next one still gets the byte."""
    probe = Running()
    try:
        probe.wait_for(HEADER + b"timeout\r\n")
        probe.send(b"k")
        probe.wait_for(b"timeout\r\n" + keys(107) + b"timeout\r\n")
        probe.process.stdin.close()
        probe.wait_for(b"end\r\n")
        expect("status", probe.status(), 0)
    finally:
        probe.close()


def break_in_a_wait():
    """The break (wine turns SIGINT into Ctrl+C) ends a wait on an empty pipe at once."""
    probe = Running()
    try:
        probe.wait_for(HEADER + b"timeout\r\n")
        probe.process.send_signal(signal.SIGINT)
        probe.wait_for(b"break\r\n")
        expect("status", probe.status(), 255)
    finally:
        probe.close()


def break_in_a_blocked_write():
    """The break ends a write that waits for a full pipe nobody reads."""
    reader, writer = os.pipe()
    folder = tempfile.mkdtemp(prefix="windows-pipe-")
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=writer, cwd=folder)
    try:
        os.close(writer)
        process.stdin.write(b"w")
        process.stdin.flush()
        capacity = fcntl.fcntl(reader, 1032)  # F_GETPIPE_SZ
        held = bytearray(4)
        deadline = time.monotonic() + HANG
        # Full: the pipe's pages hold less than its capacity when the writes do not fill each one.
        while int.from_bytes(held, sys.byteorder) < capacity - 4096:
            if time.monotonic() > deadline:
                raise AssertionError("the pipe never filled")
            time.sleep(0.01)
            fcntl.ioctl(reader, termios.FIONREAD, held)
        process.send_signal(signal.SIGINT)
        expect("status", process.wait(timeout=HANG), 255)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdin.close()
        os.close(reader)
        shutil.rmtree(folder, ignore_errors=True)


CASES = [bytes_unchanged, clear_on_a_pipe, output_to_a_file, full_output, exit_status, files,
         timeout_on_an_open_pipe, break_in_a_wait, break_in_a_blocked_write]


def main():
    passed = failed = 0
    for case in CASES:
        try:
            case()
            passed += 1
            print(f"ok {case.__name__}")
        except (AssertionError, subprocess.TimeoutExpired) as error:
            failed += 1
            print(f"FAIL {case.__name__}: {error}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
