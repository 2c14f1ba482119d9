#!/usr/bin/env bash
# Installs the Node.js Parquet implementations of package.json once, for the tests that use them.
set -euo pipefail
here=$(cd "${BASH_SOURCE[0]%/*}" && pwd)
# One install at a time, should several tests or build trees want it together.
(
  flock 9
  for package in hyparquet-writer @duckdb/node-api parquet-wasm @dsnp/parquetjs/dist apache-arrow; do
    if [ ! -d "$here/node_modules/$package" ]; then
      cd "$here" && npm ci --no-audit --no-fund
      break
    fi
  done
) 9>"${TMPDIR:-/tmp}/trazzo-parquet-peer-npm.lock"
