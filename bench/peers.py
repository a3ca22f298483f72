#!/usr/bin/env python3
"""Runs the same work in velmo, Lua 5.4 and Python 3 side by side and prints the ratios.

usage: bench/peers.py [VELMO]   (default build/release/velmo)
Each case is run 3 times; the best wall time counts.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
velmo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build", "release", "velmo")
lua = shutil.which("lua5.4") or shutil.which("lua")
python = sys.executable
work = tempfile.mkdtemp(prefix="velmo-bench-")


def best(cmd, runs=3):
    times, out = [], None
    for _ in range(runs):
        t = time.perf_counter()
        r = subprocess.run(cmd, capture_output=True, check=True)
        times.append(time.perf_counter() - t)
        out = r.stdout.decode().strip()
    return min(times), out


print(f"{'case':8} {'velmo':>9} {'lua5.4':>9} {'python3':>9} {'velmo/lua':>10} {'velmo/py':>9}  output")
for case in ("loop", "fib", "append"):
    program = os.path.join(work, case + ".vel")
    subprocess.run([velmo, "build", os.path.join(here, "peers", case + ".vsrc"), "-o", program], check=True)
    tv, ov = best([velmo, "run", "--headless", program])
    tl, ol = best([lua, os.path.join(here, "peers", case + ".lua")]) if lua else (float("nan"), "-")
    tp, op = best([python, os.path.join(here, "peers", case + ".py")])
    print(f"{case:8} {tv:8.3f}s {tl:8.3f}s {tp:8.3f}s {tv / tl:10.2f} {tv / tp:9.2f}  {ov} | {ol} | {op}")
