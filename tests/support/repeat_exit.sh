#!/usr/bin/env bash
# Starts a test program RUNS times in a row and fails when any run does not end cleanly: an exit
# status other than 0, no passing summary, or a fault or a terminate reported as it ends (Wine
# reports some with a status of 0). Each run's end is the program's exit path, so the tests it is
# given are the ones that start its threads: they are all there, some still busy, as it ends.
# A run that ends with an error before any output but Wine's own client errors never started
# (Wine now and then fails to start a program): it is run once more. Prints "N runs, K did not
# end cleanly" (and how many did not start at first) and the end of the first bad run's output.
# usage: tests/support/repeat_exit.sh RUNS COMMAND...   (COMMAND may start with wine)
#        TRAZZO_EXIT_RUN_TIMEOUT: the time-out per run in seconds (default 60)
set -uo pipefail
runs=$1
shift
limit=${TRAZZO_EXIT_RUN_TIMEOUT:-60}
log=$(mktemp)
trap 'rm -f "$log" "$log.first"' EXIT
faults='Unhandled (page fault|exception)|starting debugger|terminate called|pure virtual method called|Segmentation fault|AddressSanitizer|runtime error:'
bad=0 first= restarted=0
for ((run = 1; run <= runs; run++)); do
  timeout -k 10 "$limit" "$@" >"$log" 2>&1
  rc=$?
  if ((rc != 0 && rc != 124 && rc != 137)) && ! grep -qv '^wine client error' "$log"; then
    restarted=$((restarted + 1))
    timeout -k 10 "$limit" "$@" >"$log" 2>&1
    rc=$?
  fi
  why=
  if ((rc == 124 || rc == 137)); then
    why="timed out after ${limit}s"
  elif ((rc != 0)); then
    why="exit status $rc"
  elif grep -qE "$faults" "$log"; then
    why="$(grep -m1 -oE "$faults" "$log") as it ended"
  elif ! grep -q '^\[  PASSED  \]' "$log" || grep -q '^\[  FAILED  \]' "$log"; then
    why="no passing summary"
  fi
  if [ -n "$why" ]; then
    bad=$((bad + 1))
    if [ -z "$first" ]; then
      first="run $run: $why"
      tail -15 "$log" | sed 's/^/    /' >"$log.first"
    fi
  fi
done
echo "$runs runs, $bad did not end cleanly$( ((restarted)) && echo " ($restarted did not start at first)")"
if [ -n "$first" ]; then
  echo "  first: $first"
  cat "$log.first"
fi
((bad == 0))
