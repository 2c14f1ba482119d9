"""Public wrapper objects for the Trazzo add-on API — the stable contract.

Add-ons receive a :class:`Trazzo` instance (``vexo``) in ``run(vexo)`` and only
ever touch these handles and plain Python/NumPy values. Nothing here exposes
DearCyGui widgets, polars frames, or internal modules; all of that is mediated by
:mod:`api._adapter`, so internal refactors don't change this surface.
"""

import errno
import os

from api import _adapter as _a
from api.errors import AddonError
from api.ui import UI

__api_version__ = (1, 4)


class _Live:
    """A handle attribute holding a plot item that undo/redo may recreate
    (plot line, annotation, band). Every read resolves it to the live item,
    so a handle keeps working after the user (or the add-on) undoes and
    redoes the action that created it."""

    def __set_name__(self, owner, name):
        self._slot = "_live" + name

    def __get__(self, obj, owner=None):
        if obj is None:
            return self
        item = _a.live_item(getattr(obj, self._slot))
        obj.__dict__[self._slot] = item
        return item

    def __set__(self, obj, value):
        obj.__dict__[self._slot] = value


class Series:
    """A data series (column) living inside a :class:`File`."""

    def __init__(self, widget):
        self._widget = widget

    @property
    def name(self):
        return _a.series_name(self._widget)

    @property
    def x(self):
        """X (index/time) values as a NumPy array."""
        return _a.series_xy(self._widget)[0]

    @property
    def y(self):
        """Y values as a NumPy array."""
        return _a.series_xy(self._widget)[1]

    def rename(self, name):
        _a.rename_series(self._widget, name)
        return self

    def __repr__(self):
        return f"<Series {self.name!r}>"


class File:
    """A file widget in the sidebar (loaded data or a derived/custom dataset)."""

    def __init__(self, widget):
        self._widget = widget

    @property
    def name(self):
        return _a.file_name(self._widget)

    @property
    def series_names(self):
        return _a.file_series_names(self._widget)

    @property
    def series(self):
        return [Series(uid) for uid in _a.file_series_uids(self._widget)]

    def get_series(self, name):
        """Return the named :class:`Series`, or raise if it doesn't exist."""
        return Series(_a.find_series(self._widget, name))

    def rename(self, name):
        _a.rename_file(self._widget, name)
        return self

    def add_series(self, name, x, y):
        """Add a new series (column) to this file from x/y arrays.

        ``x`` must line up with this file's existing time base, so the series
        becomes a real column and is saved/duplicated with the file. To add a
        series on an independent x axis, create a new file with
        :meth:`Trazzo.create_file` instead.
        """
        return Series(_a.add_series(self._widget, name, x, y))

    def export(self, path):
        """Export this file's data to ``path`` as .csv or .parquet (by extension).

        Writes a ``time`` column plus one column per series. Datetime files get
        absolute ISO 8601 timestamps; other files keep their numeric index.
        """
        _a.export_file(self._widget, path)
        return self

    def close(self):
        """Close this file (as the sidebar's Close File). Its series stay on
        any plot they are drawn on. Not undoable."""
        _a.close_file(self._widget)

    def __repr__(self):
        return f"<File {self.name!r} ({len(self.series_names)} series)>"


