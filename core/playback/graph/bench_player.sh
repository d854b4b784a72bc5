#!/bin/sh
# The player's figures (not a test): a 720x480 H.264/AAC stream at 30
# pictures per second served by the fake box on loopback, played by
# CAsfPlayer under Wine into Wine's Sample Grabber and Null Renderer:
#   connect  the stream request to the first picture at the renderer (each
#            open gets the stream from its start, a key frame; the box's
#            key frames come every second)
#   cpu      the process's CPU at the stream's own pace (the whole graph)
#   speed    pictures per second without a clock, beside ffmpeg -threads 1
#            decoding the same file
# Each prints the process's CPU and the wineserver's.
#   core/playback/graph/bench_player.sh BUILD_DIR   (e.g. build/win)
#   (OX_BENCH_MODES="cpu speed" picks the runs; OX_TEST_LOG=1 prints the
#   player's and the reader's log on standard error, with milliseconds)
# Runs in a private network namespace with a Wine prefix of its own.
set -e
build=$(cd "${1:?Windows build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out="$build/testdata/player-bench"
mkdir -p "$out"
file="$out/stream720x480.asf"
seconds=30
if [ ! -f "$file" ]; then
  ffmpeg -v error -y -nostdin \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
    -f lavfi -i "testsrc2=size=720x480:rate=30:duration=$seconds" \
    -map 0:a -map 1:v -ac 2 -c:a aac -aac_tns 0 -aac_pns 0 -b:a 128k -tag:a 0x706d \
    -c:v libx264 -preset veryfast -profile:v baseline -refs 1 -bf 0 -pix_fmt yuv420p \
    -tag:v h264 -g 30 -b:v 2500k -x264-params repeat-headers=1:partitions=none \
    -bsf:v filter_units=remove_types=6 -packet_size 3200 -f asf "$file"
fi
# The fake box paces a file by the seconds in the .json beside it.
[ -f "${file%.asf}.json" ] ||
  printf '{"seconds": %s, "size": %s}\n' "$seconds" "$(stat -c %s "$file")" > "${file%.asf}.json"
frames=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames \
  -of csv=p=0 "$file")
export OX_WINEPREFIX="$build/wineprefix-bench" WINEPREFIX="$build/wineprefix-bench"
[ -f "$WINEPREFIX/.ox-ready" ] || "$root/scripts/wine-prefix" "$WINEPREFIX" >/dev/null
echo "load before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
# Each run starts the prefix's wineserver itself, so that the bench can read
# that server's CPU time (every wait and event of the graph is a round trip
# to it) over its measuring window.
for mode in ${OX_BENCH_MODES:-connect cpu speed}; do
  unshare -n -- sh -c "ip link set lo up
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    /usr/lib/wine/wineserver -f -p </dev/null >/dev/null 2>&1 &
    OX_WINESERVER_PID=\$! OX_CLK_TCK=$(getconf CLK_TCK) \
    python3 '$root/tests/peers/with_peers.py' --peer fakebox -- \
      '$root/scripts/wine-run' '$build/bin/asf_player_bench.exe' $mode $frames $seconds '$file'
    /usr/lib/wine/wineserver -k || true
    wait"
done
ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i "$file" -f null - 2>&1 | tr '\r' '\n' | \
  awk '/frame=/ { line = $0; sub(/.*frame= */, "", line); split(line, f, " "); frames = f[1] }
       /bench: utime/ { for (i = 1; i <= NF; i++) { if ($i ~ /^utime=/) { sub("utime=", "", $i); sub("s", "", $i); u = $i } if ($i ~ /^rtime=/) { sub("rtime=", "", $i); sub("s", "", $i); r = $i } }
       printf "ffmpeg -threads 1: %d frames decoded in %.2f s wall: %.1f frames/s, CPU %.2f ms per frame\n", frames, r, frames / r, u * 1000 / frames }'
