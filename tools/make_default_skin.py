#!/usr/bin/env python3
"""Makes a default skin package that ships with the program: "Redline", or
"GrayExplorer" for the partner edition (the same layout in greys). It is
a zip archive holding property.xml (skin format 1, the Ostrelbox products),
Skin.xml (the tools, state tables and the layouts of every player frame:
the video frame with its ".min" and video-only forms and its menu bar, the
remote, services and docked frames, the full-screen panels, the favourites
toolbar and the remote band's header) and the images it names, drawn here.

The package is a plain zip archive, not encrypted: a skin holds nothing
secret, the build needs no password or key for it, the program opens it
whatever the package password or cipher key settings say, and skin authors
can take it apart with any zip tool.

Usage: make_default_skin.py OUTPUT.tqs [Redline|GrayExplorer]
"""
import struct
import sys
import zipfile
import zlib

# The products the skin is made for (compared ignoring case with the
# Main/ProductID setting; no setting skips the check).
PRODUCTS = "OXP-1000,OXP-1010,OXP-1100,OXP-2000,OXP-2010,OXP-2100,OXP-3000,OXP-3010"

# Each skin's colours: the title band, the border, its edge, and the button
# plates and glyph marks of the four frames (normal, hot, pressed, disabled).
STYLES = {
    "Redline": {
        "band": (176, 24, 32), "dark": (48, 8, 12), "edge": (232, 72, 64),
        "plates": [(120, 16, 24), (208, 48, 48), (72, 8, 12), (96, 80, 80)],
        "marks": [(255, 255, 255), (255, 255, 255), (200, 200, 200), (150, 140, 140)],
    },
    "GrayExplorer": {
        "band": (120, 124, 132), "dark": (44, 46, 50), "edge": (168, 172, 180),
        "plates": [(88, 92, 100), (136, 142, 152), (60, 62, 68), (96, 96, 96)],
        "marks": [(255, 255, 255), (255, 255, 255), (200, 200, 200), (150, 150, 150)],
    },
}
style = STYLES["Redline"]

BLACK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def png(width, height, pixel):
    """A 32-bit RGBA PNG of pixel(x, y) -> (r, g, b, a)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def frame(x, y):
    """The window background (320 x 240): a red border and title band round
    a black video area, with rounded outer corners (clear: the frame's
    window region); drawn through a margin grid, so any size fits."""
    w, h = 320, 240
    r = 6
    for cx, cy in ((r, r), (w - 1 - r, r), (r, h - 1 - r), (w - 1 - r, h - 1 - r)):
        if (x < r and y < r and cx == r and cy == r or
                x > w - 1 - r and y < r and cx == w - 1 - r and cy == r or
                x < r and y > h - 1 - r and cx == r and cy == h - 1 - r or
                x > w - 1 - r and y > h - 1 - r and cx == w - 1 - r and cy == h - 1 - r):
            if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
                return CLEAR
    if x in (0, w - 1) or y in (0, h - 1):
        return style["edge"] + (255,)
    if y < 28:
        shade = 1.0 - y / 56.0
        return tuple(int(c * shade) for c in style["band"]) + (255,)
    if x < 8 or x >= w - 8 or y >= h - 8:
        return style["dark"] + (255,)
    return BLACK


def solid(width, height, colour):
    return png(width, height, lambda x, y: colour + (255,))


def band(x, y):
    """A bar (menu, header, toolbar, status): a dark band with a light top
    line."""
    if y == 0:
        return style["edge"] + (255,)
    shade = 1.0 - y / 48.0
    return tuple(int(c * shade * 0.6) for c in style["band"]) + (255,)


def panel(width, height, title):
    """A full-screen panel's background: its size is the panel's (the
    frame takes the picture's height, or width for the side panel): a title
    band (top panel) or an edge line on the screen side, on dark."""
    def pixel(x, y):
        if title and y < 28:
            shade = 1.0 - y / 56.0
            return tuple(int(c * shade) for c in style["band"]) + (255,)
        if (title and y == height - 1) or (not title and height > width and x == width - 1) or \
                (not title and width > height and y == 0):
            return style["edge"] + (255,)
        return style["dark"] + (255,)
    return png(width, height, pixel)


def list_rows():
    """The box list's row backgrounds (two 16 x 16 frames, normal and
    selected): the list draws its texts black on them, so both are light: a
    white row, and a selected one tinted with the title band's colour."""
    tint = tuple(int(c * 0.25 + 255 * 0.75) for c in style["band"])

    def pixel(x, y):
        return (tint if x >= 16 else (255, 255, 255)) + (255,)
    return png(32, 16, pixel)


