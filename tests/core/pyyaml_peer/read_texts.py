#!/usr/bin/python3
"""Checks that PyYAML, a standard YAML reader, reads what our YAML writer writes of texts of every
class of Unicode scalar value and of every shape as the texts that were written, as values and
as keys, in their order.
Usage: read_texts.py WRITE_TEXTS_TOOL"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

with tempfile.TemporaryDirectory() as folder:
    subprocess.run([sys.argv[1], folder], check=True)
    written = (Path(folder) / "texts.yaml").read_bytes()
    expected = json.loads((Path(folder) / "texts.json").read_text(encoding="ascii"))

written.decode("ascii")  # the writer escapes every character beyond printable ASCII
read = yaml.safe_load(written)
failures = 0
for i, (got, want) in enumerate(zip(read["values"], expected["values"])):
    if got != want:
        failures += 1
        if failures <= 10:
            print(f"value {i}: wrote {want!r}, PyYAML reads {got!r}")
if len(read["values"]) != len(expected["values"]):
    failures += 1
    print(f"{len(read['values'])} values read of {len(expected['values'])}")
for i, (got, want) in enumerate(zip(read["keys"], expected["keys"])):
    if list(got.items()) != list(want.items()):
        failures += 1
        if failures <= 10:
            print(f"keys {i}: wrote {list(want)!r}, PyYAML reads {list(got)!r}")
if failures:
    sys.exit(1)
print(f"PyYAML reads all {len(expected['values'])} texts as written, as values and as keys")
