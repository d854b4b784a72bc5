#!/usr/bin/env python3
"""Test fixture: makes the H.264 oracle streams with Debian's ffmpeg and
libx264 (and the hand-made ones of h264_writer.py) and decodes each with
ffmpeg to raw yuv420p at the coded size, the reference the core must equal
byte for byte. Writes $OX_TEST_DATA/h264/ and its manifest.tsv; reuses the
files when this script and ffmpeg are unchanged (a stamp file).

Manifest columns: name, width, height (the size given to the core), expect:
  ok             every access unit decodes and equals ffmpeg's picture
  first:CODE     the first access unit is refused with CODE
  some:CODE      some access unit is refused with CODE; those before it
                 decode and equal ffmpeg's pictures
  refuse:CODE    some access unit is refused with CODE; no pictures compared
                 (ffmpeg reorders them)
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import h264_writer  # noqa: E402

OUT = os.path.join(os.environ.get('OX_TEST_DATA') or sys.exit('OX_TEST_DATA not set'), 'h264')

BASE = ('ref=1:bframes=0:cabac=0:8x8dct=0:weightp=0:slices=1:sliced-threads=0:threads=1:scenecut=0')
SRC = 'testsrc2=size={w}x{h}:rate=25'
NOISE = 'testsrc2=size={w}x{h}:rate=25,noise=alls={n}:allf=t+u'
# Global motion: a window moving fast over a larger picture, with noise.
PAN = ('testsrc2=size={bw}x{bh}:rate=25,noise=alls=12:allf=t,'
       "crop=w={w}:h={h}:x='mod(n*{dx},iw-ow)':y='abs(mod(n*{dy},2*(ih-oh))-(ih-oh))'")

# name, width, height, frames, source, x264 options, extra ffmpeg options, expect
STREAMS = [
    ('mb1_ippp', 16, 16, 12, SRC, 'keyint=30:partitions=i4x4', '', 'ok'),
    ('col1_ippp', 16, 128, 10, NOISE.replace('{n}', '20'), 'keyint=30:partitions=i4x4', '', 'ok'),
    ('row1_ippp', 128, 16, 10, NOISE.replace('{n}', '20'), 'keyint=30:partitions=i4x4', '', 'ok'),
    ('s100x60_ionly', 100, 60, 6, SRC, 'keyint=1:partitions=i4x4', '', 'ok'),
    ('s176x144_qp1_noise', 176, 144, 6, NOISE.replace('{n}', '60'), 'keyint=30:partitions=i4x4:qp=1', '', 'ok'),
    ('s176x144_qp51', 176, 144, 10, SRC, 'keyint=30:partitions=i4x4:qp=51', '', 'ok'),
    ('s176x144_ionly_qp30', 176, 144, 6, NOISE.replace('{n}', '25'), 'keyint=1:partitions=i4x4:qp=30', '', 'ok'),
    ('s360x270_nodeblock', 360, 270, 10, SRC, 'keyint=30:partitions=i4x4:no-deblock=1', '', 'ok'),
    ('s352x288_deblock_m3_2', 352, 288, 10, NOISE.replace('{n}', '15'), 'keyint=30:partitions=i4x4:deblock=-3,2',
     '', 'ok'),
    ('s352x288_deblock_3_m3', 352, 288, 10, NOISE.replace('{n}', '15'), 'keyint=30:partitions=i4x4:deblock=3,-3',
     '', 'ok'),
    ('s352x288_cqp_p6', 352, 288, 8, NOISE.replace('{n}', '15'), 'keyint=30:partitions=i4x4:chroma-qp-offset=6',
     '', 'ok'),
    ('s352x288_cqp_m6', 352, 288, 8, NOISE.replace('{n}', '15'),
     'keyint=30:partitions=i4x4:chroma-qp-offset=-6:deblock=2,2', '', 'ok'),
    ('s720x480_aq', 720, 480, 8, NOISE.replace('{n}', '30'), 'keyint=30:partitions=i4x4:aq-mode=2:aq-strength=2.0',
     '-b:v 1500k', 'ok'),
    ('s352x288_pan', 352, 288, 20, PAN.replace('{bw}', '800').replace('{bh}', '600').replace('{dx}', '23')
     .replace('{dy}', '13'), 'keyint=60:partitions=i4x4:merange=64:me=umh', '-b:v 600k', 'ok'),
    ('s352x288_cintra', 352, 288, 12, PAN.replace('{bw}', '640').replace('{bh}', '480').replace('{dx}', '17')
     .replace('{dy}', '9'), 'keyint=60:partitions=i4x4:constrained-intra=1:intra-refresh=1', '-b:v 400k', 'ok'),
    ('s720x480_ultrafast', 720, 480, 8, SRC, 'keyint=30', '-preset ultrafast -b:v 2000k', 'ok'),
    ('s1024x768', 1024, 768, 6, NOISE.replace('{n}', '10'), 'keyint=30:partitions=i4x4', '-b:v 3000k', 'ok'),
    ('s176x144_aud', 176, 144, 6, SRC, 'keyint=3:partitions=i4x4:aud=1', '', 'ok'),
    # Several slices per picture: a fixed count (slices starting mid-row), and
    # a byte limit under fast motion (many short slices).
    ('x264_slices2_ionly', 176, 144, 4, SRC, 'keyint=1:slices=2', '', 'ok'),
    ('x264_slices4', 352, 288, 12, NOISE.replace('{n}', '15'), 'keyint=30:partitions=i4x4:slices=4', '-b:v 800k',
     'ok'),
    ('x264_slice_max_size', 352, 288, 12, PAN.replace('{bw}', '800').replace('{bh}', '600').replace('{dx}', '19')
     .replace('{dy}', '7'), 'keyint=60:partitions=i4x4:slice-max-size=400', '-b:v 700k', 'ok'),
    # Outside the subset.
    ('neg_main', 176, 144, 3, SRC, 'keyint=30:cabac=1', '-profile:v main', 'first:0x1002'),
    ('neg_ref2', 176, 144, 3, SRC, 'keyint=30:ref=2', '', 'first:0x1001'),
    ('neg_p8x8', 352, 288, 10, PAN.replace('{bw}', '800').replace('{bh}', '600').replace('{dx}', '11')
     .replace('{dy}', '5'), 'keyint=60:partitions=p8x8,i4x4:subme=7', '', 'some:0x5001'),
    ('neg_1040x768', 1040, 768, 1, SRC, 'keyint=30', '', 'first:0x1004'),
    ('neg_1024x784', 1024, 784, 1, SRC, 'keyint=30', '', 'first:0x1004'),
]
# Main-profile streams whose SPS profile_idc is patched to 66 (the tools
# exist in the syntax but are outside the subset).
PATCHED = [
    ('neg_cabac', 176, 144, 3, SRC, 'keyint=30:cabac=1', 'first:0x2002'),
    ('neg_weightp', 176, 144, 6, NOISE.replace('{n}', '10') + ",fade=in:0:6", 'keyint=30:weightp=2', 'some:0x3005'),
    ('neg_bframes', 176, 144, 6, SRC, 'keyint=30:bframes=2:b-adapt=0:b-pyramid=none:partitions=i4x4', 'refuse:0x3001'),
    ('neg_interlaced', 176, 144, 2, SRC, 'keyint=30:interlaced=1', 'first:0x1003'),
]


def run(cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)


def encode_args(name, w, h, frames, src, x264, extra, profile='baseline', cabac='0'):
    """(input arguments, output arguments) of one stream for a batched ffmpeg run."""
    path = os.path.join(OUT, name + '.264')
    params = BASE.replace('cabac=0', 'cabac=' + cabac)
    for key in ('bframes', 'ref', 'weightp', 'slices'):
        if key + '=' in x264:
            params = ':'.join(p for p in params.split(':') if not p.startswith(key + '='))
    preset = [] if '-preset' in extra else ['-preset', 'medium']
    extra_args = [a for a in extra.split() if a not in ('-profile:v', 'main')]
    out = (['-frames:v', str(frames), '-c:v', 'libx264', '-threads', '1', '-profile:v', profile,
            '-pix_fmt', 'yuv420p'] + preset + extra_args + ['-x264-params', params + ':' + x264, '-f', 'h264', path])
    # A finite source: in a batched run ffmpeg ends when every input ends.
    return ['-f', 'lavfi', '-i', src.format(w=w, h=h) + f',trim=end_frame={frames}'], out, path


def encode_all(jobs):
    """Encodes every (name, w, h, frames, src, x264, extra, profile, cabac) in one ffmpeg run
    (a process start costs more than these small encodes)."""
    ins, outs = [], []
    for k, job in enumerate(jobs):
        i, o, _ = encode_args(*job)
        ins += i
        outs += ['-map', f'{k}:v'] + o
    run(['ffmpeg', '-v', 'error', '-y'] + ins + outs)


def reference_all(paths):
    """ffmpeg's pictures at the coded size (cropping ignored), one .yuv per stream."""
    ins, outs = [], []
    for k, path in enumerate(paths):
        ins += ['-threads', '1', '-flags2', '+ignorecrop', '-i', path]
        outs += ['-map', f'{k}:v', '-f', 'rawvideo', '-pix_fmt', 'yuv420p', '-fps_mode', 'passthrough',
                 path[:-4] + '.yuv']
    run(['ffmpeg', '-v', 'error', '-xerror', '-y'] + ins + outs)


