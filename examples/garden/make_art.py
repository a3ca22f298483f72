#!/usr/bin/env python3
"""Paints the garden example's pictures, background and gardener sheet as PNG files.

Run it in examples/garden/ to make the files again; the example uses the committed copies.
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


def lawn(x, y):
    g = 150 + noise(x, y, 1) % 40
    return (40, g, 50, 255)


def hedge(x, y):
    leaf = noise(x // 3, y // 3, 2) % 3
    g = (60, 90, 120)[leaf]
    return (20, g, 30, 255)


def flower(x, y):
    d = math.hypot(x - 15.5, y - 15.5)
    if d < 3:
        return (255, 220, 0, 255)
    angle = math.atan2(y - 15.5, x - 15.5)
    if d < 9 + 3 * math.cos(5 * angle):
        return (230, 60, 120, 255)
    return lawn(x, y)


def sky(x, y):
    # An evening sky over a row of hills; the top rows are the darkest.
    hill = 110 + 18 * math.sin(x / 23.0) + 9 * math.sin(x / 7.0)
    if y > hill:
        return (30, 90 + int(20 * math.sin(x / 11.0)), 40, 255)
    t = y / 160.0
    return (int(40 + 200 * t), int(40 + 110 * t), int(120 + 60 * t), 255)


# The gardener: four phases of walking in each of four directions (right, up, left, down).
def gardener(x, y):
    phase, direction = x // 32, y // 32
    fx, fy = x % 32, y % 32
    swing = (0, 3, 0, -3)[phase]
    if math.hypot(fx - 16, fy - 8) < 5:  # head
        eye = {0: (19, 7), 1: (16, 5), 2: (13, 7), 3: (16, 9)}[direction]
        if abs(fx - eye[0]) < 1 and abs(fy - eye[1]) < 1:
            return (0, 0, 0, 255)
        return (240, 200, 160, 255)
    if 12 <= fx <= 20 and 13 <= fy <= 22:  # coat
        return (40, 70, 200, 255)
    if 23 <= fy <= 30:  # legs, swinging with the phase
        left, right = 13 + swing // 2, 19 - swing // 2
        if abs(fx - left) <= 1 or abs(fx - right) <= 1:
            return (90, 50, 20, 255)
    if fy >= 29 and 8 <= fx <= 24 and (fx + fy) % 3 == 0:
        return (0, 0, 0, 128)  # a shadow on the ground
    return (0, 0, 0, 0)


write_png("lawn.png", 32, 32, lawn)
write_png("hedge.png", 32, 32, hedge)
write_png("flower.png", 32, 32, flower)
write_png("evening.png", 320, 160, sky)
write_png("gardener.png", 128, 128, gardener)
