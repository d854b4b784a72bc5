#!/usr/bin/env python3
"""What a person does with the program that scripts/play runs, with real
input on its virtual display: run by scripts/play (OX_PLAY_WALK) while the
program is up, in the player's namespace.

    play_walks.py wizard   the setup wizard of `scripts/play /wizard`, page
                           after page with Alt+N (Next), from the welcome
                           page past the box it found and the login, until a
                           page that asks for more than Next (the tuner's
                           channel scan); at least MIN_PAGES pages
    play_walks.py lap      the player plays on past the end of the box's
                           clip, which the box starts again

Each page is saved to OX_PLAY_DIR (wizard-<n>.png, lap-<n>.png). The fake box's records are read from its
control port in the box's namespace (OX_PLAY_BOX_NET). Every wait is for a
state (a new page, a record, a new picture); the limits are failure bounds.
"""
import os
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, 'support'))
from xinput import XInput, windows  # noqa: E402

WIZARD = 'Setup Wizard'
PLAYER = 'OstrelPlayer'
LIMIT = 120  # seconds: a failure bound only
# Welcome, the box found, and the AV road's first pages after the login.
MIN_PAGES = 4


def box_records():
    """The fake box's records so far (lines)."""
    script = ('import socket,sys\n'
              's=socket.create_connection(("127.0.0.1",int(sys.argv[1])),timeout=10)\n'
              's.sendall(b"log\\n")\n'
              'd=b""\n'
              'while not d.endswith(b"END\\n"):\n'
              '    c=s.recv(65536)\n'
              '    if not c: break\n'
              '    d+=c\n'
              'sys.stdout.buffer.write(d)\n')
    run = subprocess.run(['nsenter', '--net=' + os.environ['OX_PLAY_BOX_NET'], sys.executable, '-c', script,
                          os.environ['OX_PEER_BOX_CTL_PORT']], capture_output=True, text=True)
    return run.stdout.splitlines()


def grab(window):
    """The window's pixels: (width, height, RGB bytes), or None."""
    data = subprocess.run(['import', '-window', window, 'ppm:-'], capture_output=True).stdout
    if not data.startswith(b'P6'):
        return None
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    return w, h, fields[4][-w * h * 3:]


def save(window, name):
    subprocess.run(['import', '-window', window, os.path.join(os.environ['OX_PLAY_DIR'], name)])


def wait_for(pred, what, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = pred()
        if got:
            return got
        time.sleep(0.2)
    raise SystemExit(f'{what}: not within {limit} s')


def header(window):
    """The wizard's header (its top 60 rows): each page has its own title
    and subtitle there, and the picture of the box's road beside them."""
    shot = grab(window)
    if not shot:
        return None
    w, h, rgb = shot
    return rgb[:min(h, 60) * w * 3]


def walk_wizard():
    x = XInput()
    wid, left, top, width, height = wait_for(lambda: windows(WIZARD), 'the wizard window')[0]
    # A click on the header, clear of every control: the wizard takes the
    # keyboard.
    x.click(left + width // 3, top + 15)
    shown = header(wid)
    n = 0
    def next_page():
        now = header(wid)
        return now if now and now != shown else None
    while True:
        save(wid, f'wizard-{n}.png')
        n += 1
        # Next is pressed again while the page stays: a page busy with the
        # box (searching, logging in) takes Next only once it is done.
        moved = None
        deadline = time.monotonic() + 60
        while moved is None and time.monotonic() < deadline:
            x.key('alt+n')
            try:
                moved = wait_for(next_page, f'page {n}', 5)
            except SystemExit:
                pass
        if moved is None:
            break
        shown = moved
    x.close()
    print(f'wizard: {n} pages walked with Next (wizard-0.png to wizard-{n - 1}.png)')
    if n < MIN_PAGES:
        raise SystemExit(f'wizard: stopped on page {n - 1} (wizard-{n - 1}.png)')
    return 0


def walk_lap():
    """Waits until the box has started its clip again, then for two
    different pictures in the player's window after that: the stream goes
    on over the clip's end, on the connection it started on."""
    wid = wait_for(lambda: windows(PLAYER), "the player's window")[0][0]
    wait_for(lambda: any(r.startswith('LAP ') for r in box_records()), 'the clip starting again',
             limit=3 * int(os.environ.get('OX_PLAY_SECONDS', '600')))
    first = grab(wid)
    save(wid, 'lap-0.png')
    wait_for(lambda: (grab(wid) or first) != first, 'a new picture after the lap')
    save(wid, 'lap-1.png')
    records = box_records()
    streams = [r for r in records if r.startswith('STREAM ')]
    ends = [r for r in records if r.startswith('STREAMEND ')]
    if len(streams) != 1 or ends:
        raise SystemExit(f'the stream did not go on over the lap: {streams} {ends}')
    print('lap: ' + ' '.join(r for r in records if r.startswith('LAP ')))
    return 0


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ''
    if what == 'wizard':
        return walk_wizard()
    if what == 'lap':
        return walk_lap()
    raise SystemExit(__doc__)


if __name__ == '__main__':
    sys.exit(main())
