#!/usr/bin/env python3
"""Draws the clip-and-send wizard's pictures and its animation.

    make_clip_assets.py FOLDER

writes into FOLDER:
    cns_header.bmp     49 x 49, the Wizard97 header picture: a film frame
                       with an upload arrow, on white
    cns_watermark.bmp  164 x 314, the Wizard97 watermark of the exterior
                       page: a film strip rising across a red ground, with
                       an arrow
    cns_sending.avi    48 x 32, 20 frames at 15 frames a second, RLE8 video
                       and no sound (what the Animate control plays): a film
                       strip running past while an arrow rises from it

All three are 8-bit palette pictures in the player's red and dark colours.
"""
import math
import os
import struct
import sys

WHITE = (255, 255, 255)
RED = (176, 24, 32)
DARK = (48, 8, 12)
EDGE = (232, 72, 64)
FILM = (40, 40, 44)
CELL = (206, 88, 80)
HOLE = (236, 236, 240)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


# ---- Shapes: each answers whether a point (x, y) lies inside ---------------------------


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def arrow(cx, top, head_w, head_h, shaft_w, bottom):
    """An upward arrow: a triangular head over a shaft."""
    def inside(x, y):
        if top <= y < top + head_h:
            return abs(x - cx) <= (y - top) / head_h * head_w / 2
        return top + head_h <= y < bottom and abs(x - cx) <= shaft_w / 2
    return inside


def rotated(shape, cx, cy, angle):
    """shape turned by angle (radians, counter-clockwise on screen) about (cx, cy)."""
    c, s = math.cos(angle), math.sin(angle)
    def inside(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + dx * c - dy * s, cy + dx * s + dy * c)
    return inside


def film(x0, y0, length, height, offset=0.0):
    """A horizontal film strip from x0 over length: (shape, colour) layers
    of its band, its picture cells and its sprocket holes; offset moves the
    holes and cells along the strip."""
    hole = height / 7.0
    pitch = hole * 2.5
    cell_h = height - 4 * hole
    cell_pitch = pitch * 2

    def holes(x, y):
        ry = y - y0
        if not (hole * 0.5 <= ry < hole * 1.5 or height - hole * 1.5 <= ry < height - hole * 0.5):
            return False
        return (x - x0 + offset) % pitch < hole * 1.2

    def cells(x, y):
        if not (y0 + 2 * hole <= y < y0 + 2 * hole + cell_h):
            return False
        return (x - x0 + offset) % cell_pitch < cell_pitch - hole * 0.8

    band = rect(x0, y0, x0 + length, y0 + height)
    return [(band, FILM), (lambda x, y: band(x, y) and cells(x, y), CELL),
            (lambda x, y: band(x, y) and holes(x, y), HOLE)]


def render(width, height, ground, layers, samples):
    """RGB rows of a picture: ground(x, y) under the layers, each point
    averaged over samples x samples sub-points (samples 1: crisp edges)."""
    rows = []
    n = samples * samples
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    px, py = x + (sx + 0.5) / samples, y + (sy + 0.5) / samples
                    colour = ground(px, py)
                    for shape, c in layers:
                        if shape(px, py):
                            colour = c
                    for i in range(3):
                        acc[i] += colour[i]
            row.append(tuple(round(v / n) for v in acc))
        rows.append(row)
    return rows


# ---- 8-bit palette ----------------------------------------------------------------------


def palette_of(pictures):
    """Up to 256 colours for all pictures: the most frequent ones (colours
    that differ by less than 4 in each channel count as one)."""
    counts = {}
    for rows in pictures:
        for row in rows:
            for c in row:
                key = tuple(v >> 2 for v in c)
                counts[key] = counts.get(key, 0) + 1
    keys = sorted(counts, key=lambda k: -counts[k])[:256]
    return [tuple(min(255, (v << 2) + 2) for v in k) for k in keys]


def indexed(rows, palette):
    cache = {}

    def nearest(c):
        if c not in cache:
            cache[c] = min(range(len(palette)),
                           key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))
        return cache[c]
    return [bytes(nearest(c) for c in row) for row in rows]


def colour_table(palette):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in palette)


def info_header(width, height, compression, image_size, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, compression, image_size,
                       2835, 2835, colours, colours)


def bmp(path, rows):
    """An 8-bit bottom-up BI_RGB bitmap of the RGB rows."""
    palette = palette_of([rows])
    lines = indexed(rows, palette)
    width, height = len(rows[0]), len(rows)
    stride = (width + 3) & ~3
    data = b"".join(line + b"\0" * (stride - width) for line in reversed(lines))
    table = colour_table(palette)
    offset = 14 + 40 + len(table)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset))
        f.write(info_header(width, height, 0, len(data), len(palette)) + table + data)