class PlotSeries:
    """A series that has been drawn onto a :class:`Plot` (a plot line)."""

    _line = _Live()

    def __init__(self, subplot, plot_widget, plot_line):
        self._subplot = subplot
        self._plot_widget = plot_widget
        self._line = plot_line

    @property
    def name(self):
        return _a.plot_line_name(self._line)

    @property
    def x(self):
        """Current (displayed) X/time values as a float64 NumPy array."""
        return _a.plot_line_xy(self._line)[0]

    @property
    def y(self):
        """Current (displayed) Y values as a float32 NumPy array."""
        return _a.plot_line_xy(self._line)[1]

    @property
    def transform_values(self):
        """The current transform factors as a dict (all six fields)."""
        return _a.plot_line_transform(self._line)

    @property
    def x_mult(self):
        return self.transform_values["x_mult"]

    @property
    def x_div(self):
        return self.transform_values["x_div"]

    @property
    def x_add(self):
        return self.transform_values["x_add"]

    @property
    def y_mult(self):
        return self.transform_values["y_mult"]

    @property
    def y_div(self):
        return self.transform_values["y_div"]

    @property
    def y_add(self):
        return self.transform_values["y_add"]

    def rename(self, name):
        _a.rename_plot_line(self._subplot, self._line, name)
        return self

    def move_to(self, plot):
        """Move this series to another cell of the same plot tab.

        Confidence bands on the series are removed by the move (as in the UI).
        """
        if not isinstance(plot, Plot):
            raise AddonError("move_to() expects a Plot object")
        self._line = _a.move_plot_line(self._subplot, self._line, plot._plot_widget)
        self._plot_widget = plot._plot_widget
        return self

    def delete(self):
        """Remove this series (and its confidence bands) from the plot."""
        _a.delete_plot_line(self._subplot, self._line)

    def add_confidence_band(self, percentage=10.0, start_time=None, end_time=None, absolute=None):
        """Add a ±``percentage`` band around this series, or a fixed
        ±``absolute`` band (in y units) when ``absolute`` is given.

        ``start_time`` / ``end_time`` pick the reference window (default: the
        visible X range). Returns a :class:`ConfidenceBand`.
        """
        line = self._line
        band = _a.add_confidence_band(
            self._subplot, line, percentage=percentage, start_time=start_time, end_time=end_time, absolute=absolute
        )
        return ConfidenceBand(self._subplot, line, band)

    @property
    def confidence_bands(self):
        """This series' confidence bands, as :class:`ConfidenceBand` handles."""
        line = self._line
        return [ConfidenceBand(self._subplot, line, band) for band in _a.confidence_bands(line)]

    def scale(self, x=1.0, y=1.0):
        """Multiply the plotted series (e.g. ``scale(y=1000)``)."""
        _a.transform_plot_line(self._subplot, self._line, x_mult=x, y_mult=y)
        return self

    def divide(self, x=1.0, y=1.0):
        """Divide the plotted series (e.g. ``divide(x=1000)`` for ms -> s)."""
        _a.transform_plot_line(self._subplot, self._line, x_div=x, y_div=y)
        return self

    def offset(self, x=0.0, y=0.0):
        """Add/subtract an offset (e.g. ``offset(y=-5)`` shifts down by 5)."""
        _a.transform_plot_line(self._subplot, self._line, x_add=x, y_add=y)
        return self

    def transform(self, x_mult=None, x_div=None, x_add=None, y_mult=None, y_div=None, y_add=None):
        """Apply any combination of multiply / divide / add on x and y at once.

        Final value = base * mult / div + add (per axis). Omitted fields keep
        their current value.
        """
        given = {
            key: value
            for key, value in (
                ("x_mult", x_mult),
                ("x_div", x_div),
                ("x_add", x_add),
                ("y_mult", y_mult),
                ("y_div", y_div),
                ("y_add", y_add),
            )
            if value is not None
        }
        if given:
            _a.transform_plot_line(self._subplot, self._line, **given)
        return self

    def reset_transform(self):
        """Back to no transform (the inline controls' Reset Transformations)."""
        _a.transform_plot_line(
            self._subplot, self._line, x_mult=1.0, x_div=1.0, x_add=0.0, y_mult=1.0, y_div=1.0, y_add=0.0
        )
        return self

    @property
    def series_type(self):
        """``"line"``, ``"scatter"`` or ``"stairs"`` (sample & hold)."""
        return _a.plot_line_type(self._line)

    def set_type(self, series_type):
        """Draw this series as a ``"line"``, a ``"scatter"`` or ``"stairs"``
        (sample & hold: each sample holds its value until the next).
        Confidence bands are removed by the change (as in the UI)."""
        if series_type not in ("line", "scatter", "stairs"):
            raise AddonError('set_type() expects "line", "scatter" or "stairs"')
        self._line = _a.set_plot_line_type(self._subplot, self._line, series_type)
        return self

    @property
    def on_secondary_y(self):
        """Whether this series is plotted against the secondary (right) y-axis."""
        return _a.plot_line_on_y2(self._line)

    def use_secondary_y(self, secondary=True):
        """Move this series to the secondary (right) y-axis, or back with
        ``use_secondary_y(False)``."""
        _a.set_plot_line_y2(self._subplot, self._line, secondary)
        return self

    def move_up(self):
        """One place up the legend (order also decides the colour)."""
        _a.move_plot_line_by(self._subplot, self._line, -1)
        return self

    def move_down(self):
        _a.move_plot_line_by(self._subplot, self._line, 1)
        return self

    def move_to_top(self):
        _a.move_plot_line_to_end(self._subplot, self._line, to_top=True)
        return self

    def move_to_bottom(self):
        _a.move_plot_line_to_end(self._subplot, self._line, to_top=False)
        return self

    @property
    def visible(self):
        return _a.plot_line_visible(self._line)

    def hide_others(self):
        """Hide every other series on this plot (legend: Hide Others)."""
        _a.hide_other_plot_lines(self._subplot, self._line)
        return self

    def show_all(self):
        """Show every series on this plot again (legend: Show All)."""
        _a.hide_other_plot_lines(self._subplot, self._line, show_all=True)
        return self

    def delete_others(self):
        """Delete every other series on this plot (legend: Delete Others)."""
        _a.delete_other_plot_lines(self._subplot, self._line)
        return self

    def __repr__(self):
        return f"<PlotSeries {self.name!r}>"


