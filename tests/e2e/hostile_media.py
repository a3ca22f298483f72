#!/usr/bin/env python3
"""Media records that ask for more than their budget, in every command (and an input
script that asks for too many events).

usage: hostile_media.py VELMO WORKDIR [--memory-limit MB]

A small program is built, then its MAP, BACKGRND and SPRITE buffers are replaced with
crafted records: a map whose size overflows, sprites asking for gigabytes of pixels in a
few bytes, images whose codec bytes cannot make their pixels. `velmo run` loads the
program with the empty value in the record's place and runs it as usual; `velmo info`,
`extract` and `decompile` name the record and fail with status 1, writing nothing.
With --memory-limit every command runs with at most that much address space (prlimit),
so a record that still asked for gigabytes would end the command instead of passing.
The records are made by the routines above `main`, which bench/hostile_inputs.py uses too.
"""
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from binary_container import Container, E  # noqa: E402

PICTURE, MAP, BACKGROUND, SPRITE = 9, 10, 11, 12
HEADER = 16 + 16 * 32

MEDIA = """pictures
  red fill 2
maps
  board
    size 3 2
    fill red
backgrounds
  back fill 80 4 4
sprites
  hero
    size 2 2
    fill 5
global
  map b = board
  background g = back
  sprite s = hero
"""
BASE = MEDIA + """function main
  do
    console
    say x=(map_width b)
    say x=(background_width g)
function say
  iparam
    real x = 0
  do
    console_out (text_add (text_format x) text_crlf)
"""


def with_buffer(container, index, payload, count):
    """The container with buffer `index` replaced (the others stay as they are)."""
    sizes = [struct.unpack_from("<I", container, 16 + 32 * i)[0] for i in range(16)]
    start = HEADER + sum(sizes[:index])
    out = bytearray(container[:start] + payload + container[start + sizes[index]:])
    struct.pack_into("<II", out, 16 + 32 * index, len(payload), count)
    return bytes(out)


def sprite_head(phases, directions, w, h):
    return struct.pack("<iiiHHiid", phases, directions, 1, w, h, 55, 1000, 8.0)


def sprite(phases, directions, w, h, streams):
    return sprite_head(phases, directions, w, h) + b"".join(struct.pack("<I", len(s)) + s for s in streams)


# Global lists take their storage at load time, within 512 MB: eight lists of a million
# numbers fit; eight of a million sprites (in 3 KB) end the run at once, as memory that
# cannot be had.
def lists(kind, count):
    """A container of `count` global lists of a million entries of element `kind`."""
    names = {47: "function", 56: "list", 255: "list_size", 43: "real", 49: "sprite", 51: "text"}
    names.update({17 + d: "digit_%d" % d for d in range(10)})
    million = E(255, kids=[E(17 + int(d)) for d in "1048576"])
    roots = [E(56, kids=[million, E(kind)]) for _ in range(count)] + [E(47, data=(3, 0))]
    return Container().bytes(roots, [E(47, data=(4, 0))], [E(47, ref=(3, 0))], names)


