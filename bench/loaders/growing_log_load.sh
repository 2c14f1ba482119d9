#!/usr/bin/env bash
# Opens a CSV that a logger appends one row to (open, append, close) every 1 s, 0.2 s and
# 0.05 s, five times each way (whole, and on demand then read whole), at 10, 50 and 280 MB, and
# prints how many of the five loaded: a file that only grows reads the rows it held when opened.
# The files are written under build/bench on first use; the loads run under a scratch HOME.
# usage: bench/loaders/growing_log_load.sh [RUNS]
#
# On a shared 16-core machine (load average about 40), loaded of 5, whole then on demand; before,
# a file that grew while it was read was refused (280 MB: 0 of 5 at any rate):
#   size   every 1 s        every 0.2 s      every 0.05 s
#   10 MB  5/5  5/5         5/5  5/5         5/5  5/5
#   50 MB  5/5  5/5         5/5  5/5         5/5  5/5
#   280 MB 5/5  5/5         5/5  5/5         5/5  5/5
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs="${1:-5}"
loader=build/release/bin/trazzo_bench_loader_load
build_release make_numeric_csv trazzo_bench_loader_load
scratch_home
appender=""
trap '[ -z "$appender" ] || kill "$appender" 2>/dev/null; rm -rf "$home"' EXIT
printf '%-6s %-16s %-16s %-16s\n' size "every 1 s" "every 0.2 s" "every 0.05 s"
for mb in 10 50 280; do
  base="build/bench/growing_log_${mb}mb.csv"
  if [ ! -f "$base" ]; then
    # about 31 bytes a row of a time and two signals
    build/release/bin/make_numeric_csv "$base" $((mb * 1000000 / 31)) 2 seconds
  fi
  line="${mb} MB "
  for every in 1 0.2 0.05; do
    log="$home/g.csv"
    cp "$base" "$log"
    (
      row=0
      while :; do
        echo "$((1000000 + row)).0,1.5,2.5" >>"$log"
        row=$((row + 1))
        sleep "$every"
      done
    ) &
    appender=$!
    whole=0
    demand=0
    for ((run = 1; run <= runs; run++)); do
      HOME="$home" "$loader" "$log" >/dev/null 2>&1 && whole=$((whole + 1))
      HOME="$home" "$loader" "$log" --lazy >/dev/null 2>&1 && demand=$((demand + 1))
    done
    kill "$appender"
    wait "$appender" 2>/dev/null || true
    appender=""
    line+="$(printf ' %-16s' "$whole/$runs  $demand/$runs")"
  done
  echo "$line"
done
