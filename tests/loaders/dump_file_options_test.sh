#!/usr/bin/env bash
# The options of scripts/dump-file's program: each case's exit status and what it prints, then
# --columns on both paths: the time and the named columns alone, as the whole dump holds them.
#   dump_file_options_test.sh TRAZZO_DUMP_FILE
set -uo pipefail
tool=$1
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # preferences of its own, never saved
csv=$work/run.csv
printf 'time,a,b,c\n0,1.5,2.5,3.5\n1,4.5,5.5,6.5\n2,7.5,8.5,9.5\n' >"$csv"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# status | what stdout or stderr holds | arguments...
cases=(
  "0|usage: trazzo_dump_file FILE|--help"
  "0|--columns A,B|$csv --lazy --help"
  "2|usage: trazzo_dump_file FILE|"
  "2|usage: trazzo_dump_file FILE|--lazy $csv"
  "2|usage: trazzo_dump_file FILE|$csv --frobnicate"
  "2|usage: trazzo_dump_file FILE|$csv --columns"
  "2|usage: trazzo_dump_file FILE|$csv --columns a,,b"
  "1|no column named \"nope\"|$csv --lazy --columns a,nope"
  "1|no column named \"nope\"|$csv --columns nope"
  "0|column	b	Float32	3|$csv --lazy --columns b"
)
for case in "${cases[@]}"; do
  IFS='|' read -r status holds arguments <<<"$case"
  # shellcheck disable=SC2086 # the arguments split at spaces
  output=$("$tool" $arguments 2>&1)
  rc=$?
  [ "$rc" = "$status" ] || fail "'$arguments' exits $rc, not $status"
  [[ "$output" == *"$holds"* ]] || fail "'$arguments' does not print '$holds': $output"
done

# The table part of a dump (the lines after the dataset's line), without its messages.
table() { "$tool" "$@" 2>/dev/null | sed 1d; }
# The time, c and a of a whole dump, in that order, as CSV.
time_c_and_a() { table "$@" | sed -n '/^__index__,/,$p' | awk -F, -v OFS=, 'NF { print $1, $4, $2 }'; }
for path in "" --lazy; do
  # shellcheck disable=SC2086
  expected=$(time_c_and_a "$csv" $path)
  # shellcheck disable=SC2086
  got=$(table "$csv" $path --columns c,a | sed -n '/^__index__,/,$p' | sed '/^$/d')
  [ "$got" = "$expected" ] || fail "--columns c,a ${path:-eager} reads '$got', not '$expected'"
  # shellcheck disable=SC2086
  names=$(table "$csv" $path --columns c,a,c | grep -c '^column')
  [ "$names" = 3 ] || fail "--columns c,a,c ${path:-eager} writes $names columns, not the time, c and a"
done

# The wrapper prints its usage without building anything.
output=$("$repo/scripts/dump-file" --help)
[[ $? == 0 && "$output" == "usage: scripts/dump-file FILE"* && "$output" == *"--columns"* ]] ||
  fail "scripts/dump-file --help prints '$output'"
"$repo/scripts/dump-file" >/dev/null 2>&1
[ $? = 2 ] || fail "scripts/dump-file without a file is no usage error"

[ "$failures" = 0 ] && echo "all cases pass"
exit $((failures > 0))
