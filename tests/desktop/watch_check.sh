#!/usr/bin/env bash
# `velmo run --watch` in a real window (run by run_desktop.sh under Xvfb): saving the source
# restarts the program in the same window (its caption changes, the window stays), a
# broken save shows "does not build" in that window and waits, and a good save runs again.
# usage: watch_check.sh VELMO
set -u
velmo=$1
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; cat "$work/err" 2>/dev/null; exit 1; }

program() {  # a program that shows its word in the caption and waits
  printf 'function main\n  do\n    caption_text "%s"\n    while\n      while_cond true\n      while_body\n        wait\n' "$1"
}
# Saved as editors do: a new file renamed over the old one.
save() { printf '%s' "$1" >"$work/game.vsrc.new" && mv "$work/game.vsrc.new" "$work/game.vsrc"; }
# The window of the run whose title is $1 (waits up to ten seconds).
window_titled() {
  for _ in $(seq 200); do
    w=$(xdotool search --onlyvisible --pid "$pid" --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}

save "$(program "watch one")"
"$velmo" run --watch "$work/game.vsrc" >"$work/out" 2>"$work/err" &
pid=$!
first=$(window_titled "watch one") || fail "no window titled 'watch one'"
sleep 0.3
save "$(program "watch two")"
second=$(window_titled "watch two") || fail "the save did not restart the program"
[ "$first" = "$second" ] || fail "the program restarted in another window ($first, then $second)"
save "$(printf 'function main\n  do\n    sprite_paly 3\n')"
broken=$(window_titled "game.vsrc does not build") || fail "a broken save shows no message"
[ "$broken" = "$first" ] || fail "the message is in another window"
for _ in $(seq 100); do grep -q "unknown name 'sprite_paly'" "$work/err" && break; sleep 0.05; done
grep -q "unknown name 'sprite_paly'" "$work/err" || fail "the message is not on standard error"
kill -0 "$pid" 2>/dev/null || fail "a broken save ended the run"
save "$(program "watch three")"
third=$(window_titled "watch three") || fail "a good save after a broken one did not run"
[ "$third" = "$first" ] || fail "the third program is in another window"
# Closing the window ends the run.
xdotool windowclose "$first" 2>/dev/null || xdotool windowkill "$first"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "closing the window did not end the run"
pid=
echo "watch checks passed"
