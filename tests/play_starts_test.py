#!/usr/bin/env python3
"""The player started many times in a row on a virtual display, as
scripts/play starts it (play_test's set-up: the fake box, the stored box, a
program folder past its first start):

    play_starts_test.py WORK_FOLDER

No start may hold the display: as each start's main window appears, a
screenshot of the display must be done within a minute (a client that
holds the X server keeps every other client waiting, the screenshot too;
a busy machine takes some seconds for it). Each
start but the last plays the box's stream before it is ended; the last is
scripts/play's own run, which must show the picture. Prints each start's
time to its window and the screenshot's time.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from play_test import play, prepare, read_ppm  # noqa: E402

STARTS = 20


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    work = sys.argv[1]
    prepare(work)
    for old in os.listdir(work):
        if re.fullmatch(r'start-\d+\.png', old):
            os.remove(os.path.join(work, old))
    run = play(work, OX_PLAY_STARTS=str(STARTS), OX_PLAY_SETTLE='0')
    print(run.stdout.strip())
    if run.returncode != 0:
        print(run.stderr)
        raise SystemExit(f'scripts/play with {STARTS} starts failed ({run.returncode})')
    starts = re.findall(r'^Start (\d+): window (\d+) ms after the start, screenshot (\d+) ms after the window$',
                        run.stdout, re.M)
    if [int(s[0]) for s in starts] != list(range(1, STARTS + 1)):
        raise SystemExit(f'{len(starts)} of {STARTS} starts were seen')
    if 'First picture at the renderer' not in run.stdout:
        raise SystemExit('the last start did not play the stream')
    # Each screenshot shows the display as it was: the player's window on
    # it (its frame, menus and buttons), not a blank screen.
    for n in range(1, STARTS + 1):
        shot = os.path.join(work, f'start-{n}.png')
        w, h, rgb = read_ppm(subprocess.run(['convert', shot, '-depth', '8', 'ppm:-'], capture_output=True,
                                            check=True).stdout)
        samples = range(0, len(rgb), 3 * 97)
        lit = sum(1 for i in samples if max(rgb[i:i + 3]) > 40)
        if lit < len(samples) // 50:
            raise SystemExit(f'start {n}: the screenshot shows no window ({shot})')
    windows = sorted(int(s[1]) for s in starts)
    shots = sorted(int(s[2]) for s in starts)
    print(f'{STARTS} starts: window after {windows[0]} to {windows[-1]} ms (median {windows[len(windows) // 2]}); '
          f'screenshot after {shots[0]} to {shots[-1]} ms')
    return 0


if __name__ == '__main__':
    sys.exit(main())
