"""The test toolkit: runs a built program the way its users meet it, and holds
the bytes that recur in the dialogues of the programs.

Every child process of a test starts here, with child_environment(), so that
the sanitizer options of the build reach it. Every runner makes its own
folder and removes it at its end, whether the test passed or failed.

- run_piped: one whole run with standard input a pipe that ends; gives the
  exit status, the exact standard output, "output.txt" and the folder's files.
- PipeSession: standard input and output pipes that stay open, so that the
  program waits where a user would; keys are written while it runs.
- PtySession: the program on a pseudo-terminal that is its controlling
  terminal, in a UTF-8 locale; the break key is the terminal's own interrupt
  character, and the terminal settings are read before and after.

Waits in the runners have generous timeouts: they end a test that would hang,
they never judge how fast the program is.

PROGRAM_LAUNCHER, when set, is put in front of every program: the same tests
then run the Windows executables under wine. What needs a Linux terminal or
a UTF-8 locale skips there (PtySession, and the tests marked needs_linux).
"""

import contextlib
import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from dataclasses import dataclass
from typing import Callable, List, Optional

# ---- bytes of the dialogues ----------------------------------------------------------

CRLF = b"\r\n"
CLEAR = b"\x1b[H\x1b[2J"  # clear_screen on a terminal: the cursor home, then the whole screen erased


def cp(text: str) -> bytes:
    """A text as the code page 866 bytes that the programs hold."""
    return text.encode("cp866")


def utf8(text: str) -> bytes:
    """A text as a UTF-8 terminal shows it."""
    return text.encode("utf-8")


def cp_line(text: str) -> bytes:
    """A message line: the text, then CR LF."""
    return cp(text) + CRLF


def typed(line: bytes) -> bytes:
    """The line editor's echo of a typed line and its Enter."""
    return line + CRLF


def element_prompt(position: int) -> bytes:
    """The element prompt of subsets and permutations."""
    return cp("Элемент ") + str(position).encode() + b" = "


def element_answers(elements: bytes) -> bytes:
    """The count of the elements on a line, then each element on a line of its own."""
    return str(len(elements)).encode() + b"\n" + b"".join(bytes([e]) + b"\n" for e in elements)


def stop_line(code: int) -> bytes:
    """A regular expression for the run-time stop line of the code; its group 1 is the place."""
    return b"Runtime error %03d at ([0-9A-F]{4}:[0-9A-F]{4})\\.\\r\\n" % code


def old_output_txt(contents: bytes = b"old contents") -> Callable[[str], None]:
    """A preparation for run_piped: an "output.txt" that is there before the run."""
    def prepare(folder: str) -> None:
        with open(os.path.join(folder, "output.txt"), "wb") as f:
            f.write(contents)
    return prepare


# ---- processes -----------------------------------------------------------------------

IUTF8 = 0o40000  # Linux's input flag, which Python's termios does not name

SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS")
# What wine needs to find its prefix and stay quiet; a crash must not start its debugger.
LAUNCHER_SETTINGS = ("HOME", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")
LAUNCHER = os.environ.get("PROGRAM_LAUNCHER", "").split()


def needs_linux(reason: str):
    """Skips a test when the programs run under a launcher (the Windows executables under wine)."""
    return unittest.skipIf(bool(LAUNCHER), reason)


def command(program: str, args=()) -> list:
    """How a program is started: behind the launcher, if there is one."""
    return [*LAUNCHER, os.path.abspath(program), *args]


def program_path() -> str:
    """The program under test: the first argument of the test script."""
    return os.path.abspath(sys.argv.pop(1))


def child_environment(locale: str = "C", **extra: str) -> dict:
    """The environment of every child: PATH, the locale, the sanitizer options, and extra."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": locale}
    for name in SANITIZER_OPTIONS + (LAUNCHER_SETTINGS if LAUNCHER else ()):
        if name in os.environ:
            env[name] = os.environ[name]
    if LAUNCHER and "winedbg" not in env.get("WINEDLLOVERRIDES", ""):
        env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "mscoree,mshtml=") + ";winedbg.exe=d"
    env.update(extra)
    return env


def preloading(module: str, **settings: str) -> dict:
    """The environment that puts a test's module (LD_PRELOAD) in front of a program, with the
    module's settings; a sanitizer build's runtime is then told not to insist on coming first."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": module, "ASAN_OPTIONS": asan + ":verify_asan_link_order=0", **settings}


