#!/bin/sh
# The web build's PNG reader against the desktop's (libpng): pictures of every colour type and
# depth, interlaced, with transparency, and a cut-off file, built into one program by both;
# the same container, or the same refusal. web_png_check.sh VELMO VELMO_NODE_JS OUTDIR
set -eu
native=$1 web=$2 out=$3
rm -rf "$out" && mkdir -p "$out" && cd "$out"
convert -size 32x32 gradient:red-blue -define png:color-type=2 rgb.png
convert -size 32x32 gradient:red-blue -depth 16 -define png:color-type=2 rgb16.png
convert -size 32x32 gradient:white-black -define png:bit-depth=4 -define png:color-type=0 g4.png
convert -size 32x32 pattern:checkerboard -define png:bit-depth=1 -define png:color-type=0 g1.png
convert -size 32x32 gradient:white-black -depth 16 -define png:color-type=0 g16.png
convert -size 32x32 xc:none -fill red -draw "circle 16,16 16,4" -define png:color-type=6 rgba.png
convert -size 32x32 gradient:white-black -alpha set -channel A -evaluate set 50% -define png:color-type=4 ga.png
convert -size 48x40 gradient:yellow-green -interlace PNG -define png:color-type=2 inter.png
convert -size 32x32 gradient:red-blue -colors 4 -define png:color-type=3 -define png:bit-depth=2 p2.png
convert -size 32x32 gradient:red-blue -colors 200 PNG8:p8.png
convert -size 64x32 gradient:red-blue -depth 16 -define png:color-type=6 rgba16.png
convert -size 200x120 plasma:fractal -seed 7 big.png
failed=0
{
  echo "backgrounds"
  for f in *.png; do echo "  $(basename "$f" .png) \"$f\""; done
  echo "function main"
  echo "  do"
  echo "    wait"
} > all.vsrc
"$native" build all.vsrc -o native.vel >/dev/null
node --no-experimental-fetch "$web" build all.vsrc -o web.vel >web.txt 2>&1 || { cat web.txt; failed=1; }
cmp native.vel web.vel || { echo "FAIL: the containers differ"; failed=1; }
# A cut-off file: both refuse it.
head -c 200 big.png > cut.png
printf 'backgrounds\n  cut "cut.png"\nfunction main\n  do\n    wait\n' > cut.vsrc
if "$native" build cut.vsrc -o n2.vel >/dev/null 2>&1; then echo "FAIL: native took a cut-off PNG"; failed=1; fi
if node --no-experimental-fetch "$web" build cut.vsrc -o w2.vel >w2.txt 2>&1; then echo "FAIL: web took a cut-off PNG"; failed=1; fi
grep -q "PNG" w2.txt || { echo "FAIL: no message about the PNG: $(cat w2.txt)"; failed=1; }
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit "$failed"
