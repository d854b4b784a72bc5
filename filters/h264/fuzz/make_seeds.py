#!/usr/bin/env python3
"""Seeds for h264_fuzzer from the oracle streams (testing/oracle_fixture.py):
each small stream's parameter sets and first slices with the fuzzer's 3-byte
size prefix.

  python3 filters/h264/fuzz/make_seeds.py TESTDATA_DIR/h264 OUT_DIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'testing'))
import h264_writer  # noqa: E402

MAX_SEED_BYTES = 8192

src, out = sys.argv[1], sys.argv[2]
os.makedirs(out, exist_ok=True)
count = 0
for line in open(os.path.join(src, 'manifest.tsv')):
    name, w, h, _ = line.split('\t')
    w, h = int(w), int(h)
    wm, hm = (w + 15) // 16, (h + 15) // 16
    if wm > 64 or hm > 48 or wm * hm > 400:
        continue
    data = open(os.path.join(src, name + '.264'), 'rb').read()
    units = h264_writer.split_nals(data)
    # Keep the parameter sets and the first slices, about 400 macroblocks
    # of them (one slice of the larger pictures, up to four of the small
    # ones): each run decodes what it is given, and a run a millisecond
    # long makes too few of them. A seed's size is also the largest input
    # libFuzzer makes from it: at most 8 KiB (part of a slice of the
    # high-rate streams).
    slices = max(1, min(4, 400 // (wm * hm)))
    end = min(units[min(len(units) - 1, 1 + slices)][1], MAX_SEED_BYTES)
    for mode in (0, 1):
        with open(os.path.join(out, f'{name}_{mode}'), 'wb') as f:
            f.write(bytes([wm - 1, hm - 1, mode]) + data[:end])
        count += 1
print(f'{count} seeds in {out}')
