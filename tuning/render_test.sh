#!/bin/bash
# Runs the tuning wizard's render test on a virtual display and saves the
# display as the X server shows it (the video renderers draw through the
# GL, which a capture from inside Wine does not see):
#   render_test.sh PROGRAM PNG [ARGS...]
# The program writes its DISPLAY into $OX_SHOT_READY when the picture is to
# be taken and waits for $OX_SHOT_DONE.
set -u
program=$1 png=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OX_SHOT_READY=$work/ready OX_SHOT_DONE=$work/done
"$(dirname "$0")/../scripts/xvfb-run" "$program" "$@" &
test=$!
while kill -0 $test 2>/dev/null; do
  if [ -s "$OX_SHOT_READY" ]; then
    DISPLAY=$(cat "$OX_SHOT_READY") import -window root "$png" && echo "screen saved as $png"
    touch "$OX_SHOT_DONE"
    break
  fi
  sleep 0.2
done
wait $test
