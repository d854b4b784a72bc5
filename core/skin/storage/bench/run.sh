#!/bin/bash
# The cabinet benchmark under Wine (Windows tree): makes the zip package with
# Python's zipfile, then runs cabinet_bench, which makes the folder and our
# archive of the same entries and prints each kind beside its bound.
#   core/skin/storage/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../../.." && pwd)
cd "$root"
cmake --build build/win --target cabinet_bench >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/package.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('property.xml', '<VXProperties/>')
    for i in range(2000):
        z.writestr('picture%d.bmp' % i, bytes(((j // 64 + i) % 23 + 97) for j in range(25000)))
PY
scripts/wine-run build/win/bin/cabinet_bench.exe "Z:${work//\//\\}" "Z:${work//\//\\}\\package.zip" "${1:-5}"
