#!/usr/bin/env python3
"""Writes a copy of a container whose SOUND buffer holds one silent PCM sound of MB
megabytes. The sound's bytes are a hole in the file, so the copy takes no disk space.

usage: big_sound_container.py IN.vel OUT.vel MB
"""
import struct
import sys

source, target, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
SOUND, HEADER = 13, 16 + 16 * 32
c = bytearray(open(source, "rb").read())
sizes = [struct.unpack_from("<I", c, 16 + 32 * i)[0] for i in range(16)]
start = HEADER + sum(sizes[:SOUND])
n = megabytes << 20
head = struct.pack("<IIHBB", n, 22050, 1, 1, 16)
struct.pack_into("<II", c, 16 + 32 * SOUND, len(head) + n, 1)
with open(target, "wb") as f:
    f.write(c[:start] + head)
    f.seek(n, 1)  # the samples: zeros, never written
    f.write(c[start + sizes[SOUND]:])
