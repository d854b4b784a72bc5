#!/bin/bash
# Our archive at the size of a favourites group, 250 to 4,000 favourites,
# under Wine (Windows tree): load and save beside their bounds, per entry.
#   core/skin/storage/bench/archive_scale.sh [RUNS [SIZES...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target archive_scale_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
scripts/wine-run build/win/bin/archive_scale_bench.exe "Z:${work//\//\\}" "$@"
