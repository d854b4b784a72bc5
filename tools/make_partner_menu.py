#!/usr/bin/env python3
"""Draws the placeholder strip of the partner link menu (bitmap resource
"HALVERN_MENUITEMS"): 400 x 100 pixels, 4 x 4 cells of 100 x 25. Column c is
item c + 1; row 0 its normal look (light, dark number), row 2 its
highlighted look (navy, white number); rows 1 and 3 are unused (grey). An
edition replaces it with its own artwork of the same grid.

Usage: make_partner_menu.py OUTPUT.bmp
"""
import struct
import sys

W, H, CW, CH = 400, 100, 100, 25
# 3 x 5 digits.
DIGITS = {
    1: ("010", "110", "010", "010", "111"),
    2: ("111", "001", "111", "100", "111"),
    3: ("111", "001", "011", "001", "111"),
    4: ("101", "101", "111", "001", "001"),
}
LIGHT, DARK, NAVY, WHITE, GREY = (236, 236, 230), (40, 40, 40), (20, 30, 110), (255, 255, 255), (160, 160, 160)


def pixel(x, y):
    col, row = x // CW, y // CH
    cx, cy = x % CW, y % CH
    if row in (1, 3):
        return GREY
    ground, ink = (LIGHT, DARK) if row == 0 else (NAVY, WHITE)
    if cx == 0 or cy == 0 or cx == CW - 1 or cy == CH - 1:
        return DARK if row == 0 else WHITE
    # The item's number, 3 pixels a dot, at the left; a bar for the caption.
    gx, gy = (cx - 8) // 3, (cy - 5) // 3
    if 0 <= gx < 3 and 0 <= gy < 5 and DIGITS[col + 1][gy][gx] == "1":
        return ink
    if 24 <= cx < 88 and 11 <= cy < 14:
        return ink
    return ground


def main():
    stride = (W * 3 + 3) // 4 * 4
    rows = []
    for y in range(H - 1, -1, -1):
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(sys.argv[1], "wb") as out:
        out.write(header + info + data)


if __name__ == "__main__":
    main()
