"""A loaded CSV file, closing files and books, plot tab reuse and grids, plot
renames, every transform member and deleting the other series of a plot."""
import os
import tempfile

from api import AddonError, CommandError
from _checks import expect_error

ADDON_NAME = "More handles"
IDENTITY = {"x_mult": 1.0, "x_div": 1.0, "x_add": 0.0, "y_mult": 1.0, "y_div": 1.0, "y_add": 0.0}


def run(vexo):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, "loaded.csv")
    with open(path, "w") as out:
        out.write("time,V10,V2,V1\n0,1,2,3\n1,4,5,6\n2,7,8,9\n")
    f = vexo.load_file(path)
    assert f.name == "loaded", f.name
    assert f.series_names == ["V1", "V2", "V10"], f.series_names
    assert list(f.get_series("V2").y) == [2.0, 5.0, 8.0]
    missing = os.path.join(folder, "missing.csv")
    expect_error(FileNotFoundError, f"[Errno 2] No such file or directory: '{missing}'",
                 lambda: vexo.load_file(missing))

    from api import _runner
    assert _runner.ADDONS_DIR == _runner.ensure_addons_dir() and _runner.ADDONS_DIR.parts[-2:] == (".trazzo", "addons")

    book = vexo.add_book("Scratch")
    first = book.add_plot()
    again = book.add_plot("Second")  # the book's only tab is still empty: it is reused
    assert len(book.plots) == 1 and first.name == "Second"
    first.plot(f.get_series("V1"))
    grid = book.add_plot("Third", rows=2, cols=2)
    assert len(book.plots) == 2 and len(grid.cells) == 4
    grid.set_grid(3)
    assert len(grid.cells) == 3
    grid.set_grid(None, 2)
    assert len(grid.cells) == 6
    expect_error(CommandError, "SetGridCommand needs rows and/or cols", lambda: grid.set_grid(None, None))
    expect_error(CommandError, "cols must be >= 1, got 0", lambda: grid.set_grid(2, 0))
    expect_error(CommandError, "Plot name cannot be empty", lambda: grid.rename("   "))
    grid.rename("  Final  ")
    assert grid.name == "Final"
    assert grid.undo() and grid.name == "Third"

    line = first.series[0]
    line.scale(y=1000)
    assert list(line.y) == [3000.0, 6000.0, 9000.0], list(line.y)  # a read sees the write
    line.scale(y=2)
    assert line.y_mult == 2.0 and line.x_mult == 1.0
    assert list(line.y) == [6.0, 12.0, 18.0], list(line.y)
    line.divide(x=1000)
    assert line.x_div == 1000.0
    line.transform(y_add="5")
    assert line.y_add == 5.0 and line.x_div == 1000.0
    line.transform()  # nothing given: no step
    line.reset_transform()
    assert line.transform_values == IDENTITY
    expect_error(ValueError, "", lambda: line.offset(y="up"))

    first.plot(f.get_series("V2"))
    first.plot(f.get_series("V10"))
    first.series[0].delete_others()
    assert len(first.series) == 1

    f.close()
    assert "loaded" not in [g.name for g in vexo.files]
    assert len(first.series) == 1  # plotted series stay after their file closes
    expect_error(AddonError, "no longer exists", lambda: f.series)

    book.close()
    assert vexo.active_book.name != "Scratch"
    expect_error(AddonError, "Cannot close the last book", vexo.active_book.close)
