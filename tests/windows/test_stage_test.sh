#!/usr/bin/env bash
# scripts/test's Windows stage (and its window-less build) over stand-ins for the builds and
# test runners: a failing
# Windows build fails the run and shows the end of its log; a failing Windows test fails the
# run; with every stand-in passing the run passes, the Windows build runs beside the Linux
# builds, not after them, and the UI tests run once it has ended.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_tree WINDOWS_BUILD_STATUS WINDOWS_TESTS_STATUS: a tree with the real scripts/test and
# stand-ins that log what ran to $work/ran.
make_tree() {
  rm -rf "$work/tree" "$work/ran"
  mkdir -p "$work/tree/scripts" "$work/tree/cmake/windows" "$work/stubs"
  cp "$repo/scripts/test" "$repo/scripts/virtual-display" "$work/tree/scripts/"
  # The stage as it runs when switched on, whatever the switch says today.
  sed -i 's/^windows_stage=0$/windows_stage=1/' "$work/tree/scripts/test"
  grep -qx 'windows_stage=1' "$work/tree/scripts/test" || { echo "FAIL: no windows_stage switch in scripts/test"; exit 1; }
  stub() { # stub PATH BODY
    printf '#!/usr/bin/env bash\n%s\n' "$2" >"$work/tree/$1"
    chmod +x "$work/tree/$1"
  }
  stub scripts/setup "echo \"setup \$*\" >>'$work/ran'"
  stub scripts/build "echo \"build \$1 start\" >>'$work/ran'
if [ \"\$1\" = windows ]; then sleep 1; echo 'windows compile error: stand-in'; echo \"build windows end\" >>'$work/ran'; exit $1; fi
sleep 0.3; echo \"build \$1 end\" >>'$work/ran'"
  stub scripts/fuzz "echo fuzz >>'$work/ran'"
  stub cmake/windows/run-tests "echo windows-tests >>'$work/ran'; exit $2"
  stub cmake/windows/ui-smoke "echo windows-ui >>'$work/ran'"
  stub scripts/package "echo \"package \$*\" >>'$work/ran'"
  stub cmake/windows/package-test "echo windows-package-test >>'$work/ran'"
  printf '#!/bin/sh\necho "ctest $*" >>"%s"\n' "$work/ran" >"$work/stubs/ctest"
  chmod +x "$work/stubs/ctest"
}
run() { output=$(cd "$work/tree" && DISPLAY=:0 PATH="$work/stubs:$PATH" scripts/test 2>&1); rc=$?; }

failures=0
check() { # check WHAT CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    sed 's/^/    output: /' <<<"$output"
    sed 's/^/    ran: /' "$work/ran" 2>/dev/null
    failures=$((failures + 1))
  fi
}
ran() { grep -qx -- "$1" "$work/ran"; }
not_ran() { ! grep -qx -- "$1" "$work/ran"; }
line_of() { grep -nx -- "$1" "$work/ran" | cut -d: -f1; }

make_tree 0 0
run
check "passes with everything passing" test "$rc" -eq 0
check "sets up the Windows packages too" ran "setup --tests --windows"
check "runs the Windows tests" ran windows-tests
check "runs the Windows UI test" ran windows-ui
check "packs the Windows program and tests the package" \
  test "$(line_of "package windows")" -lt "$(line_of windows-package-test)"
check "starts the Windows build before the Linux builds end" \
  test "$(line_of "build windows start")" -lt "$(line_of "build release end")"
check "builds the window-less configuration and runs its tests" \
  test "$(line_of "build headless end")" -lt "$(line_of "ctest --test-dir build/headless -L headless --output-on-failure")"
check "runs the UI tests once the Windows build has ended" \
  test "$(line_of "build windows end")" -lt "$(line_of "ctest --test-dir build/release -L ui --output-on-failure")"

make_tree 1 0
run
check "fails when the Windows build fails" test "$rc" -ne 0
check "shows the Windows build's log" grep -q "windows compile error: stand-in" <<<"$output"
check "runs no Windows test without a Windows build" not_ran windows-tests
check "packs nothing without a Windows build" not_ran windows-package-test
check "still runs the Linux tests" ran "ctest --test-dir build/release -L ui --output-on-failure"

make_tree 0 1
run
check "fails when a Windows test fails" test "$rc" -ne 0
check "runs the Windows UI test after failed unit tests" ran windows-ui

((failures == 0)) && echo "scripts/test's Windows stage: all cases as expected"
exit $((failures > 0))
