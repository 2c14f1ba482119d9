"""Text annotations, the three kinds of line, confidence bands, the query window,
analysis modules and templates, each with its errors."""
import numpy as np

from api import AddonError, CommandError, _adapter
from _checks import expect_error

ADDON_NAME = "Markup and analysis"


def run(vexo):
    t = np.linspace(0.0, 10.0, 1001)
    step = 1.0 - np.exp(-t)
    f = vexo.create_file("step", {"Va": step, "Vb": 2.0 * step}, t)
    plot = vexo.add_book("Markup").add_plot("Marks")
    va = plot.plot(f.get_series("Va"))

    note = plot.annotate("peak", 2, "0.5", color=(255, 0, 0, 255))
    assert (note.text, note.x, note.y) == ("peak", 2.0, 0.5)
    note.move(3, 0.6).set_text("moved")
    assert note.text == "moved" and note.x == 3.0 and note.y == 0.6
    assert repr(note) == "<TextAnnotation 'moved' at (3, 0.6)>", repr(note)
    expect_error(CommandError, "Annotation text cannot be empty", lambda: note.set_text("  "))
    expect_error(ValueError, "", lambda: plot.vline("left"))

    v = plot.vline(1.5)
    assert v.x == 1.5
    v.move(2.5)
    assert repr(v) == "<VLine x=2.5>"
    h = plot.hline(0.25).move(0.75)
    assert h.y == 0.75
    linked = plot.linked_vline(4.0)
    linked.move(5.0)
    assert linked.x == 5.0
    v.delete()
    assert v.x == 2.5 and repr(v) == "<VLine x=2.5>"  # a deleted line still tells where it was
    expect_error(AddonError, "no longer exists", lambda: v.move(3))
    assert plot.undo()  # the deleted line is rebuilt and the handle follows it
    assert v.x == 2.5

    band = va.add_confidence_band(5.0)
    assert band.mode == "percent" and band.percentage == 5.0 and repr(band) == "<ConfidenceBand ±5%>"
    band.configure(absolute=0.1)
    assert band.mode == "absolute" and band.absolute == 0.1 and repr(band) == "<ConfidenceBand ±0.1>"
    band.configure(percentage=7)
    assert band.mode == "percent" and band.percentage == 7.0
    expect_error(CommandError, "mode must be one of ['percent', 'absolute']", lambda: band.configure(mode="both"))
    assert len(va.confidence_bands) == 1
    band.delete()
    assert va.confidence_bands == []
    expect_error(AddonError, "no longer exists", lambda: band.mode)

    plot.add_query(1, 0, 4, 1)
    assert plot.query_bounds == (1.0, 0.0, 4.0, 1.0)
    # The adapter hands back the new window; corners given as number texts are read as numbers.
    assert _adapter.add_query_rect(plot._subplot, plot._plot_widget, "1", 0, 4, "1.5") is not None
    assert plot.query_bounds == (1.0, 0.0, 4.0, 1.5)
    expect_error(CommandError, "Query window must span a non-zero area", lambda: plot.add_query(1, 0, 1, 5))
    plot.remove_query()
    assert plot.query_bounds is None
    expect_error(CommandError, "no query window", plot.remove_query)

    expect_error(AddonError, "Unknown analysis module 'fit'; use one of ['rise_settling', 'fft', 'damping']",
                 lambda: plot.add_analysis_module("fit"))
    expect_error(AddonError, "configure_analysis(series=...) expects a PlotSeries",
                 lambda: plot.configure_analysis(series=f.get_series("Va")))
    plot.configure_analysis(series=va, start_time=0.0, end_time=10.0)
    plot.add_analysis_module()
    assert plot.analysis_module == "rise_settling"
    results = plot.analysis_results
    assert {"Rise Time", "Settling Time", "10% Value", "Method"} <= set(results), results
    results["Rise Time"] = "changed"
    assert plot.analysis_results["Rise Time"] != "changed"
    expect_error(CommandError, "Plot already has this analysis module", plot.add_analysis_module)
    plot.show_stats_table()
    assert plot.stats_table_visible
    # The adapter takes any value for the wanted state, by its truth.
    _adapter.set_stats_table(plot._subplot, plot._plot_widget, [])
    assert not plot.stats_table_visible
    _adapter.set_stats_table(plot._subplot, plot._plot_widget, "yes")
    assert plot.stats_table_visible
    plot.remove_analysis_module()
    assert plot.analysis_module is None
    expect_error(CommandError, "No analysis module on this plot", plot.remove_analysis_module)
    expect_error(CommandError, "Unknown analysis field(s): ['foo']", lambda: plot.configure_analysis(foo=1))
    expect_error(CommandError, "ConfigureAnalysisCommand needs at least one field", plot.configure_analysis)
    expect_error(CommandError, "prev may only contain keys present in changes",
                 lambda: plot.configure_analysis(start_time=2.0, prev={"end_time": 9.0}))

    assert "Two rows" in vexo.templates, vexo.templates
    templated = vexo.plot_with_template(f, "Two rows")
    assert len(templated.cells) == 2
    expect_error(AddonError, "Template not found: 'nope'. Available: ['Two rows']", lambda: templated.apply_template("nope"))
    expect_error(AddonError, "plot_with_template() expects a File object", lambda: vexo.plot_with_template("f", "x"))
    templated.clear_template()
