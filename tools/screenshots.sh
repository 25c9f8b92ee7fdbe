#!/usr/bin/env bash
# Retakes the README's pictures of the program: the main-road test walks the
# real main window under a virtual X server and saves its windows on the way.
# Needs a built tree (./test.sh) and the xvfb package.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/docs/screenshots"
mkdir -p "$out"
KM_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" \
    build/tests/app/km_app_tests --gtest_filter='MainRoad.*'
ls "$out"
