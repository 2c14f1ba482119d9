#!/usr/bin/env bash
# Runs a command with a Secret Service of its own: a private session bus (dbus-run-session)
# served by gnome-keyring, whose unlocked login keyring lives in a temporary home folder.
# The command sees that home folder in HOME.
# usage: with_secret_service.sh COMMAND [ARGUMENTS...]
set -euo pipefail
if [ -z "${TRAZZO_PRIVATE_BUS:-}" ]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  mkdir -p -m 0700 "$home/run"
  status=0
  # Without a display: a locked keyring asks its prompter to unlock it, and a prompt shown on
  # the tests' virtual display would wait for a user who never comes.
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" TRAZZO_PRIVATE_BUS=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi
# --unlock creates the login keyring with the password read from stdin and unlocks it.
printf 'test-keyring-password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true" && break
  sleep 0.1
done
"$@"
