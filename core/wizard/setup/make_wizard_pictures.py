#!/usr/bin/env python3
"""Draws the setup wizard's page pictures.

    make_wizard_pictures.py FOLDER

writes into FOLDER (24-bit bottom-up bitmaps):
    wz_back_welcome.bmp  the welcome page's background: a deep red header
                         band over a light page with a soft wave at the foot
    wz_back_page.bmp     the other pages' background: a dark blue band
    wz_back_finish.bmp   the finish page's background: a dark green band
    wz_header.bmp        the header picture of every page: the box on a
                         white tile, with its signal rising (52 x 52)

The backgrounds are 280 x 196 and are stretched to the page: the band is
the top 21.5 % (above the first controls, which start at a fifth of a page)
and holds the page's title and subtitle, drawn light on it. The pages lay
their header out in the band's top 40 rows, above its accent line
(kWizardBandRows in core/skin/toolkit/wizard_header.h): the two change
together.
"""
import math
import os
import struct
import sys

BACK_W, BACK_H = 280, 196
BAND = round(BACK_H * 0.215)
PAGE = (246, 246, 248)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def bmp(path, rows):
    """A 24-bit bottom-up BI_RGB bitmap of the RGB rows."""
    width, height = len(rows[0]), len(rows)
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        data += line + b"\0" * (stride - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40))
        f.write(info + data)


def background(left, right, accent, wave):
    """The band runs from left to right across, with a thin accent line at
    its foot; below it the page, with an optional soft wave at the bottom."""
    rows = []
    for y in range(BACK_H):
        row = []
        for x in range(BACK_W):
            if y < BAND - 2:
                # Across the band, and a little darker towards its foot.
                c = mix(left, right, x / (BACK_W - 1))
                c = mix(c, (0, 0, 0), 0.18 * y / BAND)
            elif y < BAND:
                c = accent
            else:
                c = mix(PAGE, (255, 255, 255), (y - BAND) / (BACK_H - BAND))
                if wave:
                    crest = BACK_H - 22 - 8 * math.sin(x / BACK_W * math.pi * 1.6 + 0.4)
                    if y > crest:
                        c = mix(c, wave, min(1.0, (y - crest) / 14.0) * 0.55)
            row.append(c)
        rows.append(row)
    return rows


def header_picture(size=52, samples=4):
    """The box (a flat case with a light on its front) on a white tile,
    with three arcs of its signal above it."""
    blue, dark, light = (40, 70, 130), (24, 30, 44), (90, 200, 110)

    def tile(x, y):
        # The whole square (its corners would show on one band or another):
        # white within a one-pixel grey frame.
        return 1 <= x < size - 1 and 1 <= y < size - 1

    def case(x, y):
        return 8 <= x < size - 8 and 31 <= y < 42

    def front(x, y):
        return 9 <= x < size - 9 and 39 <= y < 41

    def lamp(x, y):
        return (x - (size - 14)) ** 2 + (y - 35.5) ** 2 <= 2.2 ** 2

    def arcs(x, y):
        d = math.hypot(x - size / 2, y - 28)
        if y > 26 or abs(x - size / 2) > (28 - y) * 1.25:
            return False
        return any(abs(d - r) < 1.3 for r in (7, 13, 19))

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    px, py = x + (sx + 0.5) / samples, y + (sy + 0.5) / samples
                    c = (255, 255, 255) if tile(px, py) else (150, 156, 168)
                    if tile(px, py):
                        if case(px, py):
                            c = dark
                        if front(px, py):
                            c = (70, 80, 100)
                        if lamp(px, py):
                            c = light
                        if arcs(px, py):
                            c = blue
                    for i in range(3):
                        acc[i] += c[i]
            row.append(tuple(round(v / samples ** 2) for v in acc))
        rows.append(row)
    return rows


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    bmp(os.path.join(folder, "wz_back_welcome.bmp"),
        background((120, 14, 24), (60, 8, 14), (232, 72, 64), (232, 200, 196)))
    bmp(os.path.join(folder, "wz_back_page.bmp"),
        background((36, 62, 118), (18, 30, 62), (96, 150, 220), None))
    bmp(os.path.join(folder, "wz_back_finish.bmp"),
        background((22, 96, 70), (10, 48, 40), (96, 200, 140), (200, 232, 214)))
    bmp(os.path.join(folder, "wz_header.bmp"), header_picture())


if __name__ == "__main__":
    main()