def main():
    velmo, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    limit = None
    if sys.argv[3:4] == ["--memory-limit"]:
        limit = int(sys.argv[4]) * 1024 * 1024
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    def run(args, address_space=None, **kw):
        if limit:
            args = ["prlimit", f"--as={address_space or limit}", "--"] + args
        try:
            return subprocess.run(args, capture_output=True, timeout=60, **kw)
        except subprocess.TimeoutExpired:
            return subprocess.CompletedProcess(args, -1, b"", b"(still running after 60 s)")

    source = os.path.join(work, "base.vsrc")
    with open(source, "w") as f:
        f.write(BASE)
    base_vel = os.path.join(work, "base.vel")
    r = run([velmo, "build", source, "-o", base_vel])
    if r.returncode != 0:
        print("the base program does not build:", r.stderr.decode())
        sys.exit(1)
    base = open(base_vel, "rb").read()

    # name: (buffer, records, count, what run prints, what the tools' message names)
    CASES = {
        # 2147352580 x 1073807362 squares x 8 bytes wraps to 64 in 64-bit arithmetic: 8 squares stored.
        "map_overflow": (MAP, struct.pack("<ii", 2147352580, 1073807362) + bytes(64), 1,
                         b"15\r\n0.125\r\n", "record 0 (map_0) asks for 2147352580 x 1073807362 squares"),
        # Fits its buffer, but more squares than a map may have: the empty map, 1 x 1.
        "map_too_many_squares": (MAP, struct.pack("<ii", 4097, 1024) + bytes(8 * 4097 * 1024), 1,
                                 b"1\r\n0.125\r\n", "record 0 (map_0) asks for 4097 x 1024 squares"),
        # 16 images of 8192 x 8192 in 96 bytes: a gigabyte of pixels from nothing.
        "sprite_pixels": (SPRITE, sprite(16, 1, 8192, 8192, [b""] * 16), 1,
                          b"3\r\n0.125\r\n", "record 0 (sprite_0) asks for 16 x 1 images of 8192 x 8192 pixels"),
        # 2048 frames in 8 KB, each 8192 x 8192: 128 GB.
        "sprite_frames": (SPRITE, sprite(2048, 1, 8192, 8192, [b""] * 2048), 1,
                          b"3\r\n0.125\r\n", "record 0 (sprite_0) asks for 2048 x 1 images"),
        # More images than a sprite may have, each of one pixel.
        "sprite_images": (SPRITE, sprite(2048, 64, 1, 1, [b"\0\0\0"] * (2048 * 64)), 1,
                          b"3\r\n0.125\r\n", "record 0 (sprite_0) asks for 2048 x 64 images"),
        # Within the budget, but the codec bytes cannot make 4096 x 4096 pixels.
        "sprite_short_stream": (SPRITE, sprite(1, 1, 4096, 4096, [b"\0\0\0\0"]), 1,
                                b"3\r\n0.125\r\n", "record 0 (sprite_0) image 0 holds 4 codec bytes, too few"),
        # The second background of a 4 KB container, one of 8192 x 8192 in 12 bytes.
        "background_short_stream": (BACKGROUND, struct.pack("<iiI", 4, 4, 0) + struct.pack("<iiI", 8192, 8192, 0), 2,
                                    b"3\r\n0.125\r\n", "record 1 (background_1) holds 0 codec bytes, too few for 8192 x 8192"),
        "background_pixels": (BACKGROUND, struct.pack("<iiI", 32767, 32767, 0), 1,
                              b"3\r\n1\r\n", "record 0 (background_0) asks for 32767 x 32767 pixels"),
    }

    for name, (buffer, payload, count, want_out, want_err) in CASES.items():
        path = os.path.join(work, name + ".vel")
        with open(path, "wb") as f:
            f.write(with_buffer(base, buffer, payload, count))
        r = run([velmo, "run", "--headless", path])
        if (r.returncode, r.stdout) != (0, want_out):
            failures.append(f"{name}: run ends with {r.returncode}, output {r.stdout!r} (expected 0, {want_out!r}); "
                            f"stderr {r.stderr.decode(errors='replace')[:300]}")
        out = os.path.join(work, name + ".out")
        for command in (["info", path], ["info", "--canonical", path], ["extract", path, "-o", out + ".media"],
                        ["decompile", path, "-o", out + ".vsrc"]):
            r = run([velmo] + command)
            err = r.stderr.decode(errors="replace")
            if r.returncode != 1 or want_err not in err:
                failures.append(f"{name}: velmo {command[0]} ends with {r.returncode} and says {err[:300]!r}; "
                                f"expected 1 and {want_err!r}")
        if os.path.exists(out + ".vsrc") or (os.path.isdir(out + ".media") and os.listdir(out + ".media")):
            failures.append(f"{name}: a refused container left output behind")

    # The builder holds sources to the same budgets.
    BUILD_CASES = {
        "sprite_build_frames": ("sprites\n  big\n    phases 2048\n    directions 64\n    size 1 1\n    fill 3\n",
                                "more than 65536 images"),
        "sprite_build_pixels": ("sprites\n  big\n    phases 64\n    size 2048 2048\n    fill 3\n",
                                "67108864 pixels in all"),
        "map_build_squares": ("maps\n  big\n    size 4097 1024\n", "more than 4194304 squares"),
        "map_build_no_rows": ("pictures\n  red fill 2\nmaps\n  empty\n    rows\n", "block has no rows"),
    }
    for name, (text, want_err) in BUILD_CASES.items():
        src = os.path.join(work, name + ".vsrc")
        with open(src, "w") as f:
            f.write(text + "function main\n  do\n    console\n")
        r = run([velmo, "build", src, "-o", os.path.join(work, name + ".vel")])
        err = r.stderr.decode(errors="replace")
        if r.returncode != 1 or want_err not in err:
            failures.append(f"{name}: velmo build ends with {r.returncode} and says {err[:300]!r}; expected 1 and {want_err!r}")

    # The global lists (above) with 2 GB of address space.
    for name, kind, want, message in (("number_lists", 43, 0, b""), ("sprite_lists", 49, 253, b"Insufficient Memory")):
        path = os.path.join(work, name + ".vel")
        with open(path, "wb") as f:
            f.write(lists(kind, 8))
        r = run([velmo, "run", "--headless", path], address_space=2 << 30)
        if r.returncode != want or message not in r.stderr:
            failures.append(f"{name}: run ends with {r.returncode} and says {r.stderr[:200]!r}; expected {want}")

    # An input script of one 8 MB `type` line asks for 40 million input events. (The memory
    # manager of a run takes half the address space it is given for itself: this run has 2 GB.)
    script = os.path.join(work, "typing.input")
    with open(script, "w") as f:
        f.write("0 key down a\n0 type \"" + "x" * (8 << 20) + "\"\n")
    r = run([velmo, "run", "--headless", "--input", script, base_vel], address_space=2 << 30)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 2 or f"{script}:2: the script makes more than 1048576 input events" not in err:
        failures.append(f"8 MB type line: run ends with {r.returncode} and says {err[:300]!r}")

    if failures:
        print("\n".join(failures))
        sys.exit(1)
    print(f"{len(CASES)} hostile containers, {len(BUILD_CASES)} sources and an input script refused")


if __name__ == "__main__":
    main()
