ADDON_NAME = "Raises"


def run(vexo):
    print("about to", "fail")
    raise ValueError("boom from the add-on")
