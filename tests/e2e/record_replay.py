#!/usr/bin/env python3
"""A run's input written with --record replays to the same run.

usage: record_replay.py VELMO PROGRAM.vsrc SCRIPT.input WORKDIR

Runs the program headless with the script and --record, then again with the recording as
its input: the output, the exit code and the last board must be the same, and the
recording must hold the run's key events.
"""
import os
import subprocess
import sys

velmo, source, script, work = (os.path.abspath(a) for a in sys.argv[1:5])
os.makedirs(work, exist_ok=True)
name = os.path.splitext(os.path.basename(source))[0]
container = os.path.join(work, name + ".vel")
subprocess.run([velmo, "build", source, "-o", container], check=True, capture_output=True)
record = os.path.join(work, name + ".recorded.input")


def run(input_file, shot, extra):
    return subprocess.run([velmo, "run", "--headless", "--max-ticks", "3000", "--input", input_file,
                           "--snapshot", "exit:" + shot] + extra + [container],
                          capture_output=True, timeout=120, cwd=work)


first = run(script, "first.png", ["--record", record])
again = run(record, "again.png", [])
failures = []
if (first.returncode, first.stdout) != (again.returncode, again.stdout):
    failures.append(f"the replay ended differently:\n{first.stdout!r}\n{again.stdout!r}\n{again.stderr!r}")
with open(record) as f:
    recorded = f.read()
if " key down " not in recorded:
    failures.append("no key events recorded:\n" + recorded)
with open(os.path.join(work, "first.png"), "rb") as a, open(os.path.join(work, "again.png"), "rb") as b:
    if a.read() != b.read():
        failures.append("the replay ends on another board")
if failures:
    print("\n".join(failures))
    sys.exit(1)
