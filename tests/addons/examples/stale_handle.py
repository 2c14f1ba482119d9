"""Keeps a handle to a file that the user closes meanwhile."""
import time

from api import AddonError

ADDON_NAME = "Stale handle"


def run(vexo):
    f = vexo.create_file("being made", {"v": [1.0, 2.0]}, [0.0, 1.0])
    series = f.series[0]
    f.rename("short lived")  # the test closes the file once it shows this name
    for _ in range(500):
        try:
            if "short lived" not in [g.name for g in vexo.files]:
                break
        except AddonError:
            break  # closed between listing and reading its name
        time.sleep(0.01)
    for call in (lambda: f.name, lambda: series.y, lambda: f.add_series("w", [0.0, 1.0], [1.0, 1.0])):
        try:
            call()
        except AddonError as error:
            assert "no longer exists" in str(error), str(error)
        else:
            raise AssertionError("a closed file still answered")
