import sys

ADDON_NAME = "Exits"


def run(vexo):
    sys.exit(3)
