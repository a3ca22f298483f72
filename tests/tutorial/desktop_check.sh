#!/usr/bin/env bash
# The tutorial's last step played in a real window (run by run_desktop.sh under Xvfb): a held
# arrow key walks Mia, a quick tap of Esc ends the game, and the run recorded with --record
# replays headless to the same board.
# usage: desktop_check.sh VELMO STEP.vsrc START.png
set -u
velmo=$1
step=$2
start=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$velmo" build "$step" -o "$work/game.vel" >/dev/null || fail "build"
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
sleep 0.5
# Up from the start: the first piece of cheese is one square above Mia, a wall two above.
xdotool keydown Up
sleep 0.6
xdotool keyup Up
sleep 0.5
# xdotool's tap is far shorter than a tick: only the key buffer sees it.
xdotool key Escape
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "a tap of Esc did not end the game"
wait "$pid" || fail "the desktop run ended with $?: $(cat "$work/desktop.err")"
pid=
grep -q ' key down Up' "$work/run.input" || fail "nothing recorded: $(cat "$work/run.input")"
cmp -s "$work/desktop.png" "$start" && fail "Mia did not move"

"$velmo" run --headless --input "$work/run.input" --snapshot "exit:$work/replay.png" "$work/game.vel" \
  >"$work/replay.out" 2>"$work/replay.err" || fail "the replay ended with $?: $(cat "$work/replay.err")"
cmp -s "$work/desktop.png" "$work/replay.png" || {
  cp "$work/desktop.png" "$work/replay.png" "$work/run.input" "${VELMO_DESKTOP_OUT:-.}/" 2>/dev/null
  fail "the replay ends on another board"
}
echo "tutorial desktop checks passed"
