#!/usr/bin/env python3
"""Draws the property lists' row pictures (bitmap 307, shared by the box
information page and the stream statistics window).

    make_prop_list_rows.py OUTPUT.bmp

writes a 32 x 16 picture of two 16-pixel images, 24 bits a pixel, on the
list's white:
    0  a group's heading: a dark red tile with three white bars
    1  a value row: a small grey-blue diamond
"""
import os
import struct
import sys

WHITE = (255, 255, 255)
RED = (150, 24, 32)
BAR = (255, 255, 255)
DOT = (96, 112, 140)


def heading(x, y):
    if not (1 <= x <= 14 and 2 <= y <= 13):
        return WHITE
    if 3 <= x <= 12 and y in (5, 8, 11):
        return BAR
    return RED


def figure(x, y):
    return DOT if abs(x - 7.5) + abs(y - 7.5) <= 3.5 else WHITE


def main():
    width, height = 32, 16
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = heading(x, y) if x < 16 else figure(x - 16, y)
            row += bytes((b, g, r))
        row += bytes((-len(row)) % 4)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(header + info + pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
