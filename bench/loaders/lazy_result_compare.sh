#!/usr/bin/env bash
# Runs lazy_result_bench's read of FILE (a .curvo, or an output set's .inf) with each of the
# given builds in turn, warm (its pages read just before), cold (its pages evicted) and cold in
# a memory limit (a cgroup of MEMORY_LIMIT, 1G unless set, where this user may make one):
#   bench/loaders/lazy_result_compare.sh FILE CHANNELS BENCH_BINARY...
# Write FILE first with `lazy_result_bench write-curvo` or `write-set`.
set -euo pipefail
file=$1
channels=$2
shift 2
limit=${MEMORY_LIMIT:-1G}

# The files a read takes: the .curvo, or the set's .inf and .out files.
inputs=("$file")
if [[ $file == *.inf ]]; then
  inputs=("$file" "${file%.inf}"_*.out)
fi
evict() { for input in "${inputs[@]}"; do dd if="$input" iflag=nocache count=0 status=none; done; }
warm() { cat "${inputs[@]}" >/dev/null; }

cgroup=/sys/fs/cgroup/memory/lazy_result_bench_$$
limited() {
  if ! mkdir "$cgroup" 2>/dev/null; then
    echo "(no memory cgroup to make here: the limited run is left out)"
    return
  fi
  echo "$limit" >"$cgroup/memory.limit_in_bytes"
  sh -c 'echo $$ >"$1/cgroup.procs"; shift; exec "$@"' sh "$cgroup" "$@" || true
  rmdir "$cgroup"
}

for round in 1 2; do
  for bench in "$@"; do
    echo "== $bench, round $round"
    echo "-- warm"
    warm
    "$bench" read "$file" "$channels"
    echo "-- cold"
    evict
    "$bench" read "$file" "$channels"
    echo "-- cold, in a memory limit of $limit"
    evict
    limited "$bench" read "$file" "$channels"
  done
done
