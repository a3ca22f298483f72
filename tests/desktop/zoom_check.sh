#!/usr/bin/env bash
# A desktop window opens at the largest zoom that fits the screen (run by run_desktop.sh
# under Xvfb, 1280 x 1024): the 480 x 320 board at zoom 2, without a window manager and
# with one (openbox, when installed), and --zoom chooses another.
# usage: zoom_check.sh VELMO
set -u
velmo=$1
work=$(mktemp -d)
pid=
wm=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
printf 'function main\n  do\n    while\n      while_cond true\n      while_body\n        wait\n' >"$work/p.vsrc"

# The width and height of the run's window (the client, inside any frame).
size_of_window() {
  "$velmo" run "$@" "$work/p.vsrc" >"$work/run.log" 2>&1 &
  pid=$!
  win=
  for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1)
    [ -n "$win" ] && break
    sleep 0.05
  done
  [ -n "$win" ] || fail "no window: $(cat "$work/run.log")"
  sleep 0.5  # the window manager may still be placing it
  size=$(xdotool getwindowgeometry "$win" | awk '/Geometry:/ { print $2 }')
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  echo "$size"
}

check() {  # LABEL WANT [OPTIONS]
  label=$1 want=$2
  shift 2
  got=$(size_of_window "$@") || exit 1
  [ "$got" = "$want" ] || fail "$label: window $got, expected $want"
  echo "ok: $label: $got"
}

check "no window manager" 960x640
check "no window manager, --zoom 1" "$((480 * ${GDK_SCALE:-1}))x$((320 * ${GDK_SCALE:-1}))" --zoom 1
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  sleep 1
  kill -0 "$wm" 2>/dev/null || fail "openbox did not start"
  check "with a window manager" 960x640
  kill "$wm"
  wait "$wm" 2>/dev/null
  wm=
else
  echo "FAIL: openbox is not installed (scripts/setup installs it)"
  exit 1
fi
echo "zoom checks passed"
