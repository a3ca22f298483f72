#!/usr/bin/env bash
# A headless run of a program that draws no text loads none of the desktop libraries, nor
# any library it does not use (Unicode, PNG, sound decoding, network): the dynamic
# loader's own account of the files it opened must name none of them.
# usage: headless_libraries_check.sh VELMO SOURCE_DIR
set -u
velmo=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$velmo" build "$src/tests/programs/numbers.vsrc" -o "$work/p.vel" || exit 1
LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$velmo" run --headless "$work/p.vel" >/dev/null || exit 1
cat "$work"/ld.* >"$work/all"
grep -q "file=" "$work/all" || { echo "the loader reported nothing"; exit 1; }
if grep -E "file=[^ ]*(libgtk|libgdk|libcairo|libpango|libX11|libicu|libpng|libsndfile|libenet|velmo-)" "$work/all" |
  head -5 | grep .; then
  echo "libraries the run does not use were loaded"
  exit 1
fi
exit 0
