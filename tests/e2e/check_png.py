#!/usr/bin/env python3
"""Reads PNG files with the standard library alone (zlib and struct), to check the snapshots
that `velmo run --snapshot` writes without trusting the engine's own image code.

usage: check_png.py FILE.png [--size W H] [--colour RRGGBB] [--same OTHER.png]
       (exit 1 with a message when a check fails)

As a module: read_png(path) -> Image, and the checks of a PROGRAM.snapshots file
(check_line), used by run_program.py.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Samples per pixel of the non-palette colour types: grey, RGB, grey + alpha, RGBA.
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


class PngError(Exception):
    pass


class Image:
    """Pixels as 0xRRGGBB, top-down, row after row (alpha is dropped)."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def colours(self):
        return set(self.pixels)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(data, width, height, bpp):
    """Undoes the per-row filters; returns the raw rows joined."""
    stride = width * bpp
    if len(data) != height * (stride + 1):
        raise PngError(f"image data holds {len(data)} bytes, expected {height * (stride + 1)}")
    out = bytearray(height * stride)
    prev = bytearray(stride)
    for y in range(height):
        kind = data[y * (stride + 1)]
        row = bytearray(data[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                up_left = prev[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + _paeth(left, prev[i], up_left)) & 255
        elif kind != 0:
            raise PngError(f"row {y} has filter type {kind}")
        out[y * stride:(y + 1) * stride] = row
        prev = row
    return bytes(out)


def read_png(path):
    with open(path, "rb") as f:
        blob = f.read()
    if not blob.startswith(SIGNATURE):
        raise PngError("not a PNG file")
    pos, header, idat, ended = len(SIGNATURE), None, [], False
    while pos < len(blob) and not ended:
        if pos + 12 > len(blob):
            raise PngError("truncated chunk")
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(blob):
            raise PngError(f"truncated {kind!r} chunk")
        (crc,) = struct.unpack(">I", blob[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise PngError(f"bad checksum of the {kind!r} chunk")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            ended = True
        pos += 12 + length
    if header is None or not ended:
        raise PngError("no IHDR or no IEND chunk")
    width, height, depth, colour_type, _compression, _filter, interlace = header
    if depth != 8 or colour_type not in CHANNELS or interlace != 0:
        raise PngError(f"unsupported form: depth {depth}, colour type {colour_type}, interlace {interlace}")
    bpp = CHANNELS[colour_type]
    raw = _unfilter(zlib.decompress(b"".join(idat)), width, height, bpp)
    if colour_type in (0, 4):
        pixels = [raw[i] * 0x010101 for i in range(0, len(raw), bpp)]
    else:
        pixels = [raw[i] << 16 | raw[i + 1] << 8 | raw[i + 2] for i in range(0, len(raw), bpp)]
    return Image(width, height, pixels)


def _first_difference(a, b):
    for i, (p, q) in enumerate(zip(a.pixels, b.pixels)):
        if p != q:
            return f"first difference at {i % a.width},{i // a.width}: {p:06x} against {q:06x}"
    return ""


def check_size(img, w, h):
    if (img.width, img.height) != (w, h):
        return f"is {img.width} x {img.height}, expected {w} x {h}"
    return ""


def check_colour(img, rgb):
    others = img.colours() - {rgb}
    if others:
        n = sum(1 for p in img.pixels if p != rgb)
        return f"has {n} pixels not {rgb:06x} (for example {sorted(others)[0]:06x})"
    return ""


def check_same(img, other):
    if (img.width, img.height) != (other.width, other.height):
        return f"is {img.width} x {img.height}, the other {other.width} x {other.height}"
    return _first_difference(img, other)


def check_line(words, path_of):
    """One check of a PROGRAM.snapshots line (FILE size W H | FILE colour RRGGBB |
    FILE same OTHER | FILE missing), files found through path_of. Returns an error or ""."""
    if len(words) < 2:
        return f"cannot read the check {' '.join(words)!r}"
    name, what, args = words[0], words[1], words[2:]
    path = path_of(name)
    if what == "missing":
        return f"{name} was written" if os.path.exists(path) else ""
    if not os.path.exists(path):
        return f"{name} was not written"
    try:
        img = read_png(path)
        if what == "size" and len(args) == 2:
            err = check_size(img, int(args[0]), int(args[1]))
        elif what == "colour" and len(args) == 1:
            err = check_colour(img, int(args[0], 16))
        elif what == "same" and len(args) == 1:
            if not os.path.exists(path_of(args[0])):
                return f"{args[0]} was not written"
            err = check_same(img, read_png(path_of(args[0])))
        else:
            return f"cannot read the check {' '.join(words)!r}"
    except (PngError, zlib.error, ValueError) as e:
        return f"{name}: {e}"
    return f"{name} {err}" if err else ""


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    try:
        img = read_png(argv[1])
    except (OSError, PngError, zlib.error) as e:
        print(f"{argv[1]}: {e}")
        return 1
    errors, i = [], 2
    while i < len(argv):
        if argv[i] == "--size":
            errors.append(check_size(img, int(argv[i + 1]), int(argv[i + 2])))
            i += 3
        elif argv[i] == "--colour":
            errors.append(check_colour(img, int(argv[i + 1], 16)))
            i += 2
        elif argv[i] == "--same":
            errors.append(check_same(img, read_png(argv[i + 1])))
            i += 2
        else:
            print(f"unknown check {argv[i]}")
            return 2
    errors = [e for e in errors if e]
    for e in errors:
        print(f"{argv[1]} {e}")
    if not errors:
        print(f"{argv[1]}: {img.width} x {img.height}, {len(img.colours())} colours")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