def temporary_folder():
    """A new empty folder, removed with all it holds when the with block ends."""
    return tempfile.TemporaryDirectory(prefix="console-test-")


def launch(program: str, folder: str, locale: str = "C", env: Optional[dict] = None,
           args=(), **popen) -> subprocess.Popen:
    """Starts program in folder; popen takes the standard streams and the like."""
    return subprocess.Popen(command(program, args), cwd=folder,
                            env=child_environment(locale) if env is None else env, **popen)


def wait_until(condition: Callable[[], bool], what: str, timeout: float = 10, interval: float = 0.002) -> None:
    """Waits until condition() holds, looking every interval seconds; fails the test when it
    does not come. A condition that starts a process of its own wants a longer interval."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {timeout} s for {what}")
        time.sleep(interval)


def ended(process: subprocess.Popen, after: str, timeout: float) -> int:
    """Waits for the end of a process started by launch; gives its status (minus the signal
    number when killed). A process that does not end within timeout fails the test, saying
    what it did not end after ("the break", ...)."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the program did not end within {timeout} s after {after}") from None


def process_state(pid: int) -> str:
    """The process's state as Linux's /proc tells it: R running, S asleep, T stopped, ..."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def pipe_full(reader: int) -> bool:
    """Whether the pipe whose reading end is reader holds as much as it takes. Its pages hold
    less than its capacity when the writes do not fill each one: a page short counts as full."""
    capacity = fcntl.fcntl(reader, 1032)  # F_GETPIPE_SZ
    held = bytearray(4)
    fcntl.ioctl(reader, termios.FIONREAD, held)
    return int.from_bytes(held, sys.byteorder) >= capacity - 4096


def folder_files(folder: str) -> List[str]:
    """Everything in folder, as sorted paths relative to it; a folder's path ends in "/"."""
    names = []
    for root, folders, files in os.walk(folder):
        relative = os.path.relpath(root, folder)
        names += [os.path.normpath(os.path.join(relative, name)) + "/" for name in folders]
        names += [os.path.normpath(os.path.join(relative, name)) for name in files]
    return sorted(names)


def read_output_txt(folder: str) -> Optional[bytes]:
    path = os.path.join(folder, "output.txt")
    if not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


# ---- whole runs ------------------------------------------------------------------------

SCREEN_FILE = "a regular file"  # run_piped(stdout=SCREEN_FILE): the screen goes to a regular file


@dataclass
class Run:
    status: int                  # exit status; minus the signal number when killed
    stdout: Optional[bytes]      # None when standard output went elsewhere than run_piped's
    stderr: Optional[bytes]      # None unless asked for
    output_txt: Optional[bytes]  # None when the folder holds no "output.txt" file
    files: List[str]             # what the folder holds after the run (folder_files)


def run_piped(program: str, stdin: bytes, locale: str = "C", timeout: float = 60, prepare=None,
              stdout=subprocess.PIPE, stderr=None, env: Optional[dict] = None, args=()) -> Run:
    """Runs program in a new empty folder with stdin fed from a pipe that ends.

    prepare(folder) may put files there first. stdout is a pipe that is read,
    SCREEN_FILE for a regular file that is read, or any stream of subprocess's
    to pass on. stderr=subprocess.PIPE reads standard error too. A run that
    takes longer than timeout is killed and raises subprocess.TimeoutExpired."""
    with temporary_folder() as folder, contextlib.ExitStack() as streams:
        if prepare:
            prepare(folder)
        screen = streams.enter_context(tempfile.TemporaryFile()) if stdout == SCREEN_FILE else stdout
        done = subprocess.run(command(program, args), input=stdin, stdout=screen, stderr=stderr,
                              cwd=folder, env=child_environment(locale) if env is None else env,
                              timeout=timeout)
        shown = done.stdout
        if stdout == SCREEN_FILE:
            screen.seek(0)
            shown = screen.read()
        return Run(done.returncode, shown, done.stderr, read_output_txt(folder), folder_files(folder))


