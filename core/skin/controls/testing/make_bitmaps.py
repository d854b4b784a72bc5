#!/usr/bin/env python3
"""Writes the bitmaps of the control tests as 24-bit BMP files:
strip.bmp, ten 40x20 frames side by side, frame i filled with the colour
(i * 20, 255 - i * 20, 100); halves.bmp, 80x40, red left half and blue
right half; small.bmp, 20x10 green.
  make_bitmaps.py OUTPUT_FOLDER"""
import os
import struct
import sys


def write_bmp(path, width, height, pixel):
    row = bytearray()
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(data), 0, 0, 14 + len(header))
    with open(path, "wb") as f:
        f.write(file_header + header + data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "strip.bmp"), 400, 20,
              lambda x, y: ((x // 40) * 20, 255 - (x // 40) * 20, 100))
    write_bmp(os.path.join(out, "halves.bmp"), 80, 40,
              lambda x, y: (255, 0, 0) if x < 40 else (0, 0, 255))
    write_bmp(os.path.join(out, "small.bmp"), 20, 10, lambda x, y: (0, 255, 0))


main()
