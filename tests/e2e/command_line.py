#!/usr/bin/env python3
"""The command line: help, version, wrong words, and why a program cannot run.

usage: command_line.py VELMO WORKDIR
"""
import os
import subprocess
import sys

velmo, work = os.path.abspath(sys.argv[1]), sys.argv[2]
os.makedirs(work, exist_ok=True)
failures = []


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def check(label, args, code, out=None, err=None, no_out=False):
    r = subprocess.run([velmo] + args, capture_output=True, timeout=60, cwd=work)
    so, se = r.stdout.decode(), r.stderr.decode()
    problems = []
    if r.returncode != code:
        problems.append(f"exit {r.returncode}, expected {code}")
    for want in [out] if isinstance(out, str) else (out or []):
        if want not in so:
            problems.append(f"stdout lacks {want!r}")
    for want in [err] if isinstance(err, str) else (err or []):
        if want not in se:
            problems.append(f"stderr lacks {want!r}")
    if no_out and so:
        problems.append(f"unexpected stdout {so[:100]!r}")
    if problems:
        failures.append(f"{label}: {'; '.join(problems)}\n  stdout: {so[:300]!r}\n  stderr: {se[:300]!r}")


short = write("short.vel", bytes(499))
magic = write("magic.vel", b"XYZ\x01" + bytes(600))
src = write("hi.vsrc", b"function main\n")
os.makedirs(os.path.join(work, "folder.vel"), exist_ok=True)

cases = [
    # label, arguments, exit status, in stdout, in stderr
    ("version", ["--version"], 0, "velmo ", None),
    ("help", ["--help"], 0, ["Usage: velmo COMMAND", "run", "decompile", "pack"], None),
    ("help command", ["help", "run"], 0, ["Usage: velmo run [OPTIONS] PROGRAM", "--max-ticks N", "--snapshot"], None),
    ("command --help", ["build", "--help"], 0, "Usage: velmo build SOURCE -o OUT.vel", None),
    ("run --help before the program", ["run", "--headless", "--help"], 0, "Usage: velmo run", None),
    ("help of an unknown command", ["help", "fly"], 2, None, "no such command 'fly'"),
    ("no command", [], 2, None, ["no command given", "velmo --help"]),
    ("unknown command", ["fly"], 2, None, "unknown command 'fly'"),
    ("unknown option", ["--fly"], 2, None, "unknown option '--fly'"),
    ("unknown run option", ["run", "--fly", "x.vel"], 2, None, ["unknown option --fly", "velmo run --help"]),
    ("unknown build option", ["build", "--fly", src, "-o", "x.vel"], 2, None, ["unknown option '--fly'", "velmo build --help"]),
    ("build without output", ["build", src], 2, None, "no output given"),
    ("info of two programs", ["info", short, magic], 2, None, "one program at a time"),
    ("run needs a value", ["run", "--max-ticks"], 2, None, "needs a value"),
    # "--" ends the options: the word after it is a file even when it starts with a dash.
    ("build after --", ["build", "-o", "dash.vel", "--", "-weird.vsrc"], 1, None, "-weird.vsrc: No such file"),
    # A program that cannot run says why; the status stays 251.
    ("missing program", ["run", "--headless", "nofile.vel"], 251, None, "velmo: nofile.vel: No such file or directory"),
    ("short program", ["run", "--headless", short], 251, None, "short.vel: not a program (smaller than 500 bytes)"),
    ("wrong magic", ["run", "--headless", magic], 251, None, "magic.vel: not a program"),
    ("a folder", ["run", "--headless", "folder.vel"], 251, None, "folder.vel: Is a directory"),
    ("info of a short file", ["info", short], 1, None, "not a program (smaller than 500 bytes)"),
]
# A folder where a file belongs: every command says so, with a status (never a crash).
for command, args, status in [("build", ["-o", "x.vel"], 1), ("info", [], 1), ("decompile", ["-o", "x.vsrc"], 1),
                              ("extract", ["-o", "media"], 1), ("pack", ["-o", "packed"], 1),
                              ("run", [], 251)]:
    words = [command, "--headless", "folder.vel"] if command == "run" else [command, "folder.vel"] + args
    cases.append((f"{command} of a folder", words, status, None, "folder.vel: Is a directory"))
# A file of another kind is named, and a binary never reaches the terminal as raw bytes.
elf = write("tool", b"\x7fELF\x02\x01\x01" + bytes(range(1, 32)) * 40)
png = write("sky.png", b"\x89PNG\r\n\x1a\n" + bytes(600))
binary_src = write("odd.vsrc", b"function main\n  do\n    \x05\x1b[31m\n")
cases += [
    ("run of an executable", ["run", "--headless", elf], 251, None, "tool: not a velmo program: it is an ELF executable"),
    ("info of a picture", ["info", png], 1, None, "sky.png: not a velmo program: it is a PNG picture"),
    ("build of an executable", ["build", elf, "-o", "x.vel"], 1, None, "tool: not a source form: it is an ELF executable"),
    ("build of a program", ["build", magic, "-o", "x.vel"], 1, None, "not a source form"),
    ("run of a text file", ["run", "--headless", write("notes.txt", b"hello\n" * 100)], 251, None,
     "notes.txt: not a velmo program: it is a text file"),
]

for label, args, code, out, err in cases:
    check(label, args, code, out, err)

# Control bytes of a file are shown by their value, never sent to the terminal.
for label, args in [("binary source", ["build", binary_src, "-o", "x.vel"]),
                    ("binary source run", ["run", "--headless", binary_src]),
                    ("executable", ["build", elf, "-o", "x.vel"])]:
    r = subprocess.run([velmo] + args, capture_output=True, timeout=60, cwd=work)
    if r.returncode == 0 or any(b < 32 and b not in b"\n\t" for b in r.stderr) or not r.stderr:
        failures.append(f"{label}: exit {r.returncode}, stderr {r.stderr[:200]!r}")

# Output into folders that are not there yet: made, or the system's reason given.
built = os.path.join(work, "hi.vel")
check("build for decompiling", ["build", src, "-o", built], 0)
check("decompile into a new folder", ["decompile", built, "-o", "dec/deep/x.vsrc"], 0)
if not os.path.isfile(os.path.join(work, "dec", "deep", "x.vsrc")):
    failures.append("decompile did not make dec/deep/x.vsrc")
write("blocker", b"a file")
check("decompile under a file", ["decompile", built, "-o", "blocker/x.vsrc"], 1, None, "cannot make the folder blocker")
check("build into a missing folder", ["build", src, "-o", "nowhere/x.vel"], 0)
os.makedirs(os.path.join(work, "locked"), exist_ok=True)
os.chmod(os.path.join(work, "locked"), 0o555)
if os.geteuid() != 0:
    check("build into a read-only folder", ["build", src, "-o", "locked/x.vel"], 1, None,
          "cannot write locked/x.vel: Permission denied")

# No display: the run says why and what to try.
r = subprocess.run([velmo, "run", built], capture_output=True, timeout=60, cwd=work,
                   env={k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
if r.returncode != 252 or b"no display" not in r.stderr or b"--headless" not in r.stderr:
    failures.append(f"no display: exit {r.returncode}, stderr {r.stderr[:300]!r}")

# The program's own arguments are its own, even when they look like options.
check("--help after the program", ["run", "--headless", "nofile.vel", "--help"], 251, None, "nofile.vel")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(cases) + 1} command lines as expected")
