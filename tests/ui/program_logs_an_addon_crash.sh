#!/usr/bin/env bash
# An add-on that crashes in native code ends the program at once, and the crash log names the
# add-on and its file, and heads the crashing thread's stack with the add-on's thread name. Run
# twice: an add-on whose top-level code crashes while the Add-ons menu reads it at start-up, and
# one whose run() crashes while another add-on runs, each started by clicking it in the Add-ons
# menu.
set -euo pipefail
program=$1
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

# wait_for COMMAND...: until the command succeeds while the program runs; the limit only ends
# a run that would otherwise hang (a machine loaded to several times its cores is slow).
wait_for() {
  for _ in $(seq 1200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
# menu_scans_at_least N: the Add-ons menu has read the add-ons folder N times (at start-up,
# then each time it opens).
menu_scans_at_least() { [ "$(grep -c 'Add-ons found for the menu' "$home/output")" -ge "$1" ]; }

# start NAME ADDON_SOURCE [OTHER_ADDON_SOURCE]: the program in a home folder of its own, with
# the add-on native_crasher.py and optionally a_sleeper.py, which the menu lists first.
start() {
  home="$work/$1"
  mkdir -p "$home/.trazzo/addons"
  printf '{"experimental_features_enabled": true}' >"$home/.trazzo/preferences.json"
  printf '%s\n' "$2" >"$home/.trazzo/addons/native_crasher.py"
  [ -z "${3:-}" ] || printf '%s\n' "$3" >"$home/.trazzo/addons/a_sleeper.py"
  HOME="$home" "$program" >"$home/output" 2>&1 &
  pid=$!
  crash_log="$home/.trazzo/logs/faulthandler.log"
}

# ended_by_the_crash NOTE THREAD: waits for the crash in the crash log, then for the end of the
# process; the log names the add-on by NOTE and heads the crashing stack with THREAD.
ended_by_the_crash() {
  for _ in $(seq 600); do
    grep -q "Fatal error" "$crash_log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^Fatal error: Segmentation fault" "$crash_log" ||
    fail "no crash in the crash log:" "$home/output"
  # It ends as soon as the dump is written; it used to linger for half a minute.
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "still running 10 s after the crash was logged:" "$crash_log"
  status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 139 ] || fail "ended with status $status, not by the crash" "$home/output"
  grep -A3 "^Running:" "$crash_log" | grep -qF "$1 ($home/.trazzo/addons/native_crasher.py)" ||
    fail "the crash log does not name the add-on and its file:" "$crash_log"
  grep -qE "^Thread [0-9]+ \"$2\" \(current thread\):" "$crash_log" ||
    fail "the crashing thread is not named $2:" "$crash_log"
}

start at_start_up 'import ctypes
ctypes.string_at(0)'
# Linux keeps 15 bytes of a thread's name.
ended_by_the_crash "add-on file read for the menu" addon_scan_nati

start in_run 'ADDON_NAME = "Native Crasher"
def run(trazzo):
    import ctypes
    ctypes.string_at(0)' 'ADDON_NAME = "A Sleeper"
def run(trazzo):
    import time
    time.sleep(600)'
# Add-ons in the menu bar once a frame is shown and the menu has read the folder, then, once
# the opened menu has read it again, the add-on: the first entry under the menu's separator
# (the window's top left corner is where the program places it; the default font's sizes).
wait_for grep -q "First frame presented" "$home/output" || fail "no frame was shown:" "$home/output"
wait_for menu_scans_at_least 1 || fail "the Add-ons menu never read the add-ons folder:" "$home/output"
window=$(xdotool search --name '^Untitled - Trazzo$' | head -1)
[ -n "$window" ] || fail "no window appeared:" "$home/output"
# run_entry SCANS Y: opens the Add-ons menu, waits for its SCANS-th read of the folder, and
# clicks the entry at height Y.
run_entry() {
  xdotool mousemove --window "$window" 144 8 click 1
  wait_for menu_scans_at_least "$1" || fail "the Add-ons menu did not open:" "$home/output"
  xdotool mousemove --window "$window" 159 "$2" click 1
}
run_entry 2 66
wait_for grep -q "Running add-on: A Sleeper" "$home/output" ||
  fail "the sleeping add-on did not start:" "$home/output"
run_entry 3 85
ended_by_the_crash "add-on 'Native Crasher'" addon_native_cr
grep -qE '^Thread [0-9]+ "addon_a_sleeper":' "$crash_log" ||
  fail "the running add-on's thread is not named:" "$crash_log"
