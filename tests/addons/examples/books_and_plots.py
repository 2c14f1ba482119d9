"""Books, plot tabs, the grid, labels, the legend, plotted series with their type,
axis, order, visibility and transforms, and undo and redo of all of it."""
import numpy as np

from api import AddonError, CommandError
from _checks import expect_error

ADDON_NAME = "Books and plots"
# Plotted series are named after their file and column.
VA, VB = "waves - Va", "waves - Vb"


def run(vexo):
    t = np.linspace(0.0, 1.0, 101)
    f = vexo.create_file("waves", {"Va": np.sin(t), "Vb": np.cos(t)}, t)
    book = vexo.add_book("Results")
    assert vexo.active_book.name == "Results" and repr(book) == "<Book 'Results'>"
    plot = book.add_plot("Voltages", rows=2)
    assert plot.name == "Voltages" and len(book.plots) == 1
    assert len(plot.cells) == 2
    assert vexo.active_plot.name == "Voltages"
    expect_error(AddonError, "Plot cell 15 is out of range (subplot has 15 cells)", lambda: plot.row(15))
    expect_error(CommandError, "rows must be >= 1, got 0", lambda: plot.set_grid(0))
    expect_error(AddonError, "rows must be <= 5", lambda: plot.set_grid(6))

    plot.set_title("Phase A").set_y_label("kV").set_y2_label(None)
    assert plot.title == "Phase A" and plot.y_label == "kV" and plot.y2_label == "None"
    plot.hide_legend()
    assert plot.legend_visible is False
    plot.show_legend()

    va = plot.plot(f.get_series("Va"))
    vb = plot.plot(f.get_series("Vb"), y_scale=1000)
    assert [s.name for s in plot.series] == [VA, VB], plot.series
    assert vb.y_mult == 1000.0 and vb.x_mult == 1.0
    assert vb.y.dtype == np.float32 and vb.x.dtype == np.float64
    assert abs(float(vb.y[-1]) - np.cos(1.0) * 1000) < 0.1
    expect_error(AddonError, "Plot.plot() expects a Series object", lambda: plot.plot(vb))

    vb.move_to_top()
    assert [s.name for s in plot.series] == [VB, VA]
    vb.move_down()
    assert [s.name for s in plot.series] == [VA, VB]
    va.hide_others()
    assert va.visible and not vb.visible
    va.show_all()
    assert vb.visible

    va.set_type("stairs")
    assert va.series_type == "stairs"
    expect_error(AddonError, 'set_type() expects "line", "scatter" or "stairs"', lambda: va.set_type("bar"))
    va.use_secondary_y()
    assert va.on_secondary_y
    va.offset(y=2.0)
    assert va.transform_values == {"x_mult": 1.0, "x_div": 1.0, "x_add": 0.0, "y_mult": 1.0, "y_div": 1.0, "y_add": 2.0}
    va.rename("Phase A volts")
    assert va.name == "Phase A volts" and repr(va) == "<PlotSeries 'Phase A volts'>"

    # Undo walks back through the add-on's own steps; the handle follows a rebuilt series.
    assert plot.undo()  # rename
    assert plot.undo()  # offset
    assert plot.undo()  # secondary axis
    assert plot.undo()  # type
    assert va.series_type == "line" and va.name == VA
    assert plot.redo()
    assert va.series_type == "stairs"

    va.move_to(plot.row(1))
    assert [s.name for s in plot.row(1).series] == [VA]
    assert plot.undo() and [s.name for s in plot.series] == [VA, VB]
    vb.delete()
    assert [s.name for s in plot.series] == [VA]
    expect_error(AddonError, "no longer exists", lambda: vb.name)
    assert vexo.undo() and [s.name for s in plot.series] == [VA, VB]
    assert vb.name == VB
