#!/bin/sh
# The speed of the whole playback graph: a minute of 720x480 H.264/AAC in
# ASF through OXDS.ax (under Wine) into renderers that count the frames they
# receive, as fast as it goes, beside ffmpeg decoding the same file (its own
# count of the frames it decoded). Both the process's CPU and the
# wineserver's are printed per frame.
#   filters/oxds/bench_oxds.sh BUILD_DIR   (the Windows build, e.g. build/win)
#   OX_BENCH_PACED=paced filters/oxds/bench_oxds.sh BUILD_DIR   (at the
#   stream's pace with the graph's clock, about a minute)
set -e
build=$(cd "${1:?Windows build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out="$build/testdata/oxds-bench"
mkdir -p "$out"
file="$out/bench720x480.asf"
if [ ! -f "$file" ]; then
  ffmpeg -v error -y -nostdin \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=60" \
    -f lavfi -i "testsrc2=size=720x480:rate=25:duration=60" \
    -map 0:a -map 1:v -ac 2 -c:a aac -aac_tns 0 -aac_pns 0 -b:a 128k -tag:a 0x706d \
    -c:v libx264 -preset veryfast -profile:v baseline -refs 1 -bf 0 -pix_fmt yuv420p \
    -tag:v h264 -g 25 -b:v 2500k -x264-params repeat-headers=1:partitions=none \
    -bsf:v filter_units=remove_types=6 -packet_size 3200 -f asf "$file"
fi
# A Wine prefix of the bench's own, whose wineserver the script starts so
# that the bench can read that server's CPU time over its measuring window.
export OX_WINEPREFIX="$build/wineprefix-bench" WINEPREFIX="$build/wineprefix-bench"
[ -f "$WINEPREFIX/.ox-ready" ] || "$here/../../scripts/wine-prefix" "$WINEPREFIX" >/dev/null
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -f -p </dev/null >/dev/null 2>&1 &
server=$!
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
OX_WINESERVER_PID=$server OX_CLK_TCK=$(getconf CLK_TCK) \
  "$here/../../scripts/wine-run" "$build/bin/oxds_bench.exe" "Z:$file" $OX_BENCH_PACED
/usr/lib/wine/wineserver -k 2>/dev/null || true
wait "$server" 2>/dev/null || true
# ffmpeg, single-threaded like the graph's decoder, same file; the frame
# count is the one its progress line reports.
ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i "$file" -f null - 2>&1 | tr '\r' '\n' | \
  awk '/frame=/ { line = $0; sub(/.*frame= */, "", line); split(line, f, " "); frames = f[1] }
       /bench: utime/ { for (i = 1; i <= NF; i++) { if ($i ~ /^utime=/) { sub("utime=", "", $i); sub("s", "", $i); u = $i } if ($i ~ /^rtime=/) { sub("rtime=", "", $i); sub("s", "", $i); r = $i } }
       printf "ffmpeg:     %d frames decoded in %.2f s wall: %.1f frames/s, CPU %.2f ms per frame\n", frames, r, frames / r, u * 1000 / frames }'
