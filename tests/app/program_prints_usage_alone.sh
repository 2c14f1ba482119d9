#!/usr/bin/env bash
# `trazzo --help` prints its usage and nothing else; a wrong option prints the usage error
# alone. Neither writes a log folder.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

out=$(HOME="$home" "$program" --help 2>"$home/stderr")
grep -q "^usage: trazzo" <<<"$out" || { echo "no usage on stdout:"; echo "$out"; exit 1; }
[ ! -s "$home/stderr" ] || { echo "--help wrote to stderr:"; cat "$home/stderr"; exit 1; }

status=0
HOME="$home" "$program" --no-such-option >"$home/stdout" 2>"$home/stderr" || status=$?
[ "$status" -eq 2 ] || { echo "a wrong option ended with $status, not 2"; exit 1; }
[ ! -s "$home/stdout" ] || { echo "a wrong option wrote to stdout:"; cat "$home/stdout"; exit 1; }
grep -q "no-such-option" "$home/stderr" || { echo "the error does not name the option:"; cat "$home/stderr"; exit 1; }
if grep -qv -e "no-such-option" -e "^usage" -e "^ " -e "^$" "$home/stderr"; then
  echo "a wrong option wrote more than its error and the usage:"; cat "$home/stderr"; exit 1
fi

[ ! -e "$home/.trazzo" ] || { echo "a log folder was written:"; find "$home/.trazzo"; exit 1; }
