#!/bin/sh
# Runs a Windows test program under Wine with a real display (Xvfb) and a
# null ALSA sound device, in a prefix of its own that uses the X11 driver.
#   run_with_display.sh PROGRAM [ARGS...]
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(cd "$(dirname "$1")/.." && pwd)/render-env
mkdir -p "$work"
export OX_X11_WINEPREFIX="$work/prefix" OX_XVFB_HOME="$work/home" OX_RENDER=1
exec "$here/../../scripts/xvfb-run" "$@"
