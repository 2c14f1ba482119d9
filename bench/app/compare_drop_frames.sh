#!/usr/bin/env bash
# Runs drop_frames_bench of two builds in turn, one drop a process, and prints each run's load
# (the one-minute load average) beside its figures, so that before and after are measured
# alike:
#
#   bench/app/compare_drop_frames.sh BEFORE_BIN AFTER_BIN [ROUNDS]
#
# Each round drops 200 channels of 100,000 points and 4 channels of 2,000,000 points with
# either build. Run under a display (xvfb-run or DISPLAY set).
set -euo pipefail
before=$1
after=$2
rounds=${3:-5}
for round in $(seq 1 "$rounds"); do
  for shape in "200 100000" "4 2000000"; do
    for side in before after; do
      bin=$before
      [ "$side" = after ] && bin=$after
      load=$(cut -d' ' -f1 /proc/loadavg)
      # shellcheck disable=SC2086
      line=$("$bin" $shape 2>/dev/null | grep '^case' || echo "case failed")
      echo "round $round $side load $load $(echo "$line" | cut -d" " -f1-18)"
    done
  done
done