def screen(glyph):
    """The player's 160 x 90 pictures (no stream, audio only): a dark
    screen with a mark in its middle."""
    def pixel(x, y):
        if glyph(x - 80, y - 45):
            return style["edge"] + (255,)
        return (16, 12, 14, 255)
    return png(160, 90, pixel)


def power_glyph(x, y):
    d = (x * x + y * y) ** 0.5
    return (14 <= d <= 18 and not (y < 0 and abs(x) < 6)) or (abs(x) <= 2 and -22 <= y <= -2)


def note_glyph(x, y):
    head = ((x + 6) ** 2) / 49.0 + ((y - 12) ** 2) / 25.0 <= 1.0
    stem = 0 <= x <= 2 and -18 <= y <= 12
    flag = 2 <= x <= 12 and -18 <= y <= -14 + (x - 2) // 3
    return head or stem or flag


def button_strip(glyph):
    """A strip of four 20 x 18 button frames (normal, hot, pressed,
    disabled): a rounded plate with a glyph, clear outside the plate."""
    fw, fh = 20, 18
    plates, marks = style["plates"], style["marks"]

    def pixel(x, y):
        f, fx = divmod(x, fw)
        corner = min(fx, fw - 1 - fx) + min(y, fh - 1 - y)
        if corner < 2:
            return CLEAR
        if glyph(fx, y):
            return marks[f] + (255,)
        return plates[f] + (255,)

    return png(fw * 4, fh, pixel)


def close_glyph(x, y):
    if not (5 <= x <= 14 and 4 <= y <= 13):
        return False
    return (x - 5) - (y - 4) in (0, 1) or (14 - x) - (y - 4) in (0, 1)


def minimize_glyph(x, y):
    return 5 <= x <= 14 and 12 <= y <= 13


def maximize_glyph(x, y):
    return 5 <= x <= 14 and 4 <= y <= 13 and (x in (5, 14) or y in (4, 5, 13))


def left_glyph(x, y):
    return 6 <= x <= 13 and abs(y - 9) <= (x - 6) // 2 + 0 and x - 6 >= 2 * abs(y - 9) - 1


def right_glyph(x, y):
    return left_glyph(19 - x, y)


def logo_glyph(x, y):
    d = ((x - 9.5) ** 2 + (y - 8.5) ** 2) ** 0.5
    return 3 <= d <= 6


def plain_glyph(x, y):
    return False


def power_button_glyph(x, y):
    """The connect button's mark: a ring open at the top and a stem."""
    d = ((x - 9.5) ** 2 + (y - 9.5) ** 2) ** 0.5
    return (4.5 <= d <= 6.2 and not (y < 8 and abs(x - 9.5) < 2.5)) or (9 <= x <= 10 and 2 <= y <= 8)


def speaker_glyph(x, y):
    """The mute button's mark: a loudspeaker and its sound."""
    body = 4 <= x <= 6 and 7 <= y <= 10
    cone = 7 <= x <= 10 and abs(y - 8.5) <= (x - 7) + 1.5
    d = ((x - 9) ** 2 + (y - 8.5) ** 2) ** 0.5
    wave = x >= 11 and (4 <= d <= 5 or 6.5 <= d <= 7.5) and abs(y - 8.5) <= 0.75 * d
    return body or cone or wave


def muted_glyph(x, y):
    """The loudspeaker without sound: crossed out."""
    body = 4 <= x <= 6 and 7 <= y <= 10
    cone = 7 <= x <= 10 and abs(y - 8.5) <= (x - 7) + 1.5
    cross = 12 <= x <= 16 and 6 <= y <= 10 and (x - 12 == y - 6 or x - 12 == 10 - y)
    return body or cone or cross


