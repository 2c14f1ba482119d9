"""Discovery and execution of add-on files (used by the host application).

Every load runs the file's top-level code in a new module. Discovery reads an
add-on's metadata without calling ``run``; a file whose top level does not
finish in time becomes an error entry. ``run_addon`` calls ``run(vexo)`` on a
thread of its own; whatever escapes it (``SystemExit`` and ``KeyboardInterrupt``
included) becomes a log record, never the end of the program; an error of the
ordinary kind also gets an error toast.
"""

import importlib.util
import io
import sys
import threading
import traceback
import uuid
from pathlib import Path

import _trazzo
from api.handles import Trazzo, __api_version__

ADDONS_DIR = Path(_trazzo.addons_dir())
MAX_ADDON_DEPTH = 3
# Top-level code of a file that runs longer than this during discovery is stopped.
TOP_LEVEL_TIMEOUT_S = 3.0

_running = {}  # thread id -> display name of every add-on whose run has not ended
_crash_notes = {}  # thread id -> the crash-log note that names the add-on and its file
_running_lock = threading.Lock()
_stopped = set()  # thread ids of the add-ons that stop_all asked to stop


class _Logger:
    """Writes records of one log category at the level each method names."""

    def __init__(self, category):
        self.category = category

    def debug(self, message):
        _trazzo.log("debug", self.category, str(message))

    def info(self, message):
        _trazzo.log("info", self.category, str(message))

    def warning(self, message):
        _trazzo.log("warning", self.category, str(message))

    def error(self, message):
        _trazzo.log("error", self.category, str(message))


error_logger = _Logger("ERROR")
debug_logger = _Logger("DEBUG")


def _error(message):
    error_logger.error(message)


def _debug(message):
    debug_logger.info(message)


class _LogStream(io.TextIOBase):
    """What add-ons print: each whole line goes to the log under the add-on that printed it."""

    def __init__(self, level, label):
        self._level = level
        self._label = label
        self._partial = {}  # thread id -> the start of a line not yet ended
        self._lock = threading.Lock()

    def writable(self):
        return True

    def write(self, text):
        ident = threading.get_ident()
        with self._lock:
            *lines, rest = (self._partial.pop(ident, "") + str(text)).split("\n")
            if rest:
                self._partial[ident] = rest
        for line in lines:
            self._emit(ident, line)
        return len(text)

    def flush(self):
        ident = threading.get_ident()
        with self._lock:
            rest = self._partial.pop(ident, None)
        if rest:
            self._emit(ident, rest)

    def _emit(self, ident, line):
        with _running_lock:
            name = _running.get(ident)
        source = f"Add-on '{name}'" if name else "Add-ons"
        _trazzo.log(self._level, "DEBUG", f"{source} {self._label}: {line}")


sys.stdout = _LogStream("info", "printed")
sys.stderr = _LogStream("error", "wrote to stderr")


class AddonInfo:
    def __init__(self, path, name, description, min_api_version, error=None):
        self.path = str(path)
        self.name = name
        self.description = description
        self.min_api_version = min_api_version
        self.error = error

    def __repr__(self):
        return f"<AddonInfo {self.name!r} path={self.path!r}>"


class AddonFolder:
    def __init__(self, name, path, children=None):
        self.name = name
        self.path = str(path)
        self.children = [] if children is None else children

    def __repr__(self):
        return f"<AddonFolder {self.name!r} children={len(self.children)}>"


def ensure_addons_dir():
    """The add-ons folder, ~/.trazzo/addons, made when missing."""
    ADDONS_DIR.mkdir(parents=True, exist_ok=True)
    return ADDONS_DIR


def _import_module_from_path(path):
    resolved = Path(path).resolve()
    folder = str(resolved.parent)
    if folder not in sys.path:
        sys.path.insert(0, folder)
    name = f"trazzo_addon_{resolved.stem}_{uuid.uuid4().hex[:8]}"
    spec = importlib.util.spec_from_file_location(name, str(resolved))
    if spec is None or spec.loader is None:
        raise ImportError(f"Cannot create import spec for {resolved}")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _load_with_time_limit(path):
    """Loads the file on a thread of its own; top-level code that is still
    running after TOP_LEVEL_TIMEOUT_S is stopped and reported as an error."""
    outcome = {}

    def load():
        _trazzo.name_thread(threading.current_thread().name)
        note = _trazzo.begin_crash_note(f"add-on file read for the menu ({path})")
        try:
            outcome["module"] = _import_module_from_path(path)
        except BaseException as error:  # noqa: B036 - the file's own exit requests end only its load
            outcome["error"] = error
        finally:
            _trazzo.end_crash_note(note)

    loader = threading.Thread(target=load, name=f"addon_scan_{Path(path).stem}", daemon=True)
    loader.start()
    loader.join(TOP_LEVEL_TIMEOUT_S)
    if loader.is_alive():
        _trazzo.async_raise(loader.ident, SystemExit)
        raise TimeoutError(f"Top-level code did not finish within {TOP_LEVEL_TIMEOUT_S:g} seconds")
    if "error" in outcome:
        raise outcome["error"]
    return outcome["module"]


def _error_text(error):
    text = str(error)
    if isinstance(error, (SystemExit, KeyboardInterrupt)) or not text:
        return f"{type(error).__name__}: {text}" if text else type(error).__name__
    return text


