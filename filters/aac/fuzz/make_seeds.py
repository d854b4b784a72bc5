#!/usr/bin/env python3
"""Seeds for aac_fuzz from the test fixture's streams.

  make_seeds.py OUT_DIR [FIXTURE_DIR]

FIXTURE_DIR is the folder make_streams.py filled (default
$OX_TEST_DATA/aac). Each seed is the fuzzer's two configuration bytes (the
rate index matching the stream, output buffer of 8192 values) and the first
three ADTS frames of a stream after its silent lead-in; a second seed holds the same frames as raw
data blocks (headers stripped), decoded at the configured rate.
"""
import os
import sys

RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]


def main():
    out = sys.argv[1]
    src = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.environ.get("OX_TEST_DATA", "."), "aac")
    os.makedirs(out, exist_ok=True)
    count = 0
    for line in open(os.path.join(src, "manifest.tsv")):
        name, rate = line.split("\t")[:2]
        data = open(os.path.join(src, name + ".aac"), "rb").read()
        frames, pos = [], 0
        while pos + 7 <= len(data):
            n = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
            frames.append(data[pos:pos + n])
            pos += n
        # Three frames from 0.35 s: past the silent lead-in (0.2 s), tone on.
        first = int(0.35 * int(rate) / 1024) + 1
        pick = frames[first:first + 3] or frames[:3]
        head = bytes([RATES.index(int(rate)), 3])
        with open(os.path.join(out, name + "_adts"), "wb") as f:
            f.write(head + b"".join(pick))
        with open(os.path.join(out, name + "_raw"), "wb") as f:
            f.write(head + b"".join(fr[7:] for fr in pick))
        count += 2
    print(f"{count} seeds in {out}")


if __name__ == "__main__":
    main()
