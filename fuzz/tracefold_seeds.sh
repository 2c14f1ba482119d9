#!/usr/bin/env bash
# Writes the seeds of the quick result-file fuzz target into the folder it is given: small
# .curvo files of one signal trace beside a time trace each, one for each kind of value, written
# by the library itself (fuzz/tracefold_seed_writer.cpp, built with the fuzz targets).
#   fuzz/tracefold_seeds.sh FOLDER
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/build/fuzz/fuzz_seeds/tracefold_seed_writer" "$1"
