#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would, checks that the command, the
# manual and the file type work (a .vel opened with xdg-open under a private X server
# starts velmo on it), that `velmo pack --web` writes a whole folder from the installed page
# and that `velmo blocks` serves the editor with that page, then removes the package and
# checks that nothing is left.
# Needs root (or sudo) and changes the machine's packages, so only CI runs it.
# tests/package/check_package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
work=$(mktemp -d)
cleanup() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  pkill -f "velmo run $work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package check: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' velmo 2>/dev/null | grep -q "install ok installed"; then
  fail "velmo is already installed here; this check installs and removes it"
fi
echo "== installing $(basename "$deb")"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null

[ "$(command -v velmo)" = /usr/bin/velmo ] || fail "velmo is not on PATH"
velmo --version | grep -q "^velmo [0-9]" || fail "velmo --version"
if grep -qs "^path-exclude=/usr/share/man" /etc/dpkg/dpkg.cfg.d/*; then
  # A slimmed machine whose dpkg leaves every manual out: the package must still carry it.
  dpkg-deb -c "$deb" | grep -q "usr/share/man/man1/velmo.1.gz" || fail "the package has no manual"
else
  MANPAGER=cat MANWIDTH=80 man velmo 2>/dev/null | grep -q "velmo run" || fail "man velmo"
fi
[ "$(xdg-mime query filetype /usr/share/velmo/examples/garden.vel)" = application/x-velmo-program ] ||
  fail "garden.vel is not known as a velmo program"
[ "$(xdg-mime query default application/x-velmo-program)" = velmo.desktop ] ||
  fail "velmo.desktop does not open velmo programs"

echo "== velmo pack --web from the installed page"
# From a folder of its own, without VELMO_WEB_DIR: the page must come from /usr/share/velmo/web.
web=/usr/share/velmo/web
for f in index.html velmo.js velmo.wasm velmo-asyncify.js velmo-asyncify.wasm velmo-page.js velmo-app.js velmo-page.css \
         music/js-synthesizer.min.js; do
  [ -s "$web/$f" ] || fail "the package has no $web/$f"
done
[ -r "$web/music/TimGM6mb.sf2" ] || fail "the page's soundfont ($web/music/TimGM6mb.sf2) cannot be read"
(cd "$work" && env -u VELMO_WEB_DIR velmo pack --web /usr/share/velmo/examples/garden.vel -o "$work/garden-web") ||
  fail "velmo pack --web failed from the installed package"
for f in index.html velmo.js velmo.wasm velmo-asyncify.js velmo-asyncify.wasm velmo-page.js velmo-app.js velmo-page.css \
         velmo-embed.js velmo-asyncify-embed.js velmo-program.js \
         garden.vel music/js-synthesizer.min.js music/TimGM6mb.sf2 music/velmo-soundfont.js; do
  [ -s "$work/garden-web/$f" ] || fail "pack --web left $f out"
done
cmp -s "$web/velmo.wasm" "$work/garden-web/velmo.wasm" || fail "pack --web did not take the installed engine"
cmp -s "$web/velmo-asyncify.wasm" "$work/garden-web/velmo-asyncify.wasm" || fail "pack --web did not take the installed Asyncify engine"
faces=$(ls "$work/garden-web/fonts" | grep -c '^Liberation.*\.ttf$' || true)
[ "$faces" = 12 ] || fail "pack --web wrote $faces faces, not the 12 Liberation ones"
for f in "$work"/garden-web/fonts/*.ttf; do
  cmp -s "$f" "/usr/share/fonts/truetype/liberation2/$(basename "$f")" || fail "pack --web wrote a wrong $(basename "$f")"
done
[ -z "$(find "$work/garden-web" -type l)" ] || fail "pack --web wrote links, not files"

echo "== velmo blocks serves the editor and the installed page"
velmo blocks --no-open --port 0 >"$work/blocks.out" 2>&1 &
blocks_pid=$!
url=
for _ in $(seq 1 50); do
  url=$(sed -n 's|^The block editor is at \(http://127.0.0.1:[0-9]*\)/editor/index.html$|\1|p' "$work/blocks.out")
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { kill "$blocks_pid"; fail "velmo blocks did not start: $(cat "$work/blocks.out")"; }
grep -q "without the web build" "$work/blocks.out" && { kill "$blocks_pid"; fail "velmo blocks found no page to play games in"; }
served() {
  python3 -c 'import sys, urllib.request; open(sys.argv[2], "wb").write(urllib.request.urlopen(sys.argv[1]).read())' \
    "$url/$1" "$work/served" 2>/dev/null && cmp -s "$work/served" "$2"
}
ok=yes
served editor/index.html "$web/editor/index.html" || ok="no editor"
served velmo.wasm "$web/velmo.wasm" || ok="no engine"
served velmo-asyncify.wasm "$web/velmo-asyncify.wasm" || ok="no engine for browsers without JSPI"
served velmo-page.js "$web/velmo-page.js" || ok="no page script"
served fonts/LiberationSans-Regular.ttf /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf || ok="no faces"
served music/TimGM6mb.sf2 /usr/share/sounds/sf2/TimGM6mb.sf2 || ok="no soundfont"
kill "$blocks_pid"
wait "$blocks_pid" 2>/dev/null || true
[ "$ok" = yes ] || fail "velmo blocks serves $ok"

echo "== xdg-open a program under Xvfb"
cp /usr/share/velmo/examples/garden.vel "$work/garden.vel"
for d in $(seq 90 120); do [ -e "/tmp/.X$d-lock" ] || { display=":$d"; break; }; done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
# A bare X server has no desktop: xdg-open then follows the MIME database and the .desktop file.
DISPLAY=$display XDG_CURRENT_DESKTOP= xdg-open "$work/garden.vel" >/dev/null 2>&1 &
started=no
for _ in $(seq 1 50); do
  if pgrep -f "velmo run $work/garden.vel" >/dev/null; then started=yes; break; fi
  sleep 0.2
done
[ "$started" = yes ] || fail "xdg-open did not start velmo on the program"
for _ in $(seq 1 50); do
  DISPLAY=$display xdotool search --onlyvisible --class velmo >/dev/null 2>&1 && break
  sleep 0.2
done
DISPLAY=$display xdotool search --onlyvisible --class velmo >/dev/null 2>&1 || fail "no velmo window appeared"
pkill -f "velmo run $work/garden.vel" || true

echo "== removing"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq velmo >/dev/null
[ ! -e /usr/bin/velmo ] || fail "/usr/bin/velmo is still there"
left=$(dpkg -L velmo 2>/dev/null || true)
[ -z "$left" ] || fail "files of velmo are still registered"
[ ! -e /usr/share/mime/packages/velmo.xml ] || fail "the MIME type is still there"
[ "$(xdg-mime query filetype "$work/garden.vel" 2>/dev/null)" != application/x-velmo-program ] ||
  fail "the MIME database still knows velmo programs"
echo "package check: installed, ran and removed cleanly"
