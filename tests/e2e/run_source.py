#!/usr/bin/env python3
"""`velmo run GAME.vsrc` and the repeatable headless run: a source runs without a build
step (its build messages when it fails), and a headless run draws the same random numbers
and reads the same clock every time unless --seed or --start-time say otherwise; --record
keeps both, so that its replay is exact.

usage: run_source.py VELMO WORKDIR
"""
import os
import shutil
import subprocess
import sys

velmo, work = os.path.abspath(sys.argv[1]), sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(*args):
    r = subprocess.run([velmo, "run", "--headless", *args], capture_output=True, timeout=60, cwd=work)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


# Three random numbers and the clock before and after ten seconds.
dice = write("dice.vsrc", """function main
  do
    console
    say t=(text_add (text_format (int_part (random 1000))) " " (text_format (int_part (random 1000))) " " (text_format (int_part (random 1000))))
    say t=(text_add (time_date_ymd time_now) " " (time_clock_24 time_now))
    wait 10
    say t=(text_add (time_date_ymd time_now) " " (time_clock_24 time_now))
    return_code 7
function say
  iparam
    text t = ""
  do
    console_out (text_add t text_crlf)
""")

code, first, err = run(dice)
if code != 7 or len(first.split("\r\n")) != 4:
    failures.append(f"run of a source: exit {code}, output {first!r}, stderr {err!r}")
# The fixed start of headless time, ten seconds of ticks later.
if first.split("\r\n")[1:3] != ["2025-06-01 12:00:00", "2025-06-01 12:00:10"]:
    failures.append(f"headless clock: {first!r}")
cases = [
    # label, options, same output as the default run?
    ("the same again", [], True),
    ("another seed", ["--seed", "12345"], False),
    ("another start", ["--start-time", "2031-12-24T18:30:00"], False),
]
outputs = {}
for label, options, same in cases:
    code, out, err = run(*options, dice)
    outputs[label] = out
    if (out == first) != same or code != 7:
        failures.append(f"{label}: exit {code}, output {out!r} against {first!r}")
if "2031-12-24 18:30:00\r\n2031-12-24 18:30:10" not in outputs["another start"]:
    failures.append(f"--start-time: {outputs['another start']!r}")
# The seed alone changes the numbers, not the clock.
if outputs["another seed"].split("\r\n")[1:] != first.split("\r\n")[1:]:
    failures.append(f"--seed moved the clock: {outputs['another seed']!r}")

# A recording keeps the seed and start time; its replay draws the same numbers.
record = os.path.join(work, "dice.input")
code, recorded, err = run("--seed", "4242", "--start-time", "2030-01-01", "--record", record, dice)
code, replayed, err = run("--input", record, dice)
if replayed != recorded or recorded == first:
    failures.append(f"replay: {replayed!r} against the recorded {recorded!r}")
lines = open(record).read().splitlines()
if "0 seed 4242" not in lines or "0 start-time 2030-01-01T00:00:00.000" not in lines:
    failures.append(f"the record lacks the seed or start time: {lines[:4]}")
# A seed in the wrong place, and bad option values, are refused before the run.
bad = write("late.input", "5 seed 3\n")
for label, options, status, want in [
    ("late seed", ["--input", bad], 2, "seed belongs at tick 0"),
    ("seed too large", ["--seed", "4294967296"], 2, "--seed needs a whole number"),
    ("not a date", ["--start-time", "yesterday"], 2, "--start-time needs a date and time"),
    ("no such day", ["--start-time", "2025-02-30"], 2, "--start-time needs a date and time"),
]:
    code, out, err = run(*options, dice)
    if code != status or want not in err:
        failures.append(f"{label}: exit {code}, stderr {err!r}")

# A source that does not build: the builder's message and the status of a program that
# cannot start; nothing runs.
broken = write("broken.vsrc", "function main\n  do\n    console\n    console_out \"hi\"\n    sprite_paly 3\n")
code, out, err = run(broken)
if code != 251 or "broken.vsrc:5:" not in err or out:
    failures.append(f"broken source: exit {code}, stdout {out!r}, stderr {err!r}")
code, out, err = run(os.path.join(work, "missing.vsrc"))
if code != 251 or "missing.vsrc: No such file or directory" not in err:
    failures.append(f"missing source: exit {code}, stderr {err!r}")
# The program sees its source as its own file, in its own folder, and its arguments.
args = write("args.vsrc", """function main
  do
    console
    console_out (text_add (command_line_param 1) text_crlf)
""")
code, out, err = run(args, "Anna")
if code != 0 or out != "Anna\r\n":
    failures.append(f"arguments of a source: exit {code}, output {out!r}, stderr {err!r}")

# --console shows what a program writes while its console is off, and the program still
# finds it off (it would end with 9 otherwise).
quiet = write("quiet.vsrc", """function main
  do
    console_out (text_add "to the console" text_crlf)
    console_err (text_add "an error" text_crlf)
    if
      if_cond console
      then
        return_code 9
""")
for label, options, want_out, want_err in [("without --console", [], "", ""),
                                           ("with --console", ["--console"], "to the console\r\n", "an error\r\n")]:
    code, out, err = run(*options, quiet)
    if code != 0 or out != want_out or err != want_err:
        failures.append(f"{label}: exit {code}, stdout {out!r}, stderr {err!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("sources run; headless runs repeat themselves")
