#!/bin/bash
# The favourites benchmark under Wine (Windows tree): a group of 500 channel
# favourites with pictures, loaded and saved after one change; the logo list
# over two libraries of 1,000 logos, listed and painted.
#   core/ui/favourites/bench/run.sh [RUNS [FAVOURITES]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target favourites_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/wine-run build/win/bin/favourites_bench.exe "Z:${work//\//\\}" "${1:-5}" "${2:-500}"
