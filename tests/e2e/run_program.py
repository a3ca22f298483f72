#!/usr/bin/env python3
"""Builds one program in source form and runs it headless.

usage: run_program.py VELMO PROGRAM.vsrc WORKDIR

Beside PROGRAM.vsrc:
  PROGRAM.out    expected standard output (required unless PROGRAM.code is given)
  PROGRAM.err    expected standard error (optional)
  PROGRAM.code   expected exit code (default 0)
  PROGRAM.args   run options, one per line, placed before the program path; a line
                 "--" starts the program's own arguments
  PROGRAM.in     standard input (optional)
"""
import os
import subprocess
import sys

velmo, source, work = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(work, exist_ok=True)
base = os.path.splitext(source)[0]
name = os.path.basename(base)
container = os.path.join(work, name + ".vel")


def read(suffix, default=None):
    path = base + suffix
    if not os.path.exists(path):
        return default
    with open(path, "rb") as f:
        return f.read()


r = subprocess.run([velmo, "build", source, "-o", container], capture_output=True)
if r.returncode != 0:
    print("build failed:", r.stderr.decode())
    sys.exit(1)

options, args = [], []
raw = read(".args")
if raw is not None:
    target = options
    for line in raw.decode().splitlines():
        if line == "--":
            target = args
        elif line:
            target.append(line)

cmd = [velmo, "run", "--headless"] + options + [container] + args
r = subprocess.run(cmd, input=read(".in", b""), capture_output=True, timeout=120, cwd=work)
failures = []
want_code = int((read(".code", b"0").decode().strip() or "0"))
if r.returncode != want_code:
    failures.append(f"exit code {r.returncode}, expected {want_code}")
for suffix, got in ((".out", r.stdout), (".err", r.stderr)):
    want = read(suffix)
    if want is not None and got != want:
        failures.append(f"{suffix[1:]} differs:\n--- expected\n{want.decode(errors='replace')}\n--- got\n"
                        f"{got.decode(errors='replace')}")
if failures:
    print(f"{name}: " + "\n".join(failures))
    if r.stderr and not os.path.exists(base + ".err"):
        print("stderr:", r.stderr.decode(errors="replace")[:2000])
    sys.exit(1)
