#!/usr/bin/env bash
# The tools that measure or show what the loaders do set up the heap as the program does, so
# that their figures are of the heap the program runs on: each makes the program's mallopt
# calls, in its order.
# Arguments: the mallopt probe library, the program, then each tool.
set -euo pipefail
probe=$1 program=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'time,a\n0,1\n1,2\n' >"$work/small.csv"

MALLOPT_PROBE_OUT="$work/program" LD_PRELOAD="$probe" HOME="$work" "$program" --help >/dev/null
[ -s "$work/program" ] || { echo "the program made no mallopt call"; exit 1; }
for tool in "$@"; do
  out="$work/$(basename "$tool")"
  MALLOPT_PROBE_OUT="$out" LD_PRELOAD="$probe" HOME="$work" "$tool" "$work/small.csv" >/dev/null 2>&1 ||
    { echo "$tool failed on a small CSV"; exit 1; }
  touch "$out"
  cmp -s "$work/program" "$out" ||
    { echo "$tool sets up the heap otherwise than the program:"; diff "$work/program" "$out"; exit 1; }
done
echo "each tool sets up the heap as the program does"
