#!/usr/bin/env bash
# Writes the seeds of the quick workspace manifest fuzz target into the folder it is given: the
# fixture manifest that holds every kind of record cut into manifests of one cell each (its
# series, bands, markup and analysis modules, in a grid of its plot's shape and ratios), with
# the files and the UI state, each a few kilobytes at most.
#   fuzz/workspace_manifest_seeds.sh FOLDER
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
python3 - "$root/tests/data/workspace/every_record_kind.yaml" "$1" <<'PY'
import copy
import sys

import yaml

whole = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
count = 0
seen = set()
for book in whole["workspace"]["plot_books"]:
    for plot in book.get("plots") or []:
        for subplot in plot["subplots"]:
            for cell in subplot.get("plots") or []:
                # One seed for each cell unlike those before it but for its place.
                kind = yaml.safe_dump({key: value for key, value in cell.items() if key != "index"})
                if kind in seen:
                    continue
                seen.add(kind)
                one = copy.deepcopy(whole)
                one["workspace"]["plot_books"] = [
                    dict(book, plots=[dict(plot, subplots=[dict(subplot, plots=[cell])])])]
                count += 1
                with open("%s/seed_cell_%02d.yaml" % (sys.argv[2], count), "w", encoding="utf-8") as out:
                    yaml.safe_dump(one, out, allow_unicode=True, sort_keys=False)
PY
