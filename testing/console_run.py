"""Runs a built program the way its users meet it, for the end-to-end tests.

run_piped: bytes on standard input (a pipe), C locale, a fresh empty folder;
gives the exit status, the exact standard output and "output.txt".
PtySession: the program on a pseudo-terminal that is its controlling terminal,
in a UTF-8 locale; keys are typed as bytes, the break key is the terminal's
own interrupt character, and the terminal settings are read before and after.
"""

import fcntl
import os
import select
import subprocess
import sys
import tempfile
import termios
import time
from dataclasses import dataclass
from typing import Optional


def program_path() -> str:
    """The program under test: the first argument of the test script."""
    return os.path.abspath(sys.argv.pop(1))


def cp(text: str) -> bytes:
    """A text as the code page 866 bytes that the programs hold."""
    return text.encode("cp866")


@dataclass
class Run:
    status: int          # exit status; minus the signal number when killed
    stdout: bytes
    output_txt: Optional[bytes]  # None when the program made no "output.txt"
    folder: str


def run_piped(program: str, stdin: bytes, locale: str = "C", timeout: float = 60,
              prepare=None) -> Run:
    """Runs program in a new empty folder with stdin fed from a pipe.

    prepare(folder) may put files there first."""
    folder = tempfile.mkdtemp(prefix="console-run-")
    if prepare:
        prepare(folder)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    done = subprocess.run([os.path.abspath(program)], input=stdin, stdout=subprocess.PIPE,
                          cwd=folder, env=env, timeout=timeout)
    output_path = os.path.join(folder, "output.txt")
    output = None
    if os.path.isfile(output_path):
        with open(output_path, "rb") as f:
            output = f.read()
    return Run(done.returncode, done.stdout, output, folder)


class PtySession:
    """One run of a program on a pseudo-terminal."""

    def __init__(self, program: str, locale: str = "C.UTF-8", folder: Optional[str] = None,
                 rows: int = 25, columns: int = 80):
        self.folder = folder or tempfile.mkdtemp(prefix="console-pty-")
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    rows.to_bytes(2, "little") + columns.to_bytes(2, "little") + bytes(4))
        self.settings_before = termios.tcgetattr(self.slave)
        self.output = b""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale,
               "TERM": "xterm"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([os.path.abspath(program)], stdin=self.slave, stdout=self.slave,
                                        stderr=self.slave, cwd=self.folder, env=env,
                                        preexec_fn=take_terminal)

    def _read_some(self, timeout: float) -> bool:
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            return False
        self.output += chunk
        return bool(chunk)

    def expect(self, wanted: bytes, timeout: float = 10) -> None:
        """Waits until the output so far holds wanted; fails the test otherwise."""
        deadline = time.monotonic() + timeout
        while wanted not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited for {wanted!r}; the screen got {self.output[-400:]!r}")
            self._read_some(min(left, 0.1))

    def type(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def interrupt(self) -> None:
        """Types the terminal's interrupt character, as Ctrl+C does."""
        os.write(self.master, termios.tcgetattr(self.slave)[6][termios.VINTR])

    def settings(self):
        return termios.tcgetattr(self.slave)

    def wait(self, timeout: float = 10) -> int:
        """Waits for the end of the run, draining the screen; gives the exit status."""
        deadline = time.monotonic() + timeout
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                self.process.kill()
                raise AssertionError(f"the program did not end; the screen got {self.output[-400:]!r}")
            self._read_some(0.05)
        while self._read_some(0.05):
            pass
        self.settings_after = termios.tcgetattr(self.slave)
        return self.process.returncode

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)

    def output_txt(self) -> Optional[bytes]:
        path = os.path.join(self.folder, "output.txt")
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()
