#!/usr/bin/env bash
# cmake/windows/run-tests over stand-in test programs, with a stand-in Wine that runs them as
# shell scripts: each program's line, the closing "N passed, N failed" and the exit status, for
# programs that pass, fail, hang once, hang every time, end early, fail to start once (silent, or
# with Wine's word that it lost its server), hang after
# their summary, or exit with an error after passing; then the exit path of the programs listed for it, which
# fails for a program that exits with an error or reports a fault as it ends.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cmake/windows" "$work/build/windows/bin" "$work/build/windows/src" \
  "$work/build/windows/tests" "$work/tests/support" "$work/stubs" "$work/wine" "$work/prefix"
cp "$repo/cmake/windows/run-tests" "$repo/cmake/windows/check-thread-locals" "$repo/cmake/windows/unix-only-tests.txt" \
  "$work/cmake/windows/"
cp "$repo/tests/support/repeat_exit.sh" "$work/tests/support/"
printf '# program filter\npass_tests Suite.*\nexit_error_tests Suite.*\nfault_at_exit Suite.*\nstart_late Suite.*\nnot_built_tests Suite.*\n' \
  >"$work/tests/support/exit_path_runs.txt"
echo "TRAZZO_WINDOWS_PREFIX:PATH=$work/prefix" >"$work/build/windows/CMakeCache.txt"

