#!/usr/bin/env bash
# Loads a Parquet file of ROWS rows (10 M unless given) whose time is a text date beside a text
# time of day (Date,Time,V), the same rows with a typed DATE beside a typed TIME, and their twin
# with one TIMESTAMP column (Time,V), RUNS times each (3 unless given), eagerly and lazily
# (opened, then read whole), and prints each load's wall time, its peak resident memory and,
# for a lazy load, the resident memory while the file is open. The files are written with the
# program's own writer (zstd) under build/bench on first use. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/parquet_date_time_load.sh [ROWS] [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
rows="${1:-10000000}"
runs="${2:-3}"
mkdir -p build/bench
text="build/bench/date_time_of_day_${rows}.parquet"
typed="build/bench/typed_date_time_of_day_${rows}.parquet"
twin="build/bench/date_time_${rows}.parquet"
if [ ! -f "$twin" ]; then
  cmake --build --preset release -j4 --target make_date_time_parquet >&2
  build/release/bin/make_date_time_parquet "$rows" "$text" "$typed" "$twin"
fi
bench/loaders/load_both_ways.sh "$runs" "$twin" "$text" "$typed"
