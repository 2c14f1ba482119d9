"""Wrapped UI for the Trazzo add-on API.

Add-ons never touch the GUI toolkit or its context. A form is built with one
field per line and shown with ``show``, which blocks until the user presses OK
or Cancel and returns the field values as a dict (None on cancel)::

    form = vexo.ui.form("Scale")
    form.number("factor", "Factor", default=2.0)
    answers = form.show()

A wizard is several ``show`` calls in sequence, one window at a time.

Every field kind is one short method that records what the field shows and
how its value comes back, so a new kind is one more method of the same pattern
while ``show`` stays generic. Add-ons run on a worker thread: ``show`` hands the
field list to the program, which builds the window on its own thread, and the
add-on's thread waits until a button fires.
"""

import _trazzo
from api.errors import AddonError

_WRAP = 380


def _text(value):
    return str(value)


class Form:
    """A single dialog page. Add a field per line, then call :meth:`show`.

    Field methods return the form, so chaining works, but one statement per
    field is the documented style.
    """

    def __init__(self, title="Add-on"):
        self.title = title
        self._fields = []
        self._keys = set()

    def _add(self, key, field):
        if key is not None:
            if key in self._keys:
                raise AddonError(f"Duplicate field key: {key!r}")
            self._keys.add(key)
        self._fields.append((key, field))
        return self

    def text(self, value):
        """A read-only text label (output)."""
        return self._add(None, lambda: {"kind": "text", "value": _text(value), "wrap": _WRAP})

    def output(self, label, value):
        """A read-only, selectable/copyable text box (output)."""
        return self._add(None, lambda: {"kind": "output", "label": _text(label), "value": _text(value)})

    def separator(self):
        return self._add(None, lambda: {"kind": "separator"})

    def input(self, key, label, default="", multiline=False, hint=""):
        """Free-text input -> str."""
        return self._add(
            key,
            lambda: {
                "kind": "input",
                "label": _text(label),
                "value": _text(default),
                "multiline": bool(multiline),
                "hint": _text(hint),
            },
        )

    def number(self, key, label, default=0.0, step=0):
        """Numeric input -> float."""
        return self._add(
            key, lambda: {"kind": "number", "label": _text(label), "value": float(default), "step": float(step)}
        )

    def checkbox(self, key, label, default=False):
        """Checkbox -> bool."""
        return self._add(key, lambda: {"kind": "checkbox", "label": _text(label), "value": bool(default)})

    @staticmethod
    def _single_choice(options, default):
        opts = [str(option) for option in options]
        val = "" if default is None else str(default)
        if val not in opts:
            val = opts[0] if opts else ""
        return opts, val

    def combo(self, key, label, options, default=None):
        """Dropdown (single choice) -> str."""
        opts, val = self._single_choice(options, default)
        return self._add(key, lambda: {"kind": "combo", "label": _text(label), "options": opts, "value": val})

    def radio(self, key, label, options, default=None, horizontal=False):
        """Radio group (single choice) -> str."""
        opts, val = self._single_choice(options, default)
        return self._add(
            key,
            lambda: {
                "kind": "radio",
                "label": _text(label) if label else "",
                "options": opts,
                "value": val,
                "horizontal": bool(horizontal),
            },
        )

    def multiselect(self, key, label, options, default=None):
        """Scrollable list of selectables (multiple choice) -> list[str].

        Each option is a full-width clickable row inside a scrollable child
        window; a click toggles its selection.
        """
        opts = [str(option) for option in options]
        chosen = {str(item) for item in (default or [])}
        height = min(max(len(opts), 1) * 22 + 12, 180)
        return self._add(
            key,
            lambda: {
                "kind": "multiselect",
                "label": _text(label) if label else "",
                "options": opts,
                "selected": [option in chosen for option in opts],
                "height": height,
            },
        )

    def show(self, ok_label="OK", cancel_label="Cancel", show_cancel=True, width=380, height=260):
        """Display the form and block until the user responds.

        The window is modal, resizable and closable; closing it with its close
        button counts as cancel. Returns a dict of key -> value for every input
        field after OK, and None when the user cancelled or closed the window.
        """
        width, height = int(width), int(height)
        fields = [field() for _, field in self._fields]
        values = _trazzo.show_form(
            str(self.title), fields, str(ok_label), str(cancel_label), bool(show_cancel), width, height
        )
        if values is None:
            return None
        answer = {}
        for (key, _), value in zip(self._fields, values):
            if key is not None and value is not None:
                answer[key] = value
        return answer


class UI:
    """UI namespace handed to add-ons as ``vexo.ui``."""

    def form(self, title="Add-on"):
        """Start building a one-window form (a wizard page)."""
        return Form(title)

    def message(self, title="Add-on", text="", ok_label="OK"):
        """Show a simple, one-button informational dialog. Blocks."""
        Form(title).text(text).show(ok_label=ok_label, show_cancel=False, width=360, height=160)

    def notify(self, message, level="info"):
        """Show a transient corner notification (toast); does not block.

        ``level`` is one of "info", "success", "warning" and "error" and
        controls the toast's colour and severity.
        """
        from api import _adapter

        _adapter.notify(message, level)

    def input_dialog(self, title="Add-on", label="Input", default=0.0, step=0):
        """Convenience: a single numeric field with Cancel / Start.
        Returns the entered float, or None if cancelled."""
        answer = Form(title).number("value", label, default=default, step=step).show(
            ok_label="Start", width=320, height=140
        )
        return None if answer is None else answer["value"]
