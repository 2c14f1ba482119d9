#!/usr/bin/env bash
# Runs open_rest_bench and toast_flood_bench of two builds in turn, one case a process, and
# prints each run's load (the one-minute load average) beside its figures, so that before and
# after are measured alike:
#
#   bench/app/compare_open_and_toasts.sh BEFORE_BIN_DIR AFTER_BIN_DIR [ROUNDS]
#
# Each round opens 10,000 series in one cell, a tab of 20,000 series and 3,000 tabs (then saves
# them), and floods toasts over the tab of 5,000 lines, with either build. The folders hold the
# two programs (build/release/bin); the older one may carry these benchmarks built from this
# tree's sources. Run under a display (xvfb-run or DISPLAY set).
#
# Each run may take at most BENCH_MEMORY_GB (10 by default) of address space: a build whose open
# runs away fails its case instead of taking the memory of everything else on the machine.
set -euo pipefail
before=$1
after=$2
rounds=${3:-3}
memory_kb=$((${BENCH_MEMORY_GB:-10} * 1024 * 1024))

# The figures of one case: open_rest_bench's "case" line, or toast_flood_bench's counters.
figures() {
  local bin=$1
  shift
  if [ "$1" = toasts ]; then
    (ulimit -v "$memory_kb" && exec "$bin/toast_flood_bench") 2>/dev/null |
      grep -o 'frames=.*' | sed 's/^/case toasts /; s/=/ /g' ||
      echo "case toasts failed"
  else
    (ulimit -v "$memory_kb" && exec "$bin/open_rest_bench" "$@") 2>/dev/null | grep '^case' | sed 's/ at .*//' ||
      echo "case $* failed"
  fi
}

for round in $(seq 1 "$rounds"); do
  for shape in "cell 10000" "tab 20000" "tabs" "toasts"; do
    for side in before after; do
      bin=$before
      [ "$side" = after ] && bin=$after
      load=$(cut -d' ' -f1 /proc/loadavg)
      # shellcheck disable=SC2086
      echo "round $round $side load $load $(figures "$bin" $shape)"
    done
  done
done
