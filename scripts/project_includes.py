"""The project's own headers a source under src/ includes, however the include is spelled.

A quoted include is looked up beside the including file first, as the compiler does ("menu.hpp",
"../data/table.hpp"), then under src/; an include in angle brackets is the project's when its first
folder is one of src/ (<plotting/menu.hpp>). Each header is named by its path under src/
("plotting/menu.hpp"); other headers (the system's, the libraries') are passed over.
"""

import os
import pathlib
import re

INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)')


def project_includes(root, path):
    """(line number, header under src/) for each include of a project header in `path`."""
    src = pathlib.Path(root) / "src"
    folders = {entry.name for entry in src.iterdir() if entry.is_dir()}
    beside = path.parent
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quoted, angled = match.groups()
        spelled = quoted or angled
        header = None
        if quoted and (spelled.startswith((".", "/")) or (beside / spelled).is_file()):
            resolved = pathlib.Path(os.path.normpath(beside / spelled))
            if resolved.is_relative_to(src):
                header = resolved.relative_to(src).as_posix()
        elif spelled.split("/", 1)[0] in folders and "/" in spelled:
            header = os.path.normpath(spelled)
        if header:
            yield number, header