class _Markup:
    """A markup item on one plot cell of a tab: the tab, the cell and the item itself."""

    _item = _Live()

    def __init__(self, subplot, plot_widget, item):
        self._subplot = subplot
        self._plot_widget = plot_widget
        self._item = item


class TextAnnotation(_Markup):
    """A draggable text label on a plot."""

    @property
    def text(self):
        return _a.text_annotation_state(self._item)[0]

    @property
    def x(self):
        return _a.text_annotation_state(self._item)[1]

    @property
    def y(self):
        return _a.text_annotation_state(self._item)[2]

    def move(self, x, y):
        _a.move_text_annotation(self._subplot, self._item, float(x), float(y))
        return self

    def set_text(self, text):
        _a.edit_text_annotation(self._subplot, self._item, str(text))
        return self

    def delete(self):
        _a.delete_text_annotation(self._subplot, self._plot_widget, self._item)

    def __repr__(self):
        return f"<TextAnnotation {self.text!r} at ({self.x:g}, {self.y:g})>"


class VLine(_Markup):
    """A draggable vertical line on a plot."""

    @property
    def x(self):
        return _a.vline_x(self._item)

    def move(self, x):
        _a.move_vline(self._subplot, self._item, float(x))
        return self

    def delete(self):
        _a.delete_vline(self._subplot, self._plot_widget, self._item)

    def __repr__(self):
        return f"<VLine x={self.x:g}>"


class HLine(_Markup):
    """A draggable horizontal line on a plot."""

    @property
    def y(self):
        return _a.hline_y(self._item)

    def move(self, y):
        _a.move_hline(self._subplot, self._item, float(y))
        return self

    def delete(self):
        _a.delete_hline(self._subplot, self._plot_widget, self._item)

    def __repr__(self):
        return f"<HLine y={self.y:g}>"


class LinkedVLine(_Markup):
    """A vertical line synced across every cell of a plot tab.
    ``move`` moves it on every cell; ``delete`` removes it everywhere."""

    @property
    def x(self):
        return _a.linked_vline_x(self._item)

    def move(self, x):
        _a.move_linked_vline(self._subplot, self._item, float(x))
        return self

    def delete(self):
        _a.delete_linked_vline(self._subplot, self._plot_widget, self._item)

    def __repr__(self):
        return f"<LinkedVLine x={self.x:g}>"


class ConfidenceBand:
    """A confidence band around a plotted series: ±N% of its change
    (``mode == "percent"``) or ±``absolute`` y units (``mode == "absolute"``)."""

    _line = _Live()
    _band = _Live()

    def __init__(self, subplot, plot_line, band):
        self._subplot = subplot
        self._line = plot_line
        self._band = band

    def _state(self):
        return _a.confidence_band_state(self._band)

    @property
    def percentage(self):
        return self._state()["percentage"]

    @property
    def mode(self):
        return self._state()["mode"]

    @property
    def absolute(self):
        return self._state()["absolute"]

    @property
    def start_time(self):
        return self._state()["start_time"]

    @property
    def end_time(self):
        return self._state()["end_time"]

    @property
    def mask_enabled(self):
        return self._state()["mask_enabled"]

    def configure(self, percentage=None, start_time=None, end_time=None, mask_enabled=None, absolute=None, mode=None):
        """Change any of the band's parameters; omitted ones are kept.

        Giving ``absolute`` switches the band to absolute mode; giving
        ``percentage`` (without ``absolute``) switches it to percent mode.
        ``mode`` (``"percent"`` / ``"absolute"``) switches explicitly.
        """
        if mode is None:
            if absolute is not None:
                mode = "absolute"
            elif percentage is not None:
                mode = "percent"
        changes = {
            key: value
            for key, value in (
                ("percentage", percentage),
                ("start_time", start_time),
                ("end_time", end_time),
                ("mask_enabled", mask_enabled),
                ("absolute", absolute),
                ("mode", mode),
            )
            if value is not None
        }
        if changes:
            _a.configure_confidence_band(self._subplot, self._band, **changes)
        return self

    def delete(self):
        _a.delete_confidence_band(self._subplot, self._band)

    def __repr__(self):
        if self.mode == "absolute":
            return f"<ConfidenceBand ±{self.absolute:g}>"
        return f"<ConfidenceBand ±{self.percentage:g}%>"


