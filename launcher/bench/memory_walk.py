#!/usr/bin/env python3
"""The player's resident memory while it plays the fake box's live stream:
the walk that launcher/bench/memory.sh hands to scripts/play (OX_PLAY_WALK),
run in the player's namespace once the first picture has come.

Every SAMPLE_S seconds for OX_MEM_MINUTES minutes (default 30) it reads,
from the Linux side, /proc/<pid>/status of the player's Wine process
(VmRSS, RssAnon, RssFile) and VmRSS of the wineserver and of the virtual
display (Xvfb) of the run, with the load average; the samples go to
OX_PLAY_DIR/memory.csv. Once a minute the picture in the player's window is
saved and later placed in the clip: the stream time shown against the wall
time. At the end it prints a table by minute, the mean of minutes 5-10
against the mean of the last five, the range from minute 5 on, the player's
VmHWM, the stream time played, and where the memory grew: the mappings of
the process (/proc/<pid>/smaps) whose resident size grew most from minute 5
to the end, with their size (a mapping's size bounds its growth).

Placing a picture in the clip: the clip (make_box_clip.py: ffmpeg's
testsrc2) repeats its moving parts every 12 s and shows its own clock in
the top left corner; the whole picture, small, gives the place within the
12 s, the clock the 12 s, and the wall time since the last picture the lap.
"""
import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, '..', '..', 'tests')
sys.path.insert(0, TESTS)
from play_test import picture_box, read_ppm  # noqa: E402
from play_walks import PLAYER, wait_for, windows  # noqa: E402

SAMPLE_S = 10
FPS = 25
PERIOD = 12 * FPS  # frames after which testsrc2's moving parts repeat
SMALL = (64, 36)  # the whole picture, grey
CLOCK = (52, 20)  # the clock: the top left 104x40 of the 640x352 clip, at half size
CLOCK_PART = (104 / 640, 40 / 352)


def ns_of(pid):
    try:
        return os.readlink(f'/proc/{pid}/ns/net')
    except OSError:
        return None


def processes():
    """(pid, command line) of the processes in this network namespace."""
    here = ns_of('self')
    out = []
    for name in os.listdir('/proc'):
        if not name.isdigit() or ns_of(name) != here:
            continue
        try:
            with open(f'/proc/{name}/cmdline', 'rb') as f:
                cmd = f.read().replace(b'\0', b' ').decode('utf-8', 'replace')
        except OSError:
            continue
        out.append((int(name), cmd))
    return out


def find(part):
    """The pid of the process of this namespace whose command line holds
    part (the largest, by VmRSS), or None."""
    found = [pid for pid, cmd in processes() if part in cmd]
    return max(found, key=lambda p: status(p).get('VmRSS', 0), default=None)


def status(pid):
    """The kB fields of /proc/<pid>/status ({} once the process is gone)."""
    fields = {}
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                key, _, value = line.partition(':')
                if value.strip().endswith(' kB'):
                    fields[key] = int(value.split()[0])
    except OSError:
        pass
    return fields


def mappings(pid):
    """{address range: (Rss kB, size kB, what)} of the process's mappings
    (/proc/<pid>/smaps; what: the file, or "anonymous")."""
    out, key = {}, None
    try:
        with open(f'/proc/{pid}/smaps') as f:
            for line in f:
                fields = line.split()
                if '-' in fields[0] and not fields[0].endswith(':'):
                    lo, hi = (int(x, 16) for x in fields[0].split('-'))
                    key = fields[0]
                    out[key] = [0, (hi - lo) // 1024, ' '.join(fields[5:]) or 'anonymous']
                elif fields[0] == 'Rss:' and key:
                    out[key][0] = int(fields[1])
    except OSError:
        pass
    return out


def reference(clip):
    """The clip's frames as placed pictures are compared with: (small
    whole pictures, clocks), one per frame, kept beside the clip."""
    small_path = clip + '.small.gray'
    clock_path = clip + '.clock.gray'
    if not all(os.path.exists(p) and os.path.getmtime(p) >= os.path.getmtime(clip)
               for p in (small_path, clock_path)):
        cw, ch = CLOCK
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-nostdin', '-i', clip, '-filter_complex',
                        f'[0:v]split[a][b];[a]scale={SMALL[0]}:{SMALL[1]},format=gray[s];'
                        f'[b]crop=104:40:0:0,scale={cw}:{ch},format=gray[c]',
                        '-map', '[s]', '-f', 'rawvideo', small_path + '.tmp',
                        '-map', '[c]', '-f', 'rawvideo', clock_path + '.tmp'], check=True)
        os.replace(small_path + '.tmp', small_path)
        os.replace(clock_path + '.tmp', clock_path)
    with open(small_path, 'rb') as f:
        small = f.read()
    with open(clock_path, 'rb') as f:
        clock = f.read()
    return small, clock


