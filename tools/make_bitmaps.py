#!/usr/bin/env python3
"""Draws the small bitmaps of the player's dialogs as 24-bit BMP files:

  box_states_48.bmp, box_states_24.bmp  the device list's box states (0 a
      stored box, 1 a box on the local network, 2 a box reached over the
      Internet) followed by its overlays (image 3 = overlay 1 found on
      the network, 4 = overlay 2 stored, 5 = overlay 3 found and stored);
      magenta (FF00FF) is transparent
  skin_other.bmp, skin_live.bmp  the skin list (another skin, the live one)

Usage: make_bitmaps.py OUTPUT_FOLDER [NAME ...]  (no name: all of them)
"""
import os
import struct
import sys

MAGENTA = (255, 0, 255)


def bmp(width, height, pixel):
    """pixel(x, y) -> (r, g, b), y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - width * 3)
        rows.append(bytes(row))
    data = b''.join(rows)
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def box_state(kind, x, y, s):
    """A box seen from the front: a rounded body with a light on it."""
    m = max(1, s // 12)
    top, bottom = s * 3 // 10, s * 8 // 10
    if not (m <= x < s - m and top <= y < bottom):
        return MAGENTA
    if x in (m, s - m - 1) or y in (top, bottom - 1):
        return (40, 40, 48)
    body = (150, 150, 160) if kind == 0 else (70, 70, 82)
    light = {0: (110, 110, 110), 1: (40, 200, 60), 2: (60, 120, 230)}[kind]
    lx, ly, lr = s * 3 // 4, (top + bottom) // 2, max(1, s // 12)
    if (x - lx) ** 2 + (y - ly) ** 2 <= lr * lr:
        return light
    if y == top + 1:
        return (200, 200, 210)
    return body


def overlay(kind, x, y, s):
    """A badge in the lower left corner: 3 found, 4 stored, 5 found and stored."""
    r = s // 6
    cx, cy = r + 1, s - r - 2
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    if d2 > r * r:
        return MAGENTA
    if d2 > (r - 1) ** 2:
        return (255, 255, 255)
    return {3: (40, 170, 60), 4: (90, 90, 200), 5: (230, 150, 20)}[kind]


def strip(size):
    def pixel(x, y):
        i, lx = divmod(x, size)
        return box_state(i, lx, y, size) if i < 3 else overlay(i, lx, y, size)
    return bmp(size * 6, size, pixel)


def skin(live):
    def pixel(x, y):
        if 2 <= x <= 13 and 3 <= y <= 12:
            if y <= 4:
                return (40, 80, 170) if live else (120, 120, 130)
            if x in (2, 13) or y == 12:
                return (60, 60, 70)
            return (235, 240, 250)
        return (255, 255, 255)
    return bmp(16, 16, pixel)


BITMAPS = {
    'box_states_48.bmp': lambda: strip(48),
    'box_states_24.bmp': lambda: strip(24),
    'skin_other.bmp': lambda: skin(False),
    'skin_live.bmp': lambda: skin(True),
}


def main():
    folder = sys.argv[1]
    names = sys.argv[2:] or list(BITMAPS)
    os.makedirs(folder, exist_ok=True)
    for name in names:
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(BITMAPS[name]())


if __name__ == '__main__':
    main()
