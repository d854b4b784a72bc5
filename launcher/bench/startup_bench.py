#!/usr/bin/env python3
"""The player's start to its main window, against a trivial Windows program.

Both programs are started the way a person starts them, from the Linux side
under Wine with its server already running, on a virtual display (Xvfb) of
their own; a start ends when the program's top-level window is mapped on the
display (watched through Xlib). The trivial program also runs a second
time, loading the player's DLLs before its window ("dlls"). The runs
alternate between the programs; the medians, their ratios to the trivial
program, the CPU the process had used by then and the load are printed. The player runs as it ships (build/win/program: the files
without their debug information) in a program folder of its own (the
shipped skin and language, a device profile with no box), inside a network
namespace with only loopback.

  launcher/bench/run.sh [RUNS]           (builds, then runs this)
  startup_bench.py BUILD_DIR SOURCE_DIR [RUNS]
OX_BENCH_PLAYER_BIN names another folder for the player's programs.
OX_BENCH_BASE_BIN names the folder of an earlier build's programs, run as
one more program in the same alternation (a before-and-after in the same
conditions). OX_BENCH_CLOSE=1 also closes each window as a window manager's
close button does and times the process's end.

Measured, the start (interleaved runs; the machine is shared, so the load
is given): on a quiet machine (load 0.4) the trivial program 0.139 s to its
window, the player 0.312 s (2.24x, CPU by then 0.09 against 0.21 s); at
load 2.5 the trivial program 0.232 s, the player 0.536 s, the build before
the core's delay-loaded DLLs 0.562 s in the same alternation; at load 5.7
(5 runs) 0.171 s, 0.392 s and 0.435 s. With the remote frame made after
the first paint (this start has no remotes, so does not show it), against
the build before it in the same alternation: at load 5.6 (15 runs) the
trivial program 0.155 s, the player 0.297 s (1.92x), the build before
0.336 s (2.17x); at load 8.0 (10 runs) 0.197 s, 0.360 s and 0.411 s. With
the device profile read through a stream on the file (the XML parser bound
a URL moniker to its path, with the moniker's window: 10-15 ms) and a
language file's open no longer zeroing 2 MB (twice per start without a
chosen language), against the build before them in the same alternation:
at load 9.1 (30 runs) the trivial program 0.405 s, the player 0.723 s
(1.79x), the build before 0.798 s (1.97x); at load 3.0 (12 runs) 0.292 s,
0.581 s (1.99x) and 0.596 s (2.04x), CPU by then 0.38 against 0.41 s. Where the
player's start goes (Wine's DLL-load and module traces with timestamps,
and marks in the code, medians of 8 runs at load 5): the executable is
mapped 17 ms after the start in both programs; the player's DLLs take 53
ms more to load (the trivial program's 18 ms), 34 ms of it the DLLs only
the player imports (now fewer: the file dialogs with the print spooler,
the certificate store, the trust checks, the HTTP client and the hashes
load at their first call); then, as in the trivial program, the
kernel's and the window library's initialisation (about 20 and 33 ms) and
the display driver with the theme library (about 20 ms, in the common
controls' initialisation); 36 ms more of the common controls' and the
other DLLs' initialisation to the core's entry; from there 10 ms the
core's objects, COM and the log, 10 ms the language, 5 ms the system check
(the XML parser's DLLs), 5 ms the device profile, 10 ms the skin, then 30
ms creating the first top-level window (Wine's own first window: in the
trivial program its creation takes 40-60 ms with the display driver),
13 ms the player window, remote band and favourites toolbar, 35-50 ms the
video and remote frames, 12 ms their settings, and 16-30 ms from showing
to the window on the display.

Of the player's 53 ms more of DLL loading, 40-55 ms were Wine reading
OXCore.dll's sections into memory (+module trace: 36 ms the code section
alone): with the linker's 512-byte file alignment it cannot map them. The
binaries now keep their sections on page boundaries in the file
(cmake/Ox.cmake) and the sections are mapped at once. The common controls'
start (35-40 ms at load 5-9, inside OXCore's imports: their classes, after
the window library's and the display driver's start, which the first
window needs anyway) now comes at their first use, after the first paint.
Against the build before both, in the same alternation: at load 8.7 (20
runs) the trivial program 0.264 s, the player 0.428 s (1.62x), the build
before 0.484 s (1.83x), CPU by then 0.29 against 0.34 s; at load 13.3 (15
runs) 0.310 s, 0.501 s (1.62x) and 0.554 s (1.79x). Each step against the
one before: the file alignment at load 11.1 (10 runs) 2.20x against 2.36x,
the common controls at load 5.4 (10 runs) 1.85x against 2.03x. Tried and
left: the shell library delay-loaded (the XML parser's URL library loads
it before the window all the same) and the usage report started after the
window (no gain seen against its noise: 1.91x against 1.73x at load 11).
What is left before the window (marks, medians of 6 runs at load 5): the
language 5 ms, the system check with the XML parser's DLLs 10 ms (the skin
and the profile need them), the skin 15-20 ms, the first top-level window
40 ms, the remote band 10-15 ms (not shown until the remote frame), the
video frame 25-30 ms (its layout 11 ms) and the settings 12 ms (some 45
reads of the settings file, about 0.2 ms each).

The settings file's sections are now read whole at their first use and
kept while the file stays as it was, and a value the file has already is
not written again (the calls of the profile functions on the file in a
start and its first seconds: 108 before, 24 now in a start after an
earlier run); the remote band's window comes with the frames that hold
it, after the first paint. Against the build before them, in the same
alternation: at load 10.7 (30 runs) the trivial program 0.497 s, the
player 0.811 s (1.63x), the build before 0.888 s (1.79x), CPU by then 0.60
against 0.65 s; at load 11.4 (20 runs) 0.436 s, 0.686 s (1.57x) and 0.740
s (1.70x); at load 10.0 (20 runs, runs of 11-12 s in all three) 0.483
s, 0.786 s (1.63x) and 0.735 s (1.52x); at load 10.5 (20 runs) 0.464 s,
0.708 s (1.53x) and 0.732 s (1.58x); at load 1.6 (20 runs, without the
unchanged values' writes) 0.181 s, 0.334 s (1.85x) and 0.350 s (1.94x). Where the start goes now
(marks from the start of the program's entry, medians of 6 runs at load
2): the display driver's start 40 ms (at the first question about the
screen's size, the skin theme's; the trivial program's first window pays
it too), the library settings and the log 10 ms, the language 6 ms, the
system check with the XML parser's DLLs 13 ms, the device profile 3 ms,
the skin 16 ms, the hidden main window 46 ms (Wine's first top-level
window), the favourites toolbar 5 ms, the video frame 40 ms, its settings,
fit and stored place 10 ms, the player and toolbar laid into it 10 ms, the
command states 3 ms, then its showing to the mapped window.

Finer marks (medians of 4 runs at load 16-19, from the program's entry):
the first question about the screen's size is the skin theme's picture
budget (the virtual screen's size, as the core's objects are made): 65-69
ms, the display driver's start; the network library's settings 4.5 ms, OLE
2.4-3.3 ms; the log 2-3.5 ms, the language 7-9 ms, the system check 15-17
ms; the skin's package 7-14 ms and its 51 KB XML 13-20 ms; the hidden main
window's icon, classes, title and menu 13-15 ms, then 36-47 ms inside Wine
from its creation to its WM_CREATE (most of it before its WM_NCCREATE: the
thread's first top-level window); the player window and the favourites
toolbar 9-16 ms; the video frame 7-8 ms to its WM_CREATE, its skin window
with the layout read 12-13 ms, its placement, settings and fit 10-13 ms,
the player and toolbar laid into it 5 ms. Tried and left: the display
driver started on a thread of its own at the entry, so that its start runs
beside the settings, language and skin (the theme's screen question, and in
some runs OLE's start, moved after them): the main thread's next call into
OLE or COM waited for that thread, whose start itself took 0.2-1.1 s, and 5
of 7 whole starts took 1.2-2.5 s (load 24-25; the others 0.8-0.9 s), where
the bench gave the build without it a median of 0.82 s at load 30
(15 runs: the trivial program 0.552 s, the player 0.821 s, 1.49x).

Marks from the process's creation (medians of 8 starts at load 5, each
mark itself about 0.3-0.5 ms): the core's entry at 135 ms (the system
DLLs' initialisation before it, the window library's the longest, as in
the trivial program), the display driver's start 44 ms, OLE and the
network library 6 ms, the log 2 ms, the language 6 ms (no language chosen:
the folder's files are read for theirs, then the chosen one is opened),
the title 2 ms, the system check 11 ms (the XML parser's library with the
URL, internet and network-provider libraries it imports), the profile 3
ms, the usage report's object 3 ms, the skin 16 ms (6-8 ms of it parsing
its XML: the same from a byte array as from the stream), the hidden main
window 44 ms (22 ms of it Wine's between the start of its creation and
the input method's window: the thread's first top-level window), the
video frame 50 ms, its settings and fit 4 ms, the player and toolbar laid
into it 5 ms (a second skin layout pass), the command states 2 ms, then
its showing. The video frame (medians of 6 starts at load 13): its class
and window to its creation's client step 8 ms, its menus 4 ms, its skin
window and layout 12 ms, its menu bar 3 ms, the default size with a skin
layout pass 5 ms, the caption's removal 1 ms.
Two costs went: every skinned window made the system's drag-image helper
(a COM activation, about 0.4 ms a window: the remote band's eleven took 5
ms) and LoadFrame registered a class with the icon that the player's
frames never use (3 ms). Against the build before them, in the same
alternation: at load 13.1 (20 runs) the player 0.586 s (1.51x), the
build before 0.577 s (1.48x); at load 11.1 (25 runs) the trivial program
0.306 s, the player 0.452 s (1.48x) and the build before 0.481 s (1.57x):
the two savings are within the bench's noise. Tried and left: the XML parser's
library loaded on a thread of its own from the end of the core's objects
(so that its 10 ms ran beside the log and the language): the loader's
lock, held by that thread, stopped the main thread for 15-24 ms in the
log's or the language's first calls (single starts with Wine's module
traces), more than the load it saved; started before OLE, the COM
security call waited 15 ms the same way.

What the player's DLLs cost on their own: the bench also starts the
trivial program in the player's folder loading, before its window, the
DLLs the player loads before its own (the core with its imports, the
protocol library, the XML parser with the URL and internet libraries).
At load 0.6 (15 runs) the trivial program 0.184 s, with the DLLs 0.221 s
(1.20x), the player 0.325 s (1.77x): the DLLs are 37 of the player's 141
ms more, the start's own steps the other 104. A profile of 13 starts of
each (perf at 4 kHz, whole system, load 1; the process ends at its window)
puts the player's CPU at 0.24 s a start against the trivial program's
0.14 s. The core's own instructions (OXCore.dll) are about 4 ms of it and
the XML parser's 2 ms. The rest of the difference is Wine's and the
kernel's work for what the start asks of them (DLLs, COM, files,
windows): the kernel 56 ms, Wine's ntdll.dll 16 ms, the C library 16 ms
(this machine's kernel samples land where interrupts are enabled again,
so their breakdown is not known). Each step of the start is mostly the
system's cost of its calls, not the core's own computing.

Each DLL on its own (the trivial program loading it before its window, 25
interleaved runs at load 0.3-0.4, against the trivial program's 0.17 s): the
XML parser with the URL, internet and shell libraries it imports +14 %, the
graphics library (GDI+) +5 %, the IP helper +4 %, the version library +1
%; the core DLL adds nothing measurable to its imports (0.227 s with and
without it, after the XML parser, GDI+, the IP helper, the version library
and the C library). The IP helper is needed before the window all the
same: the box search's thread asks for the adapters during the start.
Counted with the Wine server's request trace (wineserver -d1, to the video
frame's showing, the desktop already running): the trivial program makes
1,630 requests, the player 2,946. Of the 1,316 more, about 420 are Wine's
checks of its display cache (three requests before each question about
the monitors or the virtual screen; the picture budget and the skin's size
limits together asked, before RecentSystemMetric, for the virtual screen's
width 20 times and its height 20 times), about 400 open
and map files and DLLs, and about 250 make, place and paint windows. Each
is a round trip with two switches of thread: the player's main thread is
switched in 2,980 times in its run against the trivial program's 1,680
(perf sched), and its minor page faults by the window are 3,250 against
1,970 for the trivial program loading the DLLs. So the player's 0.11 s
more of CPU and about 0.03 s more of waiting are spread over many calls of
many kinds; the largest kind, the display cache's checks, is a few ms.

Where each start's time goes, both programs marked (medians of 12
starts at load 0.5-1, the settings file not recently written): the
trivial program reaches its entry at 114 ms and its CreateWindowEx takes
57 ms, the display driver's start with the thread's first top-level
window. The player reaches its entry at 120-124 ms (its DLLs); the
display driver starts at its first question about the screen (the
skin theme's picture budget, 31 ms) and its first top-level window (the
hidden main window) takes 30 ms: together what the trivial program's one
call takes. Its own steps are the other 75-80 ms: the language 4, the
system check (the XML parser's DLLs) 9, the skin 6, the player window
and toolbar 3, the video frame 22 (its creation 5, its skin layout 6,
its stored place 6, its menus and menu bar 3), its settings and fit 3,
its showing with the player and toolbar laid into it 6, the rest 1-4
ms each. The skin's pictures and controls asked the virtual screen's
size 19 times before the window, about 0.2 ms each under Wine; asked again
at most every 2 s (RecentSystemMetric) the start's steps to the showing
took 138.5 ms against 145 ms (12 alternating starts of each build).

The close (OX_BENCH_CLOSE=1) used to take 2.0 s in both programs: Wine's
X11 driver, hiding a window, waits up to 2 s for a window manager to
have marked it mapped (WM_STATE), and this display has none; the bench
now keeps WM_STATE as a window manager does (Display.next_event). Then
the trivial program's process ends 0.009-0.019 s after the close is
asked, the player's 0.139 s (0.08-0.15 s, load 5.7) with no stream. With a stream playing
(scripts/play's fake box, the close asked as here): 2.19 s before the
box manager's shut-down stopped waiting a second for the answer watch of
an idle box, 0.38 s after (of it 0.2 s the logout's wait before the
connection is closed: the logout now waits only until its message has gone
out, mostly at once, at most those 0.2 s).
"""
import ctypes
import ctypes.util
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

