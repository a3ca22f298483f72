#!/usr/bin/env python3
"""Draws velmo's application icon at the desktop's icon sizes, in the engine's own palette.

usage: make_icon.py PALETTE_COLOURS_CPP OUT_DIR
Writes OUT_DIR/velmo-SIZE.png for each size. The picture: a little board of grass squares
with a smiling sprite on it, every pixel one of the palette's colours (or transparent).
"""
import math
import re
import struct
import sys
import zlib

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def palette(cpp_path):
    """The 224 colours, computed from the base colours and shade rule in the engine's source."""
    text = open(cpp_path).read()
    block = text[text.index("k_base_colours"):]
    block = block[: block.index("}};")]
    bases = [tuple(int(v) for v in m) for m in re.findall(r"\{(\d+),\s*(\d+),\s*(\d+)\}", block)]
    mults = [int(v) for v in re.search(r"k_shade_multipliers = \{([\d,\s]+)\}", text).group(1).split(",")]
    colours = {}
    for k, (r, g, b) in enumerate(bases):
        colours[2 + 6 * k] = (r, g, b)
        for s, m in enumerate(mults, 1):
            colours[2 + 6 * k + s] = (r * m // 256, g * m // 256, b * m // 256)
    for i in range(12):
        v = (2805 - 255 * i) // 11
        colours[212 + i] = (v, v, v)
    return colours


def nearest(colours, rgb):
    return min(colours.values(), key=lambda c: sum((a - b) ** 2 for a, b in zip(c, rgb)))


def write_png(path, size, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(size) for c in pixel(x, y)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def icon(colours):
    grass = [nearest(colours, c) for c in ((40, 170, 60), (30, 140, 50))]
    edge = nearest(colours, (20, 70, 30))
    body = nearest(colours, (255, 190, 40))
    dark = nearest(colours, (40, 40, 40))
    cheek = nearest(colours, (255, 120, 120))

    def pixel(u, v):
        """u, v in 0..1 from the top left; returns RGBA."""
        # A rounded board of 4 x 4 squares in two greens.
        m, r = 0.04, 0.14
        dx = max(m + r - u, 0, u - (1 - m - r))
        dy = max(m + r - v, 0, v - (1 - m - r))
        d = math.hypot(dx, dy)
        if d > r:
            return (0, 0, 0, 0)
        if d > r - 0.035:
            return edge + (255,)
        # The sprite: a round face with eyes and a smile.
        cx, cy, rad = 0.5, 0.52, 0.3
        fd = math.hypot(u - cx, v - cy)
        if fd < rad:
            if fd > rad - 0.03:
                return dark + (255,)
            for ex in (cx - 0.1, cx + 0.1):
                if math.hypot(u - ex, v - (cy - 0.07)) < 0.045:
                    return dark + (255,)
            for ex in (cx - 0.18, cx + 0.18):
                if math.hypot(u - ex, v - (cy + 0.07)) < 0.04:
                    return cheek + (255,)
            sd = math.hypot(u - cx, v - (cy + 0.01))
            if 0.13 < sd < 0.17 and v > cy + 0.06:
                return dark + (255,)
            return body + (255,)
        sq = (int(u * 4) + int(v * 4)) % 2
        return grass[sq] + (255,)

    return pixel


def main():
    cpp, out = sys.argv[1], sys.argv[2]
    draw = icon(palette(cpp))
    for size in SIZES:
        # Each icon pixel takes the picture at its centre, so every size is crisp and exact.
        write_png(f"{out}/velmo-{size}.png", size, lambda x, y: draw((x + 0.5) / size, (y + 0.5) / size))


main()
