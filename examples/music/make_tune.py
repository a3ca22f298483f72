#!/usr/bin/env python3
"""Writes tune.mid, the looping tune of examples/music.vsrc (run it from this folder):
four bars in C major at 96 beats a minute, a flute over a bass and a light drum kit."""

BEAT = 480  # ticks a beat


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    events = sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80))  # note-offs first
    body, now = b"", 0
    for tick, data in events:
        body += vlq(tick - now) + bytes(data)
        now = tick
    body += vlq(16 * BEAT - now) + bytes([0xFF, 0x2F, 0x00])
    return b"MTrk" + len(body).to_bytes(4, "big") + body


def notes(channel, seq, velocity):
    """seq: (note, beats) pairs, note None for a rest."""
    out, t = [], 0
    for note, beats in seq:
        length = int(beats * BEAT)
        if note is not None:
            out.append((t, [0x90 | channel, note, velocity]))
            out.append((t + length - 20, [0x80 | channel, note, 0]))
        t += length
    return out


C, D, E, F, G, A, B, C2 = 72, 74, 76, 77, 79, 81, 83, 84
melody = [(E, 1), (G, 1), (C2, 1.5), (B, 0.5), (A, 1), (G, 1), (E, 2),
          (F, 1), (A, 1), (G, 1.5), (F, 0.5), (E, 1), (D, 1), (C, 2)]
bass = [(48, 2), (43, 2), (45, 2), (40, 2), (41, 2), (43, 2), (48, 2), (43, 2)]
drums = []
for beat in range(16):
    t = beat * BEAT
    kick_or_snare = 36 if beat % 2 == 0 else 38
    drums += [(t, [0x99, kick_or_snare, 70]), (t + 200, [0x89, kick_or_snare, 0]),
              (t + BEAT // 2, [0x99, 42, 45]), (t + BEAT // 2 + 100, [0x89, 42, 0])]  # closed hi-hat

tempo = [(0, [0xFF, 0x51, 0x03] + list((625000).to_bytes(3, "big")))]  # 96 beats a minute
setup = [(0, [0xC0, 73]), (0, [0xC1, 33]), (0, [0xB0, 91, 50])]
tracks = [track(tempo + setup), track(notes(0, melody, 96)), track(notes(1, bass, 80) + [(0, [0xC1, 33])]),
          track(drums)]
head = b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big") + len(tracks).to_bytes(2, "big")
with open("tune.mid", "wb") as f:
    f.write(head + BEAT.to_bytes(2, "big") + b"".join(tracks))
