#!/usr/bin/env bash
# command_lines_test.sh VERSION PROGRAM...: each program answers --help with
# its usage (status 0), --version with "<name> VERSION" (status 0), and an
# unknown option with the usage on stderr (status 2). No display is needed.
set -uo pipefail
version=$1
shift
failed=0
fail() { echo "FAIL: $*"; failed=1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for program in "$@"; do
  name=$(basename "$program")
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ $status -eq 0 ] || fail "$name --help: status $status"
  grep -q "^usage: $name" "$tmp/out" || fail "$name --help: no usage on stdout"
  [ -s "$tmp/err" ] && fail "$name --help wrote to stderr: $(cat "$tmp/err")"

  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ $status -eq 0 ] || fail "$name --version: status $status"
  [ "$(cat "$tmp/out")" = "$name $version" ] || fail "$name --version: $(cat "$tmp/out")"

  "$program" --no-such-option >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ $status -eq 2 ] || fail "$name --no-such-option: status $status"
  grep -q "no-such-option" "$tmp/err" || fail "$name: the wrong option is not named"
  grep -q "usage: $name" "$tmp/err" || fail "$name: no usage on stderr"
  [ -s "$tmp/out" ] && fail "$name --no-such-option wrote to stdout"
done
[ $failed -eq 0 ] && echo "command lines of $# programs as expected"
exit $failed
