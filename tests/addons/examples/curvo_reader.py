"""Reads a result file through the reader shipped beside the program and makes a file of
its first trace."""
import _curvo
import zev.curvo as curvo
from api import _runner

ADDON_NAME = "Curvo reader"


def run(vexo):
    assert curvo._curvo is _curvo
    with curvo.File(str(_runner.ADDONS_DIR.parent / "traces.curvo")) as result:
        traces = result.run(0)
        time = list(traces.trace(0).data)
        first = list(traces.trace(1).data)
    vexo.create_file("curvo traces", {"first": first}, time)
