#!/usr/bin/env python3
"""Every program of docs/cookbook.md builds and runs headless as the comments below it say.

Below each ```vsrc block, comments of the form <!-- KEY: VALUE --> say how to run it and
what to expect:
  run: OPTIONS        run options ({work} is the recipe's folder); --max-ticks 2000 otherwise
  input: T EVENT | T EVENT ...   lines of an input script
  stdin: TEXT         a line on standard input
  output: TEXT        standard output holds TEXT (CR LF ends lines)
  output-like: REGEX  a line of standard output matches REGEX
  file: NAME          the run leaves the file NAME in its folder
  absent: NAME        ... and not NAME (a snapshot the run never reached)
Every run must end with status 0 and nothing on standard error.

usage: cookbook.py VELMO COOKBOOK.md WORKDIR
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

velmo, page, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
text = open(page).read()
failures = []
recipes = list(re.finditer(r"^## (.+?)\n.*?```vsrc\n(.*?)```\n((?:<!--.*?-->\n)*)", text, re.S | re.M))
blocks = len(re.findall(r"^```vsrc$", text, re.M))
if len(recipes) != blocks:
    failures.append(f"{blocks} programs on the page, {len(recipes)} with a heading before them")
for number, m in enumerate(recipes, 1):
    title, source, comments = m.group(1), m.group(2), m.group(3)
    folder = os.path.join(work, f"recipe{number}")
    os.makedirs(folder)
    path = os.path.join(folder, "recipe.vsrc")
    with open(path, "w") as f:
        f.write(source)
    says = {}
    for key, value in re.findall(r"<!-- ([a-z-]+): (.*?) -->", comments):
        says.setdefault(key, []).append(value)
    options = []
    for value in says.get("run", []):
        options += shlex.split(value.replace("{work}", folder))
    if "--max-ticks" not in options:
        options += ["--max-ticks", "2000"]
    if "input" in says:
        script = os.path.join(folder, "recipe.input")
        with open(script, "w") as f:
            for value in says["input"]:
                f.write("\n".join(line.strip() for line in value.split("|")) + "\n")
        options += ["--input", script]
    stdin = "".join(v + "\n" for v in says.get("stdin", [])).encode()
    r = subprocess.run([velmo, "run", "--headless", *options, path], input=stdin, capture_output=True,
                       timeout=120, cwd=folder)
    out, err = r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace")
    problems = []
    if r.returncode != 0:
        problems.append(f"exit {r.returncode}")
    if err:
        problems.append(f"stderr {err.strip()!r}")
    for want in says.get("output", []):
        if want not in out:
            problems.append(f"output lacks {want!r}")
    for pattern in says.get("output-like", []):
        if not any(re.fullmatch(pattern, line) for line in out.split("\r\n")):
            problems.append(f"no output line like {pattern!r}")
    for name in says.get("file", []):
        if not os.path.exists(os.path.join(folder, name)):
            problems.append(f"no file {name}")
    for name in says.get("absent", []):
        if os.path.exists(os.path.join(folder, name)):
            problems.append(f"{name} is there: the run did not end in time")
    if problems:
        failures.append(f"{number}. {title}: {'; '.join(problems)}\n  stdout: {out[:300]!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"the cookbook's programs run as it says")
