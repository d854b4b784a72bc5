#!/bin/bash
# The large-controls benchmark (Windows tree) on a virtual display of
# 3840 x 2160 with Wine's X11 driver: 24 controls of 3800 x 2100 in a window
# as large as the screen. A second size as arguments after the runs, and
# "key" after it for controls shaped by the pictures' key colour:
#   core/skin/window/bench/big_controls_run.sh [RUNS [W H CONTROL-W CONTROL-H [key]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target big_controls_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=${2:-3840} h=${3:-2160}
OX_XVFB_SCREEN=${w}x${h}x24 scripts/xvfb-run build/win/bin/big_controls_bench.exe "Z:${work//\//\\}" "${1:-5}" "$w" "$h" \
  "${4:-3800}" "${5:-2100}" ${6:+"$6"}
