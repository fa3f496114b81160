#!/bin/sh
# Renders the settings notebook (two tabs), the statistics window, the colour legend and the
# context menu of a file list into docs/settings-*.png, docs/statistics.png, docs/legend.png and
# docs/context-menu.png, through the window test program on a virtual X server.
# Usage (from the source tree):
#   docs/make_dialog_screenshots.sh [BUILD_DIR]      (default: build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
KESTRIN_DIALOG_SCREENSHOTS="$here/docs" xvfb-run -a -s "-screen 0 1280x800x24" \
    "$build/tests/test_ui" --gtest_filter='DialogScreenshots.*'
ls -l "$here"/docs/settings-*.png "$here/docs/statistics.png" "$here/docs/context-menu.png" \
    "$here/docs/legend.png"
