#!/usr/bin/env python3
"""Makes the tuning wizard's pictures and its sample clip.

    make_assets.py pictures FOLDER   banner.bmp, picture.bmp, preview.bmp and
                                     tuning.ico for the program's resources
    make_assets.py clip FILE         the sample clip TQTuning.WMV: 10 s of a
                                     generated test pattern with a tone, as ASF
                                     with H.264 baseline (FourCC h264, 16x16
                                     inter partitions only) and AAC-LC (tag
                                     0x706D), the formats the media filter
                                     plug-in plays
"""
import os
import struct
import subprocess
import sys
import tempfile


def bmp(path, width, height, pixel):
    """A 24-bit bottom-up BMP; pixel(x, y) gives (r, g, b) with y from the top."""
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def icon(path):
    """A 32x32 32-bit icon: a blue screen with a white frame."""
    size = 32
    pixels = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            edge = x in (3, 28) or y in (5, 24)
            inside = 3 < x < 28 and 5 < y < 24
            if edge:
                pixels += bytes((255, 255, 255, 255))
            elif inside:
                pixels += bytes((200, 120, 40, 255))
            else:
                pixels += bytes((0, 0, 0, 0))
    mask = b"\0" * (size * 4)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = info + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    with open(path, "wb") as f:
        f.write(header + image)


def pictures(folder):
    os.makedirs(folder, exist_ok=True)
    # The comparison page's banner: a blue band fading to white.
    bmp(os.path.join(folder, "banner.bmp"), 480, 36,
        lambda x, y: (255 - x * 200 // 480, 255 - x * 120 // 480, 255))
    # The side picture of the welcome and done pages: a dark blue column
    # with lighter stripes.
    bmp(os.path.join(folder, "picture.bmp"), 120, 290,
        lambda x, y: (30, 60 + (40 if (x + y) // 12 % 2 else 0), 140))
    # What a preview shows while no video is on show: grey with a darker
    # frame.
    bmp(os.path.join(folder, "preview.bmp"), 160, 120,
        lambda x, y: (60, 60, 70) if x < 4 or y < 4 or x > 155 or y > 115 else (110, 110, 125))
    icon(os.path.join(folder, "tuning.ico"))


def clip(path):
    base = ["ffmpeg", "-v", "error", "-y", "-nostdin"]
    with tempfile.TemporaryDirectory() as tmp:
        aac = os.path.join(tmp, "tone.aac")
        subprocess.run(base + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10",
                               "-ac", "2", "-c:a", "aac", "-b:a", "96k", "-f", "adts", aac], check=True)
        out = os.path.join(tmp, "clip.asf")
        subprocess.run(base + [
            "-i", aac, "-f", "lavfi", "-i", "smptehdbars=size=640x360:rate=25:duration=10",
            "-map", "0:a", "-map", "1:v", "-c:a", "copy", "-tag:a", "0x706d",
            "-vf", "drawtext=text='%{pts\\:hms}':x=(w-tw)/2:y=h-th-24:fontsize=36:fontcolor=white:box=1:boxcolor=black",
            "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-refs", "1",
            "-bf", "0", "-pix_fmt", "yuv420p", "-tag:v", "h264", "-g", "25",
            "-x264-params", "repeat-headers=1:partitions=none", "-bsf:v", "filter_units=remove_types=6",
            "-packet_size", "3200", "-f", "asf", out], check=True)
        os.replace(out, path)


def main():
    what, target = sys.argv[1], sys.argv[2]
    if what == "pictures":
        pictures(target)
    elif what == "clip":
        clip(target)
    else:
        raise SystemExit("make_assets.py pictures FOLDER | clip FILE")


if __name__ == "__main__":
    main()
