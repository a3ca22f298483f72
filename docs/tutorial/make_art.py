#!/usr/bin/env python3
"""Paints the tutorial's pictures and the mouse's sprite sheet as PNG files.

Run it in docs/tutorial/ to make the files again; the steps use the committed copies.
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


def floor(x, y):
    # Wooden boards, one plank every 8 pixels.
    shade = 150 + noise(x // 4, y, 1) % 20 - (25 if y % 8 == 0 else 0)
    return (shade, int(shade * 0.7), int(shade * 0.4), 255)


def wall(x, y):
    # Red bricks with light mortar, every other row shifted by half a brick.
    row = y // 8
    shift = 8 if row % 2 else 0
    if y % 8 == 7 or (x + shift) % 16 == 15:
        return (210, 200, 190, 255)
    r = 170 + noise((x + shift) // 16, row, 2) % 40
    return (r, 60, 40, 255)


def cheese(x, y):
    # A yellow wedge with holes on the wooden floor.
    if 6 <= y <= 25 and 4 <= x <= 27 and y >= 25 - (x - 4) * 19 // 23:
        for hx, hy, hr in ((12, 20, 2.5), (20, 17, 2), (22, 23, 1.5)):
            if math.hypot(x - hx, y - hy) < hr:
                return (200, 150, 0, 255)
        return (255, 215, 40, 255)
    return floor(x, y)


# The mouse: four phases of walking in each of four directions (right, up, left, down),
# one direction a row of the sheet.
def mouse(x, y):
    phase, direction = x // 32, y // 32
    fx, fy = x % 32 - 16, y % 32 - 16
    # Turn the point so that every direction can be painted as "facing right".
    turn = direction * math.pi / 2
    px = fx * math.cos(turn) - fy * math.sin(turn)
    py = fx * math.sin(turn) + fy * math.cos(turn)
    wiggle = (0, 1.5, 0, -1.5)[phase]
    if math.hypot(px - 9, abs(py) - 2.5) < 1.2:                          # eyes
        return (0, 0, 0, 255)
    if math.hypot(px - 13, py) < 1.5:                                    # nose
        return (240, 120, 150, 255)
    if math.hypot(px - 4, py + 7) < 4 or math.hypot(px - 4, py - 7) < 4:  # ears
        return (240, 170, 180, 255)
    if (px / 9) ** 2 + (py / 6) ** 2 < 1 or (px > 4 and abs(py) < 7 - (px - 4) * 0.8):
        return (150, 150, 160, 255)                                      # body and head
    if -16 < px < -8 and abs(py - wiggle * math.sin((px + 8) / 2.5)) < 1:
        return (240, 150, 170, 255)                                      # tail
    return (0, 0, 0, 0)


write_png("floor.png", 32, 32, floor)
write_png("wall.png", 32, 32, wall)
write_png("cheese.png", 32, 32, cheese)
write_png("mouse.png", 128, 128, mouse)