class Plot:
    """A single plot (within a book). Wraps the active plot of a plot tab."""

    def __init__(self, subplot, plot_widget):
        self._subplot = subplot
        self._plot_widget = plot_widget

    @property
    def name(self):
        return _a.plot_name(self._subplot)

    @property
    def series(self):
        return [PlotSeries(self._subplot, self._plot_widget, line) for line in _a.plot_lines(self._subplot, self._plot_widget)]

    def rename(self, name):
        _a.rename_plot(self._subplot, name)
        return self

    @property
    def title(self):
        return _a.plot_title(self._plot_widget)

    def set_title(self, title):
        """Set this plot cell's title."""
        _a.set_plot_title(self._subplot, self._plot_widget, title)
        return self

    @property
    def x_label(self):
        return _a.plot_x_label(self._plot_widget)

    def set_x_label(self, label):
        """Set this plot cell's x-axis label (the default is "Time (s)")."""
        _a.set_plot_x_label(self._subplot, self._plot_widget, label)
        return self

    @property
    def y_label(self):
        return _a.plot_y_label(self._plot_widget)

    def set_y_label(self, label):
        """Set the primary (left) y-axis label of this plot cell."""
        _a.set_plot_y_label(self._subplot, self._plot_widget, label)
        return self

    @property
    def y2_label(self):
        return _a.plot_y2_label(self._plot_widget)

    def set_y2_label(self, label):
        """Set the secondary (right) y-axis label of this plot cell."""
        _a.set_plot_y2_label(self._subplot, self._plot_widget, label)
        return self

    @property
    def legend_visible(self):
        return _a.legend_visible(self._plot_widget)

    def show_legend(self, visible=True):
        """Show (or with ``False`` hide) this plot cell's legend."""
        _a.set_legend_visible(self._subplot, self._plot_widget, visible)
        return self

    def hide_legend(self):
        return self.show_legend(False)

    def set_grid(self, rows, cols=1):
        """Show a ``rows`` x ``cols`` grid of cells on this plot tab."""
        _a.set_subplot_grid(self._subplot, rows, cols)
        return self

    def annotate(self, text, x, y, color=None):
        """Place a draggable text label at data (x, y); ``color`` is an
        optional RGBA tuple (0-255). ``x`` is on this plot's X axis, as
        :meth:`vline` says."""
        item = _a.add_text_annotation(
            self._subplot, self._plot_widget, str(text), float(x), float(y),
            color=None if color is None else tuple(color),
        )
        return TextAnnotation(self._subplot, self._plot_widget, item)

    def vline(self, x):
        """Place a draggable vertical line at data x.

        ``x`` is on this plot's X axis, the X of :attr:`PlotSeries.x`. On a
        tab whose X axis shows dates and times that is seconds since
        1970-01-01 UTC, while a file's :attr:`Series.x` counts seconds from
        the file's first sample: place lines at ``plot.series[i].x`` values."""
        return VLine(self._subplot, self._plot_widget, _a.add_vline(self._subplot, self._plot_widget, float(x)))

    def hline(self, y):
        """Place a draggable horizontal line at data y (primary y-axis)."""
        return HLine(self._subplot, self._plot_widget, _a.add_hline(self._subplot, self._plot_widget, float(y)))

    def linked_vline(self, x):
        """A vertical line on every cell of this tab, like the plot menu's
        "Add linked vertical line". ``x`` is on the tab's X axis, as
        :meth:`vline` says."""
        item = _a.add_linked_vline(self._subplot, self._plot_widget, float(x))
        return LinkedVLine(self._subplot, self._plot_widget, item)

    def add_query(self, x1, y1, x2, y2):
        """Place the query window over the data region ``(x1, y1)-(x2, y2)``.

        The same green rectangle as ctrl-dragging on the plot: it computes the
        query readout for the region. A plot has at most one; adding another
        replaces it. Chainable.
        """
        _a.add_query_rect(self._subplot, self._plot_widget, x1, y1, x2, y2)
        return self

    @property
    def query_bounds(self):
        """The query window's ``(x1, y1, x2, y2)``, or None if there is none."""
        return _a.query_rect_bounds(self._plot_widget)

    def remove_query(self):
        """Remove this plot's query window."""
        _a.remove_query_rect(self._subplot, self._plot_widget)
        return self

    @property
    def analysis_module(self):
        """The active analysis module: ``"rise_settling"``, ``"fft"`` or
        ``"damping"``; None when there is none."""
        return _a.analysis_module(self._plot_widget)

    def add_analysis_module(self, module_type="rise_settling"):
        """Add an analysis module (``"rise_settling"``, ``"fft"`` or ``"damping"``)
        to this plot cell: results table + draggable window
        lines, defaulting to the first series and the visible x-range. A
        module of another type is replaced. Tune it with
        :meth:`configure_analysis`; read it with :attr:`analysis_results`.
        """
        types = _a.analysis_module_types()
        if module_type not in types:
            raise AddonError(f"Unknown analysis module {module_type!r}; use one of {list(types)}")
        _a.add_analysis_module(self._subplot, self._plot_widget, module_type)
        return self

    def remove_analysis_module(self):
        """Remove this plot cell's analysis module (its settings are kept)."""
        _a.remove_analysis_module(self._subplot, self._plot_widget)
        return self

    def show_stats_table(self):
        """Show the floating rise/settling time stats table on this plot."""
        _a.set_stats_table(self._subplot, self._plot_widget, True)
        return self

    def hide_stats_table(self):
        _a.set_stats_table(self._subplot, self._plot_widget, False)
        return self

    @property
    def stats_table_visible(self):
        return _a.stats_table_visible(self._plot_widget)

    def configure_analysis(self, series=None, **changes):
        """Set rise/settling analysis parameters for this plot.

        ``series`` is the :class:`PlotSeries` to analyse. Other accepted fields:
        ``start_time`` / ``end_time`` (the analysis window), ``ner_method``, and
        the booleans ``show_rise_time``, ``show_settling_time``, ``show_10_line``,
        ``show_90_line``, ``show_start_line``, ``show_settling_window``.
        """
        if series is not None:
            if not isinstance(series, PlotSeries):
                raise AddonError("configure_analysis(series=...) expects a PlotSeries")
            changes["selected_series"] = series._line
        _a.configure_analysis(self._subplot, self._plot_widget, **changes)
        return self

    @property
    def analysis_results(self):
        """The latest analysis results (e.g. ``"Rise Time"``) as a dict."""
        return _a.analysis_results(self._plot_widget)

    def apply_template(self, template):
        """Apply a saved template (a name from ``vexo.templates`` or a .yaml
        path) to this plot tab. Chainable."""
        _a.apply_template(self._subplot, template)
        return self

    def clear_template(self):
        """Clear this plot tab's template (unlocks all axes, resets the
        template dropdown to 'New'). Chainable."""
        _a.clear_template(self._subplot)
        return self

    def undo(self):
        """Undo the most recent change on this plot tab. Returns False if empty."""
        return _a.undo_plot(self._subplot)

    def redo(self):
        """Redo the most recently undone change on this plot tab."""
        return _a.redo_plot(self._subplot)

    def close(self):
        """Close this whole plot tab (every cell). Not undoable."""
        _a.close_tab(_a.subplot_tab(self._subplot))

    def row(self, index):
        """The cell at ``index`` of this plot tab; index 0 is the top plot."""
        return Plot(self._subplot, _a.subplot_plot_at(self._subplot, index))

    @property
    def cells(self):
        """Every cell the grid shows, top-left first."""
        return [Plot(self._subplot, cell) for cell in _a.subplot_visible_plots(self._subplot)]

    def plot(self, series, x_scale=1.0, y_scale=1.0):
        """Draw a sidebar :class:`Series` on this cell, optionally pre-scaled."""
        if not isinstance(series, Series):
            raise AddonError("Plot.plot() expects a Series object")
        line = PlotSeries(self._subplot, self._plot_widget, _a.plot_series(self._subplot, self._plot_widget, series._widget))
        if x_scale != 1.0 or y_scale != 1.0:
            line.scale(x=x_scale, y=y_scale)
            _a.fit_plot(self._subplot, self._plot_widget, x_scale != 1.0)
        return line

    def __repr__(self):
        return f"<Plot {self.name!r}>"


