"""Real input on an X display from the Linux side, for end-to-end runs of the
program under Wine (the XTEST extension: the server takes the events as
coming from its keyboard and pointer), and the display's top-level windows.

    x = XInput()                        # $DISPLAY
    x.click(*x.centre(window_id))       # focus a window by clicking it
    x.key('alt+n'); x.type_text('secret'); x.key('Return')

Key names are X keysym names ('Return', 'Tab', 'space', 'n'); modifiers
are 'ctrl', 'alt' and 'shift', joined with '+'. Standard library only
(ctypes over libX11 and libXtst).
"""
import ctypes
import re
import subprocess

_X11 = ctypes.CDLL('libX11.so.6')
_XTST = ctypes.CDLL('libXtst.so.6')
_X11.XOpenDisplay.restype = ctypes.c_void_p
_X11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X11.XStringToKeysym.restype = ctypes.c_ulong
_X11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_X11.XKeysymToKeycode.restype = ctypes.c_ubyte
_X11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_X11.XFlush.argtypes = [ctypes.c_void_p]
_X11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_X11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_XTST.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_XTST.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_XTST.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_ulong]

MODIFIERS = {'ctrl': 'Control_L', 'alt': 'Alt_L', 'shift': 'Shift_L'}
SHIFTED = {'!': 'exclam', '@': 'at', '#': 'numbersign', '$': 'dollar', '%': 'percent',
           '&': 'ampersand', '*': 'asterisk', '(': 'parenleft', ')': 'parenright', '_': 'underscore',
           '+': 'plus', '?': 'question', ':': 'colon'}
PLAIN = {' ': 'space', '-': 'minus', '.': 'period', ',': 'comma', '/': 'slash', '=': 'equal'}


class XInput:
    def __init__(self, display=None):
        self.dpy = _X11.XOpenDisplay(display.encode() if display else None)
        if not self.dpy:
            raise RuntimeError('cannot open the display')

    def close(self):
        _X11.XCloseDisplay(self.dpy)

    def _code(self, name):
        sym = _X11.XStringToKeysym(name.encode())
        code = _X11.XKeysymToKeycode(self.dpy, sym)
        if not code:
            raise ValueError(f'no key for {name!r}')
        return code

    def _press(self, codes):
        for c in codes:
            _XTST.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        for c in reversed(codes):
            _XTST.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        _X11.XSync(self.dpy, 0)

    def key(self, combo):
        """Presses and releases one key with its modifiers ('alt+n')."""
        parts = combo.split('+')
        self._press([self._code(MODIFIERS.get(p, p)) for p in parts])

    def type_text(self, text):
        for ch in text:
            if ch.isupper() or ch in SHIFTED:
                self._press([self._code('Shift_L'), self._code(SHIFTED.get(ch, ch))])
            else:
                self._press([self._code(PLAIN.get(ch, ch))])

    def move(self, x, y):
        _XTST.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        _X11.XSync(self.dpy, 0)

    def click(self, x, y, button=1):
        self.move(x, y)
        _XTST.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        _XTST.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        _X11.XSync(self.dpy, 0)


def windows(title_part):
    """(id, x, y, width, height) of the viewable top-level windows whose
    name holds title_part, largest first."""
    tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True).stdout
    out = []
    for line in tree.splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
        if not m or title_part not in m.group(2):
            continue
        info = subprocess.run(['xwininfo', '-id', m.group(1)], capture_output=True, text=True).stdout
        fields = dict(re.findall(r'^\s*([A-Za-z -]+):\s+(\S+)', info, re.M))
        if fields.get('Map State') != 'IsViewable':
            continue
        out.append((m.group(1), int(fields['Absolute upper-left X']),
                    int(fields['Absolute upper-left Y']), int(fields['Width']), int(fields['Height'])))
    return sorted(out, key=lambda w: -w[3] * w[4])