def toggle_strip(glyph, on_glyph):
    """A button that shows a state of its own (checked: connected, muted):
    six 20 x 18 frames, normal, hot, pressed, disabled, then checked and
    checked hot on a lit plate with the checked mark, drawn dark."""
    fw, fh = 20, 18
    plates = style["plates"] + [style["edge"], style["edge"]]
    marks = style["marks"] + [style["dark"], (0, 0, 0)]

    def pixel(x, y):
        f, fx = divmod(x, fw)
        corner = min(fx, fw - 1 - fx) + min(y, fh - 1 - y)
        if corner < 2:
            return CLEAR
        if (on_glyph if f >= 4 else glyph)(fx, y):
            return marks[f] + (255,)
        return plates[f] + (255,)

    return png(fw * 6, fh, pixel)


# The volume slider's size: its thumb pictures have the slider's size with
# the knob in the middle (the slider centres that rectangle on the value).
SLIDER_W, SLIDER_H = 64, 16


def slider_track():
    """The volume slider's track: a groove on a dark plate (opaque, so a
    click anywhere on it sets the volume)."""
    def pixel(x, y):
        if 7 <= y <= 8 and 2 <= x < SLIDER_W - 2:
            return style["edge"] + (255,)
        return style["dark"] + (255,)
    return png(SLIDER_W, SLIDER_H, pixel)


def slider_thumb():
    """The volume slider's knob in four frames (normal, hot, pressed,
    disabled), clear around it."""
    plates = style["plates"]
    mid = SLIDER_W // 2

    def pixel(x, y):
        f, fx = divmod(x, SLIDER_W)
        if abs(fx - mid) <= 3 and 1 <= y <= SLIDER_H - 2:
            if abs(fx - mid) == 3 or y in (1, SLIDER_H - 2):
                return style["marks"][f] + (255,)
            return plates[f] + (255,)
        return CLEAR
    return png(SLIDER_W * 4, SLIDER_H, pixel)


# ---- Skin.xml ----------------------------------------------------------

