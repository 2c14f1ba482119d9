#!/usr/bin/env bash
# Interoperability of the Parquet loader with files of other writers: each writer makes its
# files and states, from its own reading, what the program must show (peer/loaders.mjs);
# scripts/dump-file's program loads them both ways and parquet_peer_compare.mjs compares.
#   parquet_peer.sh DUMP_TOOL WORK_DIR
# Exits 77 (skipped) when Node.js or npm is not installed.
set -euo pipefail

tool=$1
work=$2
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
peer=$(cd "$here/../formats/parquet/peer" && pwd)

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: Node.js and npm are needed for the Parquet loader peer test"
  exit 77
fi
"$peer/install.sh"
rm -rf "$work"
mkdir -p "$work"
node "$peer/loaders.mjs" "$work"
# A home of its own, so that no stored preference changes the loads.
mkdir -p "$work/home"
HOME="$work/home" node "$here/parquet_peer_compare.mjs" "$tool" "$work"
