#!/usr/bin/env python3
"""Draws the application icon (a red disc with a white ring, on a
transparent ground) at 32, 16 and 48 pixels into one .ico file.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys


def image(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, AND mask."""
    c = (size - 1) / 2.0
    outer, ring_out, ring_in = size * 0.47, size * 0.34, size * 0.22
    rows = []
    for y in range(size - 1, -1, -1):
        row = bytearray()
        for x in range(size):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d > outer:
                row += bytes((0, 0, 0, 0))
            elif ring_in <= d <= ring_out:
                row += bytes((255, 255, 255, 255))
            else:
                row += bytes((40, 30, 200, 255))
        rows.append(bytes(row))
    mask_stride = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    return header + b''.join(rows) + bytes(mask_stride * size)


def main():
    sizes = (32, 16, 48)
    images = [image(s) for s in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
