"""Reader classes for Ventrix .curvo result files.

A .curvo file holds one or more collections of traces, the runs. A trace is a
one-dimensional vector of values and may have an associated domain trace of the
same length, such as time or frequency. Traces are identified by a location in a
call tree that all runs share, although a trace need not exist at every location
of the call tree in every run; a trace is retrieved given both a run and a call.
Every file, call, run and trace carries a list of named variables (key and value
attributes such as Name and Description).

A file must be closed when no longer in use; use it in a ``with`` block to close
it at the end of the block.
"""

import importlib.util
import weakref

if importlib.util.find_spec(__name__ + "._curvo") is None:
    import _curvo
else:
    from . import _curvo

__all__ = ["File", "Call", "Trace", "Run"]

_VERSION = (1, 0, 5)
_TYPE = "f0"
__version__ = "{0}.{1}.{2}".format(*_VERSION)
__version_hex__ = int.from_bytes(bytes([*_VERSION, int(_TYPE, 16)]), "big")


def _fit(line, width):
    """Shortens a listing line to `width` characters, ending it with "..."."""
    if width and len(line) > width:
        return line[: width - 3] + "..."
    return line


class VarListMixin:
    """Named variables shared by files, calls, runs and traces."""

    __slots__ = ()

    def variables(self):
        """The object's variables, name to value, in list order."""
        return dict(self._variables())

    def _key_val(self):
        return ", ".join(f"{name}={value!r}" for name, value in self.variables().items())


class File(_curvo.File, VarListMixin):
    """An open result file."""

    def __getitem__(self, key):
        if isinstance(key, str):
            return self._var(key)
        if isinstance(key, int):
            return self.run(key)
        raise KeyError("Invalid subscript: " + repr(key))

    def __repr__(self):
        return f"File[{self.path!r}, {self._key_val()}]"

    def call(self, *path, sep="/"):
        """The call that a path of ids, positions and names leads to from the root."""
        node = self.root
        if len(path) == 1 and isinstance(path[0], str) and sep:
            text = path[0]
            if text.startswith("/"):
                text = text[1:]
            segments = text.split(sep)
        else:
            segments = path
        for segment in segments:
            node = node.call(segment)
        return node

    def runs(self):
        """The runs in order, made one at a time."""
        count = self.num_runs
        for index in range(count):
            yield self.run(index)

    def run(self, index):
        """The run at a position; negative positions count from the end."""
        return self._get_run(index)

    def fetch_run(self, run_id):
        """The run with an id."""
        return self._fetch_run(run_id)

    def call_tree(self, width=None):
        """Prints the call tree, one call per line."""
        print("Call Tree:")

        def show(call, indent):
            print(_fit(f"{indent}{call.id} {call._key_val()}", width))
            for sub in call.calls():
                show(sub, indent + "  ")

        show(self.root, "  ")

    def run_list(self, *, width=None, traces=False):
        """Prints one line per run and, with traces, each run's traces."""
        count = self.num_runs
        for index, run in enumerate(self.runs()):
            print(_fit(f"Run #{index}/{count} {run._key_val()}", width))
            if traces:
                run.trace_list(width)
                print()


_curvo.File = File


class Call(_curvo.Call, VarListMixin):
    """A node of the call tree."""

    def __getitem__(self, key):
        if isinstance(key, str):
            return self._var(key)
        if isinstance(key, int):
            return self._get(key)
        raise KeyError("Invalid subscript: " + repr(key))

    def __repr__(self):
        return f"Call[#{self.id}, {self._key_val()}]"

    def calls(self):
        """The subcalls in position order, made one at a time."""
        count = self.num_calls
        for index in range(count):
            yield self._get(index)

    def call(self, child):
        """One subcall by id, by its Name, the first one ("" or "."), or the parent ("..")."""
        if isinstance(child, int):
            return self._fetch(child)
        if isinstance(child, str):
            if child.isdecimal():
                return self._fetch(int(child))
            if child in ("", "."):
                return self._get(0)
            if child == "..":
                return self.parent
            for sub in self.calls():
                if sub["Name"] == child:
                    return sub
        raise KeyError("Unknown child: " + repr(child))


_curvo.Call = Call


class Run(_curvo.Run, VarListMixin):
    """One run of a file; within one run object each trace id has one live trace object."""

    def __init__(self, file):
        super().__init__(file)
        self._traces = weakref.WeakValueDictionary()

    def __repr__(self):
        return f"Run[#{self.id}, {self._key_val()}]"

    def _register(self, trace):
        live = self._traces.get(trace.id)
        if live is not None:
            return live
        self._traces[trace.id] = trace
        return trace

    def trace(self, ident):
        """The trace at a position, or the trace of a call."""
        return self._register(super().trace(ident))

    def traces(self):
        """The traces in order, made one at a time."""
        count = self.num_traces
        for index in range(count):
            yield self.trace(index)

    def call(self, *path, sep="/"):
        """The trace of the call that a path leads to (as File.call)."""
        return self.trace(self.file.call(*path, sep=sep))

    def trace_list(self, width=None):
        """Prints one line per trace."""
        for index, trace in enumerate(self.traces()):
            print(_fit(f"#{index}: {trace!r} {trace._key_val()}", width))


_curvo.Run = Run


class Trace(_curvo.Trace, VarListMixin):
    """One recorded signal of a run."""

    def __repr__(self):
        return f"Trace[#{self.id}, {self.datatype.__name__}[{self.size}], {self._key_val()}]"

    @property
    def domain(self):
        """The trace of this trace's domain in the same run."""
        return self.run._register(self._domain)


_curvo.Trace = Trace
