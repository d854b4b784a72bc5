#!/bin/bash
# Runs the tuning wizard's render test on a virtual display and saves the
# display as the X server shows it (the video renderers draw through the
# GL, which a capture from inside Wine does not see):
#   render_test.sh PROGRAM PNG [ARGS...]
# The program asks for a picture by writing "DISPLAY NAME" into
# $OX_SHOT_READY and waits for $OX_SHOT_DONE; the screen is saved as PNG
# (with _NAME before the suffix for a non-empty NAME) and its pixels as raw
# RGB in $OX_SHOT_RAW for the program to read.
set -u
program=$1 png=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OX_SHOT_READY=$work/ready OX_SHOT_DONE=$work/done OX_SHOT_RAW=$work/screen.rgb
"$(dirname "$0")/../scripts/xvfb-run" "$program" "$@" &
test=$!
while kill -0 $test 2>/dev/null; do
  if [ -s "$OX_SHOT_READY" ]; then
    read -r display name < "$OX_SHOT_READY"
    rm -f "$OX_SHOT_READY"
    out=$png
    [ -n "${name:-}" ] && out=${png%.png}_$name.png
    DISPLAY=$display import -window root "$out" && echo "screen saved as $out"
    convert "$out" -depth 8 "rgb:$OX_SHOT_RAW"
    touch "$OX_SHOT_DONE"
  fi
  sleep 0.2
done
wait $test
