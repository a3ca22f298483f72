#!/usr/bin/env bash
# `velmo run` and the main window: a headless run writes its snapshots, a run without a
# display and without --headless ends with 252 (no main window), and the board example
# runs to its end by itself.
set -eu
velmo=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'function main\n' >"$work/p.vsrc"
"$velmo" build "$work/p.vsrc" -o "$work/p.vel" >/dev/null
"$velmo" run --headless --snapshot "exit:$work/exit.png" --snapshot "0:$work/t0.png" "$work/p.vel"
for f in exit t0; do
  [ -s "$work/$f.png" ] || { echo "no snapshot $f.png"; exit 1; }
  # IHDR width and height: 480 x 320
  size=$(od -An -tx1 -j16 -N8 "$work/$f.png" | tr -d ' \n')
  [ "$size" = "000001e000000140" ] || { echo "$f.png is not 480 x 320 ($size)"; exit 1; }
done
cmp -s "$work/exit.png" "$work/t0.png" || { echo "two snapshots of the same board differ"; exit 1; }
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$velmo" run "$work/p.vel"
rc=$?
set -e
[ "$rc" -eq 252 ] || { echo "without a display: exit $rc, expected 252"; exit 1; }
# The example waits about five seconds of ticks and ends with 0; headless time is virtual.
"$velmo" build "$top/examples/board.vsrc" -o "$work/board.vel" >/dev/null
timeout 60 "$velmo" run --headless --snapshot "exit:$work/board.png" "$work/board.vel" ||
  { echo "the board example did not end with 0"; exit 1; }
python3 "$top/tests/e2e/check_png.py" "$work/board.png" --size 480 320 --colour 000000
echo "cli checks passed"
