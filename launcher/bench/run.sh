#!/bin/bash
# The player's start to its main window against a trivial Windows program,
# on a virtual display, in a network namespace with only loopback (see
# startup_bench.py).
#   launcher/bench/run.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
# The player's files as they ship (without debug information).
cmake --build build/win --target default_skin trivial_window -- program/OstrelPlayer.exe \
  program/OXCore.dll program/OXIL.dll >/dev/null
exec unshare -n python3 launcher/bench/startup_bench.py "$root/build/win" "$root" "${1:-10}"
