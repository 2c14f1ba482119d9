#!/usr/bin/env bash
# Starts the program with two data files on its command line, lets it present its first frame
# and checks that it handed the files on, in their order.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
output=$(HOME="$home" TRAZZO_EXIT_AFTER_FIRST_FRAME=1 timeout 30 "$program" first.csv second.parquet 2>&1)
grep -q "Loading files from command line: first.csv, second.parquet" <<<"$output" \
  || { echo "the files were not handed on:"; echo "$output"; exit 1; }
grep -q "^first_frame_ms " <<<"$output" || { echo "no frame was presented"; exit 1; }
