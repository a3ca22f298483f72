#!/usr/bin/env bash
# Keyboard and mouse of a real window (run by run_desktop.sh under Xvfb): xdotool presses
# keys and moves the pointer, and the program (input_echo.vsrc) shows in its title what it
# read. xdotool sends modifiers of its own around some keys (Shift_L before Shift_R, Alt_L
# before Alt_R, Num_Lock around keypad digits), so each check looks for the codes that
# matter in what the step added.
# usage: input_check.sh VELMO
set -u
velmo=$1
here=$(cd "$(dirname "$0")" && pwd)
scale=${GDK_SCALE:-1}
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "title: $(title)"; exit 1; }

"$velmo" build "$here/input_echo.vsrc" -o "$work/echo.vel" >/dev/null || fail "build"
"$velmo" run --zoom 1 "$work/echo.vel" >"$work/run.log" 2>&1 &
pid=$!
win=
for _ in $(seq 200); do
  win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.05
done
[ -n "$win" ] || fail "no window"
title() { xdotool getwindowname "$win" 2>/dev/null; }
field() { title | tr '|' '\n' | sed -n "s/^$1://p"; }
# Polls until field $1 matches the extended regex $2.
wait_field() {
  for _ in $(seq 100); do
    field "$1" | grep -Eq -- "$2" && return 0
    sleep 0.05
  done
  return 1
}
wait_field K '' || fail "no title from the program"
xdotool windowfocus --sync "$win" || fail "focus"
sleep 0.2

# Runs the actions, then waits until what the step added to the key log holds the key codes
# $2 (the modifiers 16, 17, 18 and 144 that xdotool adds left out) and the characters $3.
step() {
  local what=$1 want_keys=$2 want_chars=$3
  shift 3
  local before now added keys chars
  before=$(field K)
  "$@"
  for _ in $(seq 100); do
    now=$(field K)
    added=${now:${#before}}
    keys=$(printf '%s' "$added" | tr ' ' '\n' | grep -v "^'" | grep -Ev '^(16|17|18|144)?$' | tr '\n' ' ')
    chars=$(printf '%s' "$added" | tr ' ' '\n' | grep "^'" | tr -d "'\n")
    if [ "${now:0:${#before}}" = "$before" ] && [ "$keys" = "$want_keys" ] && [ "$chars" = "$want_chars" ]; then
      echo "ok: $what"
      return 0
    fi
    sleep 0.05
  done
  fail "$what: added keys '$keys' characters '$chars', expected '$want_keys' and '$want_chars'"
}
held() {
  wait_field H "$2" || fail "$1: held '$(field H)', expected /$2/"
  echo "ok: $1"
}

step "letters and digits" "65 90 48 57 " "az09" xdotool key a z 0 9
step "shifted letter" "65 " "A" xdotool key shift+a
step "arrows" "37 38 39 40 " "" xdotool key Left Up Right Down
step "navigation keys" "36 35 33 34 45 46 " "" xdotool key Home End Prior Next Insert Delete
step "function keys" "112 116 121 123 " "" xdotool key F1 F5 F10 F12
step "keypad, Num Lock on" "104 " "8" xdotool key KP_8
step "keypad Enter and operators" "173 107 " "CR+" xdotool key KP_Enter KP_Add
step "Escape and BackSpace, with their characters" "27 8 " $'\x1b\x08' xdotool key Escape BackSpace
xdotool keydown Shift_R
held "right Shift held" "(^| )161 "
xdotool keyup Shift_R
held "right Shift released" "^$"
xdotool keydown Control_R
held "right Ctrl held" "(^| )163 "
xdotool keyup Control_R
xdotool keydown Alt_R
held "AltGr held" "(^| )165 "
xdotool keyup Alt_R
held "all released" "^$"
step "Pause, then a key that only ends it" "" "b" xdotool key Pause b
step "after the pause" "67 " "c" xdotool key c
# Num Lock off: the keypad's Up key is the keypad 8 code, without a character.
xdotool key Num_Lock
sleep 0.3
[ "$(field N)" = 1 ] && xdotool key Num_Lock
wait_field N "^0$" || fail "Num Lock stays on"
step "keypad, Num Lock off" "104 " "" xdotool key KP_Up

# The mouse in squares: square (1.5, 0.5) of the 15 x 10 board at the window's zoom.
mouse_at() {  # zoom x100, client height
  local z=$1 h=$2
  xdotool mousemove --window "$win" $((48 * z / 100)) $((h - 1 - 16 * z / 100))
}
mouse_at $((100 * scale)) $((320 * scale))
wait_field M "^1\.5,0\.5$" || fail "mouse at zoom $scale: $(field M)"
echo "ok: mouse position at zoom $scale"
xdotool click 1
wait_field C "^1$" || fail "click: $(field C)"
echo "ok: click"
# Another zoom: the window resized to 1.5 (2.5 on a HiDPI screen) times the board.
z=$((100 * scale + 50))
xdotool windowsize "$win" $((480 * z / 100)) $((320 * z / 100))
sleep 0.5
mouse_at "$z" $((320 * z / 100))
wait_field M "^1\.5,0\.5$" || fail "mouse at zoom $z/100: $(field M)"
echo "ok: mouse position after a resize"

# Alt+Enter: full screen and back.
xdotool key alt+Return
wait_field F "^1$" || fail "Alt+Enter did not enter full screen"
xdotool key alt+Return
wait_field F "^0$" || fail "Alt+Enter did not leave full screen"
echo "ok: Alt+Enter"

xdotool windowclose "$win"
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$pid" 2>/dev/null && fail "the program did not end when its window was closed"
wait "$pid"
pid=
echo "input checks passed"
