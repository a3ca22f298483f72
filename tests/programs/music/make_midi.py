#!/usr/bin/env python3
"""Writes the small MIDI files the music tests play (run it from this folder).

short.mid   format 0, 96 ticks a beat at 120 beats a minute: two notes, 1.5 s
tempo.mid   format 1, two tracks; the tempo doubles after 1 s: 1.75 s in all
broken.mid  an MThd header whose track chunk claims more bytes than the file has
"""


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    body, now = b"", 0
    for tick, data in events:
        body += vlq(tick - now) + bytes(data)
        now = tick
    return b"MTrk" + len(body).to_bytes(4, "big") + body


def smf(fmt, division, tracks):
    head = b"MThd" + (6).to_bytes(4, "big") + fmt.to_bytes(2, "big") + len(tracks).to_bytes(2, "big")
    return head + division.to_bytes(2, "big") + b"".join(tracks)


END = [0xFF, 0x2F, 0x00]
TEMPO_120 = [0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20]  # 500000 us a beat
TEMPO_240 = [0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90]  # 250000 us a beat

short = smf(0, 96, [track([
    (0, TEMPO_120), (0, [0xC0, 0]), (0, [0x90, 60, 100]), (96, [0x80, 60, 0]),
    (96, [0x90, 64, 100]), (288, [0x80, 64, 0]), (288, END)])])

tempo = smf(1, 96, [
    track([(0, TEMPO_120), (192, TEMPO_240), (192, END)]),
    track([(0, [0xC1, 40]), (0, [0x91, 67, 90]), (240, [0x81, 67, 0]), (240, [0x91, 72, 90]),
           (480, [0x81, 72, 0]), (480, END)])])

broken = smf(0, 96, [track([(0, [0x90, 60, 100]), (96, END)])])
broken = broken[:18] + (1000).to_bytes(4, "big") + broken[22:]

for name, data in (("short.mid", short), ("tempo.mid", tempo), ("broken.mid", broken)):
    with open(name, "wb") as f:
        f.write(data)
