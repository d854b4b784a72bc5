#!/usr/bin/env python3
"""Test fixture for the AAC-LC core: makes ADTS streams with Debian's ffmpeg
(its native AAC encoder, TNS and PNS off, M/S and intensity stereo on) and
ffmpeg's own decode of each as 32-bit float PCM, the oracle.

Writes into $OX_TEST_DATA/aac/ (or the folder given as the first argument):
  NAME.aac   the ADTS stream
  NAME.f32   ffmpeg -threads 1 decoding it to f32le, interleaved
  NAME.faad.f32  (stereo, 32 kHz and up, when faad is installed) faad's
             decode (it drops the first frame), the second opinion for the
             frames where ffmpeg's decoder departs from the standard (a CPE
             with ms_mask_present 2 and intensity bands; see README.md)
  manifest.tsv   name, sample rate, channels, bit rate, what it holds

The source signal (about 2.4 s) is a tone gated on and off (the transients
force short windows), gated noise bursts, a near full-scale square wave
(decoded peaks beyond full scale exercise the clipping) and a sweep up to the
Nyquist frequency; the right channel is a related but different signal, so
M/S and intensity stereo get used. Every one of the twelve sampling rates is
made in mono and stereo; a few extra streams push the bit rate up (noise at
256-512 kbit/s: large values, codebook 11 and its escapes) or down (48 kbit/s
stereo: intensity stereo). One stream has its window shapes flipped (sine
for long windows, KBD for short ones: ffmpeg writes the opposite).

Streams that are already there with their reference are kept, so running the
fixture again is cheap; a change of this script or of the tools' versions
makes them all again.
"""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys

RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]


def source_expr(rate, channel):
    """aevalsrc expression for one channel of the test signal."""
    k = (rate / 2 - 200) / 0.6  # sweep rate (Hz/s) from 100 Hz to the Nyquist frequency in 0.6 s
    if channel == 0:
        tone = "0.7*sin(2*PI*440*t)*mod(floor(t*10),2)"
        noise = "0.6*(2*random(0)-1)*mod(floor(t*7),2)"
        square = "0.98*if(gte(sin(2*PI*150*t),0),1,-1)"
    else:
        tone = "0.5*sin(2*PI*660*t)*mod(floor(t*10+0.5),2)"
        noise = "0.45*(2*random(0)-1)*mod(floor(t*7),2)+0.1*sin(2*PI*3000*t)"
        square = "0.98*if(gte(sin(2*PI*150*t+1),0),1,-1)"
    sweep = f"0.5*sin(2*PI*(100*(t-1.8)+{k / 2:.3f}*(t-1.8)*(t-1.8)))"
    # A silent lead-in keeps the first frames plain (faad, the second opinion
    # below, does not output the first frame).
    return (f"if(lt(t,0.2),0,if(lt(t,0.6),{tone},if(lt(t,1.2),{noise},if(lt(t,1.8),{square},{sweep}))))")


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.stderr.write(" ".join(cmd) + "\n" + r.stderr.decode(errors="replace"))
        raise SystemExit(1)


def encode(path, rate, channels, bitrate, source, duration, ms):
    exprs = "|".join(source(rate, c) for c in range(channels))
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"aevalsrc=exprs='{exprs}':s={rate}:d={duration}",
         "-threads", "1", "-c:a", "aac", "-profile:a", "aac_low",
         "-aac_tns", "0", "-aac_pns", "0", "-aac_is", "1", "-aac_ms", ms,
         "-b:a", str(bitrate), "-ar", str(rate), "-ac", str(channels), "-f", "adts", path])


def reference(aac, f32):
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-threads", "1",
         "-i", aac, "-f", "f32le", "-c:a", "pcm_f32le", f32])


def second_opinion(aac, out):
    """faad's decode (float, interleaved; it drops the first frame)."""
    run(["faad", "-q", "-f", "2", "-b", "4", "-o", out, aac])


def noise_source(rate, channel):
    # White noise with bursts of loud noise and a loud tone: large quantised values.
    if channel == 0:
        return "if(lt(t,0.2),0,if(lt(mod(t,0.5),0.3),0.9*(2*random(0)-1),0.95*sin(2*PI*1000*t)))"
    return ("if(lt(t,0.2),0,if(lt(mod(t,0.5),0.3),0.8*(2*random(0)-1)+0.1*(2*random(1)-1),"
            "0.9*sin(2*PI*1250*t)))")


def flip_window_shapes(src, dst):
    """Flips window_shape in every ADTS frame whose first element is an SCE or a
    CPE with a common window (its ics_info sits at a fixed place)."""
    data = bytearray(open(src, "rb").read())
    pos = 0
    while pos + 7 <= len(data):
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        if length < 7:
            break
        header = 7 if data[pos + 1] & 1 else 9
        base = (pos + header) * 8

        def bit(i):
            return (data[(base + i) >> 3] >> (7 - ((base + i) & 7))) & 1

        ident = (bit(0) << 2) | (bit(1) << 1) | bit(2)
        where = None
        if ident == 0:
            where = base + 3 + 4 + 8 + 1 + 2
        elif ident == 1 and bit(3 + 4):
            where = base + 3 + 4 + 1 + 1 + 2
        if where is not None:
            data[where >> 3] ^= 0x80 >> (where & 7)
        pos += length
    open(dst, "wb").write(bytes(data))


