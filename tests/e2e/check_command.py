#!/usr/bin/env python3
"""`velmo check` and the checking pass of `velmo build` on the command line: messages with
FILE:LINE:COLUMN, the expected form below them, warnings that do not stop a build, and a
failed build that leaves no old program behind.

usage: check_command.py VELMO WORKDIR
"""
import os
import shutil
import subprocess
import sys

velmo, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []

GOOD = 'function main\n  do\n    caption_text "Stars"\n'
BAD = 'function main\n  do\n    caption_text "Stars"\n    caption_text 42\n    posx "seven"\n'
WARNED = 'function main\n  do\n    while\n      while_body\n        wait\n'


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return name


def run(label, args, code, err=(), no_err=False):
    r = subprocess.run([velmo] + args, capture_output=True, timeout=60, cwd=work)
    se = r.stderr.decode()
    problems = []
    if r.returncode != code:
        problems.append(f"exit {r.returncode}, expected {code}")
    for want in err:
        if want not in se:
            problems.append(f"stderr lacks {want!r}")
    if no_err and se:
        problems.append("unexpected stderr")
    if r.stdout:
        problems.append(f"unexpected stdout {r.stdout[:100]!r}")
    if problems:
        failures.append(f"{label}: {'; '.join(problems)}\n  stderr: {se[:600]!r}")


def exists(name):
    return os.path.exists(os.path.join(work, name))


good, bad, warned = write("good.vsrc", GOOD), write("bad.vsrc", BAD), write("warned.vsrc", WARNED)

run("check of a good source", ["check", good], 0, no_err=True)
run("check of a source with mistakes", ["check", bad], 1,
    ["bad.vsrc:4:18: `caption_text` needs a Text, but `42` is a Number",
     "\n    | caption_text TEXT\n",
     "bad.vsrc:5:10: `posx` needs a Number, but `\"seven\"` is a Text",
     "2 errors, 0 warnings"])
run("check writes nothing", ["check", bad], 1)
if [n for n in os.listdir(work) if n.endswith(".vel")]:
    failures.append("check wrote a program")
run("check of a warned source", ["check", warned], 0,
    ["warned.vsrc:3:5: warning: `while` has no `while_cond`", "[never-runs]", "0 errors, 1 warning"])
run("check needs a file", ["check"], 2, ["no input file given"])
run("check of a missing file", ["check", "nothing.vsrc"], 1, ["nothing.vsrc: No such file"])
os.makedirs(os.path.join(work, "folder.vsrc"), exist_ok=True)
run("check of a folder", ["check", "folder.vsrc"], 1, ["folder.vsrc: Is a directory"])

# A failed build removes the program an earlier build left, and says so.
run("good build", ["build", good, "-o", "game.vel"], 0, no_err=True)
if not exists("game.vel"):
    failures.append("the good build wrote no game.vel")
run("failed build over an old program", ["build", bad, "-o", "game.vel"], 1,
    ["bad.vsrc:4:18:", "velmo: nothing built; removed the old game.vel so that it is not run by mistake"])
if exists("game.vel"):
    failures.append("the failed build left the old game.vel")
run("failed build without an old program", ["build", bad, "-o", "game.vel"], 1,
    ["velmo: nothing built; game.vel was not written"])
# A source that cannot be read (a misspelt name) builds nothing and leaves the old program.
run("good build again", ["build", good, "-o", "game.vel"], 0, no_err=True)
run("build of a missing source", ["build", "gaem.vsrc", "-o", "game.vel"], 1, ["gaem.vsrc: No such file"])
if not exists("game.vel"):
    failures.append("a missing source removed the old program")
os.remove(os.path.join(work, "game.vel"))
# A file that is no program is not the builder's to remove.
write("notes.txt", "my notes\n")
run("failed build over another file", ["build", bad, "-o", "notes.txt"], 1, ["notes.txt was not written"])
if not exists("notes.txt"):
    failures.append("the failed build removed a file that is no program")
# Warnings do not stop a build.
run("build with a warning", ["build", warned, "-o", "warned.vel"], 0, ["warning:", "1 warning"])
if not exists("warned.vel"):
    failures.append("the build with a warning wrote no program")
write("silenced.vsrc", WARNED.replace("    while\n", "    while   # ok: never-runs\n"))
run("a silenced warning", ["check", "silenced.vsrc"], 0, no_err=True)

r = subprocess.run([velmo, "help", "check"], capture_output=True, timeout=60)
if r.returncode != 0 or b"velmo check SOURCE" not in r.stdout:
    failures.append(f"velmo help check: {r.returncode} {r.stdout[:200]!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
