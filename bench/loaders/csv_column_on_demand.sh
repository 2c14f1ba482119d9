#!/usr/bin/env bash
# One channel of a large CSV read on demand, as the program reads it, warm (the file in the page
# cache), cold (its pages evicted first) and cold inside a memory limit smaller than the file
# (a memory cgroup of its own; skipped where none can be made): the open, the time axis, the
# channel, a second channel, each with its seconds and the megabytes read from disk; then the
# time axis and the channel in one read; then what an open leads to in the program, beside each
# other (csv_column_read --after-open), and the preview alone (--preview); WAYS names some of
# these to run alone ("--after-open --preview"). Writes its CSV (SIZE_GB, CHANNELS) into /tmp and
# removes it at the end. READERS names builds' csv_column_read programs to measure in turn
# (this build's by default).
#   bench/loaders/csv_column_on_demand.sh [SIZE_GB=3.8] [CHANNELS=100] [LIMIT_MB=1024]
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
size_gb=${1:-3.8}
channels=${2:-100}
limit_mb=${3:-1024}
build_release make_numeric_csv csv_column_read
read -r -a readers <<<"${READERS:-build/release/bin/csv_column_read}"
csv=/tmp/trazzo_column_on_demand.$$.csv
group=
cleanup() {
  rm -f "$csv" "$csv.probe"
  if [ -n "$group" ]; then rmdir "$group" 2>/dev/null || true; fi
}
trap cleanup EXIT

# As many rows as make the size asked for, from the bytes a thousand rows take.
build/release/bin/make_numeric_csv "$csv.probe" 1000 "$channels"
row_bytes=$(($(stat -c %s "$csv.probe") / 1000))
rows=$(python3 -c "print(int($size_gb * 1e9 / $row_bytes))")
build/release/bin/make_numeric_csv "$csv" "$rows" "$channels"
sync "$csv"
echo "file: $(stat -c %s "$csv") bytes, $rows rows, $channels channels"

evict() {
  python3 -c "import os, sys; fd = os.open(sys.argv[1], os.O_RDONLY); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)" "$csv"
}

# A memory cgroup of this process's own (version 1 or 2), limited to LIMIT_MB.
memory_group() {
  local own
  if [ -f /sys/fs/cgroup/cgroup.controllers ]; then
    own=$(sed -n 's/^0:://p' /proc/self/cgroup)
    group=/sys/fs/cgroup$own/trazzo_column_bench.$$
    mkdir "$group" && echo "${limit_mb}M" >"$group/memory.max"
  else
    own=$(sed -n 's/^[0-9]*:memory://p' /proc/self/cgroup)
    group=/sys/fs/cgroup/memory$own/trazzo_column_bench.$$
    mkdir "$group" && echo "${limit_mb}M" >"$group/memory.limit_in_bytes"
  fi
}
memory_group 2>/dev/null || group=

for reader in "${readers[@]}"; do
  echo "==== $reader"
  for way in ${WAYS:-"" --together --after-open --preview}; do
    echo "== warm $way"
    cat "$csv" >/dev/null
    "$reader" "$csv" signal_7 signal_42 $way 2>/dev/null
    echo "== cold $way"
    evict
    "$reader" "$csv" signal_7 signal_42 $way 2>/dev/null
    if [ -n "$group" ]; then
      echo "== cold, in a ${limit_mb} MB memory limit $way"
      evict
      sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$reader" "$csv" \
        signal_7 signal_42 $way 2>/dev/null
    else
      echo "== no memory cgroup could be made: the run in a memory limit is skipped"
    fi
  done
done
