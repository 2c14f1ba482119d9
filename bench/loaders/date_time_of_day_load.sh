#!/usr/bin/env bash
# Loads a CSV of ROWS rows (10 M unless given) whose time is a date beside a time of day
# (Date,Time,V) and its twin with one date-time column (Time,V), RUNS times each (3 unless
# given), eagerly and lazily (opened, then read whole), and prints each load's wall time and peak
# resident memory. The files are written under build/bench on first use. LOADER names another
# build's trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/date_time_of_day_load.sh [ROWS] [RUNS]
#
# 10 M rows, a minute apart from 2024-01-01, on a shared 16-core machine (load average 20 to
# 30), best of 2 or 3. The date and the time are joined into one stamp on each line, on every
# core, from the file's mapped bytes into a copy in memory, which the loads then read (and a
# lazy load holds while the file is open); the twin is read from the file itself. Before, the
# join was one pass that only put a space between the two fields, then the same reads (2.35 s,
# 604 MB eager):
#   case                      eager              lazy: open + whole read
#   one date-time column      0.60 s   283 MB    0.64 s + 0.37 s   293 MB
#   date + time of day        1.15 s   669 MB    1.16 s + 0.48 s   669 MB
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
rows="${1:-10000000}"
runs="${2:-3}"
mkdir -p build/bench
joined="build/bench/date_time_of_day_${rows}.csv"
twin="build/bench/date_time_${rows}.csv"
[ -f "$joined" ] || python3 - "$rows" "$joined" "$twin" <<'PY'
import datetime, sys
rows, joined, twin = int(sys.argv[1]), sys.argv[2], sys.argv[3]
start = datetime.date(2024, 1, 1)
with open(joined, "w") as a, open(twin, "w") as b:
    a.write("Date,Time,V\n")
    b.write("Time,V\n")
    day_rows = 1440
    for d in range((rows + day_rows - 1) // day_rows):
        date = (start + datetime.timedelta(days=d)).isoformat()
        n = min(day_rows, rows - d * day_rows)
        a.write("".join(f"{date},{m // 60:02}:{m % 60:02}:00,{m % 97}\n" for m in range(n)))
        b.write("".join(f"{date} {m // 60:02}:{m % 60:02}:00,{m % 97}\n" for m in range(n)))
PY
bench/loaders/load_both_ways.sh "$runs" "$twin" "$joined"
