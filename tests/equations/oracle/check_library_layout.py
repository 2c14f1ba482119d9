#!/usr/bin/python3
"""Checks that the equation library file is laid out byte for byte as Python's
json.dumps(document, indent=2) lays out the same document.
Usage: check_library_layout.py WRITE_LIBRARY_TOOL"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path

with tempfile.TemporaryDirectory() as folder:
    subprocess.run([sys.argv[1], folder], check=True)
    written = (Path(folder) / "equations.json").read_text(encoding="utf-8")
    document = json.loads(written)
    expected = json.dumps(document, indent=2)
    if written != expected:
        print("written:\n" + written + "\nexpected:\n" + expected)
        sys.exit(1)
    assert list(document) == ["version", "equations"] and len(document["equations"]) == 8
    print("equations.json matches json.dumps(indent=2) byte for byte")
