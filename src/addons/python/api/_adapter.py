"""The internal bridge between the handles and the program (host use only).

Every function here reaches the program through the embedded module
``_trazzo``, whose calls run on the program's UI thread while the add-on's
thread waits with the interpreter lock released. The handles hold the opaque
references this module hands out; a reference whose object is gone raises
:class:`AddonError` instead of touching it.
"""

import numpy as np

import _trazzo
from _trazzo import (  # noqa: F401 - re-exported for the handles
    active_book,
    add_analysis_module,
    add_confidence_band,
    add_hline,
    add_linked_vline,
    add_query_rect,
    add_text_annotation,
    add_vline,
    analysis_config,
    analysis_module,
    analysis_module_types,
    analysis_results,
    apply_template,
    clear_template,
    configure_analysis,
    configure_confidence_band,
    confidence_band_state,
    confidence_bands,
    delete_confidence_band,
    delete_hline,
    delete_linked_vline,
    delete_text_annotation,
    delete_vline,
    edit_text_annotation,
    hline_y,
    linked_vline_x,
    list_template_names,
    move_hline,
    move_linked_vline,
    move_text_annotation,
    move_vline,
    plot_file_with_template,
    query_rect_bounds,
    remove_analysis_module,
    remove_query_rect,
    set_stats_table,
    stats_table_visible,
    text_annotation_state,
    vline_x,
    active_subplot,
    add_book,
    add_plot,
    book_name,
    book_subplots,
    close_file,
    close_tab,
    delete_other_plot_lines,
    delete_plot_line,
    export_file,
    file_name,
    file_series_names,
    file_series_uids,
    find_series,
    fit_plot,
    hide_other_plot_lines,
    legend_visible,
    list_file_uids,
    live_item,
    load_file,
    move_plot_line,
    move_plot_line_by,
    move_plot_line_to_end,
    plot_line_name,
    plot_line_on_y2,
    plot_line_transform,
    plot_line_type,
    plot_line_visible,
    plot_line_xy,
    plot_lines,
    plot_name,
    plot_series,
    plot_title,
    plot_x_label,
    plot_y2_label,
    plot_y_label,
    redo_plot,
    rename_book,
    rename_file,
    rename_plot,
    rename_plot_line,
    series_name,
    series_xy,
    set_legend_visible,
    set_plot_line_type,
    set_plot_line_y2,
    set_plot_title,
    set_plot_x_label,
    set_plot_y2_label,
    set_plot_y_label,
    subplot_default_plot,
    subplot_plot_at,
    subplot_tab,
    subplot_visible_plots,
    transform_plot_line,
    undo_plot,
)
from api.errors import AddonError

_NOTIFY_LEVELS = ("info", "success", "warning", "error")


def context():
    """Whether the program's window is up (the GUI context exists)."""
    return _trazzo.has_context()


def notify(message, level="info"):
    if level not in _NOTIFY_LEVELS:
        raise AddonError(f"Unknown notification level {level!r}; use one of {_NOTIFY_LEVELS}")
    _trazzo.toast(level, str(message))


def rename_series(widget, name):
    name = str(name).strip()
    if not name:
        raise AddonError("Series name cannot be empty")
    _trazzo.rename_series(widget, name)


def set_subplot_grid(subplot, rows, cols):
    counts = {}
    if rows is None and cols is None:
        raise _trazzo.CommandError("SetGridCommand needs rows and/or cols")
    for label, value in (("rows", rows), ("cols", cols)):
        if value is not None:
            if int(value) < 1:
                raise _trazzo.CommandError(f"{label} must be >= 1, got {value}")
            counts[label] = int(value)
    _trazzo.set_subplot_grid(subplot, counts.get("rows"), counts.get("cols"))


def add_series(widget, name, x, y):
    if _trazzo.file_is_lazy(widget):
        raise AddonError(
            f"Cannot add a series to '{file_name(widget)}' (lazy/disk-backed files are read-only via the API)"
        )
    x = np.asarray(x, dtype=np.float64)
    y = np.asarray(y, dtype=np.float64)
    if x.shape != y.shape:
        raise ValueError(f"x and y must be the same length (got {x.shape} and {y.shape})")
    if x.ndim != 1:
        raise ValueError("x and y must be 1-D arrays")
    label = file_name(widget)
    index = series_time(widget)
    if index.shape != x.shape or not np.allclose(index, x, rtol=1e-05, atol=1e-08, equal_nan=True):
        raise ValueError(
            f"Cannot add series '{name}' to '{label}': its X-Axis does not match this file's time base. "
            "A series with an independent X-Axis must be its own file (use the add-on API's create_file)."
        )
    if name in _trazzo.file_column_names(widget):
        raise ValueError(f"'{label}' already has a series named '{name}'")
    return _trazzo.add_series(widget, str(name), np.ascontiguousarray(y))


def series_time(widget):
    return _trazzo.file_time(widget)


def create_file(name, columns, index):
    if len(columns) == 0:
        raise AddonError("create_file requires at least one column")
    # Shapes are compared before the arrays are made contiguous, which would turn the array
    # without dimensions that None converts to into one of a single value.
    index = np.asarray(index, dtype=np.float64)
    arrays = {}
    for column, values in columns.items():
        values = np.asarray(values, dtype=np.float64)
        if values.shape != index.shape:
            raise AddonError(f"Column '{column}' length {values.shape} != index length {index.shape}")
        arrays[str(column)] = np.ascontiguousarray(values)
    return _trazzo.create_file(str(name), arrays, np.ascontiguousarray(index))
