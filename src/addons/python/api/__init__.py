"""Trazzo add-on API.

Public surface for add-on authors and for the host application:

    - ``Trazzo`` and the handle classes (``File``, ``Series``, ``Book``,
      ``Plot``, ``PlotSeries``) — the stable contract used inside ``run(vexo)``.
    - ``_runner`` (discovery + execution) and ``_adapter`` (internal bridge) are
      used by the host app, not by add-ons.

Add-ons should only need the handle classes, which they receive via the ``vexo``
argument; they rarely import this package directly.
"""

from api.errors import AddonError, CommandError, TrazzoAPIError
from api.handles import (
    Book,
    ConfidenceBand,
    Trazzo,
    File,
    HLine,
    LinkedVLine,
    Plot,
    PlotSeries,
    Series,
    TextAnnotation,
    VLine,
    __api_version__,
)

__all__ = [
    "Trazzo",
    "File",
    "Series",
    "Book",
    "Plot",
    "PlotSeries",
    "TextAnnotation",
    "VLine",
    "HLine",
    "LinkedVLine",
    "ConfidenceBand",
    "AddonError",
    "CommandError",
    "TrazzoAPIError",
    "__api_version__",
]
