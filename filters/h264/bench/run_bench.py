#!/usr/bin/env python3
"""Decoding speed of the H.264 core next to ffmpeg.

Makes IPPP Baseline streams with ffmpeg/libx264 (720x480 and 1024x768, 2 and
6 Mbit/s, moving noisy content), then for each prints frames per second of
  - our core (the h264_bench Google Benchmark program, one thread),
  - ffmpeg -threads 1 with its SIMD,
  - ffmpeg -threads 1 -cpuflags 0 (its plain C path),
and the ratios. Usage:

  python3 filters/h264/bench/run_bench.py [--bench build/bench/filters/h264/h264_bench]
      [--frames 150] [--dir /tmp/ox-h264-bench] [--stream FILE.264 WxH ...]
"""
import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, '..', '..', '..'))

CONTENT = ('testsrc2=size={bw}x{bh}:rate=25,noise=alls=8:allf=t,'
           "crop=w={w}:h={h}:x='mod(n*7,iw-ow)':y='abs(mod(n*3,2*(ih-oh))-(ih-oh))'")
X264 = ('ref=1:bframes=0:cabac=0:8x8dct=0:weightp=0:partitions=i4x4:slices=1:sliced-threads=0:threads=1:'
        'keyint=50:scenecut=0')


def make_stream(d, w, h, rate, frames):
    path = os.path.join(d, f'bench_{w}x{h}_{rate}k_{frames}.264')
    if not os.path.exists(path):
        src = CONTENT.format(w=w, h=h, bw=w * 3 // 2, bh=h * 3 // 2)
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'lavfi', '-i', src, '-frames:v', str(frames),
                        '-c:v', 'libx264', '-threads', '1', '-profile:v', 'baseline', '-preset', 'medium',
                        '-b:v', f'{rate}k', '-maxrate', f'{rate}k', '-bufsize', f'{rate}k',
                        '-x264-params', X264, '-f', 'h264', path + '.tmp'], check=True)
        os.replace(path + '.tmp', path)
    return path


def ours(bench, path, w, h, runs):
    out = subprocess.run([bench, f'--stream={path}', f'--width={w}', f'--height={h}',
                          '--benchmark_format=json', '--benchmark_min_time=1',
                          f'--benchmark_repetitions={runs}'],
                         check=True, capture_output=True, text=True).stdout
    bs = [b for b in json.loads(out)['benchmarks'] if b.get('run_type') == 'iteration']
    return max(b['fps'] for b in bs), int(bs[0]['core_bytes'])


def ffmpeg_fps(path, frames, cpuflags, runs):
    cmd = ['ffmpeg', '-hide_banner', '-benchmark', '-threads', '1']
    if cpuflags is not None:
        cmd += ['-cpuflags', cpuflags]
    cmd += ['-c:v', 'h264', '-i', path, '-an', '-f', 'null', '-']
    best = None
    for _ in range(runs):
        err = subprocess.run(cmd, check=True, capture_output=True, text=True).stderr
        m = re.search(r'bench: utime=([\d.]+)s', err)
        t = float(m.group(1))
        best = t if best is None else min(best, t)
    return frames / best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--bench', default=os.path.join(ROOT, 'build', 'bench', 'filters', 'h264', 'h264_bench'))
    ap.add_argument('--frames', type=int, default=150)
    ap.add_argument('--dir', default='/tmp/ox-h264-bench')
    ap.add_argument('--runs', type=int, default=5, help='best of this many runs of each decoder')
    ap.add_argument('--stream', nargs=2, action='append', metavar=('FILE', 'WxH'))
    a = ap.parse_args()
    if not os.path.exists(a.bench):
        sys.exit(f'{a.bench} not found: build with -DOX_BENCH=ON (see README.md)')
    os.makedirs(a.dir, exist_ok=True)
    jobs = []
    if a.stream:
        for f, size in a.stream:
            w, h = (int(v) for v in size.split('x'))
            jobs.append((f, w, h))
    else:
        for w, h in ((720, 480), (1024, 768)):
            for rate in (2000, 6000):
                jobs.append((make_stream(a.dir, w, h, rate, a.frames), w, h))
    print(f'{"stream":36} {"frames":>6} {"ours fps":>9} {"ffmpeg C":>9} {"ffmpeg SIMD":>11} '
          f'{"ours/C":>7} {"ours/SIMD":>9} {"core MB":>8}')
    for path, w, h in jobs:
        frames = int(subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0',
                                     '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', path],
                                    check=True, capture_output=True, text=True).stdout.strip())
        fps, mem = ours(a.bench, path, w, h, a.runs)
        c = ffmpeg_fps(path, frames, '0', a.runs)
        simd = ffmpeg_fps(path, frames, None, a.runs)
        print(f'{os.path.basename(path):36} {frames:6d} {fps:9.1f} {c:9.1f} {simd:11.1f} '
              f'{fps / c:7.2f} {fps / simd:9.2f} {mem / 1e6:8.2f}')


if __name__ == '__main__':
    main()
