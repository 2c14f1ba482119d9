#!/usr/bin/env python3
"""scripts/check-layers over a small tree of its own: each rule fails with its message on the
file and line at fault, and passes again once the tree is mended."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts/check-layers"

# Four rows, two of them of two folders; the diagram spans two lines as the real one does.
TREE = {
    "CMakeLists.txt": """\
cmake_minimum_required(VERSION 3.25)
set(TRAZZO_LAYERS
  core
  "data formats"
  "sidebar plotting"
  app)
string(REPLACE " " ";" TRAZZO_FOLDERS "${TRAZZO_LAYERS}")
""",
    "docs/architecture.md": """\
# Architecture

## Layers

A folder may use the folders of the rows before its own:

    core → data, formats
         → sidebar, plotting → app

## Floors inside plotting

    floor 1: cell
    floor 2: menu, tooltip, legend

## Folders

    one → two (not the diagram: another section)
""",
    "cmake/layer-exceptions.txt": """\
# file  included header  why
src/plotting/cell.cpp  sidebar/rows.hpp  reads the file rows
""",
    "cmake/plotting-floor-exceptions.txt": """\
# file  included header  why
src/plotting/cell_paint.cpp  plotting/menu.hpp  paints the menu's marks
""",
    "src/core/bus.hpp": "#pragma once\n",
    "src/data/table.hpp": '#pragma once\n#include "core/bus.hpp"\n',
    "src/formats/csv.cpp": '#include "core/bus.hpp"\n#include <vector>\n',
    "src/sidebar/rows.hpp": '#pragma once\n#include "data/table.hpp"\n',
    "src/plotting/cell.hpp": '#pragma once\n#include "formats/csv.hpp"\n',
    "src/plotting/cell.cpp": '#include "plotting/cell.hpp"\n#include "sidebar/rows.hpp"\n#include "imgui.h"\n',
    "src/plotting/cell_paint.cpp": '#include "plotting/cell.hpp"\n#include "plotting/menu.hpp"\n',
    "src/plotting/menu.hpp": "#pragma once\n",
    "src/plotting/tooltip.hpp": '#pragma once\n#include "plotting/menu.hpp"\n',
    "src/plotting/legend/entry.hpp": '#pragma once\n#include "plotting/cell.hpp"\n',
    "src/app/main.cpp": '#include "plotting/cell.hpp"\n#include "core/bus.hpp"\n',
}


def replace(file, old, new):
    def edit(tree):
        path = tree / file
        text = path.read_text()
        assert old in text, "%s does not hold %r" % (file, old)
        path.write_text(text.replace(old, new, 1))

    return edit


def append(file, text):
    return replace(file, TREE[file], TREE[file] + text)


# (what is wrong, the edit that breaks the rule, what the script says, the edit that mends it)
RULES = [
    ("an include of a later row", append("src/data/table.hpp", '#include "app/main.hpp"\n'),
     "src/data/table.hpp:3: data includes app/main.hpp, which comes in a later row",
     replace("src/data/table.hpp", '#include "app/main.hpp"\n', "")),
    ("an unlisted include of its own row", append("src/formats/csv.cpp", '#include "data/table.hpp"\n'),
     "src/formats/csv.cpp:3: formats includes data/table.hpp, of its own row",
     append("cmake/layer-exceptions.txt", "src/formats/csv.cpp  data/table.hpp  reads a table\n")),
    ("a listed exception that no longer holds", replace("src/plotting/cell.cpp", '#include "sidebar/rows.hpp"\n', ""),
     "cmake/layer-exceptions.txt:2: src/plotting/cell.cpp no longer includes sidebar/rows.hpp of its own row: "
     "remove the line",
     replace("cmake/layer-exceptions.txt", "src/plotting/cell.cpp  sidebar/rows.hpp  reads the file rows\n", "")),
    ("an unlisted include that climbs plotting's floors", append("src/plotting/cell.hpp", '#include "plotting/menu.hpp"\n'),
     "src/plotting/cell.hpp:3: cell (floor 1) includes plotting/menu.hpp (floor 2), "
     "which stands on a higher floor of plotting",
     replace("src/plotting/cell.hpp", '#include "plotting/menu.hpp"\n', "")),
    ("a climb spelled in angle brackets", append("src/plotting/cell.hpp", '#include <plotting/menu.hpp>\n'),
     "src/plotting/cell.hpp:3: cell (floor 1) includes plotting/menu.hpp (floor 2), "
     "which stands on a higher floor of plotting",
     replace("src/plotting/cell.hpp", '#include <plotting/menu.hpp>\n', "")),
    ("a climb spelled from the file's own folder", append("src/plotting/cell.hpp", '#include "menu.hpp"\n'),
     "src/plotting/cell.hpp:3: cell (floor 1) includes plotting/menu.hpp (floor 2), "
     "which stands on a higher floor of plotting",
     replace("src/plotting/cell.hpp", '#include "menu.hpp"\n', "")),
    ("an include of a later row spelled from its parent folder",
     append("src/data/table.hpp", '#include "../app/main.hpp"\n'),
     "src/data/table.hpp:3: data includes app/main.hpp, which comes in a later row",
     replace("src/data/table.hpp", '#include "../app/main.hpp"\n', "")),
    ("a listed climb that no longer climbs",
     replace("src/plotting/cell_paint.cpp", '#include "plotting/menu.hpp"\n', ""),
     "cmake/plotting-floor-exceptions.txt:2: src/plotting/cell_paint.cpp no longer climbs to plotting/menu.hpp: "
     "remove the line",
     replace("cmake/plotting-floor-exceptions.txt", "src/plotting/cell_paint.cpp  plotting/menu.hpp  paints the menu's marks\n", "")),
    ("two rooms of one floor that include each other", append("src/plotting/menu.hpp", '#include "plotting/tooltip.hpp"\n'),
     "rooms menu, tooltip of plotting include each other in a knot; these includes go back up in it:\n"
     "    src/plotting/menu.hpp:2: menu includes plotting/tooltip.hpp\n",
     replace("src/plotting/menu.hpp", '#include "plotting/tooltip.hpp"\n', "")),
    ("a knot closed through a listed climb", append("src/plotting/menu.hpp", '#include "plotting/cell.hpp"\n'),
     "rooms cell, menu of plotting include each other in a knot; these includes go back up in it:\n"
     "    src/plotting/cell_paint.cpp:2: cell includes plotting/menu.hpp\n",
     replace("src/plotting/menu.hpp", '#include "plotting/cell.hpp"\n', "")),
    ("a knot of three rooms through a folder",
     append("src/plotting/menu.hpp", '#include "plotting/legend/entry.hpp"\n'),
     "rooms cell, legend, menu of plotting include each other in a knot; these includes go back up in it:\n"
     "    src/plotting/cell_paint.cpp:2: cell includes plotting/menu.hpp\n",
     replace("src/plotting/menu.hpp", '#include "plotting/legend/entry.hpp"\n', "")),
    ("a diagram that splits a row", replace("docs/architecture.md", "sidebar, plotting", "sidebar → plotting"),
     "docs/architecture.md: the diagram under \"## Layers\" shows rows other than TRAZZO_LAYERS",
     replace("docs/architecture.md", "sidebar → plotting", "sidebar, plotting")),
    ("a folder added to TRAZZO_LAYERS only", replace("CMakeLists.txt", '"data formats"', '"data formats export"'),
     "docs/architecture.md: the diagram under \"## Layers\" shows rows other than TRAZZO_LAYERS",
     replace("docs/architecture.md", "data, formats", "data, formats, export")),
]

# Spellings the compiler takes for an include, each climbing from cell (floor 1) to menu
# (floor 2) as the first line of a plotting source, or through a fragment that source includes:
# (what is written, the files it is written into, the line at fault, what the text check says).
MISSPELLED = ': an include is written `#include "folder/file.hpp"` or `#include <header>`, alone on its line'
CLIMBS = "cell (floor 1) includes plotting/menu.hpp (floor 2), which stands on a higher floor of plotting"
SPELLINGS = [
    ("no blank after include", {"src/plotting/cell.cpp": '#include"plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("no blank after include, angled", {"src/plotting/cell.cpp": "#include<plotting/menu.hpp>\n"},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a comment before include", {"src/plotting/cell.cpp": '#/* menu */include "plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a comment after include", {"src/plotting/cell.cpp": '#include/* menu */"plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("the digraph of #", {"src/plotting/cell.cpp": '%:include "plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a macro naming a quoted header",
     {"src/plotting/cell.cpp": '#define MENU "plotting/menu.hpp"\n#include MENU\n'},
     "src/plotting/cell.cpp:2", MISSPELLED),
    ("a macro naming an angled header",
     {"src/plotting/cell.cpp": "#define MENU <plotting/menu.hpp>\n#include MENU\n"},
     "src/plotting/cell.cpp:2", MISSPELLED),
    ("a line continued", {"src/plotting/cell.cpp": '#include \\\n"plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a climb inside a .inc", {"src/plotting/cell.cpp": '#include "plotting/cell_parts.inc"\n',
                               "src/plotting/cell_parts.inc": '#include "plotting/menu.hpp"\n'},
     "src/plotting/cell_parts.inc:1", CLIMBS),
    ("a climb inside a .ipp", {"src/plotting/cell.cpp": '#include "plotting/cell_parts.ipp"\n',
                               "src/plotting/cell_parts.ipp": '#include "plotting/menu.hpp"\n'},
     "src/plotting/cell_parts.ipp:1", CLIMBS),
    ("blanks around the #", {"src/plotting/cell.cpp": '  #  include "plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a comment over lines before the #",
     {"src/plotting/cell.cpp": '/* the menu\n */ #include "plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", MISSPELLED),
    ("a byte-order mark before the first line", {"src/plotting/cell.cpp": '\ufeff#include "plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", CLIMBS),
    ("a raw string holding a quote and /* before a misspelled include",
     {"src/plotting/cell.cpp": 'const char* menu = R"(" /*)";\n#include"plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:2", MISSPELLED),
    ("out of the tree by ../../../ and back in, found under src/ and not beside the file",
     {"src/plotting/cell.cpp": '#include "../../../{tree_three_up}/src/plotting/menu.hpp"\n'},
     "src/plotting/cell.cpp:1", CLIMBS),
]
# What the compiler's dependency lists show for each of them.
COMPILED_CLIMB = ("src/plotting/cell.cpp: cell (floor 1) compiles with plotting/menu.hpp (floor 2), "
                  "which stands on a higher floor of plotting")

# Trees the script cannot read rows from: it says what is missing instead of failing on it.
BROKEN = [
    ("no TRAZZO_LAYERS", replace("CMakeLists.txt", "set(TRAZZO_LAYERS", "set(FOLDERS"),
     "CMakeLists.txt sets no TRAZZO_LAYERS"),
    ("no diagram section", replace("docs/architecture.md", "## Layers", "## Rows"),
     'docs/architecture.md has no "## Layers" section'),
    ("an exception without its header", append("cmake/layer-exceptions.txt", "src/formats/csv.cpp\n"),
     "cmake/layer-exceptions.txt:3: a line names a file and the header it includes"),
    ("no exceptions file", lambda tree: (tree / "cmake/layer-exceptions.txt").unlink(),
     "cannot read cmake/layer-exceptions.txt: No such file or directory"),
    ("no floors' exceptions file", lambda tree: (tree / "cmake/plotting-floor-exceptions.txt").unlink(),
     "cannot read cmake/plotting-floor-exceptions.txt: No such file or directory"),
    ("a plotting room no floor names", append("src/plotting/menu.hpp", '#include "plotting/books/book.hpp"\n'),
     "plotting-floors: no floor names books"),
]


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.fresh_tree()

    def fresh_tree(self):
        self.tree = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.tree)
        for file, text in TREE.items():
            (self.tree / file).parent.mkdir(parents=True, exist_ok=True)
            (self.tree / file).write_text(text)

    def check(self):
        return subprocess.run([sys.executable, SCRIPT, "--root", self.tree], capture_output=True, text=True)

    def assertPasses(self):
        run = self.check()
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_tree_as_written_passes(self):
        self.assertPasses()

    def test_each_rule_fails_with_its_message_and_passes_when_mended(self):
        for name, fault, message, mend in RULES:
            with self.subTest(name):
                self.fresh_tree()
                fault(self.tree)
                run = self.check()
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertEqual(run.stdout.count(message), 1, run.stdout)
                self.assertEqual(len([line for line in run.stdout.splitlines() if not line.startswith(" ")]), 1,
                                 "one problem only:\n" + run.stdout)
                mend(self.tree)
                self.assertPasses()

    def write_first_lines(self, files):
        """Each file of `files` begins with its text, in which {tree_three_up} is the tree's path
        from three folders above its src/."""
        three_up = self.tree.relative_to(self.tree.parents[1]).as_posix()
        for file, text in files.items():
            path = self.tree / file
            path.write_text(text.replace("{tree_three_up}", three_up) + (TREE.get(file, "")), encoding="utf-8")

    def compile_tree(self):
        """A build folder of the tree's sources: the dependency lists g++ writes for each."""
        build = self.tree / "build"
        build.mkdir()
        (build / "compile_commands.json").write_text("[]")
        for source in sorted((self.tree / "src").rglob("*.cpp")):
            # -MG: the headers the small tree leaves out are taken as made later.
            run = subprocess.run(["g++", "-std=c++20", "-MM", "-MG", "-I", self.tree / "src", "-MT", "object",
                                  "-MF", build / (source.name + ".o.d"), source], capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, "g++ takes %s:\n%s" % (source, run.stderr))
        return build

    def test_every_spelling_of_an_include_fails(self):
        for name, files, where, message in SPELLINGS:
            with self.subTest(name):
                self.fresh_tree()
                self.write_first_lines(files)
                run = self.check()
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                problems = run.stdout.splitlines()
                self.assertEqual(len(problems), 1, run.stdout)
                self.assertTrue(problems[0].startswith(where + ": "), problems[0])
                self.assertIn(message, problems[0])

    @unittest.skipUnless(shutil.which("g++"), "needs g++")
    def test_the_compilers_lists_show_every_spelling(self):
        for name, files, _, _ in SPELLINGS:
            with self.subTest(name):
                self.fresh_tree()
                self.write_first_lines(files)
                build = self.compile_tree()
                run = subprocess.run([sys.executable, SCRIPT, "--root", self.tree, build], capture_output=True,
                                     text=True)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                self.assertIn(COMPILED_CLIMB, run.stdout.splitlines())

    @unittest.skipUnless(shutil.which("g++"), "needs g++")
    def test_the_compilers_lists_show_a_later_row_and_pass_the_tree_as_written(self):
        build = self.compile_tree()
        run = subprocess.run([sys.executable, SCRIPT, "--root", self.tree, build], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        shutil.rmtree(build)
        self.write_first_lines({"src/formats/csv.cpp": '#define TABLE "sidebar/rows.hpp"\n#include TABLE\n'})
        build = self.compile_tree()
        run = subprocess.run([sys.executable, SCRIPT, "--root", self.tree, build], capture_output=True, text=True)
        self.assertIn("src/formats/csv.cpp: formats compiles with sidebar/rows.hpp, which comes in a later row",
                      run.stdout.splitlines())

    def test_unreadable_tree_names_what_is_missing(self):
        for name, fault, message in BROKEN:
            with self.subTest(name):
                self.fresh_tree()
                fault(self.tree)
                run = self.check()
                self.assertEqual((run.returncode, run.stdout), (2, ""))
                self.assertEqual(run.stderr, "check-layers: %s\n" % message)


if __name__ == "__main__":
    unittest.main()
