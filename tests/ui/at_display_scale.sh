#!/usr/bin/env bash
# Runs a test program on a virtual display of its own whose scale is SCALE (1.5: 144 dpi, as
# Windows' 150 %): the X resource Xft.dpi, from which the window system's content scale comes.
# usage: tests/ui/at_display_scale.sh SCALE PROGRAM [ARGS...]
set -euo pipefail
scale=$1
shift
for n in $(seq 120 149); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
dpi=$(awk -v s="$scale" 'BEGIN { printf "%d", 96 * s }')
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t%s\n' "$dpi")"
"$@"
