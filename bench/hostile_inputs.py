#!/usr/bin/env python3
"""Worst time and peak memory of small hostile inputs in run, info, extract and decompile.

usage: bench/hostile_inputs.py VELMO [WORKDIR]

Builds containers of at most 4 KB that ask for as much as a container can: records over
their budgets (refused), records at the edge of what the budgets allow (accepted), global
lists of a million entries, the fuzzing finding and the fuzz seeds; and runs every command
on each under /usr/bin/time -v. Prints one line per input and command (seconds, peak
resident kilobytes, exit status; -1: stopped after 20 s) and the worst of each command.
"""
import os
import shutil
import struct
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
top = os.path.dirname(here)
sys.path.insert(0, os.path.join(top, "tests", "e2e"))
# The hostile records are made as the end-to-end test makes them.
from hostile_media import BACKGROUND, MAP, MEDIA, PICTURE, SPRITE, lists, sprite, with_buffer  # noqa: E402

velmo = os.path.abspath(sys.argv[1])
work = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else "/tmp/velmo-hostile-inputs")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)

BASE = MEDIA + """function main
  do
    background_disp background_back=g
    s.vis = true
    background_disp background_back=(background_mirror_x g)
"""


src = os.path.join(work, "base.vsrc")
open(src, "w").write(BASE)
subprocess.run([velmo, "build", src, "-o", os.path.join(work, "base.vel")], check=True)
base = open(os.path.join(work, "base.vel"), "rb").read()
room = 4096 - len(base)  # what a record may take for the container to stay within 4 KB

inputs = {
    "map_overflow (refused)": with_buffer(base, MAP, struct.pack("<ii", 2147352580, 1073807362) + bytes(64), 1),
    "sprite_pixels, 16 x 8192^2 in 96 B (refused)": with_buffer(base, SPRITE, sprite(16, 1, 8192, 8192, [b""] * 16), 1),
    "sprite_short_stream (refused)": with_buffer(base, SPRITE, sprite(1, 1, 4096, 4096, [b"\0" * 4]), 1),
    "background_pixels (refused)": with_buffer(base, BACKGROUND, struct.pack("<iiI", 32767, 32767, 0), 1),
    # At the edge of the budgets, within 4 KB.
    "background at the codec's most": with_buffer(
        base, BACKGROUND, struct.pack("<iiI", 200, 200, 1400) + bytes(1400), 1),
    "sprite of 180 images at the codec's most": with_buffer(
        base, SPRITE, sprite(180, 1, 11, 12, [b"\0" * 4] * 180), 1),
    "250 pictures of 4 bytes": with_buffer(base, PICTURE, struct.pack("<I", 0) * 250, 250),
    "map of 120 squares": with_buffer(base, MAP, struct.pack("<ii", 120, 1) + bytes(8 * 120), 1),
    "8 global lists of 1 M numbers": lists(43, 8),
    "8 global lists of 1 M texts": lists(51, 8),
    "2 global lists of 1 M sprites": lists(49, 2),
    "8 global lists of 1 M sprites (refused)": lists(49, 8),
}
seeds = []
finding = os.path.join(top, "tests", "containers", "definition_with_a_text_id.vel")
for folder in ("decompile_fuzz", "container_fuzz", "program_fuzz"):
    d = os.path.join(top, "fuzz", "seeds", folder)
    if os.path.isdir(d):
        seeds += [os.path.join(d, f) for f in sorted(os.listdir(d))]
for path in [finding] + seeds:
    data = open(path, "rb").read()
    if len(data) <= 4096:
        inputs[os.path.relpath(path, top)] = data
# Beyond 4 KB, for comparison: the 2048-frame sprite record (8 KB).
inputs["(8 KB) sprite of 2048 x 8192^2 (refused)"] = with_buffer(
    base, SPRITE, sprite(2048, 1, 8192, 8192, [b""] * 2048), 1)

COMMANDS = {
    "run": lambda p, o: ["run", "--headless", "--max-ticks", "50", p],
    "info": lambda p, o: ["info", p],
    "extract": lambda p, o: ["extract", p, "-o", o + ".media"],
    "decompile": lambda p, o: ["decompile", p, "-o", o + ".vsrc"],
}
LIMIT = 20  # seconds; a command still running then is stopped and shown as status -1
worst = {c: (0.0, 0, "") for c in COMMANDS}
rss_worst = {c: (0, 0.0, "") for c in COMMANDS}
print(f"{'input':52} {'bytes':>5}  " + "  ".join(f"{c:>22}" for c in COMMANDS))
for k, (name, data) in enumerate(inputs.items()):
    path = os.path.join(work, f"in{k}.vel")
    open(path, "wb").write(data)
    cells = []
    for c, args in COMMANDS.items():
        try:
            r = subprocess.run(["/usr/bin/time", "-f", "%e %M", velmo] + args(path, os.path.join(work, f"out{k}")),
                               capture_output=True, cwd=work, timeout=LIMIT)
            seconds, kb = r.stderr.decode(errors="replace").strip().splitlines()[-1].split()[-2:]
            seconds, kb, status = float(seconds), int(kb), r.returncode
        except subprocess.TimeoutExpired:
            seconds, kb, status = float(LIMIT), 0, -1  # still running: stopped
        cells.append(f"{seconds:5.2f} s {kb:7d} kB {status:3d}")
        if len(data) > 4096:
            continue
        if seconds > worst[c][0]:
            worst[c] = (seconds, kb, name)
        if kb > rss_worst[c][0]:
            rss_worst[c] = (kb, seconds, name)
    print(f"{name[:52]:52} {len(data):5}  " + "  ".join(cells))
print("\nworst of the inputs of at most 4 KB:")
for c in COMMANDS:
    print(f"{c:10} worst time {worst[c][0]:5.2f} s ({worst[c][2]}); "
          f"peak memory {rss_worst[c][0]} kB ({rss_worst[c][2]})")
