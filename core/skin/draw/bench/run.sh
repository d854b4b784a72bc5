#!/bin/bash
# The draw-tool benchmark under Wine (Windows tree), see skin_draw_bench.cpp.
#   core/skin/draw/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target skin_draw_bench >/dev/null
scripts/wine-run build/win/bin/skin_draw_bench.exe "${1:-5}"
