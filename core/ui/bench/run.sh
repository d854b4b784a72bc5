#!/bin/bash
# The video frame's layout pass and repaint after a resize at 1280 x 720
# (Windows tree) on a virtual display of 1600 x 900 with Wine's X11 driver.
#   core/ui/bench/run.sh [RUNS]
# and the options sheet from its menu command to its first paint:
#   core/ui/bench/run.sh options [RUNS]
# and the full-screen panels' slide on a display of 1280 x 720:
#   core/ui/bench/run.sh slide [RUNS]
# and a group of 500 favourites with pictures opened in the toolbar and
# painted:
#   core/ui/bench/run.sh strip [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
bench=frame_bench
screen=1600x900x24
mode=()
if [ "${1:-}" = options ]; then bench=options_bench; shift; fi
if [ "${1:-}" = slide ]; then screen=1280x720x24; mode=(slide); shift; fi
if [ "${1:-}" = strip ]; then mode=(strip); shift; fi
cmake --build build/win --target $bench OXIL default_skin >/dev/null
OX_XVFB_SCREEN=$screen OX_SOURCE_DIR="$root" scripts/xvfb-run build/win/bin/$bench.exe "${mode[@]}" "${1:-20}"
