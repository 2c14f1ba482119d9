#!/usr/bin/env bash
# Writes the seeds of the large workspace manifest fuzz target into the folder it is given: the
# fixture manifest that holds every kind of record the program writes and reads (markup of each
# kind, bands, analysis modules with their windows, grid ratios).
#   fuzz/workspace_manifest_large_seeds.sh FOLDER
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cp "$root/tests/data/workspace/every_record_kind.yaml" "$1/seed_every_record_kind.yaml"
