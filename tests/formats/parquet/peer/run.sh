#!/usr/bin/env bash
# Interoperability of our Parquet reader and writer with an independent implementation.
#   run.sh PEER_TOOL WORK_DIR
# Exits 77 (skipped) when Node.js or npm is not installed.
set -euo pipefail

tool=$1
work=$2
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
rows=5000

if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "SKIPPED: Node.js and npm are needed for the Parquet peer test"
  exit 77
fi
"$here/install.sh"
rm -rf "$work"
mkdir -p "$work"
"$tool" write "$work" "$rows"
node "$here/peer.mjs" "$work" "$rows"
"$tool" check "$work" "$rows"
