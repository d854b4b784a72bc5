#!/usr/bin/env python3
"""Draws the wizard's wait animation "AUTORV_WAIT" (wait_animation.bmp):
8 frames of 64 x 64 pixels side by side, a ring of dots whose dark one
turns a step each frame. A 16-colour BMP, written beside this script:

    make_wait_animation.py [PATH]
"""
import math
import os
import struct
import sys

FRAME, FRAMES = 64, 8
PALETTE = [(0xF0, 0xF0, 0xF0), (0xC8, 0xC8, 0xC8), (0xA8, 0xB8, 0xD8), (0x70, 0x88, 0xB8),
           (0x2B, 0x3F, 0x6B)] + [(0, 0, 0)] * 11


def colour(x, y):
    frame, fx = divmod(x, FRAME)
    for dot in range(8):
        angle = 2 * math.pi * dot / 8 - math.pi / 2
        cx, cy = 32 + 20 * math.cos(angle), 32 + 20 * math.sin(angle)
        if (fx + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= 5.5 ** 2:
            behind = (frame - dot) % 8
            return {0: 4, 1: 3, 2: 2}.get(behind, 1)
    return 0


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'wait_animation.bmp')
    width, height = FRAME * FRAMES, FRAME
    row = ((width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray(row)
        for x in range(0, width, 2):
            line[x // 2] = (colour(x, y) << 4) | colour(x + 1, y)
        data += line
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack('<2sIHHI', b'BM', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    with open(path, 'wb') as f:
        f.write(header + info + palette + data)


if __name__ == '__main__':
    main()
