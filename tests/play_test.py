#!/usr/bin/env python3
"""End to end: scripts/play on a virtual display, as a person runs it.

    play_test.py WORK_FOLDER

Runs scripts/play without a display (the Windows tree as built, a short
clip, the program folder in WORK_FOLDER) twice: first with the box's id on
the command line (/finder:), then with nothing, so that the player connects
to the box it connected to last (the stored box). Each run must connect to
the fake box and show the stream in the player's own video frame: the
picture saved of that window is compared with ffmpeg's decode of the clip,
strip by strip (the clip's colour bars stand still; its moving parts are
outvoted by the median). The fake box offers capability 8, so the picture
passes through the stream key: its records must show a stream request with
a nonce and an enciphered stream. The run with the stored box plays on past
the clip's end, which the box starts again (play_walks.py lap). Prints the
connect-to-picture time of each run.

Then `scripts/play /wizard`: the wizard finds the box by its discovery on
the run's network and is walked with the keyboard from its welcome page to
"Setup finished" (play_walks.py wizard), each page with a preview showing
the box's picture in it and the pages without one showing neither the
picture nor the renderer's window; each preview asks the box for its
stream again, and each gets the stream's header, so the player's source
opens it. The finish page reports the set-up to the box as done.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STRIPS = 16
REFERENCE_SECONDS = 12


def read_ppm(data):
    """(width, height, bytes) of a binary PPM."""
    parts = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
    w, h = int(parts.group(1)), int(parts.group(2))
    return w, h, data[parts.end():parts.end() + w * h * 3]


def colourful(px):
    r, g, b = px
    return max(r, g, b) > 150 and max(r, g, b) - min(r, g, b) > 100


def longest_run(flags):
    """(first, end) of the longest run of true flags."""
    best, start = (0, 0), None
    for i, f in enumerate(list(flags) + [False]):
        if f and start is None:
            start = i
        elif not f and start is not None:
            if i - start > best[1] - best[0]:
                best = (start, i)
            start = None
    return best


def picture_box(w, h, rgb):
    """The colour bars: the longest runs of rows and of columns that are
    mostly colourful (the skin's bright title bar is a short run of rows)."""
    def at(x, y):
        i = (y * w + x) * 3
        return rgb[i], rgb[i + 1], rgb[i + 2]
    # (The clip's grey box grows over part of the bars: a row or column
    # counts when a third of it is colourful.)
    rows = longest_run(sum(colourful(at(x, y)) for x in range(0, w, 4)) > 0.3 * (w // 4) for y in range(h))
    if rows[1] - rows[0] < 8:
        return None
    band = range(rows[0], rows[1], 4)
    cols = longest_run(sum(colourful(at(x, y)) for y in band) > 0.3 * len(band) for x in range(w))
    if cols[1] - cols[0] < 8:
        return None
    return cols[0], rows[0], cols[1], rows[1]


def strip_medians(w, h, rgb, box):
    left, top, right, bottom = box
    out = []
    for s in range(STRIPS):
        x0 = left + (right - left) * s // STRIPS
        x1 = left + (right - left) * (s + 1) // STRIPS
        pixels = []
        # The upper half below the clock, where the bars are.
        for y in range(top + (bottom - top) // 5, top + (bottom - top) // 2, 2):
            for x in range(x0 + 2, x1 - 2, 2):
                i = (y * w + x) * 3
                pixels.append(rgb[i:i + 3])
        out.append(tuple(sorted(p[c] for p in pixels)[len(pixels) // 2] for c in range(3)))
    return out


def play(work, args=(), **settings):
    """scripts/play on a virtual display, the Windows tree as built."""
    env = dict(os.environ)
    env.pop('DISPLAY', None)
    env.update(OX_PLAY_DIR=work, OX_PLAY_SECONDS='30', OX_PLAY_NO_BUILD='1', OX_SKIP_SETUP='1')
    env.update(settings)
    return subprocess.run([os.path.join(ROOT, 'scripts', 'play')] + list(args), env=env,
                          capture_output=True, text=True, timeout=900)


def check_run(work, finder):
    walk = {} if finder else {'OX_PLAY_WALK': f'python3 {HERE}/play_walks.py lap'}
    run = play(work, OX_PLAY_FINDER='1' if finder else '0', **walk)
    what = 'with /finder:' if finder else 'with the stored box'
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        raise SystemExit(f'scripts/play {what} failed ({run.returncode})')
    played = re.search(r'First picture at the renderer (\d+) ms after the connect', run.stdout)
    if not played:
        print(run.stdout, run.stderr)
        raise SystemExit(f'scripts/play {what}: the stream never played')
    # The box offers capability 8: the player asked with a nonce (181) and
    # the box enciphered what it sent under the key derived from it.
    with open(os.path.join(work, 'fakebox.log')) as f:
        records = f.read().splitlines()
    asked = [r for r in records if r.startswith('STREAMREQ ')]
    streams = [r for r in records if r.startswith('STREAM ')]
    if not asked or any(' code=181 ' not in r for r in asked):
        raise SystemExit(f'{what}: the stream was not asked for with a nonce: {asked}')
    if not streams or any(' cipher=on ' not in r for r in streams):
        raise SystemExit(f'{what}: the box did not encipher the stream: {streams}')
    shot = os.path.join(work, 'player.png')
    w, h, rgb = read_ppm(subprocess.run(['convert', shot, 'ppm:-'], capture_output=True,
                                        check=True).stdout)
    box = picture_box(w, h, rgb)
    if not box:
        raise SystemExit(f'{what}: no picture in the player window ({shot})')
    bw, bh = box[2] - box[0], box[3] - box[1]
    if bw < w // 2 or bh < h // 2:
        raise SystemExit(f'{what}: the picture {box} fills too little of the {w}x{h} window ({shot})')
    # The clip's first seconds, decoded by ffmpeg: the shown picture is one
    # of them (its bars stand still, its moving parts are where the time
    # shown puts them); the closest frame is the one compared.
    frame = bw * bh * 3
    ref = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-i', os.path.join(work, 'stream', 'box.asf'),
                          '-t', str(REFERENCE_SECONDS), '-vf', f'fps=5,scale={bw}:{bh}', '-f', 'rawvideo',
                          '-pix_fmt', 'rgb24', '-'], capture_output=True, check=True).stdout
    shown = strip_medians(w, h, rgb, box)
    best = None
    for at in range(0, len(ref) - frame + 1, frame):
        medians = strip_medians(bw, bh, ref[at:at + frame], (0, 0, bw, bh))
        d = [max(abs(a - b) for a, b in zip(s, r)) for s, r in zip(shown, medians)]
        if best is None or max(d) < max(best[0]):
            best = (d, medians)
    diffs, wanted = best
    print(f'{what}: connect to first picture {played.group(1)} ms; picture {bw}x{bh} at '
          f'{box[0]},{box[1]} of the {w}x{h} window; strip differences {diffs}')
    if max(diffs) > 60:
        raise SystemExit(f'{what}: the picture differs from the clip ({shot}): {shown} vs {wanted}')


def check_wizard(work):
    log = os.path.join(work, 'program', 'OstrelPlayerLog.txt')
    run = play(work, ['/wizard'], OX_PLAY_WALK=f'python3 {HERE}/play_walks.py wizard')
    if run.returncode != 0:
        print(run.stdout, run.stderr)
        raise SystemExit(f'scripts/play /wizard failed ({run.returncode})')
    print(run.stdout.strip())
    with open(os.path.join(work, 'fakebox.log')) as f:
        records = f.read().splitlines()
    logins = [r for r in records if r.startswith('LOGIN ') and r.endswith(' answer=0')]
    if not logins:
        raise SystemExit(f'/wizard: the wizard never logged in to the box ({log})')
    # The finish page with the set-up done ("Setup finished") tells the box
    # so (157, success).
    if not any(r.startswith('MSG ') and ' code=157 ' in r and ' plain=01000000' in r for r in records):
        raise SystemExit(f'/wizard: the walk did not end on "Setup finished" ({work}/wizard-*.png)')
    if not re.search(r'wizard: \d+ pages walked with Next to the finish page', run.stdout):
        raise SystemExit(f'/wizard: the walk did not say how it went: {run.stdout}')
    streams = [r for r in records if r.startswith('STREAM ')]
    with open(log, 'rb') as f:
        text = f.read().decode('utf-8', 'replace')
    # Every stream the previews asked for opened: its source made its pins
    # from the header the box sent first.
    opened = text.count('CreatePins')
    if len(streams) < 2 or opened < len(streams):
        raise SystemExit(f'/wizard: {len(streams)} streams asked for, {opened} opened ({log})')


def prepare(work):
    """The program folder's settings as the installer writes them, of a
    person who already answered the tuning wizard's first question (no):
    the runs connect without waiting for an answer."""
    os.makedirs(work, exist_ok=True)
    settings = os.path.join(work, 'program', 'OXCore.ini')
    if not os.path.exists(settings):
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(os.path.join(ROOT, 'build', 'win', 'program', 'OXCore.ini'), 'rb') as f:
            installed = f.read()
        with open(settings, 'wb') as f:
            f.write(installed + b'TuningFirstTime=0\r\n')


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    work = sys.argv[1]
    prepare(work)
    check_run(work, finder=True)
    check_run(work, finder=False)
    check_wizard(work)
    return 0


if __name__ == '__main__':
    sys.exit(main())
