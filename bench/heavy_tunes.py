#!/usr/bin/env python3
"""Writes the heavy tunes that once stalled the frame loop, as Standard MIDI Files:

  pairs.mid   100,000 note-ons and their note-offs, all at time 0 (0.8 MB)
  resets.mid  20,000 General MIDI reset messages (system exclusive) at time 0 (160 KB)
  tracks.mid  65,535 tracks of one note each, all starting at time 0 (1.3 MB)

Each lasts 8 s. tests/sound/music_budget_test.cpp makes the same shapes.
Smaller ones of the same shapes seed the MIDI fuzz target (fuzz/seeds/midi_check_fuzz/heavy_*).
usage: heavy_tunes.py FOLDER [NAME...]
"""
import os
import struct
import sys


def chunk(kind, body):
    return kind + struct.pack(">I", len(body)) + body


def smf(tracks, division=96):
    return chunk(b"MThd", struct.pack(">HHH", 1 if len(tracks) > 1 else 0, len(tracks), division)) + b"".join(
        chunk(b"MTrk", t) for t in tracks)


END = b"\x00\xff\x2f\x00"
REST = b"\x8c\x00\x80\x3c\x00"  # 16 beats later (8 s), a note-off that gives the piece its length


def pairs(n=100000):
    ons = b"".join(bytes([0, 0x90 | i % 16, i % 128, 100]) for i in range(n))
    offs = b"".join(bytes([0, 0x80 | i % 16, i % 128, 0]) for i in range(n))
    return smf([ons + offs + REST + END])


def resets(n=20000):
    gm_on = b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7"
    return smf([gm_on * n + b"\x00\xc0\x07\x00\x90\x3c\x64" + REST + END])


def tracks(n=65535):
    one = b"\x00\x90\x3c\x64\x60\x80\x3c\x00"
    return smf([one + REST + END] + [one + END] * (n - 1))


TUNES = {"pairs": pairs, "resets": resets, "tracks": tracks}

if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in sys.argv[2:] or TUNES:
        with open(os.path.join(folder, name + ".mid"), "wb") as f:
            f.write(TUNES[name]())
