#!/usr/bin/env python3
"""Nothing a program writes is lost when its run ends early, and a full disk only sets
the file error flag.

usage: file_exit.py VELMO WORKDIR

- A program that writes a record every tick is stopped by SIGTERM, SIGINT and SIGHUP:
  it ends by that signal, and every record it reported before the signal is in its file.
- The same program blocked in a child process: the records are in the file right after
  the signal, while the engine still waits for the child (before its grace ends).
- A program blocked on console input still ends by the signal, a moment later.
- --max-ticks (the headless stand-in for closing the window) ends it with its records.
- A file size limit (ulimit -f) makes the writes fail: the flag is set and the program
  goes on to its end.
"""
import os
import resource
import signal
import struct
import subprocess
import sys
import time

velmo, work = (os.path.abspath(a) for a in sys.argv[1:3])
os.makedirs(work, exist_ok=True)
failures = []

WRITER = """
function main
  real i = 0
  do
    console
    file_write_name "records.bin"
    while
      while_cond true
      while_body
        file_uint32 i
        console_out (text_add (text_format i) text_crlf)
        i = (add i 1)
        wait
"""

BLOCKED = """
function main
  real i = 0
  do
    console
    file_write_name "records.bin"
    repeat
      repeat_count 50
      while_body
        file_uint32 i
        i = (add i 1)
    exec_wait "sh -c \\"echo ready; exec sleep 30\\""
"""

READER = """
function main
  real i = 0
  do
    console
    file_write_name "records.bin"
    repeat
      repeat_count 50
      while_body
        file_uint32 i
        i = (add i 1)
    console_out (text_add "ready" text_crlf)
    console_out console_in
"""

FULL = """
function main
  real i = 0
  do
    console
    file_write_name "big.bin"
    repeat
      repeat_count 100000
      while_body
        file_uint8 7
    file_write_name "other.bin"
    if
      if_cond file_error
      then
        console_out (text_add "error flag set" text_crlf)
    file_error false
    file_text0 "small"
    file_write_name ""
    if
      if_cond file_error
      else
        console_out (text_add "small file written" text_crlf)
    console_out (text_add "goes on" text_crlf)
"""


def build(name, source):
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    src = os.path.join(folder, name + ".vsrc")
    with open(src, "w") as f:
        f.write(source)
    vel = os.path.join(folder, name + ".vel")
    subprocess.run([velmo, "build", src, "-o", vel], check=True)
    return folder, vel


def records(path):
    """The records of the file, or an error text."""
    if not os.path.exists(path):
        return "no file"
    data = open(path, "rb").read()
    if len(data) % 4:
        return f"{len(data)} bytes, not whole records"
    values = list(struct.unpack(f"<{len(data) // 4}I", data))
    if values != list(range(len(values))):
        return "records out of order"
    return len(values)


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def read_until(proc, want, seconds=30):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            return last
        last = line.decode().strip()
        if last == want:
            return last
    return last


env = dict(os.environ)
env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
env["XDG_DATA_HOME"] = os.path.join(work, "data")

# Stopped by a signal while the records wait in the write window.
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    folder, vel = build("writer_" + sig.name, WRITER)
    proc = subprocess.Popen([velmo, "run", "--headless", "--realtime", "--tick-ms", "20", vel], cwd=folder,
                            stdout=subprocess.PIPE, env=env, start_new_session=True)
    seen = read_until(proc, "20")
    proc.send_signal(sig)
    try:
        proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        kill_group(proc)
        failures.append(f"{sig.name}: the run did not end")
        continue
    if seen != "20":
        failures.append(f"{sig.name}: the program did not report 20 records (last: {seen})")
    if proc.returncode != -sig:
        failures.append(f"{sig.name}: ended with {proc.returncode}, not by the signal")
    n = records(os.path.join(folder, "records.bin"))
    if not isinstance(n, int) or n < 21:
        failures.append(f"{sig.name}: records.bin: {n}, expected at least 21 records")

# Blocked in a child (which says when it runs): the handler itself writes the records.
folder, vel = build("blocked", BLOCKED)
proc = subprocess.Popen([velmo, "run", "--headless", vel], cwd=folder, stdout=subprocess.PIPE, env=env,
                        start_new_session=True)
try:
    if read_until(proc, "ready") != "ready":
        failures.append("blocked: the program did not get ready")
    path = os.path.join(folder, "records.bin")
    before = records(path)
    proc.send_signal(signal.SIGTERM)
    n = None
    for _ in range(500):
        n = records(path)
        if n == 50:
            break
        time.sleep(0.02)
    if n != 50:
        failures.append(f"blocked: records.bin holds {n} after SIGTERM, expected 50 (before: {before})")
    if proc.poll() is not None:
        failures.append("blocked: the engine ended before its child")
finally:
    kill_group(proc)

# Blocked on console input: the run still ends by the signal, soon, with its records.
folder, vel = build("reader", READER)
proc = subprocess.Popen([velmo, "run", "--headless", vel], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        env=env, start_new_session=True)
try:
    if read_until(proc, "ready") != "ready":
        failures.append("reader: the program did not get ready")
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=20)
    if proc.returncode != -signal.SIGTERM:
        failures.append(f"reader: ended with {proc.returncode}, not by the signal")
    n = records(os.path.join(folder, "records.bin"))
    if n != 50:
        failures.append(f"reader: records.bin: {n}, expected 50")
except subprocess.TimeoutExpired:
    failures.append("reader: the run did not end while it waited for input")
finally:
    kill_group(proc)

# The tick limit, as a closed window, runs the whole clean-up.
folder, vel = build("ticks", WRITER)
r = subprocess.run([velmo, "run", "--headless", "--max-ticks", "30", vel], cwd=folder, capture_output=True,
                   env=env, timeout=60)
reported = len(r.stdout.decode().split())
n = records(os.path.join(folder, "records.bin"))
if r.returncode != 0 or not isinstance(n, int) or n < reported or reported < 29:
    failures.append(f"max-ticks: exit {r.returncode}, {reported} reported, records.bin: {n}")


# A file size limit stands for a full disk.
def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))


folder, vel = build("full", FULL)
r = subprocess.run([velmo, "run", "--headless", vel], cwd=folder, capture_output=True, env=env, timeout=60,
                   preexec_fn=limit_file_size)
want = "error flag set\r\nsmall file written\r\ngoes on\r\n"
if r.returncode != 0 or r.stdout.decode() != want:
    failures.append(f"full disk: exit {r.returncode}, said {r.stdout!r}, stderr {r.stderr[:500]!r}")
size = os.path.getsize(os.path.join(folder, "big.bin")) if os.path.exists(os.path.join(folder, "big.bin")) else -1
if size != 8192:
    failures.append(f"full disk: big.bin has {size} bytes, expected the 8192 the limit allows")
if open(os.path.join(folder, "other.bin"), "rb").read() != b"small\0":
    failures.append("full disk: other.bin is not 'small'")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("file exit checks passed")
