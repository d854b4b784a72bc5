#!/usr/bin/env python3
"""Makes the clip the fake box streams when the player is run against it
(scripts/play and its end-to-end test), with Debian's ffmpeg.

    make_box_clip.py FOLDER [SECONDS]

Writes FOLDER/box.asf: SECONDS (default 600) of a 640x352 moving test
picture at 25 frames per second with a 440 Hz tone, as the box sends them:
H.264 baseline with the FourCC h264 (one reference, no B pictures, 16x16
partitions, parameter sets before every key frame, a key frame every
second) and 48 kHz stereo AAC in ADTS frames with the tag 0x706D, written
to a pipe as a live encoder does; and box.json beside it ({"seconds",
"size"}), which the fake box paces the stream by. Skips the work when both
exist for the same script and length.
"""
import hashlib
import json
import os
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600
    os.makedirs(out, exist_ok=True)
    asf = os.path.join(out, 'box.asf')
    meta = os.path.join(out, 'box.json')
    with open(__file__, 'rb') as f:
        stamp = hashlib.sha256(f.read()).hexdigest() + f'-{seconds}'
    if os.path.exists(asf) and os.path.exists(meta):
        with open(meta) as f:
            if json.load(f).get('stamp') == stamp:
                return 0
    base = ['ffmpeg', '-v', 'error', '-y', '-nostdin']
    aac = os.path.join(out, 'tone.aac')
    subprocess.run(base + ['-f', 'lavfi', '-i', f'sine=frequency=440:sample_rate=48000:duration={seconds}',
                           '-ac', '2', '-c:a', 'aac', '-aac_tns', '0', '-aac_pns', '0', '-b:a', '96k',
                           '-f', 'adts', aac], check=True)
    tmp = asf + '.tmp'
    with open(tmp, 'wb') as f:
        subprocess.run(base + ['-i', aac, '-f', 'lavfi', '-i', f'testsrc2=size=640x352:rate=25:duration={seconds}',
                               '-map', '0:a', '-map', '1:v', '-c:a', 'copy', '-tag:a', '0x706d',
                               '-c:v', 'libx264', '-preset', 'veryfast', '-profile:v', 'baseline',
                               '-refs', '1', '-bf', '0', '-pix_fmt', 'yuv420p', '-tag:v', 'h264',
                               '-g', '25', '-b:v', '1200k', '-maxrate', '1200k', '-bufsize', '1200k',
                               '-x264-params', 'repeat-headers=1:partitions=none',
                               '-bsf:v', 'filter_units=remove_types=6',
                               '-packet_size', '3200', '-f', 'asf', 'pipe:1'], stdout=f, check=True)
    os.replace(tmp, asf)
    os.remove(aac)
    with open(meta, 'w') as f:
        json.dump({'seconds': seconds, 'size': os.path.getsize(asf), 'stamp': stamp}, f)
    return 0


if __name__ == '__main__':
    sys.exit(main())
