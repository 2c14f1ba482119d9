#!/usr/bin/env bash
# Loads CSVs of ROWS rows (10 M unless given) and one signal column eagerly, RUNS times each (3
# unless given), and prints each load's wall time and peak resident memory: date-time stamps
# and numeric seconds for times, then date-time stamps beside one and three data columns of
# date-time stamps, beside one with a last row whose signal is no number, and alone with a last
# line cut in its stamp. The files are
# written under build/bench on first use; the loads run under a scratch HOME whose settings
# keep them eager. LOADER names another build's trazzo_bench_loader_load to measure it on the
# same files.
# usage: [LOADER=...] bench/loaders/csv_time_load.sh [ROWS] [RUNS]
#
# 10 M rows on a shared 16-core machine, the two builds run in turn, best time of 3 and its
# peak. Before, the date-time data columns were read as text, parsed after the read, and the raw
# table was held through its conversion to seconds (the time column was read as it came):
#   case                          before              after
#   date-time time                0.47 s   294 MB     0.41 s   294 MB
#   seconds time                  0.23 s   227 MB     0.21 s   227 MB
#   + 1 date-time data column     1.27 s   919 MB     0.48 s   377 MB
#   + 3 date-time data columns    3.09 s  2244 MB     0.72 s   532 MB
#   + 1, a bad number at the end  2.19 s  1519 MB     0.90 s   413 MB
# The last file is read twice, its stamps taken as they come both times; before, it was read
# three times, the last two holding the time column as text.
#
# A last line cut in its stamp while it was written ("2024-03-02 00:0", 10 M rows, best of 3):
# before, the read with the stamps as they come failed at that stamp, the column was read again
# as text and refused, and the retry took the row numbers; now the stamp drops its row in the one
# read, which costs what the clean file costs:
#   case                          before              after
#   date-time time, clean         0.87 s   293 MB     0.53 s   293 MB
#   date-time time, cut last line 4.60 s   925 MB     0.58 s   293 MB
#
# A logger's slashed stamps every half second (10 M rows from 1 February 2024, the 13th at row
# 2,073,600; best of 3, the two builds in turn). Day first, they are looked at again only where
# day first steps four weeks or goes back, which a day-first log never does; month first, the
# 13th fails day first and the whole column is read for the format that reads it, as before,
# now told. Before, a regular month-first log whose days are all 12 or less read day first; it
# now costs a look at its stamps in both orders and a second read (2 M such rows: 0.17 s
# 124 MB before, wrong by a month a day, 0.50 s 187 MB now):
#   case                          before              after
#   day first                     0.55 s   293 MB     0.50 s   293 MB
#   month first                   1.40 s   394 MB     1.53 s   389 MB
#
# The look at every stamp of those two, for the format that reads the whole column and for the
# order of its dates, ran on the loading thread a window at a time; it now runs on the read's
# workers, block by block of each window (same files, best of 3, the two builds in turn, load
# average about 37 on 16 cores; the 2 M-row files are the first 2 M rows, days 1 to 12 only):
#   case                          before     after
#   day first                     0.47 s     0.52 s
#   month first                   1.82 s     1.20 s
#   day first, 2 M rows           0.11 s     0.10 s
#   month first, 2 M rows         0.57 s     0.33 s
#
# Month first decided without a pass over the whole column's text: a few stamps looked at over
# the file before the read start it month first where day first does not read one of them (or
# the stamp the day-first read stops at does), and a regular log that might read better month
# first is weighed from its day-first and month-first reads (best of 3, the two builds in turn,
# load average 8 to 15 on 16 cores; the 1 M-row month-first file is days 1 to 6, a regular log):
#   case                          before              after
#   day first, 10 M rows          0.29 s   284 MB     0.30 s   284 MB
#   month first, 10 M rows        0.88 s   299 MB     0.30 s   284 MB
#   day first, 1 M rows           0.035 s   72 MB     0.034 s   73 MB
#   month first, 1 M rows         0.13 s   127 MB     0.062 s   79 MB
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-10000000}"
runs="${2:-3}"
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
build_release make_numeric_csv trazzo_bench_loader_load
scratch_home
# time kind, date-time data columns, and "bad" for one more row whose signal is no number or
# "cut" for a last line cut in its stamp while it was written
for case in "datetime 0" "seconds 0" "datetime 1" "datetime 3" "datetime 1 bad" "datetime 0 cut" \
  "dayfirst 0" "monthfirst 0"; do
  read -r time datetimes bad <<<"$case"
  file="build/bench/time_${time}_${rows}x1.csv"
  [ "$datetimes" = 0 ] || file="build/bench/time_${time}_${rows}x1_datetimes${datetimes}.csv"
  [ -f "$file" ] || build/release/bin/make_numeric_csv "$file" "$rows" 1 "$time" "$datetimes"
  if [ "${bad:-}" = bad ]; then
    good="$file"
    file="${good%.csv}_bad.csv"
    [ -f "$file" ] || { cp "$good" "$file" && echo "2024-03-02 00:00:00.0000,zz,2024-03-02 00:00:01.0000" >>"$file"; }
  elif [ "${bad:-}" = cut ]; then
    good="$file"
    file="${good%.csv}_cut.csv"
    [ -f "$file" ] || { cp "$good" "$file" && printf '2024-03-02 00:0' >>"$file"; }
  fi
  for ((run = 1; run <= runs; run++)); do
    out="$(HOME="$home" "$loader" "$file" 2>/dev/null)"
    echo "$time+$datetimes${bad:+ $bad} $(tr '\n' ' ' <<<"$out")"
  done
done
