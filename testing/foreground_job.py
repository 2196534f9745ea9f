"""Starts a program as a foreground job of its own on the terminal that is standard input, as
an interactive shell does, waits for it through its stops, and ends as it ended. A program in
a session of its own alone is in an orphaned process group, where the system drops the job
control stops (SIGTSTP, SIGTTIN, SIGTTOU) that it would otherwise let the program take.

    foreground_job.py PROGRAM
"""

import os
import signal
import sys

program = sys.argv[1]
ready_to_read, ready = os.pipe()
pid = os.fork()
if pid == 0:
    os.close(ready)
    os.setpgid(0, 0)
    os.read(ready_to_read, 1)  # the job is the terminal's foreground before the program starts
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    os.execv(program, [program])
os.setpgid(pid, pid)  # on both sides, as a shell does, for whichever comes first
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
os.tcsetpgrp(0, pid)
os.write(ready, b"x")
_, status = os.waitpid(pid, 0)
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.waitstatus_to_exitcode(status))
