#!/usr/bin/env bash
# Loads a CSV of 100,000 data columns and 5 rows (written under build/bench on first use) with
# each LOADER given (a build's trazzo_bench_loader_load; this build's release one when none is
# given, built first), the loaders taking turns RUNS times (7 unless set), and prints for each
# the median load time and the median processor time (user and system) of its runs. A file this
# wide spends most of its load in the set-up, on one thread, where a look at every column
# costs what it costs 100,000 times.
# usage: [RUNS=N] bench/loaders/wide_csv_load.sh [LOADER...]
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="${RUNS:-7}"
file=build/bench/wide_100k_x5.csv
loaders=("$@")
[ ${#loaders[@]} -gt 0 ] || loaders=(build/release/bin/trazzo_bench_loader_load)
build_release trazzo_bench_loader_load make_numeric_csv
[ -f "$file" ] || build/release/bin/make_numeric_csv "$file" 5 100000
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
declare -A seconds=() cpu=()
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for ((run = 0; run < runs; ++run)); do
  for loader in "${loaders[@]}"; do
    times="$(mktemp)"
    out="$(/usr/bin/time -f '%U %S' -o "$times" "$loader" "$file" 2>/dev/null)"
    seconds[$loader]+=" $(awk '{ for (i = 1; i < NF; i++) if ($i == "seconds") v = $(i + 1) } END { print v }' <<<"$out")"
    cpu[$loader]+=" $(awk '{ print $1 + $2 }' "$times")"
    rm -f "$times"
  done
done
for loader in "${loaders[@]}"; do
  printf '%s: seconds %.3f cpu_seconds %.3f (medians of %d runs)\n' "$loader" \
    "$(median <<<"${seconds[$loader]}")" "$(median <<<"${cpu[$loader]}")" "$runs"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
