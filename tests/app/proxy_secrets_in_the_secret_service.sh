#!/usr/bin/env bash
# The program takes the proxy password and a proxy token from the desktop's Secret Service at
# start-up; without one, or with a session bus that never answers, it warns and goes on with
# the secrets in memory. Run inside tests/support/with_secret_service.sh; `trazzo --proxy-test`
# shows what it applied (secrets masked) without opening a window.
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
  local name=$1 settings=$2
  shift 2
  mkdir -p "$work/$name/.trazzo"
  printf '%s' "$settings" >"$work/$name/.trazzo/preferences.json"
  env "$@" HOME="$work/$name" timeout 60 "$program" --proxy-test >"$work/$name/report" 2>&1 ||
    fail "$name: the connection test did not end by itself (status $?):" "$work/$name/report"
  log="$work/$name/.trazzo/logs/trazzo.log"
  report="$work/$name/report"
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
grep -q "kept in memory for this run only" "$log" || fail "no warning without a Secret Service:" "$log"
grep -qx "Applied: http://$proxy" "$report" || fail "no report without a Secret Service:" "$report"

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
