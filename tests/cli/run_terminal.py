"""tarv run in a real terminal: an interactive bash with job control in a
pseudo-terminal runs tarv run as a user would, and types at it. Prints one
line per story; any surprise ends the script with a message and status 1.
Takes TARV and the platform's variables from the environment."""

import os
import re
import signal
import subprocess
import sys
import time

import pexpect

TARV = os.environ["TARV"]
PROMPT = "__prompt__> "
TIMEOUT = 60  # only a bound against hanging; nothing here is timed


def fail(message):
    print("FAILED:", message)
    # What the terminal's session runs, to tell a hang from a stop.
    print(subprocess.run(["ps", "-o", "pid,pgid,stat,wchan:24,args", "-s", str(os.getsid(sh.pid))],
                         capture_output=True, text=True).stdout)
    sys.exit(1)


env = dict(os.environ, PS1=PROMPT, TERM="dumb", PROMPT_COMMAND="")
sh = pexpect.spawn("bash", ["--norc", "--noprofile", "-i"], env=env, encoding="utf-8",
                   timeout=TIMEOUT, dimensions=(24, 200))


def expect(pattern):
    try:
        sh.expect(pattern)
    except (pexpect.TIMEOUT, pexpect.EOF):
        fail("waited for %r, the terminal shows %r" % (pattern, sh.before))
    return sh.match


def prompt():
    expect(re.escape(PROMPT))


def status():
    """The status of the last command, read at a fresh prompt."""
    sh.sendline("echo status=$?")
    code = expect(r"status=(\d+)\r\n").group(1)
    prompt()
    return code


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def gone(pid):
    for _ in range(400):
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return True
        if state == "Z":
            return True
        time.sleep(0.05)
    return False


def handling(pid):
    """True once tarv handles SIGHUP, SIGINT and SIGTERM: the program runs."""
    for _ in range(1000):
        try:
            with open("/proc/%d/status" % pid) as f:
                caught = int(re.search(r"SigCgt:\t([0-9a-f]+)", f.read()).group(1), 16)
        except (FileNotFoundError, AttributeError):
            return False
        if caught & 0x4003 == 0x4003:
            return True
        time.sleep(0.02)
    return False


prompt()
sh.sendline("bind 'set enable-bracketed-paste off' 2>/dev/null; echo $$")
shell_pid = int(expect(r"(\d+)\r\n").group(1))
prompt()


def running_tarv():
    for _ in range(500):
        kids = children(shell_pid)
        if kids:
            pid = kids[0]
            if handling(pid):
                return pid
        time.sleep(0.02)
    fail("tarv did not start its program")


# The program's streams are the terminal itself.
with open("istty", "w") as f:
    f.write('#!/bin/sh\n[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo "all three are the terminal"\n')
os.chmod("istty", 0o755)
sh.sendline('"$TARV" run -c ./istty')
expect(r"all three are the terminal\r\n")
prompt()
print("streams:", status())

# An interactive program reads the terminal: it runs in the foreground.
sh.sendline('"$TARV" run -c cat')
running_tarv()
sh.sendline("typed line")
expect(r"typed line\r\ntyped line\r\n")  # the terminal's echo, then cat's copy
sh.sendcontrol("d")
prompt()
print("cat, then end of input:", status())

# Ctrl-C reaches the program, which ends as it chooses (cat: by the signal).
sh.sendline('"$TARV" run -c cat')
tarv = running_tarv()
program = children(tarv)[0]
sh.sendcontrol("c")
prompt()
print("cat, then Ctrl-C:", status(), "program gone:", gone(program))

# An interactive shell: it sees the secrets, and its exit status is tarv's.
sh.sendline('"$TARV" run -c sh')
running_tarv()
sh.sendline("echo greeting is $GREETING")
expect(r"greeting is hello\r\n")
sh.sendline("exit 7")
prompt()
print("sh, then exit 7:", status())

# Ctrl-Z stops the program and tarv together and gives the terminal back to
# the shell; fg brings both back, and the program reads the terminal again.
sh.sendline('"$TARV" run -c cat')
tarv = running_tarv()
program = children(tarv)[0]
sh.sendline("before")
expect(r"before\r\nbefore\r\n")
sh.sendcontrol("z")
expect(r"Stopped")
prompt()
sh.sendline("echo the shell has the terminal")
expect(r"the shell has the terminal\r\n")
prompt()
sh.sendline("fg")
expect(r"cat\r\n")  # bash names the job it continues
sh.sendline("after")
expect(r"after\r\nafter\r\n")
sh.sendcontrol("d")
prompt()
print("cat, Ctrl-Z, fg, end of input:", status(), "program gone:", gone(program))

# Ctrl-Z twice, the second time ended with kill: tarv stops the program.
sh.sendline('"$TARV" run -c cat')
tarv = running_tarv()
program = children(tarv)[0]
sh.sendcontrol("z")
expect(r"Stopped")
prompt()
sh.sendline("kill %1")  # SIGTERM, then SIGCONT, as bash does for a stopped job
prompt()
tarv_gone = gone(tarv)
sh.sendline("jobs")  # bash tells a job's end at its next prompt
status_text = expect(r"(Exit \d+|Terminated|Stopped|Running)").group(1)
prompt()
print("cat, Ctrl-Z, kill %1:", status_text, "program gone:", gone(program), "tarv gone:", tarv_gone)

# SIGINT and SIGTERM sent to tarv itself stop the program, end tarv with 127
# and leave the terminal to the shell.
for sig in (signal.SIGINT, signal.SIGTERM):
    sh.sendline('"$TARV" run -c cat')
    tarv = running_tarv()
    program = children(tarv)[0]
    os.kill(tarv, sig)
    prompt()
    print("cat, kill -%s tarv:" % sig.name[3:], status(), "program gone:", gone(program))

sh.sendline("echo still reading the terminal")
expect(r"still reading the terminal\r\n")
prompt()
print("left running:", children(shell_pid))
sh.sendline("exit")
sh.expect(pexpect.EOF)