class Book:
    """A book — a collection of plots, shown as a top-level tab."""

    def __init__(self, book_tab):
        self._tab = book_tab

    @property
    def name(self):
        return _a.book_name(self._tab)

    @property
    def plots(self):
        found = []
        for subplot in _a.book_subplots(self._tab):
            cell = _a.subplot_default_plot(subplot)
            if cell is not None:
                found.append(Plot(subplot, cell))
        return found

    def rename(self, name):
        _a.rename_book(self._tab, name)
        return self

    def add_plot(self, name=None, rows=1, cols=1):
        """Add a plot to this book.

        Pass ``rows`` / ``cols`` > 1 for a stacked grid of plots that share one
        plot tab (e.g. ``rows=3`` for a top/middle/bottom layout). The returned
        :class:`Plot` is the first (top-left) cell; reach the others with
        :meth:`Plot.row`.
        """
        subplot = _a.add_plot(self._tab, name)
        if rows > 1 or cols > 1:
            _a.set_subplot_grid(subplot, rows, cols)
        return Plot(subplot, _a.subplot_default_plot(subplot))

    def plot_with_template(self, file, template):
        """Create a plot in this book from a template and fill it with ``file``.

        ``template`` is a template name (as listed in ``vexo.templates``) or a
        path to a ``.yaml`` template file. The file's columns are matched onto the
        template's subplots, exactly like the sidebar 'Create Plot from Template'.
        Returns the resulting :class:`Plot`.
        """
        if not isinstance(file, File):
            raise AddonError("plot_with_template() expects a File object")
        subplot = _a.plot_file_with_template(self._tab, file._widget, template)
        return Plot(subplot, _a.subplot_default_plot(subplot))

    def close(self):
        """Close this book and all its plots. Not undoable."""
        _a.close_tab(self._tab)

    def __repr__(self):
        return f"<Book {self.name!r}>"