def stamp():
    """This script's text and the tools' versions: streams made otherwise are redone."""
    h = hashlib.sha1(open(os.path.abspath(__file__), "rb").read())
    for tool in ("ffmpeg", "faad"):
        if shutil.which(tool):
            r = subprocess.run([tool, "-version" if tool == "ffmpeg" else "-h"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            h.update(r.stdout.splitlines()[0] if r.stdout else b"")
    return h.hexdigest()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.environ.get("OX_TEST_DATA", "."), "aac")
    os.makedirs(out, exist_ok=True)
    stamp_path = os.path.join(out, "stamp.txt")
    current = stamp()
    if not os.path.exists(stamp_path) or open(stamp_path).read() != current:
        for f in os.listdir(out):
            os.remove(os.path.join(out, f))
    cases = []
    for rate in RATES:
        for ch in (1, 2):
            # About 1.5 bits per sample and channel, within the encoder's limits.
            bitrate = int(min(rate * 1.5, 160000)) * ch
            # M/S chosen per band (the encoder's default: ms_mask_present 1)
            # at even indices, forced on every band (ms_mask_present 2) at odd ones.
            ms = "-1" if RATES.index(rate) % 2 == 0 else "1"
            cases.append((f"mix_{rate}_{ch}ch", rate, ch, bitrate, source_expr, 2.4, "mix", ms))
    cases += [
        ("noise_48000_2ch_320k", 48000, 2, 320000, noise_source, 1.5, "noise", "-1"),
        ("noise_44100_1ch_256k", 44100, 1, 256000, noise_source, 1.5, "noise", "-1"),
        ("noise_96000_2ch_512k", 96000, 2, 512000, noise_source, 1.0, "noise", "1"),
        ("noise_8000_1ch_48k", 8000, 1, 48000, noise_source, 2.0, "noise", "-1"),
        ("noise_22050_2ch_256k", 22050, 2, 256000, noise_source, 1.5, "noise", "1"),
        ("mix_48000_2ch_48k", 48000, 2, 48000, source_expr, 2.4, "intensity", "-1"),
        ("mix_44100_2ch_64k", 44100, 2, 64000, source_expr, 2.4, "intensity", "1"),
    ]
    if shutil.which("ffmpeg") is None:
        raise SystemExit("aac fixture: needs ffmpeg (scripts/setup installs it)")
    have_faad = shutil.which("faad") is not None
    if not have_faad:
        print("aac fixture: faad not installed, no second opinion (apt-get install faad)")

    def wants_faad(rate, ch):
        # faad resamples streams of 24 kHz and below (it assumes SBR), and
        # only stereo streams hold CPEs.
        return have_faad and ch == 2 and rate >= 32000

    def produce(name, rate, ch, write_aac):
        """Makes name.aac with write_aac(path), then its ffmpeg decode and,
        where wanted, faad's; skips what exists."""
        aac = os.path.join(out, name + ".aac")
        f32 = os.path.join(out, name + ".f32")
        faad = os.path.join(out, name + ".faad.f32")
        if not (os.path.exists(aac) and os.path.exists(f32)):
            write_aac(aac + ".tmp")
            os.replace(aac + ".tmp", aac)
            reference(aac, f32 + ".tmp.f32")
            os.replace(f32 + ".tmp.f32", f32)
        if wants_faad(rate, ch) and not os.path.exists(faad):
            second_opinion(aac, faad + ".tmp")
            os.replace(faad + ".tmp", faad)

    def make(case):
        name, rate, ch, bitrate, src, dur, kind, ms = case
        produce(name, rate, ch, lambda path: encode(path, rate, ch, bitrate, src, dur, ms))
        return (name, rate, ch, bitrate, kind)

    def make_shapes(base):
        name = base + "_shapes"
        rate = int(base.split("_")[1])
        ch = int(base.split("_")[2][0])
        produce(name, rate, ch, lambda path: flip_window_shapes(os.path.join(out, base + ".aac"), path))
        return (name, rate, ch, 0, "shapes")

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        manifest = list(pool.map(make, cases))
        # Window shapes flipped: both decoders read the same modified stream.
        manifest += list(pool.map(make_shapes, ["mix_48000_2ch", "mix_44100_1ch"]))
    with open(os.path.join(out, "manifest.tsv.tmp"), "w") as f:
        for row in manifest:
            f.write("\t".join(map(str, row)) + "\n")
    os.replace(os.path.join(out, "manifest.tsv.tmp"), os.path.join(out, "manifest.tsv"))
    with open(stamp_path, "w") as f:
        f.write(current)
    print(f"aac fixture: {len(manifest)} streams in {out}")


if __name__ == "__main__":
    main()
