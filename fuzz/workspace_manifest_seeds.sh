#!/usr/bin/env bash
# Writes the seeds of the quick workspace manifest fuzz target into the folder it is given: the
# fixture manifest that holds every kind of record cut into manifests of one cell each, in a
# grid of its plot's shape and ratios with only the files that cell names, and cut again into
# one series with its bands, or one markup record, each. One more holds the files and the UI
# state without a plot; the others have an empty UI state. Each is a kilobyte or two, most
# about one.
#   fuzz/workspace_manifest_seeds.sh FOLDER
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
python3 - "$root/tests/data/workspace/every_record_kind.yaml" "$1" <<'PY'
import copy
import sys

import yaml

whole = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))
files = whole["workspace"]["files"]
seeds = []


def manifest(book, plot, subplot, cell):
    one = copy.deepcopy(whole)
    named = yaml.safe_dump(cell)
    one["workspace"]["files"] = [f for f in files if f["id"] in named]
    one["workspace"]["plot_books"] = [
        dict(book, plots=[dict(plot, subplots=[dict(subplot, plots=[cell])])])]
    one["workspace"]["ui_state"] = {}
    return one


def one_of_each_type(settings):
    kept = {}
    for key, value in settings.items():
        if type(value) not in map(type, kept.values()):
            kept[key] = value
    return kept


seen = set()
seen_settings = set()
for book in whole["workspace"]["plot_books"]:
    for plot in book.get("plots") or []:
        for subplot in plot["subplots"]:
            for cell in subplot.get("plots") or []:
                series = cell.get("series") or []
                bands = cell.get("confidence_bands") or []
                markup = cell.get("annotations") or []
                bare = dict(cell, series=[], confidence_bands=[], annotations=[])
                parts = [dict(bare, series=[one], confidence_bands=[
                    band for band in bands if band.get("base_series_label") == one.get("label")])
                         for one in series]
                parts += [dict(bare, annotations=[one]) for one in markup]
                if not parts:
                    parts = [cell]
                for part in parts:
                    # A cell's analysis settings, some forty values, are read in the first seed
                    # that holds them; later seeds of the same settings leave them out. This
                    # target reads them as they stand, with no module to check them: the first
                    # value of each type reads and writes all that the forty do.
                    settings = yaml.safe_dump(part.get("analysis_config"))
                    if settings in seen_settings:
                        part = {k: v for k, v in part.items() if k != "analysis_config"}
                    elif isinstance(part.get("analysis_config"), dict):
                        part = dict(part, analysis_config=one_of_each_type(part["analysis_config"]))
                    seen_settings.add(settings)
                    # One seed for each part unlike those before it but for its place.
                    kind = yaml.safe_dump({k: v for k, v in part.items() if k != "index"})
                    if kind not in seen:
                        seen.add(kind)
                        seeds.append(manifest(book, plot, subplot, part))
no_plots = copy.deepcopy(whole)
no_plots["workspace"]["plot_books"] = []
seeds.append(no_plots)
for count, seed in enumerate(seeds, 1):
    with open("%s/seed_%02d.yaml" % (sys.argv[2], count), "w", encoding="utf-8") as out:
        yaml.safe_dump(seed, out, allow_unicode=True, sort_keys=False)
PY
