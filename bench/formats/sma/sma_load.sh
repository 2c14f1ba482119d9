#!/usr/bin/env bash
# Loads an SMA CSV2 export of ROWS rows (1 M unless given: about 97 MB; a time stamp, its
# milliseconds, ten columns with decimal commas and one text column) and a plain CSV of the
# same shape eagerly, RUNS times each (3 unless given), and prints each load's wall time and
# peak resident memory. The files are written under build/bench on first use; the loads run
# under a scratch HOME whose settings keep them eager. LOADER names another build's
# trazzo_bench_loader_load to measure it on the same files.
# usage: [LOADER=...] bench/formats/sma/sma_load.sh [ROWS] [RUNS]
#
# 1 M rows (87 MB export, 79 MB plain CSV) on a shared 16-core machine, best time of 2 and its
# peak. First the file was read into memory, every cell of the export was held as a string of
# its own twice over (once per row, once per column) and the converted columns were copied once
# more; then the file was mapped and its pages let go behind the read, and each column's cells
# were held as one text block until the column was converted; now each row is converted as it
# is read, into the index and one float column per data column, and no cell's text outlives
# its row:
#   file          first               then                now
#   SMA export    2.34 s  1260 MB     1.07 s   215 MB     0.97 s    86 MB
#   plain CSV     0.15 s    84 MB     0.18 s    82 MB     0.20 s    84 MB
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
cd "$root"
rows="${1:-1000000}"
runs="${2:-3}"
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
[ -n "${LOADER:-}" ] || { cmake --preset release >/dev/null &&
  cmake --build --preset release -j4 --target trazzo_bench_loader_load >&2; }
mkdir -p build/bench
sma="build/bench/sma_export_${rows}.csv"
plain="build/bench/sma_shape_${rows}.csv"
[ -f "$sma" ] || python3 - "$rows" "$sma" "$plain" <<'PY'
import sys
rows, sma, plain = int(sys.argv[1]), sys.argv[2], sys.argv[3]
names = ["Pac", "Upv", "Ipv", "Fac", "E-Total", "Temp", "Riso", "Uac", "Iac", "Sac"]
with open(sma, "w") as s, open(plain, "w") as p:
    s.write("Version CSV2|Tool WebBox|Timezone UTC+01:00\n\n")
    s.write("TimeStamp;ms;" + ";".join(names) + ";Mode\n")
    p.write("TimeStamp," + ",".join(names) + "\n")
    for r in range(rows):
        day, rest = divmod(r, 86400)
        stamp = "%02d %02d:%02d:%02d" % (1 + day % 28, rest // 3600, rest // 60 % 60, rest % 60)
        month = 1 + day // 28
        values = ["%d,%d" % (r % 977 + c, r % 10) for c in range(10)]
        s.write("2024.%02d.%s;%d;%s;Mpp\n" % (month, stamp, r % 10 * 100, ";".join(values)))
        p.write("2024-%02d-%s,%s\n" % (month, stamp, ",".join(v.replace(",", ".") for v in values)))
PY
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.trazzo"
echo '{"lazy_load_threshold_mb": 1000000}' >"$home/.trazzo/preferences.json"
for file in "$sma" "$plain"; do
  for ((run = 1; run <= runs; run++)); do
    out="$(HOME="$home" "$loader" "$file" 2>/dev/null)"
    echo "$(basename "$file") $(tr '\n' ' ' <<<"$out")"
  done
done
