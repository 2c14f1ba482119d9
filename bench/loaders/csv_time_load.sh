#!/usr/bin/env bash
# Loads a CSV of ROWS rows (10 M unless given) and one data column eagerly, once with date-time
# stamps and once with numeric seconds for times, RUNS times each (3 unless given), and prints
# each load's wall time and peak resident memory. The files are written under build/bench on
# first use; the loads run under a scratch HOME whose settings keep them eager.
# usage: bench/loaders/csv_time_load.sh [ROWS] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
rows="${1:-10000000}"
runs="${2:-3}"
cmake --preset release >/dev/null
cmake --build --preset release -j6 --target make_numeric_csv trazzo_bench_loader_load >&2
mkdir -p build/bench
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.trazzo"
echo '{"lazy_load_threshold_mb": 1000000}' >"$home/.trazzo/preferences.json"
for time in datetime seconds; do
  file="build/bench/time_${time}_${rows}x1.csv"
  [ -f "$file" ] || build/release/bin/make_numeric_csv "$file" "$rows" 1 "$time"
  for ((run = 1; run <= runs; run++)); do
    out="$(HOME="$home" build/release/bin/trazzo_bench_loader_load "$file" 2>/dev/null)"
    echo "$time $(tr '\n' ' ' <<<"$out")"
  done
done
