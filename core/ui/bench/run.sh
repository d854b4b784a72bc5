#!/bin/bash
# The video frame's layout pass and repaint after a resize at 1280 x 720
# (Windows tree) on a virtual display of 1600 x 900 with Wine's X11 driver.
#   core/ui/bench/run.sh [RUNS]
# and the options sheet from its menu command to its first paint:
#   core/ui/bench/run.sh options [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
bench=frame_bench
if [ "${1:-}" = options ]; then bench=options_bench; shift; fi
cmake --build build/win --target $bench OXIL default_skin >/dev/null
OX_XVFB_SCREEN=1600x900x24 OX_SOURCE_DIR="$root" scripts/xvfb-run build/win/bin/$bench.exe "${1:-20}"
