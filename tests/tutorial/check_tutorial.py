#!/usr/bin/env python3
"""Checks that docs/tutorial.md quotes the step programs exactly as they are in docs/tutorial/.

usage: check_tutorial.py TUTORIAL.md STEPS_DIR

A fenced `vsrc` block whose first line is "# Step N: ..." must be the whole of stepN.vsrc;
every other `vsrc` block must be a run of whole lines of the step shown last before it (the
lines being explained). Every stepN.vsrc in STEPS_DIR must be shown in full once.
"""
import os
import re
import sys

tutorial, steps_dir = sys.argv[1:3]
steps = {}
for f in os.listdir(steps_dir):
    m = re.fullmatch(r"step(\d+)\.vsrc", f)
    if m:
        with open(os.path.join(steps_dir, f), encoding="utf-8") as fh:
            steps[int(m.group(1))] = fh.read()

blocks, block, start = [], None, 0
with open(tutorial, encoding="utf-8") as fh:
    for number, line in enumerate(fh, 1):
        if block is None:
            m = re.fullmatch(r"```(\S*)\s*", line)
            if m:
                block, kind, start = [], m.group(1), number
        elif line.rstrip("\n") == "```":
            if kind == "vsrc":
                blocks.append((start, "".join(block)))
            block = None
        else:
            block.append(line)
if block is not None:
    sys.exit(f"{tutorial}:{start}: code block never closed")


def is_run_of_lines(part, whole):
    part_lines, whole_lines = part.splitlines(), whole.splitlines()
    n = len(part_lines)
    return n > 0 and any(whole_lines[i:i + n] == part_lines for i in range(len(whole_lines) - n + 1))


failures, shown, current = [], [], None
for line, text in blocks:
    m = re.match(r"# Step (\d+):", text)
    if m:
        current = int(m.group(1))
        if current not in steps:
            failures.append(f"{tutorial}:{line}: there is no step{current}.vsrc")
        elif text != steps[current]:
            failures.append(f"{tutorial}:{line}: the program differs from step{current}.vsrc")
        shown.append(current)
    elif current is None or current not in steps:
        failures.append(f"{tutorial}:{line}: a piece of a program before any whole step")
    elif not is_run_of_lines(text, steps[current]):
        failures.append(f"{tutorial}:{line}: these lines are not in step{current}.vsrc as written")
for n in sorted(steps):
    if shown.count(n) != 1:
        failures.append(f"step{n}.vsrc is shown in full {shown.count(n)} times")
if failures:
    sys.exit("\n".join(failures))
