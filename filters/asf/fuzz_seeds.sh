#!/bin/bash
# Seeds the two ASF fuzz targets from the test files: the ffmpeg-made files
# (their first 32 KB, to keep each run short) and the builder's streams that
# the tests wrote. Writes into build/fuzz/corpus/<target>, where scripts/fuzz
# looks.
#   filters/asf/fuzz_seeds.sh [TESTDATA]   (default: build/native/testdata)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
data=${1:-$root/build/native/testdata}
if [ ! -f "$data/asf/fixtures.txt" ]; then
  python3 "$root/filters/asf/make_asf_fixtures.py" "$data/asf"
fi
header="$root/build/fuzz/corpus/asf_header_fuzzer"
packet="$root/build/fuzz/corpus/asf_packet_fuzzer"
mkdir -p "$header" "$packet"
for f in "$data"/asf/*.asf "$data"/asf/seeds/*.asf; do
  [ -f "$f" ] || continue
  case "$(basename "$f")" in bench.asf|recorded_*) continue ;; esac
  name=$(basename "$f" .asf)
  head -c 32768 "$f" > "$packet/seed_$name"
  head -c 4096 "$f" > "$header/seed_$name"
done
echo "seeds: $(ls "$packet" | wc -l) packet, $(ls "$header" | wc -l) header inputs"
