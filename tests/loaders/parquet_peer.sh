#!/usr/bin/env bash
# Interoperability of the loaders' Parquet with other implementations, both ways:
# - files of other writers: each writer makes its files and states, from its own reading, what
#   the program must show (peer/loaders.mjs); scripts/dump-file's program loads them both ways
#   and parquet_peer_compare.mjs compares;
# - Export File's: our tool exports a recording with a channel of every kind of time, on an axis
#   of date-times and on one of dates, whole and on demand, and states what each must read as;
#   DuckDB and Arrow's reader (peer/exports.mjs) read the exports against that, and so do the
#   program's loaders (export_peer_tool.cpp).
#   parquet_peer.sh DUMP_TOOL EXPORT_TOOL WORK_DIR
# Exits 77 (skipped) when Node.js or npm is not installed.
set -euo pipefail

tool=$1
export_tool=$2
work=$3
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
peer=$(cd "$here/../formats/parquet/peer" && pwd)

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: Node.js and npm are needed for the Parquet loader peer test"
  exit 77
fi
"$peer/install.sh"
rm -rf "$work"
mkdir -p "$work/exports"
node "$peer/loaders.mjs" "$work"
# A home of its own, so that no stored preference changes the loads.
mkdir -p "$work/home"
HOME="$work/home" node "$here/parquet_peer_compare.mjs" "$tool" "$work"

# On an axis of date-times, and on one of dates.
for axis in datetime date; do
  mkdir -p "$work/exports/$axis"
  HOME="$work/home" "$export_tool" write "$work/exports/$axis" "$axis"
  node "$peer/exports.mjs" "$work/exports/$axis"
  HOME="$work/home" "$export_tool" check "$work/exports/$axis"
done
