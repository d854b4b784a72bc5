#!/bin/bash
# The video frame's layout pass and repaint after a resize at 1280 x 720
# (Windows tree) on a virtual display of 1600 x 900 with Wine's X11 driver.
#   core/ui/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$root"
cmake --build build/win --target frame_bench OXIL default_skin >/dev/null
OX_XVFB_SCREEN=1600x900x24 OX_SOURCE_DIR="$root" scripts/xvfb-run build/win/bin/frame_bench.exe "${1:-20}"