WINE = '/usr/lib/wine/wine64'
WINESERVER = '/usr/lib/wine/wineserver'
UNMAP_NOTIFY = 18
MAP_NOTIFY = 19
CLIENT_MESSAGE = 33
WITHDRAWN_STATE = 0
NORMAL_STATE = 1
PROP_MODE_REPLACE = 0
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
TIMEOUT_S = 60


class Display:
    """The events of the root window: which top-level windows get mapped."""

    def __init__(self, name):
        self.x = ctypes.CDLL(ctypes.util.find_library('X11'))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                      ctypes.POINTER(ctypes.c_char_p)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.c_void_p]
        self.x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_void_p, ctypes.c_int]
        # A window may go between its event and a question about it: the
        # error is ignored (Xlib's own handler would end the program).
        handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.ignore = handler(lambda display, error: 0)
        self.x.XSetErrorHandler.argtypes = [handler]
        self.x.XSetErrorHandler(self.ignore)
        self.d = self.x.XOpenDisplay(name.encode())
        if not self.d:
            raise RuntimeError('cannot open display ' + name)
        self.x.XSelectInput(self.d, self.x.XDefaultRootWindow(self.d), SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XFlush(self.d)
        self.fd = self.x.XConnectionNumber(self.d)
        self.event = (ctypes.c_long * 24)()
        self.wm_state = self.x.XInternAtom(self.d, b'WM_STATE', 0)

    def next_event(self):
        """Reads the next event, doing the one thing of a window manager that
        the programs wait for: a top-level window's WM_STATE follows its
        mapping (NormalState when mapped, WithdrawnState when unmapped).
        Without it Wine's X11 driver, hiding a window, first waits for the
        state that says the window was mapped (2 s, then gives up), so every
        close would take 2 s on a display without a window manager."""
        self.x.XNextEvent(self.d, self.event)
        kind = self.event[0] & 0xFFFFFFFF
        override_redirect = self.event[6] & 0xFFFFFFFF  # XMapEvent.override_redirect
        if (kind == MAP_NOTIFY and not override_redirect) or kind == UNMAP_NOTIFY:
            state = (ctypes.c_long * 2)(NORMAL_STATE if kind == MAP_NOTIFY else WITHDRAWN_STATE, 0)
            self.x.XChangeProperty(self.d, self.event[5], self.wm_state, self.wm_state, 32,
                                   PROP_MODE_REPLACE, state, 2)
            self.x.XFlush(self.d)

    def name(self, window):
        text = ctypes.c_char_p()
        if not self.x.XFetchName(self.d, window, ctypes.byref(text)) or not text.value:
            return ''
        return text.value.decode('latin-1')

    def drain(self):
        while self.x.XPending(self.d):
            self.next_event()

    def wait_for(self, kind, accept, process, timeout=TIMEOUT_S):
        """(time, window) of the first event of kind on a window that accept
        takes (None when the process ended or the wait ran out)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            while self.x.XPending(self.d):
                self.next_event()
                if self.event[0] & 0xFFFFFFFF == kind:
                    at = time.monotonic()
                    window = self.event[5]  # XMapEvent.window, XUnmapEvent.window
                    if accept(window):
                        return at, window
            if process.poll() is not None:
                return None
            select.select([self.fd], [], [], 0.05)
        return None

    def close(self, window):
        """Asks the window to close as a window manager's close button does."""
        protocols = self.x.XInternAtom(self.d, b'WM_PROTOCOLS', 0)
        delete = self.x.XInternAtom(self.d, b'WM_DELETE_WINDOW', 0)
        event = (ctypes.c_long * 24)()
        event[0] = CLIENT_MESSAGE
        event[4] = window
        event[5] = protocols
        event[6] = 32  # format
        event[7] = delete
        self.x.XSendEvent(self.d, window, 0, 0, event)
        self.x.XFlush(self.d)


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def main():
    build, source = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    # OX_BENCH_CLOSE=1: each run also closes the window and times the
    # window's going and the process's end (the player's box directory is
    # closed first).
    closing_runs = os.environ.get('OX_BENCH_CLOSE') == '1'
    work = os.path.join(build, 'startup-bench')
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, 'prefix')

    def lay_out(folder, player_bin):
        """A program folder with the player's programs from player_bin."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, 'Language'))
        for name in ('OstrelPlayer.exe', 'OXCore.dll', 'OXIL.dll'):
            shutil.copy(os.path.join(player_bin, name), folder)
        shutil.copytree(os.path.join(build, 'program', 'Skin'), os.path.join(folder, 'Skin'))
        shutil.copy(os.path.join(source, 'core', 'lang', 'data', 'English.rdb'),
                    os.path.join(folder, 'Language'))
        with open(os.path.join(folder, 'OXCore.ini'), 'w', newline='') as f:
            f.write('[Main]\r\n')
        with open(os.path.join(folder, 'OXProfile.xml'), 'w', newline='') as f:
            f.write('<?xml version="1.0" encoding="utf-8"?>\r\n<OXProfile xmlns:xsd="http://www.w3.org/'
                    '2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\r\n'
                    '  <DeviceDB />\r\n</OXProfile>\r\n')

    folder = os.path.join(work, 'program')
    lay_out(folder, os.environ.get('OX_BENCH_PLAYER_BIN', os.path.join(build, 'program')))
    base_bin = os.environ.get('OX_BENCH_BASE_BIN')
    base_folder = os.path.join(work, 'program-base')
    if base_bin:
        lay_out(base_folder, base_bin)
    trivial = os.path.join(build, 'bin', 'trivial_window.exe')

    # (scripts/xvfb-start: a display number no other server of the machine
    # holds, in any network namespace.)
    number, xvfb_pid = subprocess.run([os.path.join(source, 'scripts', 'xvfb-start'), '1280x1024x24'],
                                      capture_output=True, text=True, check=True).stdout.split()
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG='-all', WINELOADER=WINE,
               WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d', DISPLAY=':' + number)
    try:
        # The prefix (X11 driver) is made on the display it runs on; its
        # server stays up between the runs.
        subprocess.run([os.path.join(source, 'scripts', 'wine-prefix'), prefix, 'x11'], env=env,
                       stdout=subprocess.DEVNULL, check=True)
        display = Display(env['DISPLAY'])

        def start(program, title, cwd, arguments=(), close=False):
            """Seconds to the window, the CPU by then, and (close) the
            seconds from asking the window to close to the process's end."""
            display.drain()
            # A person's start finds the settings file as the last run left
            # it, long before. Written in the last 2 s or so (by the previous
            # start in this alternation), Wine would read and parse it again
            # at each of the start's settings questions.
            settings = os.path.join(cwd, 'OXCore.ini')
            if os.path.exists(settings):
                before = time.time() - 3600
                os.utime(settings, (before, before))
            t0 = time.monotonic()
            process = subprocess.Popen([WINE, program, *arguments], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = display.wait_for(MAP_NOTIFY, lambda w: display.name(w) == title, process)
            if shown is None:
                process.kill()
                process.wait()
                raise RuntimeError(f'{program}: no window "{title}"')
            cpu = cpu_seconds(process.pid)
            closing = None
            if close:
                # A start with no box opens the box directory: closed first,
                # as a person does.
                dialog = display.wait_for(MAP_NOTIFY, lambda w: display.name(w) not in ('', title),
                                          process, timeout=20)
                if dialog:
                    display.close(dialog[1])
                    display.wait_for(UNMAP_NOTIFY, lambda w: w == dialog[1], process)
                t1 = time.monotonic()
                display.close(shown[1])
                gone = display.wait_for(UNMAP_NOTIFY, lambda w: w == shown[1], process)
                try:
                    process.wait(timeout=TIMEOUT_S)
                    closing = ((gone[0] - t1) if gone else None, time.monotonic() - t1)
                except subprocess.TimeoutExpired:
                    pass
            process.kill()
            process.wait()
            time.sleep(0.5)  # the server's clean-up of the ended process settles
            return shown[0] - t0, cpu, closing

        # The trivial program once more, loading the DLLs the player loads
        # before its window first (the core's with its imports, the
        # protocol library's, the XML parser's): what they cost on their own.
        programs = [('trivial', trivial, 'Trivial window', os.path.dirname(trivial), []),
                    ('dlls', trivial, 'Trivial window', folder, ['OXCore.dll', 'OXIL.dll', 'msxml3.dll']),
                    ('player', os.path.join(folder, 'OstrelPlayer.exe'), 'OstrelPlayer', folder, [])]
        if base_bin:
            programs.append(('base', os.path.join(base_folder, 'OstrelPlayer.exe'), 'OstrelPlayer',
                             base_folder, []))
        for _, program, title, cwd, arguments in programs:  # Wine's own first-start work
            start(program, title, cwd, arguments)
        times = {name: [] for name, *_ in programs}
        cpus = {name: [] for name, *_ in programs}
        closes = {name: [] for name, *_ in programs}
        load = os.getloadavg()[0]
        for _ in range(runs):
            for name, program, title, cwd, arguments in programs:
                seconds, cpu, closing = start(program, title, cwd, arguments, close=closing_runs)
                times[name].append(seconds)
                cpus[name].append(cpu)
                if closing is not None:
                    closes[name].append(closing)
        load = (load + os.getloadavg()[0]) / 2
        for name, *_ in programs:
            print(f'{name:8s} to its window: median {statistics.median(times[name]):.3f} s '
                  f'(min {min(times[name]):.3f}, max {max(times[name]):.3f}), '
                  f'CPU by then {statistics.median(cpus[name]):.2f} s')
        for name, *_ in programs[1:]:
            ratio = statistics.median(times[name]) / statistics.median(times['trivial'])
            print(f'{name} / trivial: {ratio:.2f}x over {runs} interleaved runs each '
                  f'(load {load:.1f} on {os.cpu_count()} cores)')
        for name, *_ in programs:
            if closing_runs:
                ended = [end for _, end in closes[name]]
                gone = [g for g, _ in closes[name] if g is not None]
                if not ended:
                    print(f'{name:8s} closing: never ended')
                    continue
                print(f'{name:8s} closing: window gone after {statistics.median(gone):.3f} s, '
                      f'process ended after {statistics.median(ended):.3f} s '
                      f'(min {min(ended):.3f}, max {max(ended):.3f}; {len(ended)} of {runs} ended)')
    finally:
        subprocess.run([WINESERVER, '-k'], env=env, stderr=subprocess.DEVNULL)
        os.kill(int(xvfb_pid), signal.SIGTERM)


if __name__ == '__main__':
    main()
