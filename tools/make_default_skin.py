#!/usr/bin/env python3
"""Makes a default skin package that ships with the program: "Redline", or
"GrayExplorer" for the partner edition (the same layout in greys). It is
a zip archive holding property.xml (skin format 1, the Ostrelbox products),
Skin.xml (the tools, state tables and the main window's layout) and the
images it names, drawn here.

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
    a black video area; drawn through a margin grid, so any size fits."""
    w, h = 320, 240
    if x in (0, w - 1) or y in (0, h - 1):
        return style["edge"] + (255,)
    if y < 28:
        shade = 1.0 - y / 56.0
        return tuple(int(c * shade) for c in style["band"]) + (255,)
    if x < 8 or x >= w - 8 or y >= h - 8:
        return style["dark"] + (255,)
    return BLACK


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


PROPERTIES = """<?xml version="1.0" encoding="utf-8"?>
<VXProperties>
  <VXProperty key="Type" value="VXSKIN"/>
  <VXProperty key="Name" value="{name}"/>
  <VXProperty key="FormatCompatible" value="1"/>
  <VXProperty key="ProductCompatible" value="{products}"/>
</VXProperties>
"""

SKIN = """<?xml version="1.0" encoding="utf-8"?>
<VXTheme>
  <VXStyle>
    <ImageStates id="states.button">
      <State type="Normal" index="0"/>
      <State type="Hot" index="1"/>
      <State type="Pressed" index="2" offsetX="1" offsetY="1"/>
      <State type="Disabled" index="3"/>
    </ImageStates>
    <TextStates id="states.title">
      <State type="Normal" color="#F0F0F0"/>
      <State type="Disabled" color="#A0A0A0"/>
    </TextStates>
    <ImageList id="img.frame.background" type="image">
      <Image>frame.png</Image>
      <Margins left="8" right="8" top="28" bottom="8"/>
    </ImageList>
    <ImageList id="img.button.minimize" type="image" count="4">
      <Image>minimize.png</Image>
      <ImageStateRef>states.button</ImageStateRef>
    </ImageList>
    <ImageList id="img.button.close" type="image" count="4">
      <Image>close.png</Image>
      <ImageStateRef>states.button</ImageStateRef>
    </ImageList>
    <ImageList id="text.title" type="text" align="left" style="noprefix">
      <TextStateRef>states.title</TextStateRef>
      <Font height="-13" weight="700" facename="Tahoma"/>
    </ImageList>
  </VXStyle>
  <VXLayouts>
    <VXLayout id="layout.frame.video" backgroundID="img.frame.background"
              minsize.cx="320" minsize.cy="240" defsize.cx="640" defsize.cy="480">
      <Control type="label" id="id.bar.title" foregroundID="text.title" hittestID="ht.caption"
               text="OstrelPlayer" x="136" y="13" cx="256" cy="20">
        <ResizeInfo type="right" parentType="right" size="-56"/>
      </Control>
      <Control type="button" id="id.bar.minimize" backgroundID="img.button.minimize"
               x="284" y="13" cx="20" cy="18">
        <ResizeInfo type="left" parentType="right" size="-46"/>
        <ResizeInfo type="right" parentType="right" size="-26"/>
      </Control>
      <Control type="button" id="id.bar.close" backgroundID="img.button.close"
               x="306" y="13" cx="20" cy="18">
        <ResizeInfo type="left" parentType="right" size="-24"/>
        <ResizeInfo type="right" parentType="right" size="-4"/>
      </Control>
      <Control type="label" id="id.frame.video" flags="16" x="160" y="132" cx="304" cy="200">
        <ResizeInfo type="right" parentType="right" size="-8"/>
        <ResizeInfo type="bottom" parentType="bottom" size="-8"/>
      </Control>
    </VXLayout>
  </VXLayouts>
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
        ("Skin.xml", SKIN.encode("utf-8")),
        ("frame.png", png(320, 240, frame)),
        ("minimize.png", button_strip(minimize_glyph)),
        ("close.png", button_strip(close_glyph)),
    ]
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in entries:
            # A fixed time stamp: the same sources make the same package.
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, data)


if __name__ == "__main__":
    main()
