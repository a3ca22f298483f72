#!/usr/bin/env bash
# Runs the desktop checks in a private X server: once at the normal scale and once with
# GDK_SCALE=2 (a HiDPI screen). Exit 77 (skipped) when Xvfb or xdotool is missing.
# usage: run_desktop.sh CHECK [OUT [ARGS...]]: the ARGS go to the check.
set -u
check=$1
out=${2:-.}
shift $(($# < 2 ? $# : 2))
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null 2>&1 || { echo "desktop checks skipped: $tool is not installed"; exit 77; }
done
mkdir -p "$out"
fdfile=$(mktemp)
# -displayfd lets the server pick a free display and tells us when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do
  [ -s "$fdfile" ] && break
  kill -0 "$xpid" 2>/dev/null || { echo "Xvfb did not start: skipped"; exit 77; }
  sleep 0.05
done
[ -s "$fdfile" ] || { echo "Xvfb did not start: skipped"; exit 77; }
export DISPLAY=":$(head -n1 "$fdfile")"
export NO_AT_BRIDGE=1 GTK_A11Y=none
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # GTK keeps its caches until exit
rc=0
echo "== scale 1"
VELMO_DESKTOP_OUT="$out" "$check" "$@" || rc=1
echo "== scale 2"
mkdir -p "$out/scale2"
VELMO_DESKTOP_OUT="$out/scale2" GDK_SCALE=2 "$check" "$@" || rc=1
exit $rc