def grey(png, crop, size):
    """The crop (x, y, w, h) of a saved picture, scaled to size, grey bytes."""
    x, y, w, h = crop
    return subprocess.run(['convert', png, '-crop', f'{w}x{h}+{x}+{y}', '+repage', '-resize',
                           f'{size[0]}x{size[1]}!', '-colorspace', 'gray', '-depth', '8', 'gray:-'],
                          capture_output=True, check=True).stdout


def shot(window, path):
    """The player's window saved to path; (small, clock) of its picture, or
    None when no picture is found in it."""
    subprocess.run(['import', '-window', window, path], capture_output=True)
    ppm = subprocess.run(['convert', path, 'ppm:-'], capture_output=True).stdout
    if not ppm.startswith(b'P6'):
        return None
    w, h, rgb = read_ppm(ppm)
    box = picture_box(w, h, rgb)
    if not box:
        return None
    left, top, right, bottom = box
    bw, bh = right - left, bottom - top
    return (grey(path, (left, top, bw, bh), SMALL),
            grey(path, (left, top, round(bw * CLOCK_PART[0]), round(bh * CLOCK_PART[1])), CLOCK))


def sad(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def place(picture, ref):
    """The frame of the clip the picture shows."""
    small, clock = picture
    ref_small, ref_clock = ref
    n = SMALL[0] * SMALL[1]
    c = CLOCK[0] * CLOCK[1]
    frames = len(ref_small) // n
    # The place within the moving parts' period (the clock is a few grey
    # pixels of the small picture)...
    phase = min(range(min(PERIOD, frames)), key=lambda j: sad(small, ref_small[j * n:(j + 1) * n]))
    # ...and the period, by the clock.
    return min(range(phase, frames, PERIOD), key=lambda f: sad(clock, ref_clock[f * c:(f + 1) * c]))


def main():
    work = os.environ['OX_PLAY_DIR']
    minutes = float(os.environ.get('OX_MEM_MINUTES', '30'))
    clip = os.path.join(work, 'stream', 'box.asf')
    made = {}
    maker = threading.Thread(target=lambda: made.update(ref=reference(clip)))
    maker.start()
    player = wait_for(lambda: find('OstrelPlayer.exe'), "the player's process")
    server = find('wineserver')
    display = find('Xvfb')
    window = windows(PLAYER)[0][0]
    print(f'memory: the player is process {player}; sampling every {SAMPLE_S} s for {minutes:g} minutes')
    csv = open(os.path.join(work, 'memory.csv'), 'w')
    csv.write('seconds,VmRSS,RssAnon,RssFile,wineserver,Xvfb,load1\n')
    samples, shots, since = [], [], None
    start = time.monotonic()
    total = int(minutes * 60 / SAMPLE_S)
    # Where the memory grows: the mappings at minute 5 (at the start of a
    # shorter run) against those at the end.
    mark = 5 * 60 // SAMPLE_S if total > 5 * 60 // SAMPLE_S else 0
    for k in range(total + 1):
        wait = start + k * SAMPLE_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        now = time.monotonic() - start
        st = status(player)
        if not st:
            raise SystemExit(f'memory: the player ended after {now:.0f} s')
        with open('/proc/loadavg') as f:
            load = float(f.read().split()[0])
        row = (now, st['VmRSS'], st.get('RssAnon', 0), st.get('RssFile', 0),
               status(server).get('VmRSS', 0), status(display).get('VmRSS', 0), load)
        samples.append(row)
        csv.write(','.join(f'{v:.1f}' if isinstance(v, float) else str(v) for v in row) + '\n')
        csv.flush()
        if k == mark:
            since = mappings(player)
        if k % (60 // SAMPLE_S) == 0:
            shots.append((time.monotonic() - start,
                          shot(window, os.path.join(work, f'memory-{k * SAMPLE_S // 60}.png'))))
    hwm = status(player).get('VmHWM', 0)
    grown = where(since, mappings(player))
    maker.join()
    ref = made['ref']
    lap = len(ref[0]) // (SMALL[0] * SMALL[1]) / FPS
    # The stream time shown at each minute: the frame's place in the clip,
    # the lap from the wall time since the last placed picture.
    shown, previous = [], None
    for wall, picture in shots:
        if picture is None:
            shown.append(None)
            continue
        at = place(picture, ref) / FPS
        if previous is not None:
            predicted = previous[1] + wall - previous[0]
            at += lap * round((predicted - at) / lap)
        shown.append(at)
        previous = (wall, at)
    report(samples, shots, shown, hwm, minutes)
    print(f'where VmRSS grew from minute {mark * SAMPLE_S // 60} on (the mappings that grew most):')
    for line in grown:
        print('  ' + line)
    return 0


def where(before, after, count=3):
    """The mappings whose Rss grew most from before to after, as lines."""
    changes = sorted(((rss - before.get(k, [0])[0], k, size, what) for k, (rss, size, what) in after.items()),
                     reverse=True)
    total = sum(rss for rss, _, _ in after.values()) - sum(rss for rss, _, _ in before.values())
    lines = [f'{grew:+7d} kB in {k} ({size / 1024:.1f} MB, {what}; {after[k][0]} kB resident)'
             for grew, k, size, what in changes[:count] if grew > 0]
    return lines + [f'{total:+7d} kB in all mappings']


def mb(kb):
    return f'{kb / 1024:8.1f}'


def clock(s):
    if s is None:
        return '       -'
    tenths = round(s * 10)
    return f'{tenths // 600:5d}:{tenths % 600 / 10:04.1f}'


def report(samples, shots, shown, hwm, minutes):
    print('minute   VmRSS MB  RssAnon  RssFile  wineserver    Xvfb   load  stream time shown')
    for m in range(int(minutes)):
        rows = [r for r in samples if m * 60 <= r[0] < (m + 1) * 60]
        if not rows:
            continue
        mean = [sum(r[i] for r in rows) / len(rows) for i in range(7)]
        at = shown[m + 1] if m + 1 < len(shown) else None
        print(f'{m + 1:6d} {mb(mean[1])} {mb(mean[2])} {mb(mean[3])} {mb(mean[4]):>11} {mb(mean[5])}'
              f' {mean[6]:6.1f}  {clock(at)}')
    def mean_of(lo, hi):
        rows = [r[1] for r in samples if lo * 60 <= r[0] < hi * 60]
        return sum(rows) / len(rows) if rows else None
    early, late = mean_of(5, 10), mean_of(minutes - 5, minutes + 1)
    if early is not None and late is not None:
        print(f'VmRSS mean of minutes 5-10 {early / 1024:.1f} MB, of the last 5 minutes {late / 1024:.1f} MB:'
              f' difference {(late - early) / 1024:+.2f} MB')
    after = [r[1] for r in samples if r[0] >= 5 * 60]
    if after:
        print(f'VmRSS from minute 5 on between {min(after) / 1024:.1f} and {max(after) / 1024:.1f} MB;'
              f' VmHWM at the end {hwm / 1024:.1f} MB')
    placed = [(w, s) for (w, _), s in zip(shots, shown) if s is not None]
    if len(placed) >= 2:
        (w0, s0), (w1, s1) = placed[0], placed[-1]
        print(f'stream time shown {clock(s1 - s0).strip()} in {clock(w1 - w0).strip()} of wall time'
              f' ({len(placed)} of {len(shots)} pictures placed in the clip)')
    loads = [r[6] for r in samples]
    print(f'load average (1 min) during the run: {min(loads):.1f} to {max(loads):.1f},'
          f' mean {sum(loads) / len(loads):.1f}')


if __name__ == '__main__':
    sys.exit(main())
