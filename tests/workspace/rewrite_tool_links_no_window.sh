#!/usr/bin/env bash
# The headless workspace tool links the workspace library and the libraries below it, none of
# the views or the window's (read from its link line in the build tree), and needs no shared
# library of a window system.
#   rewrite_tool_links_no_window.sh BUILD_DIR TOOL
set -euo pipefail
build=$1
tool=$2
allowed="core platform data document formats_parquet files workspace"
libraries=$(awk '/^build bin\/trazzo_rewrite_workspace(\.exe)?:/ {on = 1} on && /^$/ {exit} on' \
  "$build/build.ninja" | grep -o 'libtrazzo_[a-z_]*\.a' | sed 's/^libtrazzo_//; s/\.a$//' | sort -u)
if [ -z "$libraries" ]; then
  echo "no link line of trazzo_rewrite_workspace in $build/build.ninja" >&2
  exit 1
fi
status=0
for library in $libraries; do
  case " $allowed " in
    *" $library "*) ;;
    *) echo "trazzo_rewrite_workspace links trazzo_$library" >&2; status=1 ;;
  esac
done
if readelf -d "$tool" | grep NEEDED | grep -Ei 'glfw|libGL|libX11|xcb|imgui|freetype'; then
  echo "trazzo_rewrite_workspace needs a window system's library" >&2
  status=1
fi
exit $status
