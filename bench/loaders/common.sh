# Sourced by the loader benches: stops at the first failure, works from the repository's root
# with build/bench made for the files they write, and gives
#   build_release TARGET...  builds the release preset's TARGETs (4 jobs)
#   scratch_home             sets $home to a HOME of its own, removed at exit, whose preferences
#                            load every file eagerly unless a load asks lazily
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
mkdir -p build/bench

build_release() {
  cmake --preset release >/dev/null
  cmake --build --preset release -j4 --target "$@" >&2
}

scratch_home() {
  home="$(mktemp -d)"
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/.trazzo"
  echo '{"lazy_load_threshold_mb": 1000000}' >"$home/.trazzo/preferences.json"
}
