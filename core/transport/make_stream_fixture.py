#!/usr/bin/env python3
"""Makes the stream a fake box serves, with Debian's ffmpeg.

Writes $OX_TEST_DATA/stream/box.asf: five seconds of 320x240 H.264 video
at 25 frames per second with 48 kHz AAC audio, audio as stream 1, written
to a pipe as a live encoder does (no seekable header fields), and
box.json beside it ({"seconds": ..., "size": ...}). Skips the work when
both exist and this script did not change.
"""
import hashlib
import json
import os
import subprocess
import sys

SECONDS = 5


def main():
    out_dir = os.path.join(os.environ.get('OX_TEST_DATA') or sys.argv[1], 'stream')
    os.makedirs(out_dir, exist_ok=True)
    asf = os.path.join(out_dir, 'box.asf')
    meta = os.path.join(out_dir, 'box.json')
    with open(__file__, 'rb') as f:
        stamp = hashlib.sha256(f.read()).hexdigest()
    if os.path.exists(asf) and os.path.exists(meta):
        with open(meta) as f:
            if json.load(f).get('stamp') == stamp:
                return 0
    cmd = ['ffmpeg', '-v', 'error', '-y', '-nostdin',
           '-f', 'lavfi', '-i', f'testsrc2=size=320x240:rate=25:duration={SECONDS}',
           '-f', 'lavfi', '-i', f'sine=frequency=440:sample_rate=48000:duration={SECONDS}',
           '-map', '1:a', '-map', '0:v',
           '-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-g', '25',
           '-b:v', '800k', '-pix_fmt', 'yuv420p',
           '-c:a', 'aac', '-b:a', '96k', '-ac', '2',
           '-f', 'asf', '-packet_size', '3200', 'pipe:1']
    tmp = asf + '.tmp'
    with open(tmp, 'wb') as out:
        subprocess.run(cmd, stdout=out, check=True)
    os.replace(tmp, asf)
    with open(meta, 'w') as f:
        json.dump({'seconds': SECONDS, 'size': os.path.getsize(asf), 'stamp': stamp}, f)
    return 0


if __name__ == '__main__':
    sys.exit(main())
