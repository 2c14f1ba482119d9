#!/usr/bin/env bash
# Starts the program and waits for its main window ("Untitled - Trazzo") to appear. The two
# minutes only end a hung start: a loaded machine may take many seconds to show the window.
set -euo pipefail
program=$1
"$program" &
pid=$!
trap 'kill $pid 2>/dev/null || true' EXIT
for _ in $(seq 1200); do
  if xdotool search --name '^Untitled - Trazzo$' >/dev/null 2>&1; then
    kill -0 $pid  # still running
    exit 0
  fi
  kill -0 $pid 2>/dev/null || { echo "the program ended before its window appeared"; exit 1; }
  sleep 0.1
done
echo 'no window titled "Untitled - Trazzo" appeared'
exit 1
