#!/usr/bin/env bash
# Makes the pictures of the examples that the README shows: boards from headless runs,
# console programs as their terminal text, and forms and status bars from a window in a
# private X server. Run it from anywhere after building: docs/images/make_pictures.sh [VELMO]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
velmo=${1:-$top/build/release/velmo}
out="$top/docs/images"
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null || true' EXIT
build() { "$velmo" build "$top/examples/$1.vsrc" -o "$work/$1.vel" >/dev/null; }

# Boards.
build garden
(cd "$work" && "$velmo" run --headless --max-ticks 61 --snapshot "60:$out/garden.png" garden.vel)
build hedgehog
(cd "$work" && "$velmo" run --headless --max-ticks 201 --input "$top/tests/examples/hedgehog.input" \
   --snapshot "200:$out/hedgehog.png" hedgehog.vel)
build drawing
(cd "$work" && "$velmo" run --headless --snapshot "exit:$out/drawing.png" drawing.vel >/dev/null)

# Console programs: what the terminal shows.
terminal() {  # NAME TEXTFILE
  convert -background '#1e1e2e' -fill '#e0e0e0' -font Liberation-Mono -pointsize 15 \
    -bordercolor "#1e1e2e" -border 14 label:"$(cat "$2")" "$out/$1.png"
}
build hello
"$velmo" run --headless --language 9 "$work/hello.vel" > "$work/hello.txt"
terminal hello "$work/hello.txt"
build high_scores
mkdir -p "$work/data/velmo/drive_c"
for s in "420 Anna" "515 Ben" "380 Chloe"; do
  XDG_DATA_HOME="$work/data" "$velmo" run --headless "$work/high_scores.vel" $s > "$work/high_scores.txt"
done
terminal high_scores "$work/high_scores.txt"
sed -n '1,20p' "$top/tests/net/tictactoe.ann.out" > "$work/tictactoe.txt" 2>/dev/null ||
  printf 'tic-tac-toe\n' > "$work/tictactoe.txt"
terminal tictactoe "$work/tictactoe.txt"

# Windows: a form, the music's status bar, the sound board.
Xvfb :97 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
sleep 1
shot() {  # NAME SECONDS
  build "$1"
  DISPLAY=:97 NO_AT_BRIDGE=1 SDL_AUDIODRIVER=dummy timeout $(( $2 + 3 )) "$velmo" run "$work/$1.vel" \
    </dev/null >/dev/null 2>&1 &
  local pid=$!
  sleep "$2"
  local win
  win=$(DISPLAY=:97 xdotool search --onlyvisible --class velmo | tail -1)
  DISPLAY=:97 import -window "$win" "$out/$1.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
shot quiz 2
shot music 4
shot sound_board 3
echo "pictures written to $out"
