#!/usr/bin/env bash
# Loads the benchmark CSV (made under build/bench on first use) with our reader and with
# DuckDB, and prints both times, their ratio and each peak resident memory.
# usage: bench/data/compare_load.sh [FILE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
file="${1:-build/bench/numeric_2m_x21.csv}"
if [ ! -f "$file" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j6 --target make_numeric_csv >&2
  mkdir -p "$(dirname "$file")"
  build/release/bin/make_numeric_csv "$file"
fi
if [ ! -d bench/data/node_modules/@duckdb/node-api ]; then
  (cd bench/data && npm install --no-audit --no-fund >&2)
fi

ours="$(scripts/bench-load "$file" 2>/dev/null)"
peer="$(node bench/data/duckdb_load.mjs "$file")"
field() { awk -v key="$2" '{ for (i = 1; i < NF; i++) if ($i == key) v = $(i + 1) } END { print v }' <<<"$1"; }
t_ours="$(field "$ours" seconds)"
t_peer="$(field "$peer" seconds)"
echo "trazzo  seconds $t_ours peak_rss_mb $(field "$ours" peak_rss_mb) rows $(field "$ours" rows) columns $(field "$ours" columns)"
echo "duckdb  seconds $t_peer peak_rss_mb $(field "$peer" peak_rss_mb) rows $(field "$peer" rows) columns $(field "$peer" columns)"
awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "ratio trazzo/duckdb %.3f\n", a / b }'
