#!/usr/bin/env bash
# Measures the processor time of a program that only waits: the GTK backend under a
# private Xvfb, and the headless backend with --realtime. Usage: measure_idle.sh CHECK [SECONDS]
set -eu
check=$1
secs=${2:-10}
"$check" --idle "$secs" --headless-realtime
fdfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
xpid=$!
trap 'kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null; rm -f "$fdfile"' EXIT
for _ in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.05; done
DISPLAY=":$(head -n1 "$fdfile")" NO_AT_BRIDGE=1 "$check" --idle "$secs"
