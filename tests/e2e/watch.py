#!/usr/bin/env python3
"""`velmo run --watch GAME.vsrc` in a headless run: the input script's `save` events play
an editor saving the source (and a picture it names) at chosen ticks. Each save restarts
the program; a save that does not build shows its message on the board and on standard
error, and the next good save runs again.

usage: watch.py VELMO WORKDIR
"""
import os
import shutil
import subprocess
import sys
import zlib
import struct

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_png import read_png  # noqa: E402

velmo, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def png(width, height, rgb):
    raw = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def script_text(data):
    """A text of the input script: every byte that is not plain ASCII as \\xHH."""
    out = ""
    for b in data:
        c = chr(b)
        out += c if 32 <= b < 127 and c not in '"\\' else f"\\x{b:02x}"
    return '"' + out + '"'


def program(word, wait=True):
    body = f'''pictures
  sky "sky.png"
function main
  do
    console
    console_out (text_add "{word}" text_crlf)
'''
    if wait:
        body += "    while\n      while_cond true\n      while_body\n        wait\n"
    else:
        body += "    return_code 5\n"
    return body


source = os.path.join(work, "game.vsrc")
picture = os.path.join(work, "sky.png")
open(picture, "wb").write(png(32, 32, (0, 0, 255)))
open(source, "w").write(program("one"))
broken = "function main\n  do\n    console\n    sprite_paly 3\n"
script = os.path.join(work, "saves.input")
with open(script, "w") as f:
    f.write(f"20 save {script_text(source.encode())} {script_text(program('two').encode())}\n")
    f.write(f"40 save {script_text(picture.encode())} {script_text(png(32, 32, (255, 0, 0)))}\n")
    f.write(f"60 save {script_text(source.encode())} {script_text(broken.encode())}\n")
    f.write(f"80 save {script_text(source.encode())} {script_text(program('three', wait=False).encode())}\n")
board = os.path.join(work, "message.png")
r = subprocess.run([velmo, "run", "--headless", "--watch", "--max-ticks", "400", "--input", script,
                    "--snapshot", f"70:{board}", source], capture_output=True, timeout=60, cwd=work)
out, err = r.stdout.decode(), r.stderr.decode()
# The picture's save restarts the second program; the broken one prints nothing; the last
# one ends by itself, which ends a headless run with its status.
if out != "one\r\ntwo\r\ntwo\r\nthree\r\n":
    failures.append(f"what the programs printed: {out!r}")
if r.returncode != 5:
    failures.append(f"exit {r.returncode}, expected the last program's 5")
for want in ["game.vsrc:4:5: unknown name 'sprite_paly'", "waiting for", "game.vsrc built"]:
    if want not in err:
        failures.append(f"stderr lacks {want!r}: {err!r}")
# The message on the board: the yellow title and white lines on black.
try:
    colours = read_png(board).colours()
    if not {0xFFFF00, 0xFFFFFF} <= colours:
        failures.append(f"the board of the broken build shows no message (colours {sorted(colours)[:8]})")
except Exception as e:  # noqa: BLE001
    failures.append(f"message board: {e}")

# Without the tick limit a broken source waits; the tick limit ends it, with what the
# board program returns (0).
open(source, "w").write(broken)
r = subprocess.run([velmo, "run", "--headless", "--watch", "--max-ticks", "30", source], capture_output=True,
                   timeout=60, cwd=work)
if r.returncode != 0 or b"unknown name 'sprite_paly'" not in r.stderr:
    failures.append(f"a broken start: exit {r.returncode}, stderr {r.stderr!r}")
# --watch needs a source; it cannot be recorded.
for label, args, want in [("a container", ["--watch", board], "--watch runs a program's source form"),
                          ("with --record", ["--watch", "--record", "x.input", source], "do not go together")]:
    r = subprocess.run([velmo, "run", "--headless", *args], capture_output=True, timeout=60, cwd=work)
    if r.returncode != 2 or want.encode() not in r.stderr:
        failures.append(f"{label}: exit {r.returncode}, stderr {r.stderr!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("saves restart the program; a broken build waits with its message")
