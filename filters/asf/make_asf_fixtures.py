#!/usr/bin/env python3
"""Makes the ASF test files with Debian's ffmpeg and the reference readings.

Writes into $OX_TEST_DATA/asf (or the folder given as the first argument):
  NAME.asf            H.264 (FourCC h264) + AAC (tag 0x706D) in ASF
  NAME.packets.csv    ffprobe's reading of it: stream index, dts (ms), flags,
                      size and CRC-32 of every packet's bytes
  NAME.streams.csv    stream index and codec type of each stream
  fixtures.txt        one line per file: NAME packet_size order audio output
  bench.asf           (only with --bench) a minute of 6 Mbit/s 1280x720 video
                      with audio, for the benchmark

Files are remade only when this script or ffmpeg changed (a stamp file keeps
both). The set covers both stream orders, raw and ADTS AAC frames, several
packet sizes, file output and piped (live-like) output, and runs long enough
for the media object numbers to wrap from 255 to 0.
"""
import hashlib
import os
import subprocess
import sys

# name, packet size, stream order (av: audio is stream 1), audio form,
# output (file or pipe), seconds, picture size
FIXTURES = [
    ("av_raw_3200_file", 3200, "av", "raw", "file", 7, "160x120"),
    ("va_adts_1000_file", 1000, "va", "adts", "file", 6, "160x120"),
    ("av_adts_500_pipe", 500, "av", "adts", "pipe", 6, "160x120"),
    ("va_raw_16000_pipe", 16000, "va", "raw", "pipe", 6, "320x240"),
    ("va_raw_32768_file", 32768, "va", "raw", "file", 11, "320x240"),
]

VIDEO = ["-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline", "-refs", "1",
         "-bf", "0", "-pix_fmt", "yuv420p", "-tag:v", "h264", "-g", "25",
         "-bsf:v", "filter_units=remove_types=6"]
AAC = ["-c:a", "aac", "-aac_tns", "0", "-aac_pns", "0", "-b:a", "96k"]


def run(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def ffmpeg_version():
    out = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True, check=True)
    return out.stdout.splitlines()[0]


def make_one(out_dir, name, packet_size, order, audio, output, seconds, size):
    path = os.path.join(out_dir, name + ".asf")
    base = ["ffmpeg", "-v", "error", "-y", "-nostdin"]
    video_in = ["-f", "lavfi", "-i", f"testsrc=size={size}:rate=25:duration={seconds}"]
    if audio == "adts":
        adts = os.path.join(out_dir, name + ".aac")
        run(base + ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={seconds}"]
            + AAC + ["-f", "adts", adts])
        audio_in = ["-i", adts]
        audio_codec = ["-c:a", "copy"]
    else:
        audio_in = ["-f", "lavfi", "-i",
                    f"sine=frequency=440:sample_rate=48000:duration={seconds}"]
        audio_codec = AAC
    maps = ["-map", "1:a", "-map", "0:v"] if order == "av" else ["-map", "0:v", "-map", "1:a"]
    cmd = (base + video_in + audio_in + maps + VIDEO + audio_codec
           + ["-tag:a", "0x706d", "-packet_size", str(packet_size), "-f", "asf"])
    if output == "pipe":
        with open(path, "wb") as f:
            run(cmd + ["-"], stdout=f)
    else:
        run(cmd + [path])
    if audio == "adts":
        os.remove(os.path.join(out_dir, name + ".aac"))

    probe = ["ffprobe", "-v", "error", "-of", "csv=p=0"]
    with open(os.path.join(out_dir, name + ".packets.csv"), "w") as f:
        run(probe + ["-show_packets", "-show_data_hash", "CRC32", "-show_entries",
                     "packet=stream_index,dts,flags,size,data_hash", path], stdout=f)
    with open(os.path.join(out_dir, name + ".streams.csv"), "w") as f:
        run(probe + ["-show_entries", "stream=index,codec_type", path], stdout=f)


def make_bench(out_dir):
    path = os.path.join(out_dir, "bench.asf")
    if os.path.exists(path):
        return path
    run(["ffmpeg", "-v", "error", "-y", "-nostdin",
         "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=60",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60",
         "-map", "1:a", "-map", "0:v",
         "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-profile:v",
         "baseline", "-pix_fmt", "yuv420p", "-tag:v", "h264", "-g", "25",
         "-b:v", "6M", "-minrate", "6M", "-maxrate", "6M", "-bufsize", "3M",
         "-x264-params", "nal-hrd=cbr:filler=0"]
        + AAC + ["-tag:a", "0x706d", "-packet_size", "3200", "-f", "asf", path])
    return path


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    out_dir = args[0] if args else os.path.join(os.environ["OX_TEST_DATA"], "asf")
    os.makedirs(out_dir, exist_ok=True)
    if "--bench" in sys.argv:
        print(make_bench(out_dir))
        return
    with open(__file__, "rb") as f:
        stamp = hashlib.sha256(f.read() + ffmpeg_version().encode()).hexdigest()
    stamp_path = os.path.join(out_dir, "fixtures.stamp")
    manifest = os.path.join(out_dir, "fixtures.txt")
    if os.path.exists(stamp_path) and os.path.exists(manifest):
        with open(stamp_path) as f:
            if f.read().strip() == stamp:
                print("asf fixtures up to date in", out_dir)
                return
    lines = []
    for fx in FIXTURES:
        make_one(out_dir, *fx)
        name, packet_size, order, audio, output = fx[:5]
        lines.append(f"{name} {packet_size} {order} {audio} {output}\n")
    with open(manifest, "w") as f:
        f.writelines(lines)
    with open(stamp_path, "w") as f:
        f.write(stamp + "\n")
    print("asf fixtures made in", out_dir)


if __name__ == "__main__":
    main()
