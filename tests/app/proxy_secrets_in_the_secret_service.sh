#!/usr/bin/env bash
# The program takes the proxy password and a proxy token from the desktop's Secret Service at
# start-up; without one, or with a session bus that never answers, it warns and keeps them in
# memory for the run, and writes none to a file. Run inside tests/support/with_secret_service.sh;
# `trazzo --proxy-test` shows what it applied (secrets masked) without opening a window.
set -euo pipefail
program=$1
work=$(mktemp -d)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
proxy="127.0.0.1:$port"

# run NAME SETTINGS [ENV...]: one `trazzo --proxy-test` in a home folder of its own.
run() {
  local name=$1 stored=$2
  shift 2
  mkdir -p "$work/$name/.trazzo"
  printf '%s' "$stored" >"$work/$name/.trazzo/preferences.json"
  again "$name" "$@"
}
# again NAME [ENV...]: the next `trazzo --proxy-test` in the home folder of an earlier run.
again() {
  local name=$1
  shift
  env "$@" HOME="$work/$name" timeout 60 "$program" --proxy-test >"$work/$name/report" 2>&1 ||
    fail "$name: the connection test did not end by itself (status $?):" "$work/$name/report"
  log="$work/$name/.trazzo/logs/trazzo.log"
  report="$work/$name/report"
  settings="$work/$name/.trazzo/preferences.json"
}
keep() {  # keep KEY SECRET: stores a secret as the program does
  printf '%s' "$2" | secret-tool store --label="Trazzo $1" xdg:schema app.trazzo.Secret key "$1"
}

keep proxy_pass "pw-4410"
run password "{\"proxy_url\": \"$proxy\", \"proxy_auth\": true, \"proxy_user\": \"alice\"}"
grep -qx "Applied: http://alice:\*\*\*@$proxy" "$report" ||
  fail "the password in the Secret Service was not applied:" "$report"
! grep -q "kept in memory" "$log" || fail "a running Secret Service was not used:" "$log"
secret-tool clear xdg:schema app.trazzo.Secret key proxy_pass

keep proxy_url "http://T0KEN-5120@$proxy"
run token "{\"proxy_url\": \"http://$proxy\"}"
grep -qx "Applied: http://\*\*\*@$proxy" "$report" ||
  fail "the token in the Secret Service was not applied:" "$report"
! grep -rq "T0KEN-5120" "$work/token" || fail "the token was written in the clear:" "$log"

run no_service "{\"proxy_url\": \"$proxy\"}" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
grep -q "the proxy password is kept in memory for this run only" "$log" ||
  fail "no warning without a Secret Service:" "$log"
grep -qx "Applied: http://$proxy" "$report" || fail "no report without a Secret Service:" "$report"

# A token an older version left in clear in the settings file: without a Secret Service it is
# read and applied, kept for the run only (the user is told), and nothing is written; once a
# Secret Service is there, it moves into it and leaves the file.
no_bus=DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
older="{\"proxy_url\": \"http://T0KEN-7781@$proxy\"}"
run legacy "$older" "$no_bus"
[ "$(cat "$settings")" = "$older" ] || fail "the settings file was written without a save:" "$settings"
grep -q "the proxy password is kept only until the program ends" "$log" ||
  fail "no word that the token is kept for this run only:" "$log"
grep -qx "Applied: http://\*\*\*@$proxy" "$report" || fail "the token was not applied:" "$report"
again legacy
! grep -q "T0KEN-7781" "$settings" || fail "the token stayed in clear beside a Secret Service:" "$settings"
secret-tool lookup xdg:schema app.trazzo.Secret key proxy_url | grep -q "T0KEN-7781" ||
  fail "the token did not move into the Secret Service"
grep -qx "Applied: http://\*\*\*@$proxy" "$report" || fail "the token was not applied:" "$report"
secret-tool clear xdg:schema app.trazzo.Secret key proxy_url

# A session bus that takes the connection and never says a word.
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)
held = []
while True: held.append(s.accept()[0])
' "$work/silent-bus" &
holder=$!
for _ in $(seq 100); do [ -S "$work/silent-bus" ] && break; sleep 0.05; done
run silent_bus "{\"proxy_url\": \"$proxy\"}" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus"
grep -q "did not answer within" "$log" || fail "no warning for a Secret Service that never answers:" "$log"
grep -qx "Applied: http://$proxy" "$report" || fail "no report with a silent session bus:" "$report"

# A Secret Service that opens a session and reads but refuses to store: its keyring locked, with
# no prompt to unlock it. The password an older version left in clear in the settings file is
# applied and kept for this run, the user is told, and the file keeps it until the user's own
# save, as without a Secret Service.
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" \
  >/dev/null
! printf 'x' | timeout 10 secret-tool store --label=probe key probe 2>/dev/null ||
  fail "the locked keyring took a secret"
older="{\"proxy_url\": \"$proxy\", \"proxy_auth\": true, \"proxy_user\": \"alice\", \"proxy_pass\": \"pw-9034\"}"
run refusing "$older"
[ "$(cat "$settings")" = "$older" ] || fail "a move the store refused took the password out:" "$settings"
grep -q "kept in memory for this run only" "$log" || fail "no word that the store refused:" "$log"
grep -q "the proxy password is kept only until the program ends" "$log" ||
  fail "no word that the password is kept for this run only:" "$log"
grep -qx "Applied: http://alice:\*\*\*@$proxy" "$report" || fail "the password was not applied:" "$report"
again refusing
[ "$(cat "$settings")" = "$older" ] || fail "the next start lost the password:" "$settings"
grep -qx "Applied: http://alice:\*\*\*@$proxy" "$report" || fail "the next start lost the password:" "$report"
