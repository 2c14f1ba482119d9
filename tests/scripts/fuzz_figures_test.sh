#!/usr/bin/env bash
# scripts/fuzz over a stand-in build and target whose log holds binary bytes (a fuzzer prints
# the input it is running): the run still shows the target's figures, and the target is given
# the options its line of fuzz_targets.txt lists.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/scripts" "$work/tree/build/fuzz/fuzzers" "$work/stubs"
cp "$repo/scripts/fuzz" "$work/tree/scripts/"
printf 'stand_in 64 quick -detect_leaks=0 -entropic=0\n' >"$work/tree/build/fuzz/fuzz_targets.txt"
printf '#!/bin/sh\nexit 0\n' >"$work/stubs/cmake"
cat >"$work/tree/build/fuzz/fuzzers/stand_in" <<'TARGET'
#!/usr/bin/env bash
printf 'INFO: seed input \x00\x01\xff\xfe\n'
echo 'stat::number_of_executed_units: 4242'
echo 'stat::peak_rss_mb: 77'
echo "$*" >"$(dirname "$0")/arguments"
TARGET
chmod +x "$work/stubs/cmake" "$work/tree/build/fuzz/fuzzers/stand_in"

output=$(cd "$work/tree" && PATH="$work/stubs:$PATH" scripts/fuzz -t 1 2>&1)
rc=$?
failures=0
check() { # check WHAT CONDITION...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    sed 's/^/    output: /' <<<"$output"
    failures=$((failures + 1))
  fi
}
check "passes" test "$rc" -eq 0
check "shows the executed units" grep -qx 'stand_in stat::number_of_executed_units: 4242' <<<"$output"
check "shows the peak memory" grep -qx 'stand_in stat::peak_rss_mb: 77' <<<"$output"
check "passes the target its options" grep -q -- '-detect_leaks=0 -entropic=0 build/fuzz/corpus/stand_in' \
  "$work/tree/build/fuzz/fuzzers/arguments"
check "does not say binary file matches" bash -c '! grep -qi "binary file" <<<"$0"' "$output"
exit $((failures > 0))
