#!/bin/bash
# The player's resident memory over a long play (a benchmark, not a test):
# scripts/play's run without a display (the fake box's live stream, its
# ten-minute clip round and round, the player on a virtual display with a
# null sound device, both in network namespaces of their own), with
# memory_walk.py as its walk: the player's VmRSS every 10 s for
# OX_MEM_MINUTES minutes (default 30), printed by minute with the mean of
# minutes 5-10 against the last five, the range from minute 5 on, VmHWM at
# the end, the mappings of the process that grew most from minute 5 on
# (/proc/<pid>/smaps), and the stream time the player showed against the
# wall time.
#   launcher/bench/memory.sh
# Its folder is build/play-memory (OX_PLAY_DIR replaces it); the samples are
# in memory.csv there, the player's window each minute in memory-<n>.png.
# scripts/play's settings apply (OX_PLAY_NO_BUILD=1 takes build/win as
# built, OX_SKIP_SETUP=1 skips the installation step, OX_JOBS).
# Measured (8 cores, load 2-16, mean 9; the default 30 minutes): VmRSS
# 86.8-89.0 MB from minute 5 on, +1.7 MB from minutes 5-10 to the last five
# (+0.9, +0.6, +0.4, +0.2, +0.2 MB by five minutes), VmHWM 90.7 MB; all of
# it in one 26.9 MB mapping, which holds the reader's video sample pool
# (510 buffers of 48 KB, lent in turn): a buffer's pages become resident as
# the first sample that reaches them is written, so the pool's resident
# size rises to each buffer's largest sample (4 pages for this clip's key
# frames: 457 of 510 buffers there after 30 minutes, per /proc/<pid>/pagemap)
# and stops: a bound, not a leak. The rest of the process, the wineserver
# and Xvfb stay flat.
# The stream time shown, with the player's automatic rate control on: while
# the reader's fill report stopped at about 91 % (its 300 audio buffers hold
# 6.4 s of the 7 s target), 29:00.7 in 30:00 of wall time (0.967x, each
# minute 58.1-58.2 s; load 6-19, mean 12.7), and in a 5-minute run 4:47.8 in
# 5:00.0 (each minute 57.6-58.7 s; load 16-27, mean 19.9). Since a reader
# whose audio buffers ran out reports itself full, the player keeps the
# stream's pace once its buffer has filled: 4:54.4 in 4:59.9 in a 5-minute
# run, each minute after the first 59.8-60.3 s (load 17-21, mean 18.8).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${OX_PLAY_DIR:-$root/build/play-memory}
mkdir -p "$work/program"
# A person who already answered the tuning wizard's first question: the
# player connects without waiting for an answer. The section is written
# here, as the installer's file has it, so it does not matter whether the
# Windows tree was built before (scripts/play keeps what it finds).
settings=$work/program/OXCore.ini
if [ ! -f "$settings" ]; then
  printf '[TQTuning]\r\nTuningWizard=TQTuning.exe\r\nTuningFirstTime=0\r\n' > "$settings"
fi
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
env -u DISPLAY OX_PLAY_DIR="$work" OX_PLAY_SETTLE=0 \
  OX_PLAY_WALK="python3 $root/launcher/bench/memory_walk.py" "$root/scripts/play"
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
