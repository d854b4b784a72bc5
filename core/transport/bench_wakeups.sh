#!/bin/sh
# What playing a stream costs in round trips to the wineserver (not a test):
# plays the player bench's paced stream once ("cpu" mode of
# asf_player_bench.exe, which core/playback/graph/bench_player.sh builds the
# stream for: run that once first) under a wineserver that traces every
# request, and counts per thread, over the bench's measuring window, the
# requests and the waits the wineserver woke. Each is a round trip between
# the process and the wineserver; the trace slows both, so CPU figures come
# from bench_player.sh, not from here.
#   core/transport/bench_wakeups.sh BUILD_DIR   (e.g. build/win)
set -e
build=$(cd "${1:?Windows build folder}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
file="$build/testdata/player-bench/stream720x480.asf"
[ -f "$file" ] || { echo "no $file: run core/playback/graph/bench_player.sh first" >&2; exit 1; }
cmake --build "$build" --target asf_player_bench -j4 >/dev/null
export OX_WINEPREFIX="$build/wineprefix-bench" WINEPREFIX="$build/wineprefix-bench"
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
unshare -n -- sh -c "ip link set lo up
  /usr/lib/wine/wineserver -f -d1 2> '$trace' &
  sleep 1
  python3 '$root/tests/peers/with_peers.py' --peer fakebox -- \
    '$root/scripts/wine-run' '$build/bin/asf_player_bench.exe' cpu 900 30 '$file'
  /usr/lib/wine/wineserver -k || true
  wait"
python3 - "$trace" <<'EOF'
import collections, re, sys
lines = open(sys.argv[1], errors='replace').read().splitlines()
# The bench lists the process's threads at the start and at the end of its
# window (list_processes): what lies between is counted.
marks = [i for i, l in enumerate(lines) if re.match(r'^[0-9a-f]{4}: list_processes\(', l)]
if len(marks) < 2:
    sys.exit('no measuring window in the trace')
requests = collections.Counter()
woken = collections.Counter()
kinds = collections.defaultdict(collections.Counter)
for l in lines[marks[0]:marks[-1]]:
    m = re.match(r'^([0-9a-f]{4}): (\w+)\((.*)$', l)
    if m and not m.group(3).startswith(') = '):
        requests[m.group(1)] += 1
        kinds[m.group(1)][m.group(2)] += 1
    elif re.match(r'^[0-9a-f]{4}: \*wakeup\*', l):
        woken[l[:4]] += 1
seconds = 24.0  # the window of the bench's "cpu" mode (0.8 x 30 s)
print(f"wineserver requests {sum(requests.values()) / seconds:.0f}/s, waits woken "
      f"{sum(woken.values()) / seconds:.0f}/s; by thread (ids as in the bench's table):")
for tid, n in requests.most_common(8):
    top = ', '.join(f'{k} {c / seconds:.0f}' for k, c in kinds[tid].most_common(5))
    print(f"  thread {tid}: {n / seconds:.0f} requests/s, woken {woken[tid] / seconds:.0f}/s ({top})")
EOF
