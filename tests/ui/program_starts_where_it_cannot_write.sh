#!/usr/bin/env bash
# The program opens its window, and says why its settings are not kept or where its crash
# reports go, in a home it cannot write as users meet it: a settings folder mounted read-only,
# a read-only home, a file where the settings folder belongs, and a crash log that cannot be
# opened. The read-only mounts are made in a mount namespace of the program's own (unshare);
# where the system allows none, those two cases are left out and said so.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "$1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

# start NAME SAYS [MOUNT_COMMAND]: the program in the home $work/NAME (made beforehand), after
# MOUNT_COMMAND in a namespace of its own; its window comes and its log says SAYS (a pattern).
start() {
  local home="$work/$1" output="$work/$1.output"
  if [ -n "${3:-}" ]; then
    HOME="$home" unshare -rm sh -c "$3 && exec \"\$0\"" "$program" >"$output" 2>&1 &
  else
    HOME="$home" "$program" >"$output" 2>&1 &
  fi
  pid=$!
  # The limit only ends a start that hangs: a loaded machine may take many seconds.
  for _ in $(seq 1200); do
    xdotool search --pid "$pid" --name '^Untitled - Trazzo$' >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || fail "$1: the program ended before its window appeared:" "$output"
    sleep 0.1
  done
  xdotool search --pid "$pid" --name '^Untitled - Trazzo$' >/dev/null 2>&1 ||
    fail "$1: no window appeared" "$output"
  for _ in $(seq 600); do
    grep -qE "$2" "$output" && break
    sleep 0.1
  done
  grep -qE "$2" "$output" || fail "$1: the user was not told /$2/:" "$output"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

not_kept='Trazzo cannot write to its settings folder .* \((Read-only file system|Not a directory)\), so settings you change stay in force only until Trazzo ends'
crash_reports_moved='Crash reports go to .*trazzo-faulthandler\.log, as .*faulthandler\.log cannot be opened'

mkdir -p "$work/file_for_folder"
printf 'not a folder' >"$work/file_for_folder/.trazzo"
start file_for_folder "$not_kept.*$crash_reports_moved"

mkdir -p "$work/crash_log_a_folder/.trazzo/logs/faulthandler.log"
start crash_log_a_folder "$crash_reports_moved \(Is a directory\)"
! grep -q 'cannot write to its settings folder' "$work/crash_log_a_folder.output" ||
  fail "crash_log_a_folder: told of settings that are kept:" "$work/crash_log_a_folder.output"

if unshare -rm true 2>/dev/null; then
  mkdir -p "$work/read_only_settings/.trazzo"
  printf '{"theme": "light"}' >"$work/read_only_settings/.trazzo/preferences.json"
  folder="$work/read_only_settings/.trazzo"
  start read_only_settings "$not_kept.*$crash_reports_moved" \
    "mount --bind '$folder' '$folder' && mount -o remount,bind,ro '$folder'"
  mkdir -p "$work/read_only_home"
  start read_only_home "$not_kept.*$crash_reports_moved" \
    "mount -t tmpfs -o ro tmpfs '$work/read_only_home'"
else
  echo "no mount namespace here: the read-only settings folder and home are left out"
fi
