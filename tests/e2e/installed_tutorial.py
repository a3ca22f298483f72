#!/usr/bin/env python3
"""After an install (cmake --install, as scripts/install does, into a prefix of its own), the
tutorial's first commands work as docs/tutorial.md writes them: its "Before you start"
block, run in a fresh folder with the installed velmo on PATH, brings the pictures and step
1, which then runs. `velmo tutorial` keeps a reader's own files.

usage: installed_tutorial.py BUILD_DIR TUTORIAL_MD WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys

build, tutorial_md, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
prefix = os.path.join(work, "prefix")
failures = []
r = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, timeout=300)
if r.returncode != 0:
    print(f"install failed: {r.stderr.decode()[-2000:]}")
    sys.exit(1)

text = open(tutorial_md).read()
start = text.index("## Before you start")
block = re.search(r"```sh\n(.*?)```", text[start:], re.S).group(1)
if "velmo tutorial" not in block:
    failures.append(f"the tutorial's first commands do not fetch its files: {block!r}")
home = os.path.join(work, "home")
os.makedirs(home)
env = dict(os.environ, PATH=os.path.join(prefix, "bin") + ":" + os.environ["PATH"], HOME=home,
           XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
r = subprocess.run(["bash", "-e", "-c", block], cwd=home, env=env, capture_output=True, timeout=60)
folder = os.path.join(home, "cheese")
if r.returncode != 0:
    failures.append(f"the tutorial's first commands failed: {r.stderr.decode()}")
else:
    here = sorted(os.listdir(folder))
    if here != ["cheese.png", "floor.png", "mouse.png", "step1.vsrc", "wall.png"]:
        failures.append(f"the folder holds {here}")
    if prefix not in r.stdout.decode():
        failures.append(f"the files did not come from the install: {r.stdout.decode()!r}")
    # The next step, and the first step again after the reader changed it: kept.
    with open(os.path.join(folder, "step1.vsrc"), "a") as f:
        f.write("# my own change\n")
    r = subprocess.run(["velmo", "tutorial", "step1"], cwd=folder, env=env, capture_output=True, timeout=60)
    if r.returncode != 0 or "kept" not in r.stdout.decode() or "my own change" not in open(
            os.path.join(folder, "step1.vsrc")).read():
        failures.append(f"a reader's step 1 was not kept: {r.stdout.decode()!r} {r.stderr.decode()!r}")
    r = subprocess.run(["velmo", "run", "--headless", "--max-ticks", "30", "step1.vsrc"], cwd=folder, env=env,
                       capture_output=True, timeout=60)
    if r.returncode != 0:
        failures.append(f"step 1 does not run: exit {r.returncode}: {r.stderr.decode()}")
    for label, args, status, want in [("no such step", ["99"], 2, "no step '99'"),
                                      ("two steps", ["1", "2"], 2, "one step at a time")]:
        r = subprocess.run(["velmo", "tutorial", *args], cwd=folder, env=env, capture_output=True, timeout=60)
        if r.returncode != status or want not in r.stderr.decode():
            failures.append(f"{label}: exit {r.returncode}, {r.stderr.decode()!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the installed tutorial's commands work")
