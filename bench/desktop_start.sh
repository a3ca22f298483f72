#!/usr/bin/env bash
# Desktop start: a program shown in a window, from exec until it has drawn its first frame
# and closed (one tick of 1 ms), against the same program headless. Runs a private X server.
# usage: bench/desktop_start.sh [VELMO] [RUNS]
set -u
here=$(cd "$(dirname "$0")" && pwd)
velmo=${1:-$here/../build/release/velmo}
runs=${2:-15}
command -v Xvfb >/dev/null || { echo "Xvfb is not installed"; exit 77; }
work=$(mktemp -d)
fdfile=$work/display
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$fdfile")" NO_AT_BRIDGE=1 GTK_A11Y=none
"$velmo" build "$here/../examples/garden.vsrc" -o "$work/garden.vel" 2>/dev/null ||
  "$velmo" build "$here/peers/empty.vsrc" -o "$work/garden.vel"
python3 - "$velmo" "$work/garden.vel" "$runs" <<'PY'
import statistics, subprocess, sys, time
velmo, program, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
def wall(extra):
    t = time.perf_counter()
    subprocess.run([velmo, "run", "--max-ticks", "1", "--tick-ms", "1", *extra, program],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t
for mode, extra in (("window", []), ("headless", ["--headless"])):
    wall(extra)
    times = [wall(extra) for _ in range(runs)]
    print(f"{mode:9} median {statistics.median(times) * 1000:7.1f} ms  (min {min(times) * 1000:.1f}, max {max(times) * 1000:.1f})")
PY
