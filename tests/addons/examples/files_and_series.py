"""Files and series: create a file, read its columns as arrays, add a column,
rename, export, and the errors of each."""
import os
import tempfile

import numpy as np

from api import AddonError, CommandError, TrazzoAPIError
from _checks import expect_error

ADDON_NAME = "Files and series"


def run(vexo):
    assert repr(vexo) == "<Trazzo api=(1, 4)>"
    assert issubclass(AddonError, TrazzoAPIError) and issubclass(TrazzoAPIError, CommandError)
    f = vexo.create_file("calc", {"b10": [4, 5, 6], "b2": [1, 2, 3]}, [0.0, 1.0, 2.0])
    assert f.series_names == ["b2", "b10"], f.series_names
    assert [s.name for s in f.series] == ["b2", "b10"]
    assert repr(f) == "<File 'calc' (2 series)>"
    assert vexo.get_file("calc").name == "calc"
    expect_error(AddonError, "No file named 'nope' is loaded", lambda: vexo.get_file("nope"))
    expect_error(AddonError, "create_file requires at least one column", lambda: vexo.create_file("e", {}, [1]))
    expect_error(AddonError, "Column 'b2' length (3,) != index length (4,)",
                 lambda: vexo.create_file("e", {"b2": [1, 2, 3]}, [0, 1, 2, 3]))
    expect_error(AddonError, "Column 'b2' length (3,) != index length ()",
                 lambda: vexo.create_file("e", {"b2": [1, 2, 3]}, None))

    b2 = f.get_series("b2")
    x, y = b2.x, b2.y
    assert x.dtype == np.float64 and list(x) == [0.0, 1.0, 2.0]
    assert list(y) == [1.0, 2.0, 3.0]
    assert not y.flags.writeable, "column arrays are handed over read-only"
    expect_error(AddonError, "has no series 'B2'. Available: ['b2', 'b10']", lambda: f.get_series("B2"))
    expect_error(AddonError, "File 'calc' has no series '2'", lambda: f.get_series(2))

    total = f.add_series("total", b2.x, b2.y * 10)
    assert list(total.y) == [10.0, 20.0, 30.0]
    assert f.series[-1].name == "total"
    first = f.add_series("a0", b2.x, b2.y * 2)  # a new row stands below the others, unsorted
    assert first.name == "a0" and list(first.y) == [2.0, 4.0, 6.0], first.name
    assert [s.name for s in f.series][-2:] == ["total", "a0"], f.series
    expect_error(ValueError, "its X-Axis does not match", lambda: f.add_series("bad", b2.x + 1.0, b2.y))
    expect_error(ValueError, "x and y must be the same length (got (3,) and (2,))",
                 lambda: f.add_series("bad", [0, 1, 2], [1, 2]))
    expect_error(ValueError, "'calc' already has a series named 'b2'", lambda: f.add_series("b2", b2.x, b2.y))

    b2.rename("  volts  ")
    assert b2.name == "volts"
    expect_error(AddonError, "Series name cannot be empty", lambda: b2.rename("   "))
    expect_error(AddonError, "'calc' already has a series named 'b10'", lambda: b2.rename(" b10"))
    assert b2.rename("volts").name == "volts" and f.get_series("b10").y[0] == 4.0

    out = os.path.join(tempfile.mkdtemp(), "calc.csv")
    assert f.export(out).rename("calc2") is f
    with open(out) as written:
        header = written.readline().strip()
    assert header.split(",")[0] == "time" and "volts" in header, header
    assert vexo.get_file("calc2").name == "calc2"
