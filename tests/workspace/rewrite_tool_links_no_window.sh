#!/usr/bin/env bash
# The headless workspace tool links the workspace library and the libraries below it, none of
# the views or the window's (read from its link line in the build tree), and needs no shared
# library of a window system.
#   rewrite_tool_links_no_window.sh BUILD_DIR TOOL
set -euo pipefail
build=$1
tool=$2
allowed="core platform data document formats_parquet files workspace"
# The libraries of a window system (GLib is none: the file dialogs' D-Bus).
window='glfw|libGL(X|EW)?\.|libOpenGL|libEGL|libX11|xcb|imgui|freetype'
link=$(awk '/^build bin\/trazzo_rewrite_workspace(\.exe)?:/ {on = 1} on && /^$/ {exit} on' \
  "$build/build.ninja")
libraries=$(grep -o 'libtrazzo_[a-z_]*\.a' <<<"$link" | sed 's/^libtrazzo_//; s/\.a$//' | sort -u || true)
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
# Named on the link line at all, a window library becomes a dependency wherever the linker
# keeps every library it is given (a sanitizer build).
if grep -Eo "[^ ]*($window)[^ ]*" <<<"$link" | sort -u; then
  echo "trazzo_rewrite_workspace is linked with a window system's library" >&2
  status=1
fi
if readelf -d "$tool" | grep NEEDED | grep -E "$window"; then
  echo "trazzo_rewrite_workspace needs a window system's library" >&2
  status=1
fi
exit $status