# ---- runs that stay open ---------------------------------------------------------------

class _Session:
    """What the two open runners share: the folder, the output read so far, the end."""

    def __init__(self):
        self._folder = temporary_folder()
        self.folder = self._folder.name
        self.output = b""
        self.process: Optional[subprocess.Popen] = None
        self._ended = False  # wait() has read the screen to its end

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    @property
    def pid(self) -> int:
        return self.process.pid

    def running(self) -> bool:
        return self.process.poll() is None

    def send_signal(self, signal_number: int) -> None:
        os.kill(self.process.pid, signal_number)

    def read(self, timeout: float) -> bytes:
        """Reads what the program writes within timeout seconds (at most one read)."""
        descriptor = self._output_descriptor()
        if descriptor is None or not select.select([descriptor], [], [], timeout)[0]:
            return b""
        try:
            chunk = os.read(descriptor, 65536)
        except OSError:  # EIO: the terminal has no other side any more
            chunk = b""
        if not chunk:
            self._output_ended()
        self.output += chunk
        return chunk

    def expect(self, wanted: bytes, timeout: float = 10, since: int = 0, at_end: bool = False) -> None:
        """Waits until the output written after position since holds wanted (ends with it, when
        at_end); fails the test otherwise."""
        def arrived():
            shown = self.output[since:]
            return shown.endswith(wanted) if at_end else wanted in shown
        deadline = time.monotonic() + timeout
        while not arrived():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited for {wanted!r}; the screen got {self.output[since:][-400:]!r}")
            if not self.read(min(left, 0.05)) and not self.running():
                self.wait(max(left, 1))  # reads the rest of the screen
                if not arrived():
                    raise AssertionError(f"the program ended (status {self.process.returncode}) before "
                                         f"{wanted!r}; the screen got {self.output[since:][-400:]!r}")

    def wait(self, timeout: float = 30) -> int:
        """Waits for the end of the run, reading the screen; gives the exit status (minus the
        signal number when killed)."""
        deadline = time.monotonic() + timeout
        while self.running():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end within {timeout} s; "
                                     f"the screen got {self.output[-400:]!r}")
            if self._output_descriptor() is None:
                time.sleep(0.005)
            else:
                self.read(0.01)
        if not self._ended:
            self._ended = True
            self._after_end(deadline)
        return self.process.returncode

    def _read_to_the_end(self, deadline: float) -> None:
        while self._output_descriptor() is not None:
            if time.monotonic() > deadline:
                raise AssertionError("the screen did not come to its end")
            self.read(0.05)

    def output_txt(self) -> Optional[bytes]:
        return read_output_txt(self.folder)

    def close(self) -> None:
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close_streams()
        self._folder.cleanup()


