#!/bin/bash
# The skinned-window benchmark (Windows tree) on a virtual display of
# 1600 x 900 with Wine's X11 driver: a window of 200 controls at 1280 x 720,
# full repaints and a hover sweep over every control.
#   core/skin/window/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target window_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
OX_XVFB_SCREEN=1600x900x24 scripts/xvfb-run build/win/bin/window_bench.exe "Z:${work//\//\\}" "${1:-20}"
