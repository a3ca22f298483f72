#!/usr/bin/env python3
"""Runs the same work in velmo, Lua 5.4 and Python 3 side by side and prints the ratios.

usage: bench/peers.py [-n RUNS] [--velmo PATH] [CASE ...]
       (default build/release/velmo, 15 runs, every case)

Whole processes are timed from exec to exit, start-up included, as a user runs them. The
three commands of a case run in turn (velmo, lua, python, velmo, ...), so that a machine
whose speed drifts slows all three alike; each ratio is taken run by run and the median of
the ratios and of the times is printed, with a bar of velmo's time against Lua's.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
cases = ("empty", "loop", "fib", "text", "list")

ap = argparse.ArgumentParser()
ap.add_argument("-n", type=int, default=15, help="runs of each command")
ap.add_argument("--velmo", default=os.path.join(here, "..", "build", "release", "velmo"))
ap.add_argument("case", nargs="*", default=list(cases))
args = ap.parse_args()

lua = shutil.which("lua5.4") or shutil.which("lua")
python = shutil.which("python3") or sys.executable
work = tempfile.mkdtemp(prefix="velmo-bench-")


def wall(cmd):
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {r.returncode}")
    return dt, r.stdout.decode().strip()


def bar(ratio, width=30):
    # 1.0 (as fast as Lua) is at the tenth mark; the bar is cut at 3x.
    n = min(width, round(ratio * 10))
    return "#" * n + ("|" if n < 10 else "") + " " * max(0, 9 - n)


print(f"{args.n} runs each, in turn; medians of whole-process wall times and of the run-by-run ratios")
print(f"{'case':6} {'velmo':>9} {'lua5.4':>9} {'python3':>9} {'velmo/lua':>10} {'velmo/py':>9}  velmo against lua (| = 1.0)")
for case in args.case:
    program = os.path.join(work, case + ".vel")
    subprocess.run([args.velmo, "build", os.path.join(here, "peers", case + ".vsrc"), "-o", program], check=True)
    cmds = {"velmo": [args.velmo, "run", "--headless", program],
            "python": [python, os.path.join(here, "peers", case + ".py")]}
    if lua:
        cmds["lua"] = [lua, os.path.join(here, "peers", case + ".lua")]
    times = {k: [] for k in cmds}
    outs = {}
    for k, c in cmds.items():  # one warm-up each
        outs[k] = wall(c)[1]
    for _ in range(args.n):
        for k, c in cmds.items():
            times[k].append(wall(c)[0])
    if outs["velmo"] != outs["python"] or (lua and outs["velmo"] != outs["lua"]):
        print(f"  {case}: outputs differ: {outs}")
    med = {k: statistics.median(v) for k, v in times.items()}
    r_py = statistics.median(a / b for a, b in zip(times["velmo"], times["python"]))
    if lua:
        r_lua = statistics.median(a / b for a, b in zip(times["velmo"], times["lua"]))
        tl = f"{med['lua'] * 1000:7.1f}ms"
    else:
        r_lua, tl = float("nan"), "       -"
    print(f"{case:6} {med['velmo'] * 1000:7.1f}ms {tl} {med['python'] * 1000:7.1f}ms "
          f"{r_lua:10.2f} {r_py:9.2f}  {bar(r_lua) if lua else ''}")
shutil.rmtree(work, ignore_errors=True)
