"""Exceptions for the Trazzo add-on API.

Add-ons (and the wrapper layer) raise these; the runner catches everything that
escapes ``run(vexo)`` so a buggy add-on can never crash Trazzo.

Built on :class:`commands.errors.CommandError` (re-exported here), so an
add-on's ``except CommandError`` catches every error the API or the command
layer it dispatches into can raise.
"""

from _trazzo import CommandError

__all__ = ["CommandError", "TrazzoAPIError", "AddonError"]


class TrazzoAPIError(CommandError):
    """Base class for all add-on API errors."""


class AddonError(TrazzoAPIError):
    """Bad arguments, missing object, or unsupported operation in an add-on."""