class PipeSession(_Session):
    """A program with standard input and output on pipes that stay open until
    close_input(), in a new empty folder; use it in a with block."""

    def __init__(self, program: str, locale: str = "C"):
        super().__init__()
        try:
            self.process = launch(program, self.folder, locale, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        except BaseException:
            self._folder.cleanup()
            raise
        self._stdout = self.process.stdout.fileno()

    def type(self, data: bytes) -> None:
        """Writes keys; raises BrokenPipeError once the program has closed its input."""
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def close_input(self) -> None:
        """Ends the keyboard input, as the end of a piped file does."""
        if not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass

    def interrupt(self) -> None:
        """The break: SIGINT, as Ctrl+C at a console sends it."""
        self.send_signal(signal.SIGINT)

    def _output_descriptor(self):
        return self._stdout

    def _output_ended(self) -> None:
        self._stdout = None

    def _after_end(self, deadline: float) -> None:
        self._read_to_the_end(deadline)

    def _close_streams(self) -> None:
        self.close_input()
        self.process.stdout.close()


class PtySession(_Session):
    """One run of a program on a pseudo-terminal that is its controlling
    terminal, in a new empty folder; use it in a with block."""

    def __init__(self, program: str, locale: str = "C.UTF-8", rows: int = 25, columns: int = 80,
                 utf8_erase: bool = False, args=(), environment: Optional[dict] = None):
        """utf8_erase: the terminal's line mode erases a whole UTF-8 character at a Backspace
        (IUTF8), as the terminals of tmux and of the desktop's emulators do. args follow the
        program on its command line; environment adds to the child's environment."""
        if LAUNCHER:
            raise unittest.SkipTest("a Linux pseudo-terminal is no console for a program under a launcher")
        super().__init__()
        self._master, self._slave = os.openpty()
        try:
            termios.tcsetwinsize(self._slave, (rows, columns))
            if utf8_erase:
                settings = termios.tcgetattr(self._slave)
                settings[0] |= IUTF8
                termios.tcsetattr(self._slave, termios.TCSANOW, settings)
            self.settings_before = termios.tcgetattr(self._slave)
            self.settings_after = None  # read by wait() when the terminal is still there

            def take_terminal():
                os.setsid()
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            self.process = launch(program, self.folder, env=child_environment(locale, TERM="xterm", **(environment or {})),
                                  args=args,
                                  stdin=self._slave, stdout=self._slave, stderr=self._slave,
                                  preexec_fn=take_terminal)
        except BaseException:
            self._close_streams()
            self._folder.cleanup()
            raise

    def type(self, keys: bytes, timeout: float = 60) -> None:
        """Types keys as a terminal emulator does: what the terminal cannot take yet waits, and
        meanwhile the screen is read, so that a program writing while keys are typed ahead never
        waits for a reader that waits for it."""
        view = memoryview(keys)
        deadline = time.monotonic() + timeout
        os.set_blocking(self._master, False)
        try:
            while view:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the terminal took no more keys within {timeout} s; "
                                         f"{len(view)} of {len(keys)} left")
                readable, writable, _ = select.select([self._master], [self._master], [], 0.05)
                if writable:
                    try:
                        view = view[os.write(self._master, view[:4096]):]
                    except BlockingIOError:
                        pass
                if readable and view:
                    try:
                        self.output += os.read(self._master, 65536)
                    except (BlockingIOError, OSError):
                        pass
        finally:
            os.set_blocking(self._master, True)

    def interrupt(self) -> None:
        """Types the terminal's interrupt character, as Ctrl+C does."""
        os.write(self._master, self.settings()[6][termios.VINTR])

    def settings(self):
        return termios.tcgetattr(self._slave)

    def set_settings(self, settings) -> None:
        """Changes the terminal settings from outside, as another program (stty) would."""
        termios.tcsetattr(self._slave, termios.TCSANOW, settings)

    def resize(self, rows: int, columns: int) -> None:
        """Changes the window size, as a terminal emulator does when its window is resized."""
        termios.tcsetwinsize(self._master, (rows, columns))

    def hang_up(self) -> None:
        """Closes the terminal's master side, as a terminal emulator does when its window closes."""
        os.close(self._master)
        self._master = None

    def _output_descriptor(self):
        return self._master

    def _output_ended(self) -> None:
        pass  # EIO before the end of the run: the program may still read, and fail

    def _after_end(self, deadline: float) -> None:
        if self._master is None:
            return
        # With the program gone, the test's own descriptor is the last of the terminal's side:
        # once it is closed the master reads what is left, then EIO.
        self.settings_after = termios.tcgetattr(self._slave)
        os.close(self._slave)
        self._slave = None
        while True:
            if time.monotonic() > deadline:
                raise AssertionError("the screen did not come to its end")
            if not select.select([self._master], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self._master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk

    def _close_streams(self) -> None:
        for descriptor in (self._master, self._slave):
            if descriptor is not None:
                os.close(descriptor)
        self._master = self._slave = None
