#!/usr/bin/env bash
# A program that cannot start, started where nobody reads standard error (as from a file
# manager), says why in a message dialog too; OK ends it with 251. Runs under the X server
# of run_desktop.sh.
# usage: start_failure_check.sh VELMO
set -u
velmo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null' EXIT
"$velmo" run "$work/missing.vel" </dev/null >/dev/null 2>"$work/err" &
pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^velmo$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "no message dialog appeared"; exit 1; }
sleep 0.3
xdotool windowfocus --sync "$win" 2>/dev/null
xdotool key --clearmodifiers Return
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"
rc=$?
pid=""
[ "$rc" -eq 251 ] || { echo "exit $rc, expected 251"; exit 1; }
grep -q "missing.vel: No such file or directory" "$work/err" || { echo "stderr: $(cat "$work/err")"; exit 1; }
echo "a program that cannot start says why in a dialog, then ends with 251"
