#!/usr/bin/env python3
"""Builds one program in source form and runs it headless.

usage: run_program.py VELMO PROGRAM.vsrc WORKDIR [EXPECTED_DIR]

Beside PROGRAM.vsrc (or in EXPECTED_DIR, for programs such as the examples that keep their
expectations elsewhere):
  PROGRAM.out    expected standard output (required unless PROGRAM.code is given)
  PROGRAM.err    expected standard error (optional)
  PROGRAM.code   expected exit code (default 0)
  PROGRAM.args   run options, one per line, placed before the program path; a line
                 "--" starts the program's own arguments
  PROGRAM.in     standard input (optional)
  PROGRAM.input  a headless input script: copied into the run's folder and given as
                 --input PROGRAM.input
  PROGRAM.snapshots  checks of the PNG files the run wrote (with --snapshot TICK:NAME.png
                 in PROGRAM.args; the run's folder is its working folder), one per line:
                   NAME.png size W H        the image is W x H pixels
                   NAME.png colour RRGGBB   every pixel has this colour
                   NAME.png same OTHER.png  the same pixels as another snapshot of the run
                   NAME.png missing         the run wrote no such file
                   rerun                    a second run gives the same output, exit code
                                            and snapshot bytes
  PROGRAM.files  checks of the files the run left in its folder (the program's own
                 folder, where its relative file names lead), one per line:
                   NAME bytes HEX ...       exactly these bytes (hex, spaces anywhere)
                   NAME size N              N bytes long
                   NAME missing             no such file
                   NAME same OTHER          the same bytes as another file of the run
                 Drive C: is the folder "drive_c" of the run folder (XDG_DATA_HOME is
                 set inside it), so NAME may be "drive_c/...".
  PROGRAM.SHOT.png  a golden image: the snapshot SHOT.png that the run options ask for
                 (--snapshot TICK:SHOT.png) must have the same pixels
"""
import os
import shutil
import subprocess
import sys

import check_png

velmo, source, work = (os.path.abspath(a) for a in sys.argv[1:4])
os.makedirs(work, exist_ok=True)
base = os.path.splitext(source)[0]
name = os.path.basename(base)
if len(sys.argv) > 4:
    base = os.path.join(os.path.abspath(sys.argv[4]), name)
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

script = read(".input")
if script is not None:
    options += ["--input", name + ".input"]


def run_in(folder):
    # A fresh folder each time: a snapshot or file left by an earlier run must not pass for
    # this one. The program runs from a copy in the folder, which is therefore its current
    # folder; its settings and drive C: live there too, away from the user's own.
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    if script is not None:
        with open(os.path.join(folder, name + ".input"), "wb") as f:
            f.write(script)
    program = os.path.join(folder, name + ".vel")
    shutil.copyfile(container, program)
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(folder, "data")
    env["XDG_CONFIG_HOME"] = os.path.join(folder, "config")
    os.makedirs(os.path.join(folder, "data", "velmo", "drive_c"))
    cmd = [velmo, "run", "--headless"] + options + [program] + args
    return subprocess.run(cmd, input=read(".in", b""), capture_output=True, timeout=120, cwd=folder, env=env)


run_dir = os.path.join(work, name + ".run")
r = run_in(run_dir)
failures = []
want_code = int((read(".code", b"0").decode().strip() or "0"))
if r.returncode != want_code:
    failures.append(f"exit code {r.returncode}, expected {want_code}")
for suffix, got in ((".out", r.stdout), (".err", r.stderr)):
    want = read(suffix)
    if want is not None and got != want:
        failures.append(f"{suffix[1:]} differs:\n--- expected\n{want.decode(errors='replace')}\n--- got\n"
                        f"{got.decode(errors='replace')}")

checks = [line.split("#")[0].split() for line in (read(".snapshots", b"").decode().splitlines())]
checks = [c for c in checks if c]
for words in checks:
    if words != ["rerun"]:
        err = check_png.check_line(words, lambda f: os.path.join(run_dir, f))
        if err:
            failures.append(err)
for i, option in enumerate(options[:-1]):
    if option != "--snapshot" or ":" not in options[i + 1]:
        continue
    shot = options[i + 1].split(":", 1)[1]
    golden = base + "." + shot
    if not os.path.exists(golden):
        continue
    got = os.path.join(run_dir, shot)
    if not os.path.exists(got):
        failures.append(f"no snapshot {shot}")
        continue
    try:
        err = check_png.check_same(check_png.read_png(got), check_png.read_png(golden))
    except (check_png.PngError, ValueError) as e:
        err = str(e)
    if err:
        failures.append(f"snapshot {shot} against {os.path.basename(golden)}: {err}")
for line in read(".files", b"").decode().splitlines():
    words = line.split("#")[0].split()
    if not words:
        continue
    path = os.path.join(run_dir, words[0].replace("drive_c/", "data/velmo/drive_c/", 1))
    if words[1:] == ["missing"]:
        if os.path.exists(path):
            failures.append(f"{words[0]} exists")
        continue
    if not os.path.isfile(path):
        failures.append(f"no file {words[0]}")
        continue
    got = open(path, "rb").read()
    if words[1] == "size" and len(got) != int(words[2]):
        failures.append(f"{words[0]} has {len(got)} bytes, expected {words[2]}")
    elif words[1] == "same":
        other = os.path.join(run_dir, words[2])
        if not os.path.isfile(other) or open(other, "rb").read() != got:
            failures.append(f"{words[0]} and {words[2]} differ")
    elif words[1] == "bytes":
        want = bytes.fromhex("".join(words[2:]))
        if got != want:
            failures.append(f"{words[0]} holds {got.hex(' ')}, expected {want.hex(' ')}")
if ["rerun"] in checks:
    again_dir = os.path.join(work, name + ".rerun")
    again = run_in(again_dir)
    if (again.returncode, again.stdout, again.stderr) != (r.returncode, r.stdout, r.stderr):
        failures.append("a second run ended differently")
    written = sorted(os.listdir(run_dir))
    if sorted(os.listdir(again_dir)) != written:
        failures.append(f"a second run wrote {sorted(os.listdir(again_dir))}, the first {written}")
    for f in written:
        if not os.path.isfile(os.path.join(run_dir, f)):
            continue
        a, b = (open(os.path.join(d, f), "rb").read() for d in (run_dir, again_dir))
        if a != b:
            failures.append(f"{f} differs between two runs")

if failures:
    print(f"{name}: " + "\n".join(failures))
    if r.stderr and not os.path.exists(base + ".err"):
        print("stderr:", r.stderr.decode(errors="replace")[:2000])
    sys.exit(1)
