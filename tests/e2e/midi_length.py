#!/usr/bin/env python3
"""Length of a Standard MIDI File in milliseconds, from its own tempo map.

usage: midi_length.py FILE.mid

Prints the time of the last event of the longest track (end-of-track marks included),
rounded to the nearest millisecond (halves up). Written apart from the engine's reader so
that the two can check each other.
"""
import sys
from fractions import Fraction


def vlq(data, i):
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def tracks(data):
    assert data[:4] == b"MThd"
    hlen = int.from_bytes(data[4:8], "big")
    ntracks = int.from_bytes(data[10:12], "big")
    division = int.from_bytes(data[12:14], "big")
    i = 8 + hlen
    found = []
    while len(found) < ntracks:
        kind, n = data[i:i + 4], int.from_bytes(data[i + 4:i + 8], "big")
        if kind == b"MTrk":
            found.append(data[i + 8:i + 8 + n])
        i += 8 + n
    return division, found


def events(track):
    """(tick, tempo or None) for every event; the last one is the track's end."""
    i, tick, running = 0, 0, None
    while i < len(track):
        delta, i = vlq(track, i)
        tick += delta
        status = track[i]
        if status == 0xFF:
            kind = track[i + 1]
            n, i = vlq(track, i + 2)
            tempo = int.from_bytes(track[i:i + 3], "big") if kind == 0x51 and n >= 3 else None
            yield tick, tempo
            i += n
            running = None
            if kind == 0x2F:
                return
        elif status in (0xF0, 0xF7):
            n, i = vlq(track, i + 1)
            i += n
            running = None
            yield tick, None
        else:
            if status & 0x80:
                running = status
                i += 1
            i += 1 if running & 0xF0 in (0xC0, 0xD0) else 2
            yield tick, None


def length_ms(data):
    division, found = tracks(data)
    tempo_changes, end = [], 0
    for t in found:
        for tick, tempo in events(t):
            end = max(end, tick)
            if tempo is not None:
                tempo_changes.append((tick, tempo or 1))
    tempo_changes.sort(key=lambda c: c[0])  # stable: tracks in order at one tick
    if division & 0x8000:
        fps = 256 - (division >> 8)
        fps = Fraction(2997, 100) if fps == 29 else fps
        us = Fraction(end * 1000000) / (fps * (division & 0xFF))
    else:
        us, at, tempo = Fraction(0), 0, 500000
        for tick, new in tempo_changes:
            us += Fraction((tick - at) * tempo, division)
            at, tempo = tick, new
        us += Fraction((end - at) * tempo, division)
    return int(us / 1000 + Fraction(1, 2))


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        print(length_ms(f.read()))