def anchored(kind, cid, rect, design, extra="", children=""):
    """A control with all four edges anchored: rect is (left, top, right,
    bottom) where a negative value counts from the far edge (-8: 8 pixels
    inside the right or bottom edge); design is the layout's design size."""
    w, h = design
    l, t, r, b = rect
    L = l if l >= 0 else w + l
    T = t if t >= 0 else h + t
    R = r if r > 0 or (r == 0 and l < 0) else w + r
    B = b if b > 0 or (b == 0 and t < 0) else h + b
    if r == 0 and l >= 0:
        R = w
    if b == 0 and t >= 0:
        B = h
    info = ""
    info += '<ResizeInfo type="left" parentType="%s" size="%d"/>' % (("left", l) if l >= 0 else ("right", l))
    info += '<ResizeInfo type="top" parentType="%s" size="%d"/>' % (("top", t) if t >= 0 else ("bottom", t))
    info += '<ResizeInfo type="right" parentType="%s" size="%d"/>' % (("left", r) if r > 0 else ("right", r))
    info += '<ResizeInfo type="bottom" parentType="%s" size="%d"/>' % (("top", b) if b > 0 else ("bottom", b))
    return ('      <Control type="%s" id="%s" x="%d" y="%d" cx="%d" cy="%d" %s>%s%s</Control>\n'
            % (kind, cid, (L + R) // 2, (T + B) // 2, R - L, B - T, extra, info, children))


def edges(design):
    """Sizing edges of a frame (no picture, a window hit-test code each)."""
    return (anchored("label", "id.edge.left", (0, 28, 4, -12), design, 'hittestID="ht.left"') +
            anchored("label", "id.edge.right", (-4, 28, 0, -12), design, 'hittestID="ht.right"') +
            anchored("label", "id.edge.bottom", (12, -4, -12, 0), design, 'hittestID="ht.bottom"') +
            anchored("label", "id.edge.bottomleft", (0, -12, 12, 0), design, 'hittestID="ht.bottomleft"') +
            anchored("label", "id.edge.bottomright", (-12, -12, 0, 0), design,
                     'hittestID="ht.bottomright"'))


def title_bar(design, buttons=("minimize", "maximize", "close")):
    """The logo (system menu), the caption and the caption buttons."""
    out = anchored("button", "id.bar.logo", (4, 5, 24, 23), design, 'backgroundID="img.button.logo"')
    out += anchored("label", "id.bar.title", (28, 4, -(4 + 22 * len(buttons)), 24), design,
                    'foregroundID="text.title" hittestID="ht.caption" text="OstrelPlayer"')
    ids = {"minimize": "id.bar.minimize", "maximize": "id.bar.maximize",
           "close": "id.bar.close", "restore": "id.bar.restore"}
    x = -4 - 22 * len(buttons) + 2
    for b in buttons:
        out += anchored("button", ids[b], (x, 5, x + 20, 23), design,
                        'backgroundID="img.button.%s"' % b)
        x += 22
    return out


# The menu bar's row leaves this much room at its right for the player's
# controls: connect, mute and the volume slider.
PLAYER_CONTROLS_W = 120


def menu_row(design, top=28, bottom=48):
    """The menu bar and, at the right end of its row, the connect button,
    the mute button and the volume slider."""
    d = design
    right = -8 - PLAYER_CONTROLS_W
    out = anchored("label", "id.frame.menu", (8, top, right, bottom), d)
    t = top + 1
    x = right + 4
    out += anchored("button", "id.control.start", (x, t, x + 20, t + 18), d,
                    'backgroundID="img.button.connect"')
    x += 22
    out += anchored("button", "id.control.volume.mute", (x, t, x + 20, t + 18), d,
                    'backgroundID="img.button.mute"')
    x += 26
    t = top + (bottom - top - SLIDER_H) // 2
    out += anchored("slider", "id.control.volume", (x, t, x + SLIDER_W, t + SLIDER_H), d,
                    'backgroundID="img.volume.track" foregroundID="img.volume.thumb"')
    return out


def status_row(design, bottom=-8):
    """The status row and its members (arranged by the frame)."""
    top = bottom - 18
    row = (8, top, -8, bottom)
    out = anchored("label", "id.status.background", row, design, 'backgroundID="img.status"')
    members = [("label", "id.status.control.mode", 16, 'foregroundID="text.status" text="CM"'),
               ("label", "id.status.audio.channel", 16, 'foregroundID="text.status" text="St"'),
               ("label", "id.status.hq", 20, 'foregroundID="text.status" text="HQ"'),
               ("label", "id.status.corvyd", 12, 'foregroundID="text.status"'),
               ("progress", "id.status.precharge", 60,
                'backgroundID="img.progress.empty" foregroundID="img.progress.full"'),
               ("label", "id.status.stats", 60, 'foregroundID="text.status"'),
               ("label", "id.status.text", 80, 'foregroundID="text.status" text="Not connected"')]
    for kind, cid, width, extra in members:
        out += anchored(kind, cid, (12, top + 2, 12 + width, bottom - 2), design, extra)
    return out


def layout(lid, background, design, body, minimum=None, default=None):
    w, h = design
    mn = minimum or design
    df = default or design
    return ('    <VXLayout id="%s" backgroundID="%s" minsize.cx="%d" minsize.cy="%d" '
            'defsize.cx="%d" defsize.cy="%d">\n%s    </VXLayout>\n'
            % (lid, background, mn[0], mn[1], df[0], df[1], body))


def favourites_strip(top, bottom, design):
    """The favourites toolbar's place and its four buttons beside it: the
    groups menu and back-scroll at the left, forward-scroll and the
    drop-down at the right."""
    d = design
    t, b = top + 4, bottom - 4
    out = anchored("button", "id.fvr.list.dropdown", (8, t, 28, b), d, 'backgroundID="img.button.plain"')
    out += anchored("button", "id.fvr.scroll.left", (30, t, 50, b), d, 'backgroundID="img.button.left"')
    out += anchored("label", "id.fvr.toolbar.placeholder", (52, top, -52, bottom), d)
    out += anchored("button", "id.fvr.scroll.right", (-50, t, -30, b), d, 'backgroundID="img.button.right"')
    out += anchored("button", "id.fvr.dropdown", (-28, t, -8, b), d, 'backgroundID="img.button.plain"')
    return out


def video_layout(small):
    d = (640, 480)
    body = title_bar(d)
    body += menu_row(d)
    bottom = -8 if small else -30
    toolbar_top = bottom - 28
    body += anchored("label", "id.frame.video", (8, 50, -8, toolbar_top - 2), d)
    body += favourites_strip(toolbar_top, bottom, d)
    if not small:
        body += status_row(d)
    body += edges(d)
    return layout("layout.frame.video" + (".min" if small else ""), "img.frame.background", d, body,
                  (340, 300 if small else 330), (640, 480))


def simple_frame(lid, placeholder, design, buttons=("close",), minimum=None, extra=""):
    body = title_bar(design, buttons)
    if placeholder:
        body += anchored("label", placeholder, (8, 30, -8, -8), design)
    body += extra + edges(design)
    return layout(lid, "img.frame.background", design, body, minimum or (180, 200), design)


def skin_xml():
    L = []
    L.append(video_layout(False))
    L.append(video_layout(True))
    L.append(layout("layout.frame.videoonly", "img.frame.videoonly", (320, 180),
                    anchored("label", "id.frame.video", (0, 0, 0, 0), (320, 180)), (160, 90)))
    L.append(layout("layout.frame.video.menu", "img.menu.band", (320, 20),
                    anchored("button", "id.menu.start", (4, 1, 24, 19), (320, 20),
                             'foregroundID="text.menu" text="MM"'), (40, 20)))
    L.append(simple_frame("layout.frame.remote", "id.frame.remote", (340, 500), minimum=(180, 300)))
    d = (340, 650)
    services = title_bar(d, ("close",))
    services += anchored("button", "id.services.icon", (8, 30, 28, 48), d, 'backgroundID="img.button.plain"',
                         '<StyleInfo id="id.state.guide" backgroundID="img.button.logo"/>')
    services += anchored("label", "id.services.title", (32, 30, -8, 48), d, 'foregroundID="text.title"')
    services += anchored("label", "id.services.placeholder", (8, 50, -8, -8), d)
    services += edges(d)
    L.append(layout("layout.frame.services", "img.frame.background", d, services, (200, 650), d))
    d = (340, 600)
    bar = title_bar(d, ("restore", "close"))
    bar += menu_row(d)
    bar += anchored("label", "id.frame.video", (8, 50, -8, 305), d)
    bar += favourites_strip(307, 333, d)
    bar += anchored("label", "id.frame.remote", (8, 335, -8, -30), d)
    bar += status_row(d)
    bar += edges(d)
    L.append(layout("layout.frame.ostrelbar", "img.frame.background", d, bar, (200, 10), (340, 10)))
    L.append(layout("layout.frame.ostrelbar.menu", "img.menu.band", (320, 20),
                    anchored("button", "id.menu.start", (4, 1, 24, 19), (320, 20),
                             'foregroundID="text.menu" text="MM"'), (40, 20)))
    # The caption on the title band and the menu bar on a row of its own
    # below it, as in the video frame: a long caption ("OstrelPlayer - Den
    # (connected)") is never covered by the menu.
    d = (640, 52)
    top = title_bar(d, ("restore", "close")) + menu_row(d)
    L.append(layout("layout.frame.fspanel.top", "img.panel.top", d, top, (320, 52)))
    d = (640, 60)
    bottom = favourites_strip(4, 30, d) + status_row(d, -6)
    L.append(layout("layout.frame.fspanel.bottom", "img.panel.bottom", d, bottom, (320, 60)))
    d = (240, 480)
    L.append(layout("layout.frame.fspanel.remote", "img.panel.side", d,
                    anchored("label", "id.frame.remote", (4, 4, -4, -4), d), (120, 240)))
    L.append(layout("layout.frame.fspanel.menu", "img.menu.band", (320, 20),
                    anchored("button", "id.menu.start", (4, 1, 24, 19), (320, 20),
                             'foregroundID="text.menu" text="MM"'), (40, 20)))
    # The toolbar's layout holds the templates of its buttons only (cells of
    # 40 x 24); the toolbar takes them out and fills it with favourites.
    d = (600, 26)
    fav = ""
    for cid, x in (("id.favorites.empty", 48), ("id.favorites.channel", 92), ("id.favorites.control", 136)):
        fav += anchored("button", cid, (x, 1, x + 40, 25), d,
                        'backgroundID="img.favorite.cell" foregroundID="text.fvr.channel.icons.frgd"')
    L.append(layout("layout.favorite.toolbar", "img.favorite.toolbar", d, fav, (120, 26)))
    d = (200, 22)
    head = anchored("button", "id.header.left", (2, 2, 22, 20), d, 'backgroundID="img.button.left"')
    head += anchored("label", "id.header.title", (24, 2, -24, 20), d,
                     'foregroundID="text.title" text="Remote"')
    head += anchored("button", "id.header.right", (-22, 2, -2, 20), d, 'backgroundID="img.button.right"')
    L.append(layout("layout.header.remote", "img.menu.band", d, head, (60, 22)))
    return "".join(L)


PROPERTIES = """<?xml version="1.0" encoding="utf-8"?>
<VXProperties>
  <VXProperty key="Type" value="VXSKIN"/>
  <VXProperty key="Name" value="{name}"/>
  <VXProperty key="FormatCompatible" value="1"/>
  <VXProperty key="ProductCompatible" value="{products}"/>
</VXProperties>
"""

TOOLS = """    <ImageList id="img.frame.background" type="image">
      <Image>frame.png</Image>
      <Margins left="8" right="8" top="28" bottom="8"/>
    </ImageList>
    <ImageList id="img.frame.videoonly" type="image"><Image>black.png</Image></ImageList>
    <ImageList id="img.panel" type="image"><Image>band.png</Image></ImageList>
    <ImageList id="img.panel.top" type="image"><Image>panel_top.png</Image></ImageList>
    <ImageList id="img.panel.bottom" type="image"><Image>panel_bottom.png</Image></ImageList>
    <ImageList id="img.panel.side" type="image"><Image>panel_side.png</Image></ImageList>
    <ImageList id="img.menu.band" type="image"><Image>band.png</Image></ImageList>
    <ImageList id="img.status" type="image"><Image>band.png</Image></ImageList>
    <ImageList id="img.favorite.toolbar" type="image"><Image>band.png</Image></ImageList>
    <ImageList id="img.favorite.cell" type="image" count="4">
      <Image>plain.png</Image>
      <ImageStateRef>states.button</ImageStateRef>
    </ImageList>
    <ImageList id="img.fvr.channel.icons.bkgd" type="image"><Image>band.png</Image></ImageList>
    <ImageList id="text.fvr.channel.icons.frgd" type="text" align="center" style="noprefix">
      <TextStateRef>states.title</TextStateRef>
      <Font height="-10" facename="Tahoma"/>
    </ImageList>
    <ImageList id="img.remote.background" type="image"><Image>remote.png</Image></ImageList>
    <ImageList id="img.box.list.back" type="image" count="2">
      <Image>list.png</Image>
      <ImageStateRef>states.list</ImageStateRef>
    </ImageList>
    <ImageList id="img.about.back" type="image"><Image>off.png</Image></ImageList>
    <ImageList id="img.video.player.off" type="image"><Image>off.png</Image></ImageList>
    <ImageList id="img.video.player.audio.only" type="image"><Image>audio.png</Image></ImageList>
    <ImageList id="img.progress.empty" type="image"><Image>black.png</Image></ImageList>
    <ImageList id="img.progress.full" type="image"><Image>edge.png</Image></ImageList>
    <ImageList id="img.button.connect" type="image" count="6">
      <Image>connect.png</Image>
      <ImageStateRef>states.toggle</ImageStateRef>
    </ImageList>
    <ImageList id="img.button.mute" type="image" count="6">
      <Image>mute.png</Image>
      <ImageStateRef>states.toggle</ImageStateRef>
    </ImageList>
    <ImageList id="img.volume.track" type="image"><Image>volume_track.png</Image></ImageList>
    <ImageList id="img.volume.thumb" type="image" count="4">
      <Image>volume_thumb.png</Image>
      <ImageStateRef>states.button</ImageStateRef>
    </ImageList>
"""
for _name in ("minimize", "maximize", "restore", "close", "logo", "left", "right", "plain"):
    TOOLS += """    <ImageList id="img.button.%s" type="image" count="4">
      <Image>%s.png</Image>
      <ImageStateRef>states.button</ImageStateRef>
    </ImageList>
""" % (_name, _name)

SKIN = """<?xml version="1.0" encoding="utf-8"?>
<VXTheme>
  <VXStyle>
    <ImageStates id="states.button">
      <State type="Normal" index="0"/>
      <State type="Hot" index="1"/>
      <State type="Pressed" index="2" offsetX="1" offsetY="1"/>
      <State type="Disabled" index="3"/>
    </ImageStates>
    <ImageStates id="states.toggle">
      <State type="Normal" index="0"/>
      <State type="Hot" index="1"/>
      <State type="Pressed" index="2" offsetX="1" offsetY="1"/>
      <State type="Disabled" index="3"/>
      <State type="Selected" index="4"/>
      <State type="Selected;Hot" index="5"/>
    </ImageStates>
    <ImageStates id="states.list">
      <State type="Normal" index="0"/>
      <State type="Selected" index="1"/>
    </ImageStates>
    <TextStates id="states.title">
      <State type="Normal" color="#F0F0F0"/>
      <State type="Disabled" color="#A0A0A0"/>
    </TextStates>
%s    <ImageList id="text.title" type="text" align="left" style="noprefix">
      <TextStateRef>states.title</TextStateRef>
      <Font height="-13" weight="700" facename="Tahoma"/>
    </ImageList>
    <ImageList id="text.menu" type="text" align="center">
      <TextStateRef>states.title</TextStateRef>
      <Font height="-12" facename="Tahoma"/>
    </ImageList>
    <ImageList id="text.status" type="text" align="left" style="noprefix">
      <TextStateRef>states.title</TextStateRef>
      <Font height="-11" facename="Tahoma"/>
    </ImageList>
  </VXStyle>
  <VXLayouts>
%s  </VXLayouts>
</VXTheme>
"""


def main():
    global style
    if len(sys.argv) not in (2, 3) or sys.argv[2:3] and sys.argv[2] not in STYLES:
        sys.exit(__doc__)
    name = sys.argv[2] if len(sys.argv) == 3 else "Redline"
    style = STYLES[name]
    entries = [
        ("property.xml", PROPERTIES.format(name=name, products=PRODUCTS).encode("utf-8")),
        ("Skin.xml", (SKIN % (TOOLS, skin_xml())).encode("utf-8")),
        ("frame.png", png(320, 240, frame)),
        ("black.png", solid(16, 16, (0, 0, 0))),
        ("edge.png", solid(16, 16, style["edge"])),
        ("band.png", png(32, 24, band)),
        ("panel_top.png", panel(32, 52, True)),
        ("panel_bottom.png", panel(32, 60, False)),
        ("panel_side.png", panel(200, 32, False)),
        ("remote.png", solid(32, 32, style["dark"])),
        ("list.png", list_rows()),
        ("off.png", screen(power_glyph)),
        ("audio.png", screen(note_glyph)),
        ("connect.png", toggle_strip(power_button_glyph, power_button_glyph)),
        ("mute.png", toggle_strip(speaker_glyph, muted_glyph)),
        ("volume_track.png", slider_track()),
        ("volume_thumb.png", slider_thumb()),
    ]
    for glyph_name, glyph in (("minimize", minimize_glyph), ("maximize", maximize_glyph),
                              ("restore", maximize_glyph), ("close", close_glyph),
                              ("logo", logo_glyph), ("left", left_glyph), ("right", right_glyph),
                              ("plain", plain_glyph)):
        entries.append((glyph_name + ".png", button_strip(glyph)))
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in entries:
            # A fixed time stamp: the same sources make the same package.
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data)


if __name__ == "__main__":
    main()
