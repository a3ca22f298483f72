#!/usr/bin/env bash
# Music in a real window (run by tests/desktop/run_desktop.sh under Xvfb): the piece plays
# through FluidSynth into SDL's audio output (SDL's dummy driver, which consumes the
# queue in real time) and its position moves with the wall clock; the temporary file goes
# when the window's program ends; the music example runs in a window.
set -eu
velmo=$1
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
cat >"$work/p.vsrc" <<SRC
music
  tune "$top/examples/music/tune.mid"
global
  music m = tune
function main
  do
    console
    music_play m
    wait 2
    console_out (text_add (text_format music_position) " " (text_format music_length) text_crlf)
SRC
"$velmo" build "$work/p.vsrc" -o "$work/p.vel" >/dev/null
start=$(date +%s%N)
out=$(TMPDIR="$work/tmp" SDL_AUDIODRIVER=dummy timeout 60 "$velmo" run "$work/p.vel" | tr -d "\r")
took=$(( ($(date +%s%N) - start) / 1000000 ))
read -r pos length <<<"$out"
[ "$length" = "10" ] || { echo "length $length, expected 10"; exit 1; }
# Two seconds of ticks, plus the output's queue of at most 0.56 s that the synthesizer
# renders ahead.
python3 -c "import sys; p = float('$pos'); sys.exit(0 if 1.7 <= p <= 2.7 else 1)" ||
  { echo "position $pos after 2 s in a window (the run took $took ms)"; exit 1; }
[ -z "$(ls "$work/tmp")" ] || { echo "left behind: $(ls "$work/tmp")"; exit 1; }
"$velmo" build "$top/examples/music.vsrc" -o "$work/music.vel" >/dev/null
TMPDIR="$work/tmp" SDL_AUDIODRIVER=dummy timeout 60 "$velmo" run --max-ticks 30 "$work/music.vel" ||
  { echo "the music example did not end with 0"; exit 1; }
[ -z "$(ls "$work/tmp")" ] || { echo "the example left $(ls "$work/tmp")"; exit 1; }
echo "music window checks passed"
