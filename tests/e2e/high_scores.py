#!/usr/bin/env python3
"""The high-score example keeps its table on drive C: between runs.

usage: high_scores.py VELMO EXAMPLES_DIR WORKDIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys

velmo, examples, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
vel = os.path.join(work, "high_scores.vel")
subprocess.run([velmo, "build", os.path.join(examples, "high_scores.vsrc"), "-o", vel], check=True)
env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), XDG_CONFIG_HOME=os.path.join(work, "config"))
failures = []
out = b""
for i, (points, name) in enumerate([(420, "Anna"), (100, "Ben"), (900, "Cleo")] + [(i, f"K{i}") for i in range(10)]):
    r = subprocess.run([velmo, "run", "--headless", vel, str(points), name], capture_output=True, env=env, timeout=60)
    if r.returncode != 0:
        failures.append(f"run {i}: exit {r.returncode}")
    out = r.stdout
lines = out.decode().split("\r\n")
rows = [l for l in lines if re.match(r"\d\d\.  ", l)]
names = [l.split()[-1] for l in rows]
if names != ["Cleo", "Anna", "Ben", "K9", "K8", "K7", "K6", "K5", "K4", "K3"]:
    failures.append(f"the table: {names}")
if rows and not re.match(r"01\.  900  [ \d]\d\.\d\d\.\d{4} [ \d]\d:\d\d:\d\d  Cleo$", rows[0]):
    failures.append(f"the first row: {rows[0]!r}")
table = os.path.join(work, "data", "velmo", "drive_c", "High scores", "scores.dat")
data = open(table, "rb").read() if os.path.exists(table) else b""
points = []
while len(data) >= 12:
    p, when = struct.unpack_from("<Id", data)
    end = data.index(b"\0", 12)
    points.append(p)
    data = data[end + 1:]
if points != [900, 420, 100, 9, 8, 7, 6, 5, 4, 3] or data:
    failures.append(f"scores.dat holds {points} and {len(data)} more bytes")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("high scores kept")
