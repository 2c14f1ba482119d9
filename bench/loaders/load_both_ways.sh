#!/usr/bin/env bash
# Loads each FILE RUNS times eagerly and lazily (opened, then read whole) with LOADER (the
# release build's trazzo_bench_loader_load unless given, built first), under a home of its own whose
# preferences load every file eagerly unless asked lazily, and prints one line per load: the
# file's name, the path and what the loader printed.
# usage: [LOADER=...] bench/loaders/load_both_ways.sh RUNS FILE...
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="$1"
shift
loader="${LOADER:-build/release/bin/trazzo_bench_loader_load}"
build_release trazzo_bench_loader_load
scratch_home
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