def _scan_addon_file(path):
    try:
        module = _load_with_time_limit(path)
        name = getattr(module, "ADDON_NAME", path.stem)
        description = getattr(module, "ADDON_DESCRIPTION", "")
        requirement = getattr(module, "MIN_API_VERSION", None)
        if callable(getattr(module, "run", None)):
            return AddonInfo(path, name, description, requirement)
        return AddonInfo(path, path.stem, description, requirement, "No run(vexo) function defined")
    except BaseException as error:  # noqa: B036 - nothing an add-on file does ends discovery
        text = _error_text(error)
        _error(f"Failed to load add-on {path.name}: {text}")
        if not isinstance(error, Exception):
            _trazzo.toast("error", f"Add-on '{path.name}' stopped while loading: {text}")
        return AddonInfo(path, path.stem, "", None, text)


def _scan_addon_dir(directory, depth):
    folders, files = [], []
    for entry in sorted(directory.iterdir(), key=lambda p: p.name.lower()):
        if entry.name.startswith((".", "_")):
            continue
        if entry.is_dir():
            if depth <= 0:
                continue
            children = _scan_addon_dir(entry, depth - 1)
            if children:
                folders.append(AddonFolder(entry.name, entry, children))
        elif entry.suffix == ".py":
            files.append(_scan_addon_file(entry))
    return folders + files


def discover_tree():
    return _scan_addon_dir(ensure_addons_dir(), MAX_ADDON_DEPTH)


def discover():
    folder = ensure_addons_dir()
    return [_scan_addon_file(p) for p in sorted(folder.glob("*.py")) if not p.name.startswith("_")]


def _plain_tree(entries):
    """The tree as the program's menu reads it: nested tuples of plain values."""
    plain = []
    for entry in entries:
        if isinstance(entry, AddonFolder):
            plain.append(("folder", str(entry.name), entry.path, "", "", _plain_tree(entry.children)))
        else:
            plain.append(("addon", str(entry.name), entry.path, str(entry.description), entry.error or "", []))
    return plain


def discover_for_menu():
    return _plain_tree(discover_tree())


def _notify(message, is_error=False):
    try:
        _trazzo.toast("error" if is_error else "success", str(message))
    except Exception:
        pass


def _report_failure(name, error):
    # The traceback in the log names the file and line; the toast gives the error's text alone.
    _error(f"Add-on '{name}' raised:\n{''.join(traceback.format_exception(error))}")
    _notify(f"Add-on '{name}' failed: {error}", is_error=True)


def _note_running(ident, name, path):
    """Records the add-on as running; should it crash the process in native code, the crash
    log names it and its file."""
    note = _trazzo.begin_crash_note(f"add-on '{name}' ({path})")
    with _running_lock:
        _running[ident] = name
        old = _crash_notes.pop(ident, -1)
        _crash_notes[ident] = note
    _trazzo.end_crash_note(old)


def _run_here(path):
    """Loads and runs one add-on on the calling thread (the add-on's own)."""
    _trazzo.name_thread(threading.current_thread().name)  # as the crash log heads its stack
    ident = threading.get_ident()
    _note_running(ident, Path(path).stem, path)  # from the first line of its top-level code on
    try:
        _load_and_run(path, ident)
    finally:
        with _running_lock:
            _running.pop(ident, None)
            _stopped.discard(ident)
            note = _crash_notes.pop(ident, -1)
        _trazzo.end_crash_note(note)


def _load_and_run(path, ident):
    try:
        module = _import_module_from_path(path)
    except BaseException as error:  # noqa: B036
        if _was_stopped(ident):
            return
        _error(f"Add-on import failed ({path}):\n{''.join(traceback.format_exception(error))}")
        _notify(f"Add-on failed to import: {_error_text(error)}", is_error=True)
        return
    run_fn = getattr(module, "run", None)
    if not callable(run_fn):
        _notify(f"Add-on '{Path(path).name}' has no run(vexo) function", is_error=True)
        return
    name = getattr(module, "ADDON_NAME", Path(path).stem)
    _note_running(ident, name, path)
    try:
        requirement = getattr(module, "MIN_API_VERSION", None)
        if requirement and tuple(requirement) > __api_version__:
            _notify(
                f"Add-on '{name}' needs API {tuple(requirement)} but this build is {__api_version__}; running anyway.",
                is_error=True,
            )
    except Exception as error:
        _report_failure(name, error)
        return
    try:
        _debug(f"Running add-on: {name}")
        run_fn(Trazzo())
        _trazzo.wake()
        _debug(f"Add-on finished: {name}")
        _notify(f"Add-on finished: {name}")
    except Exception as error:
        _report_failure(name, error)
    except BaseException as error:  # noqa: B036 - an add-on never ends the program
        # An exit request or an interrupt ends the add-on's thread quietly: a log record, no toast.
        if _was_stopped(ident):
            _debug(f"Add-on '{name}' stopped as the program quits")
        else:
            _error(
                f"Uncaught exception in thread {threading.current_thread().name}\n"
                f"{''.join(traceback.format_exception(error))}"
            )


def _was_stopped(ident):
    with _running_lock:
        return ident in _stopped


def run_addon(path):
    thread = threading.Thread(target=_run_here, args=(str(path),), name=f"addon_{Path(str(path)).stem}", daemon=True)
    thread.start()


def running_addons():
    with _running_lock:
        return list(_running.values())


def stop_all():
    """Asks every running add-on to stop: an exception is raised in its thread."""
    with _running_lock:
        idents = list(_running)
        _stopped.update(idents)
    for ident in idents:
        _trazzo.async_raise(ident, SystemExit)
    return len(idents)
