ADDON_NAME = "Never loads"

while True:
    pass


def run(vexo):
    pass
