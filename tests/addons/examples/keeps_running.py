"""Runs until it is stopped."""

ADDON_NAME = "Keeps running"


def run(vexo):
    vexo.ui.notify("keeps running")
    while True:
        sum(range(1000))