def stamp():
    h = hashlib.sha256()
    for f in ('oracle_fixture.py', 'h264_writer.py'):
        with open(os.path.join(HERE, f), 'rb') as fp:
            h.update(fp.read())
    h.update(subprocess.run(['ffmpeg', '-version'], capture_output=True).stdout)
    return h.hexdigest()


def main():
    t0 = time.time()
    os.makedirs(OUT, exist_ok=True)
    st = stamp()
    stamp_path = os.path.join(OUT, 'stamp')
    manifest = os.path.join(OUT, 'manifest.tsv')
    if os.path.exists(stamp_path) and open(stamp_path).read() == st and os.path.exists(manifest):
        print('h264 fixture: up to date')
        return
    shutil.rmtree(OUT)
    os.makedirs(OUT)

    # 1. Encode everything in one ffmpeg run.
    jobs = []
    for name, w, h, frames, src, x264, extra, expect in STREAMS:
        profile = 'main' if '-profile:v main' in extra else 'baseline'
        jobs.append((name, w, h, frames, src, x264, extra, profile))
    for name, w, h, frames, src, x264, expect in PATCHED:
        cabac = '1' if 'cabac=1' in x264 else '0'
        jobs.append((name, w, h, frames, src, x264.replace(':cabac=1', ''), '', 'main', cabac))
    jobs.append(('nonref_src', 176, 144, 14, NOISE.replace('{n}', '20'), 'keyint=30:partitions=i4x4', ''))
    encode_all(jobs)

    # 2. Edits and hand-made streams.
    rows, refs = [], []
    for name, w, h, frames, src, x264, extra, expect in STREAMS:
        if expect == 'ok' or expect.startswith('some'):
            refs.append(os.path.join(OUT, name + '.264'))
        rows.append((name, w, h, expect))
    renames = []
    for name, w, h, frames, src, x264, expect in PATCHED:
        path = os.path.join(OUT, name + '.264')
        data = open(path, 'rb').read()
        out = h264_writer.patch_profile(data, 66)
        if 'bframes' in x264:  # B-frames made x264 keep 2 reference frames
            out = h264_writer.patch_num_ref_frames(out, 1)
        open(path, 'wb').write(out)
        if expect.startswith('some'):
            # The reference: ffmpeg decodes the original main-profile stream.
            main = path[:-4] + '.main.264'
            open(main, 'wb').write(data)
            refs.append(main)
            renames.append((main, path))
        rows.append((name, w, h, expect))
    base = os.path.join(OUT, 'nonref_src.264')
    made = [
        ('hand_pcm', 80, 64, h264_writer.stream_pcm()),
        ('hand_qp_wrap', 64, 48, h264_writer.stream_qp_wrap()),
        ('hand_far_vectors', 48, 32, h264_writer.stream_far_vectors()),
        ('x264_nonref', 176, 144, h264_writer.make_non_reference(open(base, 'rb').read())),
        # Slice edges left unfiltered (disable_deblocking_filter_idc 2).
        ('x264_slices4_idc2', 352, 288,
         h264_writer.set_deblocking_idc(open(os.path.join(OUT, 'x264_slices4.264'), 'rb').read(), 2)),
    ]
    os.remove(base)
    for name, w, h, data in made:
        path = os.path.join(OUT, name + '.264')
        open(path, 'wb').write(data)
        refs.append(path)
        rows.append((name, w, h, 'ok'))

    # 3. Decode every reference in one ffmpeg run.
    reference_all(refs)
    for main, path in renames:
        os.replace(main[:-4] + '.yuv', path[:-4] + '.yuv')
        os.remove(main)
    with open(manifest, 'w') as f:
        for r in rows:
            f.write('\t'.join(str(v) for v in r) + '\n')
    open(stamp_path, 'w').write(st)
    print(f'h264 fixture: {len(rows)} streams in {time.time() - t0:.1f} s')


if __name__ == '__main__':
    main()
