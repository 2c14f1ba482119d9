ADDON_NAME = "Raises"


def run(vexo):
    raise ValueError("boom from the add-on")
