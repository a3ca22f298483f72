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
  PROGRAM.NAME.png  expected snapshot: when the run options hold --snapshot T:NAME.png,
                 the snapshot written into WORKDIR must have the same pixels
"""
import os
import struct
import subprocess
import sys
import zlib


def png_pixels(path):
    """Width, height and the raw RGB rows of an 8-bit RGB PNG (what snapshots are)."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b"IHDR":
            width, height = struct.unpack(">II", chunk[:8])
        elif kind == b"IDAT":
            idat += chunk
    raw, stride = zlib.decompress(idat), width * 3 + 1
    rows, prev = [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * stride], bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(len(line)):
            a = line[x - 3] if x >= 3 else 0
            b = prev[x]
            c = prev[x - 3] if x >= 3 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows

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
for i, option in enumerate(options[:-1]):
    if option != "--snapshot" or ":" not in options[i + 1]:
        continue
    shot = options[i + 1].split(":", 1)[1]
    want = base + "." + shot
    if not os.path.exists(want):
        continue
    got = os.path.join(work, shot)
    if not os.path.exists(got):
        failures.append(f"no snapshot {shot}")
        continue
    gw, gh, grows = png_pixels(got)
    ww, wh, wrows = png_pixels(want)
    if (gw, gh) != (ww, wh):
        failures.append(f"snapshot {shot} is {gw} x {gh}, expected {ww} x {wh}")
        continue
    bad = [(x // 3, y) for y in range(gh) for x in range(0, gw * 3, 3) if grows[y][x:x + 3] != wrows[y][x:x + 3]]
    if bad:
        failures.append(f"snapshot {shot}: {len(bad)} pixels differ, first at {bad[0]} (x, y from the top)")
if failures:
    print(f"{name}: " + "\n".join(failures))
    if r.stderr and not os.path.exists(base + ".err"):
        print("stderr:", r.stderr.decode(errors="replace")[:2000])
    sys.exit(1)
