#!/bin/sh
# Builds the stream transport benchmark in the Windows tree and runs it under
# Wine: bench_transport.sh [build dir, default build/win].
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
tree=${1:-$root/build/win}
cmake --build "$tree" --target stream_transport_bench -j4
exec "$root/scripts/wine-run" "$tree/bin/stream_transport_bench.exe"
