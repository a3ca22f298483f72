#!/usr/bin/env python3
"""Runs the same work in velmo, Lua 5.4, LuaJIT (interpreter and JIT) and Python 3 side by
side and prints the ratios.

usage: bench/peers.py [-n RUNS] [--velmo PATH] [--spread] [CASE ...]
       (default build/release/velmo, 15 runs, every case)

Whole processes are timed from exec to exit, start-up included, as a user runs them. The
commands of a case run in turn (velmo, lua, luajit -joff, luajit, python, velmo, ...), so
that a machine whose speed drifts slows all of them alike; each ratio is taken run by run
and the median of the ratios and of the times is printed (with --spread, also the first and
third quartiles of each ratio, on a line of their own). On a shared machine, pin the
whole run to one processor (taskset -c N bench/peers.py ...). The Lua scripts serve both Lua
5.4 and LuaJIT (they use nothing that differs between the two). A peer that is not
installed is left out of the table.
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
ap.add_argument("--spread", action="store_true", help="the quartiles of each ratio too")
ap.add_argument("case", nargs="*", default=list(cases))
args = ap.parse_args()

lua = shutil.which("lua5.4") or shutil.which("lua")
luajit = shutil.which("luajit")
python = shutil.which("python3") or sys.executable
work = tempfile.mkdtemp(prefix="velmo-bench-")

# Peers in column order: name, command before the script, script suffix.
peers = []
if lua:
    peers.append(("lua5.4", [lua], ".lua"))
if luajit:
    peers.append(("ljit-i", [luajit, "-joff"], ".lua"))
    peers.append(("luajit", [luajit], ".lua"))
peers.append(("python3", [python], ".py"))


def wall(cmd):
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {r.returncode}")
    return dt, r.stdout.decode().strip()


print(f"{args.n} runs each, in turn; medians of whole-process wall times and of the run-by-run ratios")
print("ljit-i is LuaJIT with its JIT off (luajit -joff), luajit with it on; v/X is velmo's time / X's")
head = f"{'case':6} {'velmo':>9}" + "".join(f" {p[0]:>9}" for p in peers)
head += "".join(f" {'v/' + p[0]:>10}" for p in peers)
print(head)
for case in args.case:
    program = os.path.join(work, case + ".vel")
    subprocess.run([args.velmo, "build", os.path.join(here, "peers", case + ".vsrc"), "-o", program], check=True)
    cmds = {"velmo": [args.velmo, "run", "--headless", program]}
    for name, cmd, suffix in peers:
        cmds[name] = cmd + [os.path.join(here, "peers", case + suffix)]
    times = {k: [] for k in cmds}
    outs = {}
    for k, c in cmds.items():  # one warm-up each
        outs[k] = wall(c)[1]
    for _ in range(args.n):
        for k, c in cmds.items():
            times[k].append(wall(c)[0])
    if any(o != outs["velmo"] for o in outs.values()):
        print(f"  {case}: outputs differ: {outs}")
    med = {k: statistics.median(v) for k, v in times.items()}
    row = f"{case:6} {med['velmo'] * 1000:7.1f}ms" + "".join(f" {med[p[0]] * 1000:7.1f}ms" for p in peers)
    for name, _, _ in peers:
        r = statistics.median(a / b for a, b in zip(times["velmo"], times[name]))
        row += f" {r:10.2f}"
    print(row, flush=True)
    if args.spread:
        row = f"{'':6} {'':>9}" + "".join(f" {'':>9}" for p in peers)
        for name, _, _ in peers:
            q = statistics.quantiles([a / b for a, b in zip(times["velmo"], times[name])], n=4)
            row += " " + f"{q[0]:.2f}-{q[2]:.2f}".rjust(10)
        print(row + "  (quartiles)", flush=True)
shutil.rmtree(work, ignore_errors=True)
