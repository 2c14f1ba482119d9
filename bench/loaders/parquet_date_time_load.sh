#!/usr/bin/env bash
# Loads a Parquet file of ROWS rows (10 M unless given) whose time is a text date beside a text
# time of day (Date,Time,V), the same rows with a typed DATE beside a typed TIME, their twin
# with one TIMESTAMP column (Time,V), that twin with one null stamp halfway down, the text
# file with one clock gone wrong past a day (25:10:00) halfway down and text dates beside a text
# elapsed time five minutes a row passing 24:00 at data row 289, RUNS times
# each (3 unless given), eagerly and lazily
# (opened, then read whole), and prints each load's wall time, its peak resident memory and,
# for a lazy load, the resident memory while the file is open. The files are written with the
# program's own writer (zstd) under build/bench on first use. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/parquet_date_time_load.sh [ROWS] [RUNS]
#
# 10 M rows on a shared 16-core machine (load average 55 to 75), medians of 6 (best-worst),
# the build before (LOADER) and this one run in turn. The date and the time of day are joined as
# the rows are read, a row group at a time on every core, straight into seconds from the axis'
# start; a text part comes as its dictionary's codes, each distinct text read once. Before, each
# row's text was copied out of the dictionary and read again:
#   case                       eager                        lazy: open, resident, whole read
#   one TIMESTAMP column       0.17 s (0.12-0.23)  175 MB   0.007 s  14 MB  0.14 s (0.11-0.23)
#   text date + time           0.34 s (0.29-0.45)  160 MB   0.031 s  15 MB  0.34 s (0.26-0.44)
#   text date + time, before   0.60 s (0.52-0.90)  262 MB   0.020 s  15 MB  0.68 s (0.57-0.73)
#   DATE + TIME                0.60 s (0.48-0.75)  193 MB   0.005 s  14 MB  0.46 s (0.43-0.54)
#   DATE + TIME, before        0.61 s (0.53-0.70)  202 MB   0.006 s  14 MB  0.59 s (0.52-0.69)
# With one null stamp the eager load sorted its whole time axis to look for repeats and copied
# the axis to drop its null mask; now the order check passes over rows without a time and the
# axis is its own values seen without the mask. 10 M rows (load average 34 to 45), medians of 9,
# the build before (LOADER) and this one in turn:
#   case                       eager               lazy: open, resident, whole read
#   one TIMESTAMP, before      0.15 s   175 MB     0.003 s  16 MB  0.13 s
#   one TIMESTAMP column       0.14 s   175 MB     0.003 s  16 MB  0.12 s
#   one null stamp, before     0.47 s   310 MB     0.003 s  16 MB  0.14 s
#   one null stamp             0.16 s   186 MB     0.004 s  16 MB  0.12 s
# The rows of a row group are now joined in blocks on every core (a row one add where each code
# reads), into memory made resident on the pool, while the other columns are read; dictionary
# codes decode straight into their column, and dictionary-encoded numbers (V here, stored plain
# in the twin) a stretch of indices at a time, with no fresh memory for a page's. 10 M rows,
# medians of 9 (best-worst), the build before (LOADER) and this one in turn, load average 2 to 4:
#   case                       eager                        lazy: open, resident, whole read
#   one TIMESTAMP, before      0.038 s (0.036-0.044) 177 MB 0.002 s  15 MB  0.030 s
#   one TIMESTAMP column       0.039 s (0.036-0.053) 177 MB 0.002 s  15 MB  0.032 s
#   text date + time, before   0.179 s (0.166-0.192) 167 MB 0.014 s  16 MB  0.154 s
#   text date + time           0.070 s (0.064-0.074) 156 MB 0.015 s  17 MB  0.053 s
#   DATE + TIME, before        0.197 s (0.190-0.209) 243 MB 0.003 s  15 MB  0.189 s
#   DATE + TIME                0.080 s (0.074-0.083) 243 MB 0.004 s  16 MB  0.073 s
# A text time of day beside dates is joined only where its whole column holds no durations: an
# eager load learns it from its join's marks, a read on demand at the open from each row group's
# texts (their codes read, a text past 25:00 looked for among the distinct ones). 10 M rows,
# medians of 6 (best-worst), the build before (LOADER) and this one in turn, load average 6:
#   case                       eager                        lazy: open, resident, whole read
#   text date + time, before   0.045 s (0.042-0.057) 155 MB 0.0044 s 20 MB  0.034 s
#   text date + time           0.042 s (0.042-0.046) 155 MB 0.0081 s 32 MB  0.037 s
#   DATE + TIME, before        0.066 s (0.062-0.072) 243 MB 0.0012 s 16 MB  0.060 s
#   DATE + TIME                0.063 s (0.055-0.093) 247 MB 0.0014 s 16 MB  0.061 s
# A read on demand now looks for that text in each row group's dictionary page alone, where the
# chunk's page encoding statistics (written by the writer since) or its pages' headers show the
# dictionary codes every page, no codes read. 10 M rows, medians of 9 (best-worst), the build
# before the check, the one reading codes and this one in turn, load average 3 to 4:
#   case                       lazy: open, resident
#   text date + time, no check 0.0041 s (0.0038-0.0047) 20 MB
#   the check reading codes    0.0076 s (0.0071-0.0100) 33 MB
#   the check in dictionaries  0.0049 s (0.0047-0.0054) 20 MB (0.0051 s where the file records
#                              no page encoding statistics: each data page's header is read)
# A read of the first rows decodes only their texts, not every text of a long page, and the
# dictionaries' texts are looked at where they are decompressed; where one of them is past 25:00
# the open reads every row's stamps (not the text column whole, parsed) and the time axis' first
# read takes them. 10 M rows, medians of 9 (best-worst), the build before the check, the one with
# it and this one in turn, load average 2 to 4:
#   case                       eager                        lazy: open, resident, whole read
#   text date + time, no check 0.040 s (0.038-0.050) 155 MB 0.0046 s 20 MB  0.036 s
#   text date + time, checked  0.041 s (0.039-0.054) 154 MB 0.0053 s 20 MB  0.034 s
#   text date + time           0.038 s (0.035-0.045) 155 MB 0.0024 s 16 MB  0.037 s
#   one clock at 25:10, before 0.041 s (0.040-0.046) 164 MB 0.0041 s 20 MB  0.032 s (joined unchecked)
#   one clock at 25:10, checked 0.043 s (0.040-0.044) 164 MB 0.237 s 99 MB  0.031 s
#   one clock at 25:10         0.037 s (0.036-0.050) 165 MB 0.042 s 125 MB  0.032 s
# Dates beside a text elapsed time five minutes a row, passing 24:00 at data row 289: an eager
# load joined them as its first rows call for, then its read's marks gainsaid the join and the
# file was opened and read again, the whole column deciding; a read on demand read every row's
# stamps at the open before the whole column decided. Now two texts past 25:00 among the row
# groups' have the whole column decide at the open on both paths, no row joined first. Medians of
# 7 (lazy 5), the build before (LOADER) and this one in turn, twice (load average 4 to 9; each
# load also answers the time-column question the lone dates ask):
#   case                       eager                        lazy: open, whole read
#   2 M, elapsed, before       0.452 s (0.452-0.453) 227 MB 0.427-0.444 s  0.136-0.138 s
#   2 M, elapsed               0.349 s (0.347-0.352) 202 MB 0.247-0.315 s  0.138-0.152 s
#   10 M, elapsed, before      1.87 s (1.87-1.88)    841 MB 1.59-1.65 s    0.69-0.70 s
#   10 M, elapsed              1.58 s (1.57-1.60)    780 MB 0.95-0.99 s    0.70 s
# and, unchanged: 10 M text date + time eager 0.037-0.039 s either way; one clock at 25:10
# 0.037-0.040 s before, 0.038-0.039 s now, its open on demand 0.044-0.046 s either way.
# The load after the answer to that question took the file as the load that asked had opened and
# joined it, rather than opening and joining it again; whether the elapsed time runs past a day is
# read from the first row group alone where it already does, and within a column from its first
# rows where they do. 4 M rows, medians of 7 (best-worst), the build before (LOADER) and this one
# in turn, load average 5 to 6:
#   case                       eager                        lazy: open, resident, whole read
#   4 M, elapsed, before       0.627 s (0.609-0.656) 384 MB 0.408 s 169 MB  0.253 s
#   4 M, elapsed               0.342 s (0.331-0.395) 326 MB 0.125 s 107 MB  0.254 s
#   4 M text date + time       0.016-0.017 s either way, its open on demand 0.002 s either way
# One clock at 25:10 opened on demand has only the row group that holds it joined at the open (no
# stamps kept); the elapsed time's durations are left to the column's own read on demand, a run of
# one date's text is read once and the stamps on every core, and the axis' repeats are counted
# without a sort. 4 M rows, medians of 7 (11 for the typo), this build, the one before and
# fb904df8 in turn, load average 3 to 4:
#   case                       eager                        lazy: open, whole read
#   one clock at 25:10         0.018 / 0.019 / 0.021 s      0.0043 / 0.0214 / 0.0044 s, 0.015 s
#   4 M, elapsed               0.219 / 0.352 / 0.221 s      0.025 / 0.129 / 0.028 s,
#                                                           0.179 / 0.258 / 0.171 s
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-10000000}"
runs="${2:-3}"
text="build/bench/date_time_of_day_${rows}.parquet"
typed="build/bench/typed_date_time_of_day_${rows}.parquet"
twin="build/bench/date_time_${rows}.parquet"
twin_gap="build/bench/date_time_gap_${rows}.parquet"
typo="build/bench/date_time_of_day_typo_${rows}.parquet"
elapsed="build/bench/date_elapsed_time_${rows}.parquet"
if [ ! -f "$elapsed" ]; then
  build_release make_date_time_parquet
  build/release/bin/make_date_time_parquet "$rows" "$text" "$typed" "$twin" "$twin_gap" "$typo" \
    "$elapsed"
fi
bench/loaders/load_both_ways.sh "$runs" "$twin" "$text" "$typed" "$twin_gap" "$typo" "$elapsed"
