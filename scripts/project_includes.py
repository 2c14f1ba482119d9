"""The includes of the files under src/, read as the compiler reads them.

Every file under src/ is read, whatever its name ends in: a fragment (.inc, .ipp) included by a
source is as much a part of it. An include is written one way only, `#include "folder/file.hpp"`
or `#include <header>` alone on its line (a `//` comment may follow); any other directive the
compiler takes for an include (a blank left out or added, a comment inside, `%:include`, a macro
for the header, a line continued) is named by misspelled_includes, since no reading of the text
short of the compiler's own can say what it includes.

The text is read as the compiler reads it: a byte-order mark before the first line is no part of
it, and a raw string literal (R"(...)") holds no comment, however many quotes and "/*" it holds.
A quoted include is looked up beside the including file first, as the compiler does ("menu.hpp",
"../data/table.hpp"), then under src/; an include in angle brackets under src/. A header found
there is the file the system opens, its ".." taken from the folders it names as the system takes
them (so "../../../" out of the tree and back in names the header it leads to); one not found
(made later) is named by its spelling, beside the file when it starts with "." and else when its
first folder is one of src/ (<plotting/menu.hpp>). Each header is named by its path under src/
("plotting/menu.hpp"); other headers (the system's, the libraries') are passed over.
"""

import os
import pathlib
import re

CANONICAL = re.compile(r'^#include (?:"([^"]+)"|<([^>]+)>)(?:\s+//.*)?$')
# A directive the compiler takes for an include, once lines are joined and comments gone.
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(?:include\w*|import)\b")
# The opening of a raw string literal, its delimiter captured.
RAW_STRING = re.compile(r'(?<![\w])(?:u8|u|U|L)?R"([^ ()\\\t\v\f\n]{0,16})\(')


def source_files(root, under="src"):
    """Every file under `under` of the tree, sorted."""
    return sorted(path for path in (pathlib.Path(root) / under).rglob("*") if path.is_file())


def logical_lines(text):
    """(physical line number, text) of each line as the preprocessor sees it: a backslash at a
    line's end joins the next line to it, a comment becomes one blank (a block comment over
    several lines joins them too), a string or character literal is kept as written."""
    spliced, starts = [], []  # the text without continuations, and each character's line
    number = 1
    index = 0
    while index < len(text):
        if text[index] == "\\":
            end = index + 1
            while end < len(text) and text[end] in " \t\r":
                end += 1  # the compiler joins over blanks after the backslash, with a warning
            if end < len(text) and text[end] == "\n":
                number += 1
                index = end + 1
                continue
        spliced.append(text[index])
        starts.append(number)
        if text[index] == "\n":
            number += 1
        index += 1
    spliced = "".join(spliced)

    lines, line, line_start = [], [], 0
    index = 0
    while index < len(spliced):
        char = spliced[index]
        raw = RAW_STRING.match(spliced, index) if char in "uULR" else None
        if raw:
            end = spliced.find(")" + raw.group(1) + '"', raw.end())
            index = len(spliced) if end < 0 else end + len(raw.group(1)) + 2
            line.append('""')
            continue
        if spliced.startswith("//", index):
            while index < len(spliced) and spliced[index] != "\n":
                index += 1
            line.append(" ")
            continue
        if spliced.startswith("/*", index):
            end = spliced.find("*/", index + 2)
            index = len(spliced) if end < 0 else end + 2
            line.append(" ")
            continue
        if char in "\"'":
            end = index + 1
            while end < len(spliced) and spliced[end] not in (char, "\n"):
                end += 2 if spliced[end] == "\\" else 1
            end = min(end + 1, len(spliced)) if end < len(spliced) and spliced[end] == char else end
            line.append(spliced[index:end])
            index = end
            continue
        if char == "\n":
            lines.append((starts[line_start], "".join(line)))
            line, line_start = [], index + 1
        else:
            line.append(char)
        index += 1
    if line:
        lines.append((starts[line_start], "".join(line)))
    return lines


def read_source(path):
    return pathlib.Path(path).read_text(errors="replace").removeprefix("\ufeff")


def physical_lines(text):
    """The lines of `text` as the compiler numbers them: split at each newline alone."""
    return [line.rstrip("\r") for line in text.split("\n")]


def misspelled_includes(path):
    """(line number, line as written) of each include in `path` not written the one way."""
    text = read_source(path)
    physical = physical_lines(text)
    for number, line in logical_lines(text):
        if DIRECTIVE.match(line) and not CANONICAL.match(physical[number - 1]):
            yield number, physical[number - 1].strip()


def header_under_src(root, path, spelled, quoted):
    """The path under src/ of a header `path` includes as `spelled`, or None when it is none of
    the project's."""
    src = pathlib.Path(os.path.realpath(pathlib.Path(root) / "src"))
    beside = path.parent
    for folder in ([beside] if quoted else []) + [src]:
        if os.path.isfile(folder / spelled):
            found = pathlib.Path(os.path.realpath(folder / spelled))
            return found.relative_to(src).as_posix() if found.is_relative_to(src) else None
    folders = {entry.name for entry in src.iterdir() if entry.is_dir()}
    if quoted and spelled.startswith((".", "/")):
        resolved = pathlib.Path(os.path.normpath(beside / spelled))
        return resolved.relative_to(src).as_posix() if resolved.is_relative_to(src) else None
    if spelled.split("/", 1)[0] in folders and "/" in spelled:
        return os.path.normpath(spelled)
    return None


def project_includes(root, path):
    """(line number, header under src/) for each include of a project header in `path` written
    the one way."""
    for number, line in enumerate(physical_lines(read_source(path)), 1):
        match = CANONICAL.match(line)
        if not match:
            continue
        quoted, angled = match.groups()
        header = header_under_src(root, path, quoted or angled, quoted is not None)
        if header:
            yield number, header
