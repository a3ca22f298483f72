#!/usr/bin/env bash
# Shortage of memory ends a run with exit code 253 and the message of the program's
# language on standard error. The address space is limited so that the memory manager
# cannot reserve even its smallest span (32 MiB); limited less, it makes do with fewer
# regions. The tools end the same way, with "velmo: out of memory", never with an abort.
# usage: out_of_memory_check.sh VELMO SOURCE_DIR
set -u
velmo=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$velmo" build "$src/tests/programs/exit_default.vsrc" -o "$work/p.vel" || exit 1
fail=0
check() {  # language, expected text on standard error
  ( ulimit -v 30000; "$velmo" run --headless --language "$1" "$work/p.vel" ) 2>"$work/err"
  rc=$?
  if [ "$rc" != 253 ]; then echo "language $1: exit $rc, not 253"; fail=1; fi
  if ! grep -qF "$2" "$work/err"; then echo "language $1: no '$2' in: $(cat "$work/err")"; fail=1; fi
}
( ulimit -v 400000; "$velmo" run --headless "$work/p.vel" ) || { echo "400 MB of address space: exit $?"; fail=1; }
check 9 "Insufficient Memory: Sorry, this program will be terminated due to the insufficient memory!"
check 7 "Speicherplatzmangel: Ich bedauere, das Programm wird wegen Speicherplatzmangel beendet!"
check 5 "Nedostatek paměti"

# Running out in the middle of a run: a text that doubles until nothing is left.
cat >"$work/grow.vsrc" <<'PROGRAM'
function main
  text t = "abcdefgh"
  do
    while
      while_cond true
      while_body
        t = (text_add t t)
PROGRAM
"$velmo" build "$work/grow.vsrc" -o "$work/grow.vel" || exit 1
( ulimit -v 2400000; "$velmo" run --headless --language 21 "$work/grow.vel" ) 2>"$work/err"
rc=$?
[ "$rc" = 253 ] || { echo "growing text: exit $rc, not 253"; fail=1; }
grep -qF "Brak pamięci" "$work/err" || { echo "growing text: no Polish message in: $(cat "$work/err")"; fail=1; }
# A program with a 300 MB sound (a hole in the file): the run cannot even map it in 200 MB
# of address space, and the tools, which read it whole, cannot hold it in 400 MB.
python3 "$src/tests/runtime/big_sound_container.py" "$work/p.vel" "$work/big.vel" 300 || exit 1
( ulimit -v 200000; "$velmo" run --headless "$work/big.vel" ) 2>"$work/err"
rc=$?
[ "$rc" = 253 ] || { echo "300 MB sound, run: exit $rc, not 253: $(cat "$work/err")"; fail=1; }
grep -qF "Insufficient Memory" "$work/err" || { echo "300 MB sound, run: no message in: $(cat "$work/err")"; fail=1; }
tool_check() {  # the command's words; the program goes after the first
  ( ulimit -v 400000; "$velmo" "$1" "$work/big.vel" "${@:2}" ) >/dev/null 2>"$work/err"
  rc=$?
  [ "$rc" = 253 ] || { echo "300 MB sound, $*: exit $rc, not 253: $(cat "$work/err")"; fail=1; }
  grep -qxF "velmo: out of memory" "$work/err" || { echo "300 MB sound, $*: no message in: $(cat "$work/err")"; fail=1; }
}
tool_check info
tool_check info --canonical
tool_check extract -o "$work/media"
tool_check decompile -o "$work/big.vsrc"
[ -e "$work/big.vsrc" ] && { echo "decompile left a source behind"; fail=1; }
exit $fail