class Trazzo:
    """The entry-point object passed to an add-on's ``run(vexo)`` function."""

    __api_version__ = __api_version__

    def __init__(self):
        self.ui = UI()

    @property
    def files(self):
        return [File(uid) for uid in _a.list_file_uids()]

    def get_file(self, name):
        for handle in self.files:
            if handle.name == name:
                return handle
        raise AddonError(f"No file named '{name}' is loaded")

    def load_file(self, path):
        """Load a data file synchronously and return its :class:`File`."""
        if not os.path.exists(str(path)):
            raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), str(path))
        return File(_a.load_file(path))

    def create_file(self, name, columns, index):
        """Create a new file widget from in-memory arrays.

        ``columns`` is a mapping of column name -> 1-D array; ``index`` is the
        shared x/time axis. All arrays must be the same length.
        """
        return File(_a.create_file(name, columns, index))

    def add_book(self, name=None):
        return Book(_a.add_book(name))

    @property
    def active_book(self):
        tab = _a.active_book()
        return None if tab is None else Book(tab)

    @property
    def active_plot(self):
        subplot = _a.active_subplot()
        if subplot is None:
            return None
        cell = _a.subplot_default_plot(subplot)
        if cell is None:
            return None
        return Plot(subplot, cell)

    def add_plot(self, name=None, rows=1, cols=1):
        """Add a plot to the active book (convenience)."""
        book = self.active_book
        if book is None:
            raise AddonError("No active book to add a plot to")
        return book.add_plot(name, rows=rows, cols=cols)

    def undo(self):
        """Undo the most recent change on the ACTIVE plot tab (plot-scoped)."""
        plot = self.active_plot
        return False if plot is None else plot.undo()

    def redo(self):
        """Redo the most recently undone change on the ACTIVE plot tab."""
        plot = self.active_plot
        return False if plot is None else plot.redo()

    @property
    def templates(self):
        """Names of saved templates (use with ``plot_with_template``)."""
        return _a.list_template_names()

    def plot_with_template(self, file, template):
        """Create a templated plot in the active book and fill it with ``file``."""
        book = self.active_book
        if book is None:
            raise AddonError("No active book to add a plot to")
        return book.plot_with_template(file, template)

    def __repr__(self):
        return f"<Trazzo api={self.__api_version__}>"
