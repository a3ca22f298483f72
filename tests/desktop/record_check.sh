#!/usr/bin/env bash
# Record and replay (run by run_desktop.sh under Xvfb): the hedgehog example played in a
# window with xdotool and recorded with --record, then replayed headless with --input,
# ends on the same board and with the same output.
# usage: record_check.sh VELMO EXAMPLES_DIR
set -u
velmo=$1
examples=$2
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$velmo" build "$examples/hedgehog.vsrc" -o "$work/game.vel" >/dev/null || fail "build"
"$velmo" run --record "$work/run.input" --snapshot "exit:$work/desktop.png" "$work/game.vel" \
  >"$work/desktop.out" 2>"$work/desktop.err" &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || fail "no window"
xdotool windowfocus --sync "$win" || fail "focus"
sleep 0.3
# Taps and a held key: the game moves a square per tap and keeps going while a key is held.
for k in Right Right Right Right Up Up Left Left Left Left Down; do
  xdotool key "$k"
  sleep 0.3
done
xdotool keydown Right
sleep 1
xdotool keyup Right
xdotool mousemove --window "$win" 100 100 click 1
sleep 0.5
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "Esc did not end the game"
wait "$pid" || fail "the desktop run ended with $?: $(cat "$work/desktop.err")"
pid=
grep -q ' key down Right' "$work/run.input" || fail "nothing recorded: $(cat "$work/run.input")"

"$velmo" run --headless --input "$work/run.input" --snapshot "exit:$work/replay.png" "$work/game.vel" \
  >"$work/replay.out" 2>"$work/replay.err" || fail "the replay ended with $?: $(cat "$work/replay.err")"
cmp -s "$work/desktop.out" "$work/replay.out" || fail "the replay's output differs"
cmp -s "$work/desktop.png" "$work/replay.png" || {
  cp "$work/desktop.png" "$work/replay.png" "$work/run.input" "${VELMO_DESKTOP_OUT:-.}/" 2>/dev/null
  fail "the replay ends on another board"
}
echo "record and replay checks passed"
