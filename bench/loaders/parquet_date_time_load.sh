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
# 10 M rows on a shared 16-core machine (load average about 23), best and worst of 3, the build
# before (LOADER) and this one run in turn. The date and the time of day are joined as the rows
# are read, a row group at a time on every core, into seconds from the axis' start; before, the
# whole part columns were read at open and the stamps held in memory beside the file:
#   case                       eager                 lazy: open, resident open, whole read
#   one TIMESTAMP column       0.11-0.15 s  175 MB   0.003 s      14 MB   0.08-0.10 s
#   text date + time           0.42-0.46 s  261-275  0.020-0.032  15 MB   0.40-0.45 s
#   text date + time, before   2.72-2.83 s  534 MB   2.30-2.38 s  92 MB   0.40-0.42 s
#   DATE + TIME                0.39-0.42 s  200-206  0.004-0.008  14 MB   0.36-0.46 s
#   DATE + TIME, before        1.01-1.03 s  291 MB   0.57-0.62 s  91 MB   0.41-0.46 s
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-10000000}"
runs="${2:-3}"
text="build/bench/date_time_of_day_${rows}.parquet"
typed="build/bench/typed_date_time_of_day_${rows}.parquet"
twin="build/bench/date_time_${rows}.parquet"
if [ ! -f "$twin" ]; then
  build_release make_date_time_parquet
  build/release/bin/make_date_time_parquet "$rows" "$text" "$typed" "$twin"
fi
bench/loaders/load_both_ways.sh "$runs" "$twin" "$text" "$typed"
