#!/usr/bin/env bash
# Loads CSVs of ROWS rows (2 M unless given), RUNS times each (3 unless given), eagerly, and
# prints each load's time: a date-time stamp, a column of times written as text and a signal.
# The times are an elapsed time that passes 24:00 at data row 1,000 (read as durations), times
# of day under 24:00 (read as such) and times of day with one value past 24:00 (a bad cell). The
# files are written under build/bench on first use. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/text_times_load.sh [ROWS] [RUNS]
#
# The kind taken from every cell rather than the first rows' (2 M rows, best of 3 over two
# rounds, the two builds in turn, on a shared 16-core machine). Before, the elapsed time was
# read as times of day and 1,999,000 of its values were blanked; now it is read once as times of
# day, looked at from its first cell past 24:00, and read again as durations:
#   case        before     after
#   elapsed     0.410 s    0.406 s
#   clock       0.149 s    0.163 s
#   typo        0.169 s    0.174 s
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-2000000}"
runs="${2:-3}"
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
[ -n "${LOADER:-}" ] || build_release trazzo_bench_loader_load
scratch_home
for kind in elapsed clock typo; do
  file="build/bench/text_times_${kind}_${rows}.csv"
  [ -f "$file" ] || awk -v rows="$rows" -v kind="$kind" 'BEGIN {
    print "Time,Total Time,V"
    for (r = 0; r < rows; ++r) {
      t = 1704153600 + r
      s = kind == "elapsed" ? 86400 - 999 + r : (r * 7) % 86400
      clock = sprintf("%02d:%02d:%02d", int(s / 3600), int(s / 60) % 60, s % 60)
      if (kind == "typo" && r == rows - 10) clock = "25:10:00"
      printf "%s,%s,%d\n", strftime("%Y-%m-%d %H:%M:%S", t, 1), clock, r % 977
    }
  }' >"$file"
  for ((run = 1; run <= runs; run++)); do
    out="$(HOME="$home" "$loader" "$file" 2>/dev/null)"
    echo "$kind $(tail -n 1 <<<"$out")"
  done
done
