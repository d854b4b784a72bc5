#!/usr/bin/env python3
"""What a person does with the program that scripts/play runs, with real
input on its virtual display: run by scripts/play (OX_PLAY_WALK) while the
program is up, in the player's namespace.

    play_walks.py wizard   the setup wizard of `scripts/play /wizard`, page
                           after page with Alt+N (Next), from the welcome
                           page past the box it found, the login, the
                           tuner's channel scan and the remote access that
                           cannot be reached from here, to "Setup finished";
                           each page between that has a preview (the sheet
                           shows its volume controls there) shows the box's
                           picture in it, and the pages without one show
                           neither the picture nor the renderer's window
                           (a black box) anywhere
    play_walks.py lap      the player plays on past the end of the box's
                           clip, which the box starts again

Each page is saved to OX_PLAY_DIR (wizard-<n>.png, lap-<n>.png). The fake
box's records are read from its control port in the box's namespace
(OX_PLAY_BOX_NET). Every wait is for a state (a new page, a picture, a
record); the limits are failure bounds.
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
    data = subprocess.run(['import', '-window', window, '-depth', '8', 'ppm:-'], capture_output=True).stdout
    if not data.startswith(b'P6'):
        return None
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    return w, h, fields[4][-w * h * 3:]


def save(window, name):
    subprocess.run(['import', '-window', window, os.path.join(os.environ['OX_PLAY_DIR'], name)])


def grab_screen():
    """The whole screen as a person sees it: (width, height, RGB bytes), or
    None. (A window's own pixels leave out what lies over it: a window of
    another program, or the wizard's help balloon, comes out black there.)"""
    return grab('root')


def crop(shot, left, top, width, height):
    """The part of a picture at left, top of width x height."""
    w, h, rgb = shot
    right, bottom = min(w, left + width), min(h, top + height)
    left, top = max(0, left), max(0, top)
    rows = [rgb[(y * w + left) * 3:(y * w + right) * 3] for y in range(top, bottom)]
    return right - left, bottom - top, b''.join(rows)


def wait_for(pred, what, limit=LIMIT, on_fail=None):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        got = pred()
        if got:
            return got
        time.sleep(0.2)
    if on_fail:
        on_fail()
    raise SystemExit(f'{what}: not within {limit} s')


def save_shot(shot, name):
    w, h, rgb = shot
    subprocess.run(['convert', 'ppm:-', os.path.join(os.environ['OX_PLAY_DIR'], name)],
                   input=b'P6 %d %d 255\n' % (w, h) + rgb, check=True)


def header(shot):
    """The wizard's header (its top 60 rows): each page has its own title
    and subtitle there, and the picture of the box's road beside them."""
    w, h, rgb = shot
    return rgb[:min(h, 60) * w * 3]


def shows_picture(shot, top=90, bottom=50):
    """Whether the page's preview shows the box's picture: the clip's colour
    bars, at least four of their six colours, in the page between the
    header and the button row (the preview's own notice is a dim blue, the
    header's colours are above); with top and bottom 0, anywhere in the
    picture (the whole screen)."""
    w, h, rgb = shot
    counts = {}
    for y in range(top, h - bottom, 2):
        row = y * w * 3
        for x in range(0, w, 2):
            r, g, b = rgb[row + 3 * x:row + 3 * x + 3]
            hi, lo = max(r, g, b), min(r, g, b)
            if hi < 180 or lo > 50:
                continue
            hue = (r > hi * 0.7, g > hi * 0.7, b > hi * 0.7)
            counts[hue] = counts.get(hue, 0) + 1
    return sum(1 for n in counts.values() if n >= 50) >= 4


def button_row(shot):
    """The sheet's buttons: the row of four frames (Back, Next, Cancel,
    Help) in the band below the page, each with its top edge a line of one
    colour; (the row of their top edges, their (first, end) columns), or
    None."""
    w, h, rgb = shot
    for y in range(h - 60, h):
        row = rgb[y * w * 3:(y + 1) * w * 3]
        runs, start = [], 0
        for x in range(1, w + 1):
            if x == w or row[3 * x:3 * x + 3] != row[3 * start:3 * start + 3]:
                if 60 <= x - start < w // 2 and min(row[3 * start:3 * start + 3]) < 200:
                    runs.append((start, x))
                start = x
        if len(runs) == 4:
            return y, runs
    return None


def dark_pixels(shot, x0, x1, y0, y1):
    w, h, rgb = shot
    return sum(1 for yy in range(y0, min(y1, h)) for xx in range(x0, min(x1, w))
               if max(rgb[(yy * w + xx) * 3:(yy * w + xx) * 3 + 3]) < 90)


def sheet_buttons(shot):
    """Whether Back and Next are enabled, as they look: an enabled button's
    label is black, a disabled one's grey."""
    found = button_row(shot)
    if not found:
        return None
    y, runs = found

    def enabled(run):
        x0, x1 = run
        return dark_pixels(shot, x0 + 4, x1 - 4, y + 4, y + 20) >= 10
    return enabled(runs[0]), enabled(runs[1])


def shows_volume(shot):
    """Whether the sheet shows its volume controls, as they look: the label
    "Volume" and the slider left of the Back button, beside the buttons.
    The sheet shows them on the pages that have a preview."""
    found = button_row(shot)
    if not found:
        return None
    y, runs = found
    return dark_pixels(shot, 0, runs[0][0] - 4, y, y + 22) >= 10


def black_box(shot, top=90):
    """Whether the picture shows a black box below its top rows: at least 20
    rows with a run of 40 black pixels (text, frames and radio buttons have
    none)."""
    w, h, rgb = shot
    rows = 0
    for y in range(top, h):
        run = 0
        for x in range(w):
            if max(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]) < 40:
                run += 1
                if run >= 40:
                    rows += 1
                    break
            else:
                run = 0
    return rows >= 20


