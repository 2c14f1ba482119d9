#!/usr/bin/env bash
# Loads CSVs of ROWS rows (10 M unless given) and one signal column eagerly, RUNS times each (3
# unless given), and prints each load's wall time and peak resident memory: date-time stamps
# and numeric seconds for times, then date-time stamps beside one and three data columns of
# date-time stamps. The files are written under build/bench on first use; the loads run under
# a scratch HOME whose settings keep them eager. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/csv_time_load.sh [ROWS] [RUNS]
#
# 10 M rows on a shared 16-core machine, best time of 3 and its peak; before, the date-time data
# columns were read as text and parsed after the read (the time column already as it came):
#   case                          before              after
#   date-time time                0.43 s   293 MB     0.31 s   294 MB
#   seconds time                  0.26 s   227 MB     0.33 s   226 MB
#   + 1 date-time data column     1.57 s   956 MB     0.70 s   453 MB
#   + 3 date-time data columns    4.34 s  2258 MB     1.04 s   741 MB
# The first two rows run the same code before and after: their gaps in time are noise.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
rows="${1:-10000000}"
runs="${2:-3}"
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
cmake --preset release >/dev/null
cmake --build --preset release -j6 --target make_numeric_csv trazzo_bench_loader_load >&2
mkdir -p build/bench
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.trazzo"
echo '{"lazy_load_threshold_mb": 1000000}' >"$home/.trazzo/preferences.json"
# time kind, date-time data columns
for case in "datetime 0" "seconds 0" "datetime 1" "datetime 3"; do
  read -r time datetimes <<<"$case"
  file="build/bench/time_${time}_${rows}x1.csv"
  [ "$datetimes" = 0 ] || file="build/bench/time_${time}_${rows}x1_datetimes${datetimes}.csv"
  [ -f "$file" ] || build/release/bin/make_numeric_csv "$file" "$rows" 1 "$time" "$datetimes"
  for ((run = 1; run <= runs; run++)); do
    out="$(HOME="$home" "$loader" "$file" 2>/dev/null)"
    echo "$time+$datetimes $(tr '\n' ' ' <<<"$out")"
  done
done
