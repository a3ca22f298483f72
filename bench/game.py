#!/usr/bin/env python3
"""The engine's cost per tick in a game-shaped program (bench/game/flock.vsrc: 400 moving,
flapping sprites, a collision test each, the score drawn as text every tick), and its share
of a 55 ms tick.

usage: bench/game.py [-n RUNS] [--velmo PATH] [--ticks TICKS]
       (default build/release/velmo, 11 runs, 1000 ticks)

A headless run takes every tick at once, so its time is all engine: the program's items,
the sprites' ticks, the text, composing the board and presenting it. Each run pair is a run
of 50 + TICKS ticks and one of 50 (start-up, the birds placed, 50 ticks), in turn; the cost per
tick is the difference over TICKS, the median of the pairs. Measured at zoom 3 (the board
640 x 384 shown 1920 x 1152) and at zoom 1.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
ap = argparse.ArgumentParser()
ap.add_argument("-n", type=int, default=11, help="run pairs")
ap.add_argument("--velmo", default=os.path.join(here, "..", "build", "release", "velmo"))
ap.add_argument("--ticks", type=int, default=1000)
args = ap.parse_args()

work = tempfile.mkdtemp(prefix="velmo-game-")
program = os.path.join(work, "flock.vel")
subprocess.run([args.velmo, "build", os.path.join(here, "game", "flock.vsrc"), "-o", program], check=True)


def wall(zoom, ticks):
    cmd = [args.velmo, "run", "--headless", "--zoom", str(zoom), "--max-ticks", str(ticks), program]
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    dt = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit(f"velmo failed with {r.returncode}")
    return dt


print(f"{args.n} run pairs of 50 + {args.ticks} and 50 ticks; medians")
print(f"{'zoom':>4} {'per tick':>10} {'of 55 ms':>9} {'50 ticks':>9}")
for zoom in (3, 1):
    wall(zoom, 50)  # warm-up
    per_tick, start = [], []
    for _ in range(args.n):
        long = wall(zoom, 50 + args.ticks)
        short = wall(zoom, 50)
        per_tick.append((long - short) / args.ticks)
        start.append(short)
    t = statistics.median(per_tick)
    print(f"{zoom:4} {t * 1000:8.3f}ms {t / 0.055 * 100:8.1f}% {statistics.median(start) * 1000:7.1f}ms", flush=True)
os.remove(program)
os.rmdir(work)
