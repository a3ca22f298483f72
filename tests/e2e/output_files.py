#!/usr/bin/env python3
"""Every file the tools and a run write replaces its target safely.

usage: output_files.py VELMO EXAMPLES_DIR WORKDIR

Into a folder where links to a file outside it are planted at the names the tools once
used for their temporaries (NAME.tmpPID for the pids the next processes are likely to get,
NAME.velmo-new), `build`, `pack`, `extract`, `decompile` and a run with --snapshot,
--audio-out and --record write their outputs twice: first new, then over files of mode
0600. The outside file keeps its content and mode, each output is a plain file with the
default mode less the umask (0755 for pack) or the mode it had, and no temporary is left.
"""
import os
import shutil
import stat
import subprocess
import sys

velmo, examples, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
shutil.rmtree(work, ignore_errors=True)
out = os.path.join(work, "out")
os.makedirs(out)
outside = os.path.join(work, "precious")
with open(outside, "w") as f:
    f.write("keep me")
os.chmod(outside, 0o600)
umask = os.umask(0o022)
os.umask(umask)
failures = []


def plant(name):
    # The pid counter, as the next processes will see it.
    pid = subprocess.run(["sh", "-c", "echo $$"], capture_output=True, text=True).stdout.strip()
    first = int(pid) + 1
    for p in range(first, first + 400):
        link = os.path.join(out, f"{name}.tmp{p}")
        if not os.path.lexists(link):
            os.symlink(outside, link)
    link = os.path.join(out, name + ".velmo-new")
    if not os.path.lexists(link):
        os.symlink(outside, link)


def velmo_run(label, args):
    r = subprocess.run([velmo] + args, capture_output=True, timeout=300, cwd=out)
    if r.returncode != 0:
        failures.append(f"{label}: exit {r.returncode}: {r.stderr.decode()[:300]}")


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


program = os.path.join(out, "game.vel")
outputs = {  # output name: mode when new
    "game.vel": 0o644, "game": 0o755, "game.vsrc": 0o644, "end.png": 0o644, "sound.wav": 0o644,
    "run.input": 0o644,
}
steps = [
    ("build", ["build", os.path.join(examples, "hedgehog.vsrc"), "-o", "game.vel"]),
    ("pack", ["pack", "game.vel", "-o", "game"]),
    ("extract", ["extract", "game.vel", "-o", "media"]),
    ("decompile", ["decompile", "game.vel", "-o", "game.vsrc"]),
    ("run", ["run", "--headless", "--max-ticks", "30", "--snapshot", "exit:end.png", "--audio-out", "sound.wav",
             "--record", "run.input", "game.vel"]),
]
for name in outputs:
    plant(name)

for round_ in ("new", "replaced"):
    for label, args in steps:
        velmo_run(f"{label} ({round_})", args)
    for name, new_mode in outputs.items():
        path = os.path.join(out, name)
        if not os.path.exists(path):
            failures.append(f"{name} ({round_}): not written")
            continue
        if not stat.S_ISREG(os.lstat(path).st_mode):
            failures.append(f"{name} ({round_}): not a plain file")
        want = new_mode & ~umask if round_ == "new" else 0o600
        if mode(path) != want:
            failures.append(f"{name} ({round_}): mode {mode(path):o}, expected {want:o}")
        os.chmod(path, 0o600)
    with open(outside) as f:
        if f.read() != "keep me" or mode(outside) != 0o600:
            failures.append(f"{round_}: the file outside the folder was changed (mode {mode(outside):o})")
            break
    media = sorted(os.listdir(os.path.join(out, "media")))
    if not media:
        failures.append(f"extract ({round_}): no media")
    for name in media:
        p = os.path.join(out, "media", name)
        if round_ == "new":
            os.chmod(p, 0o600)
        elif mode(p) != 0o600:
            failures.append(f"media/{name}: replaced with mode {mode(p):o}")

# Nothing but the outputs, the decompiler's pictures and the planted links.
for name in os.listdir(out):
    path = os.path.join(out, name)
    if os.path.islink(path) and os.readlink(path) == outside:
        continue
    if name in outputs or name == "media" or (name.startswith("game.") and name.endswith(".png")):
        continue
    failures.append(f"left behind: {name}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(steps)} tools and run outputs replaced safely, twice")
