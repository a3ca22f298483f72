#!/usr/bin/env python3
"""Every program in source form, built, decompiled and built again, gives the same bytes.

usage: round_trip.py VELMO WORKDIR SOURCE...
"""
import os
import subprocess
import sys

velmo, work, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
os.makedirs(work, exist_ok=True)
failures = []
for source in sources:
    name = os.path.splitext(os.path.basename(source))[0]
    first, back, second = (os.path.join(work, name + s) for s in (".vel", ".vsrc", ".again.vel"))
    for cmd in ([velmo, "build", source, "-o", first], [velmo, "decompile", first, "-o", back],
                [velmo, "build", back, "-o", second]):
        r = subprocess.run(cmd, capture_output=True)
        if r.returncode != 0:
            failures.append(f"{name}: {' '.join(cmd[1:2])} failed: {r.stderr.decode()}")
            break
    else:
        with open(first, "rb") as a, open(second, "rb") as b:
            if a.read() != b.read():
                failures.append(f"{name}: the rebuilt container differs")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print(f"{len(sources)} programs round-trip")
