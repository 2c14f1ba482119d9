"""Sets up TLS contexts until the process ends: busy inside OpenSSL when the program quits."""

import hashlib
import ssl

ADDON_NAME = "Busy in OpenSSL until the end"


def run(vexo):
    while True:
        ssl.create_default_context()
        hashlib.new("sha512", b"trazzo").hexdigest()
