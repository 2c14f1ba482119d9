#!/usr/bin/env bash
# Loads a Parquet file of ROWS rows (10 M unless given) whose time is a text date beside a text
# time of day (Date,Time,V), the same rows with a typed DATE beside a typed TIME, and their twin
# with one TIMESTAMP column (Time,V), RUNS times each (3 unless given), eagerly and lazily
# (opened, then read whole), and prints each load's wall time, its peak resident memory and,
# for a lazy load, the resident memory while the file is open. The files are written with the
# program's own writer (zstd) under build/bench on first use. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/parquet_date_time_load.sh [ROWS] [RUNS]
#
# 10 M rows on a shared 16-core machine (load average about 30), the build before (LOADER) and
# this one run in turn. The date and the time of day are joined as the rows are read, a row
# group at a time on every core; before, the whole part columns were read at open and the stamps
# held in memory beside the file:
#   case                       eager              lazy: open, resident open, whole read
#   one TIMESTAMP column       0.13-0.17 s 175 MB   0.003 s  16 MB   0.12-0.20 s
#   text date + time           0.74-0.86 s 268-278  0.022-0.026 s  15 MB   0.81-0.87 s
#   text date + time, before   2.47-2.57 s 534 MB   2.15-2.30 s  92 MB   0.35-0.43 s
#   DATE + TIME                0.72-0.79 s 215 MB   0.005 s  14 MB   0.73-0.80 s
#   DATE + TIME, before        0.92-0.96 s 291 MB   0.56-0.58 s  91 MB   0.38-0.43 s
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