cat >"$work/stubs/wine" <<'STUB'
#!/usr/bin/env bash
program=$1
shift
exec bash "$program" "$@"
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/stubs/wineserver"
printf '#!/bin/sh\necho /usr/lib/gcc/x86_64-w64-mingw32/12-posix/libgcc.a\n' >"$work/stubs/x86_64-w64-mingw32-g++-posix"
chmod +x "$work/stubs"/*

bin=$work/build/windows/bin
summary() { # summary RAN PASSED
  echo "echo '[==========] $1 tests from 1 test suite ran. (1 ms total)'"
  echo "echo '[  PASSED  ] $2 tests.'"
  (($1 == $2)) || echo "echo '[  FAILED  ] $(($1 - $2)) test, listed below:'; echo '[  FAILED  ] Suite.Broken'"
}
hang='exec sleep 60'
{ summary 3 3; } >"$bin/pass_tests.exe"
{ summary 3 2; echo 'exit 1'; } >"$bin/fail_tests.exe"
{ echo "if [ ! -e '$work/hung_once' ]; then touch '$work/hung_once'; $hang; fi"; summary 2 2; } >"$bin/hang_once_tests.exe"
echo "$hang" >"$bin/hang_tests.exe"
# Ends at once with an error and no output the first time, as Wine now and then does, or with
# no output but Wine's word that it lost its server.
not_started_once() { echo "if [ ! -e '$work/$1' ]; then touch '$work/$1'; ${2:-} exit 1; fi"; }
lost_server="echo 'wine client error:0: recvmsg: Connection reset by peer' >&2;"
{ not_started_once started_once; summary 2 2; } >"$bin/start_once_tests.exe"
{ not_started_once lost_server_once "$lost_server"; summary 2 2; } >"$bin/lost_server_tests.exe"
{ not_started_once started_late "$lost_server"; summary 1 1; } >"$bin/start_late.exe"
{ echo "echo '[ RUN      ] Suite.First'"; echo 'exit 3'; } >"$bin/crash_tests.exe"
{ summary 1 1; echo "$hang"; } >"$bin/hang_at_exit_tests.exe"
{ summary 1 1; echo 'exit 5'; } >"$bin/exit_error_tests.exe"
echo 'exit 9' >"$bin/addons_unit_tests.exe"
# Passes, then reports a fault as it ends, with a status of 0 as Wine may.
{ summary 1 1; echo "echo 'wine: Unhandled page fault on execute access to 0000000000EF64D0'"; } \
  >"$bin/fault_at_exit.exe"

run() { # run PROGRAM...: the runner's output in $output, its exit status in $rc
  output=$(cd "$work" && PATH="$work/stubs:$PATH" WINEPREFIX="$work/wine" TRAZZO_WINE_TEST_TIMEOUT=2 \
    TRAZZO_WINE_EXIT_RUNS=3 cmake/windows/run-tests "$@" 2>&1)
  rc=$?
}

failures=0
expect() { # expect WHAT PATTERN: the output has a line matching PATTERN
  if ! grep -qE -- "$2" <<<"$output"; then
    echo "FAIL: $1: no line matching '$2' in:"
    sed 's/^/    /' <<<"$output"
    failures=$((failures + 1))
  fi
}

# program | what its line must say
cases=(
  "pass_tests|3 ran, 3 passed, 0 failed, 0 skipped$"
  "fail_tests|3 ran, 2 passed, 1 failed"
  "hang_once_tests|timed out after 2s under Wine, run once more; 2 ran, 2 passed, 0 failed"
  "hang_tests|timed out after 2s under Wine, run once more; timed out again: counted as one failure"
  "crash_tests|ended before its summary \(exit 3\): counted as one failure"
  "start_once_tests|did not start under Wine \(exit 1, no output of its own\), run once more; 2 ran, 2 passed, 0 failed"
  "lost_server_tests|did not start under Wine \(exit 1, no output of its own\), run once more; 2 ran, 2 passed, 0 failed"
  "hang_at_exit_tests|1 ran, 1 passed, 0 failed, 0 skipped \(hung under Wine after its summary\)$"
  "exit_error_tests|1 ran, 1 passed, 0 failed, 0 skipped, but exited with 5: counted as one failure"
)
run
for c in "${cases[@]}"; do expect "${c%%|*}" "^${c%%|*} +[0-9]+s  ${c#*|}"; done
expect "Linux-only program" "^skipped addons_unit_tests: Linux only"
expect "clean exit path" "^exit path of pass_tests +[0-9]+s  3 runs, 0 did not end cleanly$"
expect "exit path ending in an error" "^exit path of exit_error_tests +[0-9]+s  3 runs, 3 did not end cleanly$"
expect "its first bad run" "^  first: run 1: exit status 5$"
expect "exit path reporting a fault" "^exit path of fault_at_exit +[0-9]+s  3 runs, 3 did not end cleanly$"
expect "the fault named" "^  first: run 1: Unhandled page fault as it ended$"
expect "exit path of a program that did not start at first" "^exit path of start_late +[0-9]+s  3 runs, 0 did not end cleanly \(1 did not start at first\)$"
if grep -q "not_built_tests" <<<"$output"; then echo "FAIL: the exit path of a program not built ran"; failures=$((failures + 1)); fi
# Passed: 3 + 2 + 2 + 2 + 2 + 1 + 1; failed: 1 (fail) + 1 (hang) + 1 (crash) + 1 (exit error), and
# the exit paths of exit_error_tests and fault_at_exit.
expect "closing line" "^13 passed, 6 failed$"
[ "$(tail -1 <<<"$output")" = "13 passed, 6 failed" ] || { echo "FAIL: the closing line is not last"; failures=$((failures + 1)); }
((rc != 0)) || { echo "FAIL: exit status 0 with failures"; failures=$((failures + 1)); }

run pass_tests.exe hang_at_exit_tests.exe
expect "only the named programs' exit paths" "^exit path of pass_tests .*3 runs, 0 did not end cleanly$"
if grep -q "exit path of exit_error_tests" <<<"$output"; then echo "FAIL: the exit path of a program not named ran"; failures=$((failures + 1)); fi
expect "only passing programs" "^4 passed, 0 failed$"
((rc == 0)) || { echo "FAIL: exit status $rc without failures"; failures=$((failures + 1)); }

((failures == 0)) && echo "run-tests: all cases as expected"
exit $((failures > 0))
