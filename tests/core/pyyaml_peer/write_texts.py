#!/usr/bin/python3
"""Checks that our YAML reader reads what PyYAML, a YAML 1.1 writer, writes as PyYAML reads it:
the texts of every class of Unicode scalar value and of every shape (those write_texts gives),
as values and as keys, written by PyYAML's Python and C writers with allow_unicode off and on,
the texts named again through PyYAML's anchors and aliases. Where PyYAML's own reader reads a
text other than it was written, only U+0085 written raw (allow_unicode) may be the cause: the
writer breaks a line there, which YAML 1.1 folds like any line break. And the aliases' bound:
a document whose aliases copy more than a million values is refused, one whose aliases copy
fewer is read.
Usage: write_texts.py WRITE_TEXTS_TOOL READ_TEXTS_TOOL"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml


def differs(read, want, where, failures):
    if read == want and json.dumps(read) == json.dumps(want):  # keys in their order too
        return
    failures.append(where)


with tempfile.TemporaryDirectory() as name:
    folder = Path(name)
    subprocess.run([sys.argv[1], str(folder)], check=True)
    texts = json.loads((folder / "texts.json").read_text(encoding="ascii"))
    values = texts["values"]
    # The texts as values, as keys, and once more through an alias of each list of keys.
    shared = texts["keys"][:64]
    doc = {"values": values, "keys": texts["keys"], "again": [shared, shared]}
    documents = {}
    for dumper in (yaml.SafeDumper, yaml.CSafeDumper):
        for allow_unicode in (False, True):
            documents[f"{dumper.__name__}_unicode_{allow_unicode}"] = yaml.dump(
                doc, Dumper=dumper, allow_unicode=allow_unicode, sort_keys=False,
                default_flow_style=False)
    # 200,001 values named again by four aliases, and by six: 800,004 and 1,200,006 copied.
    many = list(range(200_000)) + ["end"]
    for copies in (5, 7):
        bound = {"first": many, "copies": [many] * (copies - 1)}
        documents[f"aliases_{copies}"] = yaml.dump(bound, Dumper=yaml.CSafeDumper)
    for key, text in documents.items():
        (folder / f"{key}.yaml").write_text(text, encoding="utf-8")
    subprocess.run([sys.argv[2]] + [str(folder / f"{k}.yaml") for k in documents], check=True)

    failures = []
    folded_nel = 0
    for key, text in documents.items():
        refused = folder / f"{key}.refused.txt"
        if key == "aliases_7":
            if not refused.exists() or "aliases expand to more than 1000000" not in refused.read_text():
                failures.append(f"{key}: not refused for what its aliases copy")
            continue
        if refused.exists():
            failures.append(f"{key}: refused: {refused.read_text()}")
            continue
        ours = json.loads((folder / f"{key}.read.json").read_text(encoding="utf-8"))
        # PyYAML's Python reader; its C one (libyaml) for the large documents.
        small = key.startswith("Safe") or key.startswith("CSafe")
        meant = yaml.load(text, Loader=yaml.SafeLoader if small else yaml.CSafeLoader)
        differs(ours, meant, key, failures)
        if not small:
            continue
        if len(meant["values"]) != len(values):
            failures.append(f"{key}: {len(meant['values'])} values of {len(values)}")
        for i, (got, want) in enumerate(zip(ours["values"], values)):
            if got == want:
                continue
            if key.endswith("True") and "\x85" in want and got == meant["values"][i]:
                folded_nel += 1
                continue
            failures.append(f"{key}: value {i}: PyYAML wrote {want!r}, we read {got!r}")
        for i, (got, want) in enumerate(zip(ours["keys"], texts["keys"])):
            if list(got) != list(want) and not (key.endswith("True") and
                                                 any("\x85" in k for k in want)):
                failures.append(f"{key}: keys {i}: PyYAML wrote {list(want)!r}, we read {list(got)!r}")
        if ours["again"] != [ours["keys"][:64]] * 2:
            failures.append(f"{key}: the aliased keys differ from their anchor")

for failure in failures[:20]:
    print(failure)
if failures:
    print(f"{len(failures)} failures")
    sys.exit(1)
print(f"we read all {len(documents)} documents PyYAML wrote as PyYAML reads them "
      f"({folded_nel} texts of a raw U+0085 read folded, as PyYAML reads them)")
