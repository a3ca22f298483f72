#!/usr/bin/env python3
"""Exit codes of the container checks, packed executables and Windows executables.

usage: containers.py VELMO WORKDIR [--write-only]

With --write-only the containers (and packed executables) are only written, for other
tests to use, and nothing is run.
"""
import os
import struct
import subprocess
import sys

velmo, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
failures = []


def container(size, magic=b"VEL\x01", buffers=None):
    """A container of `size` bytes; `buffers` maps buffer numbers to (size, count)."""
    c = bytearray(size)
    c[0:4] = magic
    table = bytearray(528)
    table[0:16] = magic + struct.pack("<III", 1110, 528, 16)
    for i, (bsize, count) in (buffers or {}).items():
        struct.pack_into("<II", table, 16 + 32 * i, bsize, count)
    c[: min(size, 528)] = table[: min(size, 528)]
    return bytes(c)


def write(name, data, mode=0o644):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    return path


write_only = sys.argv[3:] == ["--write-only"]


def run(args, want, env=None, label=None):
    if write_only and args[1:2] != ["pack"]:
        return None
    r = subprocess.run(args, capture_output=True, env=env, timeout=60)
    if r.returncode != want:
        failures.append(f"{label or args}: exit {r.returncode}, expected {want}; stderr: {r.stderr.decode()[:300]}")
    return r


def minimal_pe(payload):
    """DOS header, PE signature, COFF header without optional header, two sections."""
    raw = (len(payload) + 0x1FF) & ~0x1FF
    f = bytearray(0x200)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x80)
    f[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<HH", f, 0x84, 0x14C, 2)
    f[0x98:0xA0] = b".text\0\0\0"
    sec = 0x98 + 40
    f[sec : sec + 8] = b".velprg\0"
    struct.pack_into("<IIII", f, sec + 8, len(payload), 0x3000, raw, 0x200)
    return bytes(f) + payload + bytes(raw - len(payload))


cases = [
    ("499.vel", container(499), 251),
    ("500.vel", container(500), 0),
    ("500-rel.vel", container(500, b"REL\x01"), 0),
    ("magic.vel", container(600, b"VEL\x02"), 251),
    ("overrun.vel", container(600, buffers={6: (0x7FFFFFF0, 1), 7: (100, 0)}), 251),
    ("wrap.vel", container(600, buffers={6: (0xFFFFFFFF, 1), 7: (0xFFFFFFFF, 1)}), 251),
    ("empty.vel", b"", 251),
]
for name, data, want in cases:
    run([velmo, "run", "--headless", write(name, data)], want, label=name)
run([velmo, "run", "--headless", os.path.join(work, "does-not-exist.vel")], 251, label="missing file")

# A Windows executable that carries the container in a .velprg section.
run([velmo, "run", "--headless", write("prog.exe", minimal_pe(container(700)))], 0, label="PE with .velprg")
run([velmo, "run", "--headless", write("short.exe", minimal_pe(container(499)))], 251, label="PE, short container")

# A packed executable runs its own container and takes options from VELMO_OPTIONS.
src = write("ok.vel", container(800))
packed = os.path.join(work, "packed")
run([velmo, "pack", src, "-o", packed], 0, label="pack")
env = dict(os.environ, VELMO_OPTIONS="--headless --max-ticks 5")
run([packed, "any", "args"], 0, env=env, label="packed run")
run([velmo, "run", "--headless", packed], 0, label="packed run through velmo run")
run([packed], 2, env=dict(os.environ, VELMO_OPTIONS="--bogus"), label="packed, bad VELMO_OPTIONS")
# Packing a packed executable replaces its program instead of stacking a second one.
repacked = os.path.join(work, "repacked")
run([velmo, "pack", packed, "-o", repacked], 0, label="repack")
if os.path.exists(repacked) and os.path.getsize(repacked) != os.path.getsize(packed):
    failures.append("repacking changed the size")
run([velmo, "pack", write("bad.vel", container(100)), "-o", os.path.join(work, "never")], 1, label="pack bad")
if os.path.exists(os.path.join(work, "never")):
    failures.append("pack wrote an output for a bad program")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all container cases passed")
