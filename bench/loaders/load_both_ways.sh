#!/usr/bin/env bash
# Loads each FILE RUNS times eagerly and lazily (opened, then read whole) with LOADER (the
# release build's trazzo_bench_loader_load unless given, built first), under a home of its own whose
# preferences load every file eagerly unless asked lazily, and prints one line per load: the
# file's name, the path and what the loader printed.
# usage: [LOADER=...] bench/loaders/load_both_ways.sh RUNS FILE...
set -euo pipefail
runs="$1"
shift
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target trazzo_bench_loader_load >&2
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.trazzo"
echo '{"lazy_load_threshold_mb": 1000000}' >"$home/.trazzo/preferences.json"
for file in "$@"; do
  for path in eager lazy; do
    for ((run = 1; run <= runs; run++)); do
      flag=()
      [ "$path" = eager ] || flag=(--lazy)
      out="$(HOME="$home" "$loader" "$file" "${flag[@]}" 2>/dev/null)"
      echo "$(basename "$file") $path $(tr '\n' ' ' <<<"$out")"
    done
  done
done
