#!/bin/sh
# Runs a Windows test program under Wine with a real display (Xvfb) and a
# null ALSA sound device, in a prefix of its own that uses the X11 driver.
#   run_with_display.sh PROGRAM [ARGS...]
set -e
here=$(cd "$(dirname "$0")" && pwd)
program=$1
shift
work=$(cd "$(dirname "$program")/.." && pwd)/render-env
mkdir -p "$work/home"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$work/home/.asoundrc"
export HOME="$work/home"
# A free display number.
n=90
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
export DISPLAY=":$n"
sleep 1
export WINEPREFIX="$work/prefix"
if [ ! -f "$WINEPREFIX/.ox-ready" ]; then
  "$here/../../scripts/wine-prefix" "$WINEPREFIX" x11 >/dev/null
fi
export OX_WINEPREFIX="$WINEPREFIX" OX_RENDER=1
"$here/../../scripts/wine-run" "$program" "$@"
