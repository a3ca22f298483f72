#!/usr/bin/env python3
"""The music example, captured headless: the tune is heard (not silence), it has the
length of the run, and a second run captures the same bytes.

usage: music_example_check.py VELMO SOURCE_DIR WORKDIR
"""
import os
import struct
import subprocess
import sys
import wave

velmo, top, work = (os.path.abspath(a) for a in sys.argv[1:4])
os.makedirs(work, exist_ok=True)
program = os.path.join(work, "music.vel")
subprocess.run([velmo, "build", os.path.join(top, "examples", "music.vsrc"), "-o", program], check=True)


def capture(name):
    out = os.path.join(work, name)
    r = subprocess.run([velmo, "run", "--headless", "--max-ticks", "110", "--audio-out", out, program],
                       capture_output=True, timeout=120, cwd=work)
    if r.returncode != 0:
        sys.exit(f"the example ended with {r.returncode}: {r.stderr.decode()[:300]}")
    return out


first, second = capture("one.wav"), capture("two.wav")
with wave.open(first) as w:
    rate, channels, frames = w.getframerate(), w.getnchannels(), w.getnframes()
    data = w.readframes(frames)
samples = struct.unpack("<%dh" % (len(data) // 2), data)
seconds = frames / rate
loud = max(abs(s) for s in samples[rate * channels:]) if len(samples) > rate * channels else 0
problems = []
if (rate, channels) != (22050, 2):
    problems.append(f"format {rate} Hz x {channels}")
if not 4.5 <= seconds <= 7.5:  # 110 ticks of 55 ms, and the buffers queued ahead
    problems.append(f"{seconds:.2f} s captured")
if loud < 1000:
    problems.append(f"the tune is not heard (peak {loud})")
if open(first, "rb").read() != open(second, "rb").read():
    problems.append("two runs captured different sound")
if problems:
    sys.exit("music example: " + "; ".join(problems))
print(f"music example: {seconds:.2f} s of tune, peak {loud}, the same twice")
