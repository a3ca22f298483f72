#!/usr/bin/env python3
"""Paints the hedgehog example's squares and the hedgehog's sheet as PNG files.

Run it in examples/hedgehog/ to make the files again; the example uses the committed copies.
"""
import math
import struct
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); y counts from the top."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def noise(x, y, seed):
    return ((x * 73856093) ^ (y * 19349663) ^ (seed * 83492791)) % 97


def grass(x, y):
    g = 140 + noise(x, y, 1) % 45
    if noise(x, y // 2, 7) % 23 == 0:  # a darker blade here and there
        g -= 50
    return (50, g, 40, 255)


def hedge(x, y):
    # Round bushes with a lighter top and a shadow at the foot.
    leaf = noise(x // 3, y // 3, 2) % 4
    g = (55, 80, 105, 130)[leaf]
    if y < 6:
        g += 25
    if y > 27:
        g -= 30
    if (x // 4 + y // 4) % 7 == 0 and noise(x, y, 5) % 3 == 0:
        return (200, 40, 60, 255)  # a red berry in the hedge
    return (20, g, 25, 255)


def apple(x, y):
    d = math.hypot(x - 16, y - 18)
    if 14 <= x <= 16 and 5 <= y <= 10:  # stalk
        return (100, 60, 20, 255)
    if math.hypot(x - 20, y - 8) < 3.5 and y < 10:  # leaf
        return (40, 170, 40, 255)
    if d < 9:
        shine = math.hypot(x - 12, y - 14) < 2.5
        return (255, 230, 230, 255) if shine else (220 - int(d * 6), 30, 30, 255)
    if y > 26 and abs(x - 16) < 8 and (x + y) % 2 == 0:
        return (0, 0, 0, 128)  # its shadow
    return grass(x, y)


def gate(x, y):
    # A wooden gate with a padlock.
    if x in (3, 4, 27, 28) or y in (8, 9, 22, 23):
        return (120, 75, 30, 255)
    if 6 <= x <= 25 and (x - 6) % 5 in (0, 1) and 9 < y < 23:
        return (150, 95, 40, 255)
    if 13 <= x <= 18 and 13 <= y <= 19:
        return (230, 200, 40, 255) if y > 14 else (90, 90, 90, 255)
    return grass(x, y)


def home(x, y):
    # The burrow: a dark hole under a mound, with a flower beside it.
    d = math.hypot((x - 16) / 1.3, y - 22)
    if d < 7 and y > 16:
        return (25, 15, 10, 255)
    if math.hypot(x - 16, y - 20) < 13 and y > 8:
        return (120 + noise(x, y, 3) % 20, 85, 45, 255)
    if math.hypot(x - 27, y - 6) < 3:
        return (255, 220, 0, 255) if math.hypot(x - 27, y - 6) < 1.5 else (230, 80, 160, 255)
    return grass(x, y)


# The hedgehog: four phases of walking in each of four directions (right, up, left, down).
def hedgehog(x, y):
    phase, direction = x // 32, y // 32
    fx, fy = x % 32, y % 32
    step = (0, 1, 0, -1)[phase]
    if direction in (0, 2):
        # From the side: a spiny body, a pointed face towards where it goes.
        face = 1 if direction == 0 else -1
        cx = 16 - 2 * face
        if (fx - cx) ** 2 / 100 + (fy - 17) ** 2 / 49 < 1 and fy < 22:
            spine = (fx + fy + phase) % 3 == 0
            return (70, 45, 25, 255) if spine else (125, 85, 50, 255)
        nose = 16 + 11 * face
        if abs(fy - 19) <= 3 and (fx - (16 + 5 * face)) * face >= 0 and (fx - nose) * face <= 0:
            if abs(fx - nose) <= 1 and abs(fy - 18) <= 1:
                return (20, 10, 10, 255)
            if abs(fx - (16 + 8 * face)) <= 0 and fy == 17:
                return (0, 0, 0, 255)
            return (235, 200, 150, 255)
        for leg in (10 + step, 20 - step):
            if 22 <= fy <= 25 and abs(fx - leg) <= 1:
                return (60, 35, 20, 255)
    else:
        # From the front or the back: round, face visible when coming down.
        if math.hypot(fx - 16, fy - 16) < 10:
            if direction == 3 and math.hypot((fx - 16) / 1.2, fy - 19) < 5:
                if fy in (16, 17) and fx in (13, 19):
                    return (0, 0, 0, 255)
                if abs(fx - 16) <= 1 and 21 <= fy <= 22:
                    return (20, 10, 10, 255)
                return (235, 200, 150, 255)
            spine = (fx * 2 + fy + phase) % 4 == 0
            return (70, 45, 25, 255) if spine else (125, 85, 50, 255)
        for leg in (11, 21):
            if 25 <= fy <= 27 + (step if leg == 11 else -step) and abs(fx - leg) <= 1:
                return (60, 35, 20, 255)
    if fy >= 27 and 8 <= fx <= 24 and (fx + fy) % 3 == 0:
        return (0, 0, 0, 128)  # a shadow on the ground
    return (0, 0, 0, 0)


write_png("grass.png", 32, 32, grass)
write_png("hedge.png", 32, 32, hedge)
write_png("apple.png", 32, 32, apple)
write_png("gate.png", 32, 32, gate)
write_png("home.png", 32, 32, home)
write_png("hedgehog.png", 128, 128, hedgehog)