def box_sent(code, body_prefix):
    """Whether the box received a request of this code whose body begins so
    (hex)."""
    return any(r.startswith('MSG ') and f' code={code} ' in r and f' plain={body_prefix}' in r
               for r in box_records())


# The requests that show the walk's way: a channel scan (138: all inputs,
# kind 1) and the set-up result the finish page reports (157: success).
SCAN_REQUEST = (138, 'ff01')
SETUP_FINISHED = (157, '01000000')


# The pages of the walk's road that have a preview: the box, the login,
# the inputs, the tuner, the input set up, the name, the passwords, the
# remote access, and the manual route's port forwarding, router set-up and
# saving of the settings. The welcome and finish pages, the router's and
# the activation's progress and the decisions after their failures have
# none.
PREVIEW_PAGES = 11


def walk_wizard():
    """Next on every page, and what a person does where Next alone does not
    go on, told by the buttons as they look: a page with Next greyed and
    Back not (it waits for the person, not for the box) is the tuner's,
    whose Scan comes first; a page past the first with Back greyed and Next
    not asks how to go on after a failed step (the remote access that
    cannot be reached from here), and the person goes on without it, the
    last of its choices. A page whose buttons are both greyed is busy with
    the box and goes on by itself, or takes Next once done. The pages are
    looked at on the screen, as a person sees them. A page with a preview
    (the sheet shows its volume controls beside it) is saved once the
    preview shows the box's picture; a page without one must show neither
    the picture anywhere on the screen nor a black box in the wizard (the
    renderer's window before its first picture). The walk ends on the
    finish page, with the set-up reported to the box as done, having seen
    the picture on each of the road's pages with a preview."""
    x = XInput()
    wid, left, top, width, height = wait_for(lambda: windows(WIZARD), 'the wizard window')[0]
    # A click on the header, clear of every control: the wizard takes the
    # keyboard.
    x.click(left + width // 3, top + 15)

    def page_shot():
        screen = grab_screen()
        return crop(screen, left, top, width, height) if screen else None

    def settled(previous):
        """The page shown once its header stands still, unless it is the
        previous page's."""
        a = page_shot()
        time.sleep(0.3)
        b = page_shot()
        return b if a and b and header(a) == header(b) and header(b) != previous else None

    def finished():
        return box_sent(*SETUP_FINISHED)

    def with_picture():
        shot = page_shot()
        return shot if shot and shows_picture(shot) else None

    def with_buttons(shot):
        """The page with its row of buttons in sight: the help balloon over
        them, or a look between two paintings, hides it for a while, and
        without it the volume controls beside it cannot be told."""
        if shot and button_row(shot):
            return shot

        def whole():
            again = page_shot()
            return again if again and button_row(again) else None
        return wait_for(whole, f'the buttons of page {n} (wizard-{n}.png)',
                        on_fail=lambda: save_shot(page_shot(), f'wizard-{n}.png'))

    shot = wait_for(lambda: settled(None), 'the first page')
    scanned = False
    n = 0
    with_preview, without = [], []
    while True:
        shot = with_buttons(shot)
        if shows_volume(shot):
            shot = wait_for(with_picture, f'the picture in the preview of page {n} (wizard-{n}.png)',
                            on_fail=lambda: save_shot(page_shot(), f'wizard-{n}.png'))
            with_preview.append(n)
        else:
            screen = grab_screen()
            if shows_picture(screen, 0, 0) or black_box(shot):
                save_shot(shot, f'wizard-{n}.png')
                save_shot(screen, f'wizard-{n}-screen.png')
                raise SystemExit(f"wizard: page {n} has no preview, but the box's picture or a black box shows "
                                 f'(wizard-{n}.png, wizard-{n}-screen.png)')
            without.append(n)
        save_shot(shot, f'wizard-{n}.png')
        if finished():
            break
        back, forward = sheet_buttons(shot) or (True, True)
        if back and not forward and not scanned:
            # Scan, two tabs on from the reception choice, which has the
            # keys as the tuner page shows.
            for key in ('Tab', 'Tab', 'space'):
                x.key(key)
            wait_for(lambda: box_sent(*SCAN_REQUEST), f'the channel scan (Scan on page {n}, wizard-{n}.png)')
            scanned = True
        elif forward and not back and n > 0:
            # The choice has the keys on its first radio button.
            x.key('Down')
            x.key('Down')
        n += 1
        # Next, and again only when the page shows it did not take it: it
        # was busy with the box (Next greyed; such a page ignores Next) and
        # is done, or Next stayed as it was for long (the key went astray).
        # Pressed again on a timer alone, on a busy machine a press taken
        # late and the next one would move two pages at once. A page busy
        # with the box (both buttons greyed) is waited for, as a person
        # does: it goes on by itself or enables Next. A press made while it
        # was busy could be taken late, on the page it went on to (the
        # remote access's "Try again", which starts the activation again).
        moved = None
        deadline = time.monotonic() + LIMIT
        busy = not back and not forward
        while moved is None and time.monotonic() < deadline:
            if not busy:
                x.key('alt+n')
            pressed = time.monotonic()
            busy_seen = busy
            busy = False
            while time.monotonic() < deadline:
                moved = settled(header(shot))
                if moved:
                    break
                now = page_shot()
                buttons = sheet_buttons(now) if now and header(now) == header(shot) else None
                if buttons and not buttons[1]:
                    busy_seen = True
                elif buttons and (busy_seen or time.monotonic() - pressed > 30):
                    break
                time.sleep(0.2)
        if moved is None:
            save_shot(page_shot(), f'wizard-{n}.png')
            raise SystemExit(f'wizard: Next did not leave page {n - 1} (wizard-{n}.png)')
        shot = moved
    x.close()
    print(f'wizard: {n + 1} pages walked with Next to the finish page, the preview playing on the '
          f'{len(with_preview)} with one ({" ".join(map(str, with_preview))}), neither the picture nor a '
          f'black box on the {len(without)} without ({" ".join(map(str, without))}) '
          f'(wizard-0.png to wizard-{n}.png)')
    if len(with_preview) != PREVIEW_PAGES:
        raise SystemExit(f'wizard: the picture on {len(with_preview)} pages, not on the road\'s {PREVIEW_PAGES} '
                         'pages with a preview')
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