def rle8(lines):
    """BI_RLE8 data of bottom-up index rows: encoded runs only, an end of
    line after each row and the end of the bitmap after the last."""
    out = bytearray()
    for line in reversed(lines):
        i = 0
        while i < len(line):
            j = i
            while j < len(line) and j - i < 255 and line[j] == line[i]:
                j += 1
            out += bytes((j - i, line[i]))
            i = j
        out += b"\0\0"
    out[-2:] = b"\0\1"
    return bytes(out)


# ---- AVI -------------------------------------------------------------------------------


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, fourcc, parts):
    body = fourcc + b"".join(parts)
    return kind + struct.pack("<I", len(body)) + body


def avi(path, frames, rate):
    """An AVI with one RLE8 video stream of the frames (RGB rows each)."""
    palette = palette_of(frames)
    width, height = len(frames[0][0]), len(frames[0])
    data = [rle8(indexed(rows, palette)) for rows in frames]
    largest = max(len(d) for d in data)
    table = colour_table(palette)
    us = 1000000 // rate
    avih = struct.pack("<IIIIIIIIII4I", us, largest * rate, 0, 0x10, len(frames), 0, 1, largest,
                       width, height, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"RLE ", 0, 0, 0, 0, 1, rate, 0, len(frames),
                       largest, 0xFFFFFFFF, 0, 0, 0, width, height)
    strf = info_header(width, height, 1, largest, len(palette)) + table
    hdrl = riff_list(b"LIST", b"hdrl", [
        chunk(b"avih", avih),
        riff_list(b"LIST", b"strl", [chunk(b"strh", strh), chunk(b"strf", strf)])])
    movi = riff_list(b"LIST", b"movi", [chunk(b"00dc", d) for d in data])
    index, offset = bytearray(), 4
    for d in data:
        index += struct.pack("<4sIII", b"00dc", 0x10, offset, len(d))
        offset += 8 + len(d) + len(d) % 2
    with open(path, "wb") as f:
        f.write(riff_list(b"RIFF", b"AVI ", [hdrl, movi, chunk(b"idx1", bytes(index))]))


# ---- The pictures ----------------------------------------------------------------------------


def header():
    size = 49
    layers = [(rounded(6, 9, 37, 37, 3), FILM),
              (rect(11, 14, 32, 32), CELL)]
    for i in range(4):
        y = 11 + i * 6.5
        layers += [(rect(7.5, y, 9.5, y + 2.5), HOLE), (rect(33.5, y, 35.5, y + 2.5), HOLE)]
    layers += [(arrow(34, 4, 22, 12, 8, 44), WHITE), (arrow(34, 7, 16, 9, 4, 41), RED)]
    return render(size, size, lambda x, y: WHITE, layers, 4)


def watermark():
    w, h = 164, 314

    def ground(x, y):
        t = y / h
        c = mix(RED, DARK, t)
        # A soft light from the upper left.
        glow = max(0.0, 1.0 - math.hypot(x - 20, y - 40) / 220) * 0.35
        return mix(c, EDGE, glow)

    angle = math.radians(-32)
    strip = [(rotated(s, 82, 210, angle), c) for s, c in film(-120, 190, 420, 42, 6)]
    light = (250, 230, 228)
    layers = strip + [(arrow(82, 36, 84, 48, 30, 160), light), (arrow(82, 48, 56, 32, 14, 148), RED)]
    return render(w, h, ground, layers, 3)


def sending_frames(count=20):
    """The strip moves a pixel a frame: after count frames (two picture
    cells of 10 pixels) it is where it began, so the loop has no seam."""
    w, h = 48, 32
    frames = []
    for k in range(count):
        rise = round(5 * (0.5 - 0.5 * math.cos(2 * math.pi * k / count)))
        layers = film(0, 18, w, 14, offset=k)
        layers += [(arrow(24, 1 + 5 - rise, 15, 7, 5, 17 - rise), RED)]
        frames.append(render(w, h, lambda x, y: WHITE, layers, 1))
    return frames


def main():
    if len(sys.argv) != 2:
        raise SystemExit("make_clip_assets.py FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    bmp(os.path.join(folder, "cns_header.bmp"), header())
    bmp(os.path.join(folder, "cns_watermark.bmp"), watermark())
    avi(os.path.join(folder, "cns_sending.avi"), sending_frames(), 15)


if __name__ == "__main__":
    main()
