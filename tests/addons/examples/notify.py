from api import AddonError

ADDON_NAME = "Notify"
ADDON_DESCRIPTION = "Shows a toast of each level"


def run(vexo):
    for level in ("info", "success", "warning", "error"):
        vexo.ui.notify(f"{level} toast", level=level)
    try:
        vexo.ui.notify("x", level="debug")
    except AddonError as error:
        assert str(error) == "Unknown notification level 'debug'; use one of ('info', 'success', 'warning', 'error')"
    else:
        raise AssertionError("debug level accepted")
