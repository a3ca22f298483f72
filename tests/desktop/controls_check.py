#!/usr/bin/env python3
"""Controls in a real window: a form is clicked and typed into with xdotool, a message box
and a file dialog are answered, and the program's event log must equal the log of the same
form played headless by an input script. Runs under the X server of run_desktop.sh.

usage: controls_check.py VELMO FORM.vsrc
"""
import os
import subprocess
import sys
import tempfile
import time

velmo, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
out_dir = os.environ.get("VELMO_DESKTOP_OUT", ".")
scale = int(os.environ.get("GDK_SCALE", "1"))
work = tempfile.mkdtemp(prefix="velmo-form-")
program = os.path.join(work, "form.vel")
subprocess.run([velmo, "build", source, "-o", program], check=True)
chosen = os.path.join(work, "notes.txt")
open(chosen, "w").write("notes\n")
chosen_windows = "Z:" + chosen.replace("/", "\\")


def xdo(*args, check=True):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)
    if check and r.returncode != 0:
        raise SystemExit(f"xdotool {' '.join(args)} failed: {r.stderr}")
    return r.stdout.strip()


def window(name, timeout=15):
    end = time.time() + timeout
    while time.time() < end:
        ids = xdo("search", "--onlyvisible", "--name", f"^{name}$", check=False).split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    raise SystemExit(f"no window named {name!r} appeared")


log_file = os.path.join(work, "form.log")


def log_lines():
    """The whole lines of the program's log file so far."""
    try:
        data = open(log_file, "rb").read()
    except FileNotFoundError:
        return []
    return [l.decode().rstrip("\r") for l in data.split(b"\n")[:-1]]


class Log:
    """The program's log file, line by line, as it is written (files are written out when
    they have been idle for ten ticks)."""

    def __init__(self, proc):
        self.proc, self.lines = proc, []

    def poll(self):
        self.lines = log_lines()

    def wait_for(self, pred, what, timeout=15):
        end = time.time() + timeout
        while time.time() < end:
            self.poll()
            if any(pred(l) for l in self.lines):
                return
            if self.proc.poll() is not None:
                self.poll()
                break
            time.sleep(0.05)
        raise SystemExit(f"the program did not write {what}; it wrote {self.lines}")


def click(win, x, y):
    xdo("mousemove", "--window", win, str(x * scale), str(y * scale))
    xdo("click", "1")
    time.sleep(0.3)


def key(*keys):
    for k in keys:
        xdo("key", "--clearmodifiers", k)
        time.sleep(0.15)


proc = subprocess.Popen([velmo, "run", "--zoom", "1", program], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE)
log = Log(proc)
failures = []
try:
    log.wait_for(lambda l: l == "ready", "ready")
    form = window("Form")
    time.sleep(0.5)
    # Typing into the edit, then Tab through the controls in the order they were made.
    click(form, 100, 30)
    xdo("type", "--delay", "50", "Hello")
    time.sleep(0.3)
    log.wait_for(lambda l: l == "focus 1", "the edit's focus")
    key("Tab")
    log.wait_for(lambda l: l == "focus 2", "the list's focus after Tab")
    key("Tab")
    log.wait_for(lambda l: l == "focus 3", "the check box's focus after another Tab")
    # The list: the first line clicked, then one down.
    click(form, 100, 68)
    key("Down")
    click(form, 60, 176)  # the check box
    log.wait_for(lambda l: l == "check 1", "the check box's event")
    subprocess.run(["import", "-window", form, os.path.join(out_dir, "controls_form.png")], timeout=30)
    click(form, 290, 32)  # OK
    log.wait_for(lambda l: l.startswith("ok:"), "the OK button's event")
    click(form, 290, 72)  # Ask: a Yes/No message box, answered No
    box = window("Question")
    time.sleep(0.5)
    xdo("windowfocus", "--sync", box, check=False)
    key("alt+n")
    log.wait_for(lambda l: l.startswith("asked"), "the message box's answer")
    click(form, 290, 112)  # Open: the file dialog, given a path
    dialog = window("Open a file")
    time.sleep(0.8)
    xdo("windowfocus", "--sync", dialog, check=False)
    key("ctrl+l")
    xdo("type", "--delay", "20", chosen)
    time.sleep(0.3)
    key("Return")
    log.wait_for(lambda l: l.startswith("opened"), "the file dialog's path")
    click(form, 290, 152)  # Done
    log.wait_for(lambda l: l == "done", "done")
    proc.wait(timeout=15)
finally:
    if proc.poll() is None:
        proc.kill()
    log.poll()

desktop = [l for l in log.lines if not l.startswith("focus")]

# The same user, headless.
script = os.path.join(work, "form.input")
with open(script, "w") as f:
    f.write(f"""2 enter 1 "Hello"
3 choose 2 1
4 click 3
5 click 4
6 answer 7
6 click 5
7 answer file "{chosen_windows.replace(chr(92), chr(92) * 2)}"
7 click 6
8 click 7
""")
os.remove(log_file)
r = subprocess.run([velmo, "run", "--headless", "--input", script, "--max-ticks", "100", program],
                   capture_output=True, text=True, timeout=60)
headless = [l for l in log_lines() if not l.startswith("focus")]

want = ["ready", "check 1", "ok: name=[Hello] list=[pear]", "asked 7", f"opened [{chosen_windows}]", "done"]
if desktop != want:
    failures.append(f"desktop log {desktop}, expected {want}")
if headless != want:
    failures.append(f"headless log {headless}, expected {want}")
if proc.returncode != 0:
    failures.append(f"the desktop run ended with {proc.returncode}: {proc.stderr.read().decode()[:300]}")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"controls in a window at scale {scale}: the same event log as headless")
