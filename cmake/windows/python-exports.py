#!/usr/bin/env python3
"""Writes a module-definition file of python311.dll's exports, read from the PyAPI_FUNC and
PyAPI_DATA declarations of CPython's public headers (the folder given as the argument)."""
import pathlib
import re
import sys

include = pathlib.Path(sys.argv[1])
functions, data = set(), set()
for header in include.rglob("*.h"):
    if "internal" in header.parts:
        continue
    text = re.sub(r"/\*.*?\*/", " ", header.read_text(errors="replace"), flags=re.S)
    functions.update(m.group(1) for m in re.finditer(
        r"PyAPI_FUNC\s*\((?:[^()]|\([^()]*\))*\)\s*\(?\s*\*?\s*([A-Za-z_]\w*)\s*\(", text))
    data.update(m.group(1) for m in re.finditer(
        r"PyAPI_DATA\s*\((?:[^()]|\([^()]*\))*\)\s*\*?\s*([A-Za-z_]\w*)", text))
# Names that a header renames with a macro (PyArg_Parse is _PyArg_Parse_SizeT when
# PY_SSIZE_T_CLEAN is set): the DLL exports both.
for header in include.rglob("*.h"):
    for m in re.finditer(r"^#\s*define\s+(\w+)\s+(_Py\w+)\s*$", header.read_text(errors="replace"), re.M):
        if m.group(1) in functions:
            functions.add(m.group(2))
# Only CPython's own names: its headers also declare stand-ins of pthread for WebAssembly.
functions = {name for name in functions if name.startswith(("Py", "_Py"))}
data = {name for name in data if name.startswith(("Py", "_Py"))}
print("LIBRARY python311.dll\nEXPORTS")
for name in sorted(functions):
    print(f"  {name}")
for name in sorted(data):
    print(f"  {name} DATA")
