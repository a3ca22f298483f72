#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would, checks that the command, the
# manual and the file type work (a .vel opened with xdg-open under a private X server
# starts velmo on it), then removes the package and checks that nothing is left.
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
