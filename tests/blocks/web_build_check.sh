#!/bin/sh
# The builder in the web build (what the block editor builds with in the page) makes the same
# container as the desktop's from every tutorial step, example and end-to-end program: the
# same bytes, or the same refusal. Pictures come through the web build's own PNG reader.
# web_build_check.sh VELMO VELMO_NODE_JS OUTDIR SOURCE...
set -u
native=$1 web=$2 out=$3
shift 3
rm -rf "$out" && mkdir -p "$out"
failed=0 passed=0 built=0
for src in "$@"; do
  name=$(basename "$src" .vsrc)
  dir=$(cd "$(dirname "$src")" && pwd)
  src="$dir/$name.vsrc"
  rm -f "$out/$name.native.vel" "$out/$name.web.vel"
  (cd "$dir" && "$native" build "$src" -o "$out/$name.native.vel" >/dev/null 2>&1); n=$?
  (cd "$dir" && node --no-experimental-fetch "$web" build "$src" -o "$out/$name.web.vel" >"$out/$name.web.txt" 2>&1); w=$?
  if [ "$n" -ne "$w" ]; then
    echo "FAIL: $src: native exit $n, web exit $w: $(head -c 400 "$out/$name.web.txt")"; failed=$((failed + 1))
  elif [ "$n" -eq 0 ] && ! cmp -s "$out/$name.native.vel" "$out/$name.web.vel"; then
    echo "FAIL: $src: the containers differ"; failed=$((failed + 1))
  else
    passed=$((passed + 1))
    [ "$n" -eq 0 ] && built=$((built + 1))
  fi
done
echo "$built of them built"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
