#!/bin/bash
# The layout benchmark under Wine (Windows tree): loads a skin of 200
# controls and 100 images and draws its main layout at 1280 x 720 into a
# memory bitmap, then again (cached tools: no decode).
#   core/skin/layout/bench/run.sh [RUNS [CONTROL_SIZE]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target layout_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/wine-run build/win/bin/layout_bench.exe "Z:${work//\//\\}" "${1:-7}" "${2:-48}"
