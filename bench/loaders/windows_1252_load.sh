#!/usr/bin/env bash
# Loads a CSV of ROWS rows (10 M unless given) in UTF-8 and its Windows-1252 twin (the same
# table with a µ and a ° in its names, made from the UTF-8 file by this script), RUNS times each
# (3 unless given), eagerly and lazily (opened, then read whole), and prints each load's wall
# time, its peak resident memory and, for a lazy load, the resident memory while the file is
# open. The files are written under build/bench on first use. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/loaders/windows_1252_load.sh [ROWS] [RUNS]
#
# 10 M rows (221 MB), on a shared 16-core machine (load average 20 to 30), best of 2 or 3. The
# Windows-1252 file is read from its own bytes, only the texts that hold a byte beyond ASCII
# converted as they are read (here the names); before, a converted copy of the whole file was
# read from memory, and a lazy load held it while the file was open:
#   case                   eager              lazy: open + whole read, resident while open
#   UTF-8                  0.47 s   256 MB    0.48 s + 0.18 s   93 MB
#   Windows-1252           0.43 s   249 MB    0.54 s + 0.19 s   93 MB
#   Windows-1252, before   1.16 s   646 MB    1.21 s + 0.25 s   (the copy, 221 MB, held)
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
rows="${1:-10000000}"
runs="${2:-3}"
utf8="build/bench/utf8_${rows}.csv"
cp1252="build/bench/windows_1252_${rows}.csv"
[ -f "$cp1252" ] || python3 - "$rows" "$utf8" "$cp1252" <<'PY'
import sys
rows, utf8, cp1252 = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with open(utf8, "w", encoding="utf-8") as out:
    out.write("Time,I (µA),T (°C)\n")
    block = 100000
    for first in range(0, rows, block):
        out.write("".join(f"{i / 10:.1f},{i % 997 / 7:.4f},{20 + i % 50 / 10:.1f}\n"
                          for i in range(first, min(rows, first + block))))
with open(utf8, encoding="utf-8") as text, open(cp1252, "w", encoding="cp1252") as out:
    for line in text:
        out.write(line)
PY
bench/loaders/load_both_ways.sh "$runs" "$utf8" "$cp1252"
