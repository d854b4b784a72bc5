#!/usr/bin/env python3
"""Makes the media of the OXDS tests with Debian's ffmpeg.

Writes into $OX_TEST_DATA/oxds (or the folder given as the first argument):
  av.asf      4 s of 320x240 H.264 (FourCC h264, 25 fps, a key frame every
              25 frames, parameter sets in front of each as the box sends
              them, 16x16 inter partitions only) and 48 kHz stereo AAC in ADTS frames (tag 0x706D);
              audio is stream 1, video stream 2, 3200-byte packets
  av.yuv      ffmpeg's decoding of av.asf's video (yuv420p, frame after frame)
  video.asf   av.asf's video alone (stream 1), the same pictures
  long-index.asf  av.asf with its Simple Index Object at 1 ms intervals
              instead of 1 s: an index of several packets after the data, as
              a recording of more than nine minutes has
  tone.aac    the same audio as an ADTS file (for the decoder object)
  video.h264  5 frames of the same video as an H.264 byte stream
  live.asf    two piped (live-like) ASF streams one after the other: the
              second header arrives in the middle of the data
  marks.asf   as av.asf at 640x480, a still picture that tells which lines a
              player shows: green rising with the row, blue bands of 24
              rows, the first 16 rows red and the last 16 blue (where a
              480-line picture is cut)
  marks.yuv   ffmpeg's decoding of marks.asf's picture 50 (yuv420p)
  stats.asf   12 s of the same kinds of video and sound at about 400 kbit/s
              of video, long enough for the reader's and the post-processor's
              measuring windows (5 s of video, 2 s of frames)
  stats.txt   what stats.asf holds, measured with ffprobe: "width height
              frames-per-second video-kbit/s audio-kbit/s"
Outputs are remade only when this script or ffmpeg changed.
"""
import hashlib
import os
import struct
import subprocess
import sys

SIMPLE_INDEX = bytes.fromhex("900800 33b1e5cf 11 89f4 00a0c90349cb".replace(" ", ""))


def run(cmd):
    subprocess.run(cmd, check=True)


def long_index(src, dst):
    """Rewrites the file's Simple Index Object with 1000 entries per entry
    (interval 1 ms): the same index, three orders of magnitude longer."""
    data = open(src, "rb").read()
    header_size = struct.unpack_from("<Q", data, 16)[0]
    data_size = struct.unpack_from("<Q", data, header_size + 16)[0]
    at = header_size + data_size
    if data[at:at + 16] != SIMPLE_INDEX:
        raise SystemExit("no Simple Index Object after the data of " + src)
    file_id = data[at + 24:at + 40]
    interval, max_count, count = struct.unpack_from("<QII", data, at + 40)
    entries = [data[at + 56 + 6 * i:at + 62 + 6 * i] for i in range(count)]
    factor = 1000
    body = file_id + struct.pack("<QII", interval // factor, max_count, count * factor)
    body += b"".join(e for e in entries for _ in range(factor))
    index = SIMPLE_INDEX + struct.pack("<Q", 24 + len(body)) + body
    with open(dst, "wb") as f:
        f.write(data[:at] + index)


def describe(path):
    """ "width height fps video-kbit/s audio-kbit/s" of a clip, from its
    stream header and the sizes of its packets over its length."""
    probe = ["ffprobe", "-v", "error", "-of", "csv=p=0"]
    width, height, rate = subprocess.run(
        probe + ["-select_streams", "v", "-show_entries", "stream=width,height,r_frame_rate", path],
        capture_output=True, text=True, check=True).stdout.strip().split(",")
    num, den = (int(x) for x in rate.split("/"))
    fps = num / den

    def sizes(stream):
        out = subprocess.run(probe + ["-select_streams", stream, "-show_entries", "packet=size", path],
                             capture_output=True, text=True, check=True).stdout
        return [int(line) for line in out.split() if line.strip()]
    video = sizes("v")
    seconds = len(video) / fps
    audio = sizes("a")
    return "%s %s %g %d %d" % (width, height, fps, sum(video) * 8 / seconds / 1000,
                               sum(audio) * 8 / seconds / 1000)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.environ["OX_TEST_DATA"], "oxds")
    os.makedirs(out, exist_ok=True)
    version = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True,
                             check=True).stdout.splitlines()[0]
    with open(__file__, "rb") as f:
        stamp = hashlib.sha256(f.read() + version.encode()).hexdigest()
    stamp_path = os.path.join(out, "stamp")
    if os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        return 0
    base = ["ffmpeg", "-v", "error", "-y", "-nostdin"]
    aac = os.path.join(out, "tone.aac")
    run(base + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                "-ac", "2", "-c:a", "aac", "-aac_tns", "0", "-aac_pns", "0", "-b:a", "96k",
                "-f", "adts", aac])
    asf = os.path.join(out, "av.asf")
    run(base + ["-i", aac, "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                "-map", "0:a", "-map", "1:v", "-c:a", "copy", "-tag:a", "0x706d",
                "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                "-refs", "1", "-bf", "0", "-pix_fmt", "yuv420p", "-tag:v", "h264",
                "-g", "25", "-x264-params", "repeat-headers=1:partitions=none",
                "-bsf:v", "filter_units=remove_types=6",
                "-packet_size", "3200", "-f", "asf", asf])
    long_index(asf, os.path.join(out, "long-index.asf"))
    run(base + ["-i", asf, "-map", "0:v", "-c:v", "copy", "-tag:v", "h264",
                "-packet_size", "3200", "-f", "asf", os.path.join(out, "video.asf")])
    run(base + ["-i", asf, "-map", "0:v", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                os.path.join(out, "av.yuv")])
    marks = os.path.join(out, "marks.asf")
    run(base + ["-i", aac, "-f", "lavfi", "-i",
                "color=size=640x480:rate=25:duration=4,format=rgb24,"
                "geq=r='X*255/639':g='Y*255/479':b='if(lt(mod(Y,48),24),40,215)',"
                "drawbox=x=0:y=0:w=640:h=16:color=red:t=fill,"
                "drawbox=x=0:y=464:w=640:h=16:color=blue:t=fill",
                "-map", "0:a", "-map", "1:v", "-c:a", "copy", "-tag:a", "0x706d",
                "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                "-refs", "1", "-bf", "0", "-pix_fmt", "yuv420p", "-tag:v", "h264",
                "-g", "25", "-x264-params", "repeat-headers=1:partitions=none",
                "-bsf:v", "filter_units=remove_types=6",
                "-packet_size", "3200", "-f", "asf", marks])
    run(base + ["-i", marks, "-map", "0:v", "-vf", "select=eq(n\\,50)", "-frames:v", "1",
                "-f", "rawvideo", "-pix_fmt", "yuv420p", os.path.join(out, "marks.yuv")])
    h264 = os.path.join(out, "video.h264")
    run(base + ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=0.2",
                "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                "-refs", "1", "-bf", "0", "-pix_fmt", "yuv420p", "-g", "25",
                "-x264-params", "partitions=none",
                "-bsf:v", "filter_units=remove_types=6", "-f", "h264", h264])
    with open(os.path.join(out, "live.asf"), "wb") as live:
        for _ in range(2):
            piped = subprocess.run(
                base + ["-i", aac, "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                        "-t", "2", "-map", "0:a", "-map", "1:v", "-c:a", "copy",
                        "-tag:a", "0x706d", "-c:v", "libx264", "-preset", "veryfast",
                        "-profile:v", "baseline", "-refs", "1", "-bf", "0",
                        "-pix_fmt", "yuv420p", "-tag:v", "h264", "-g", "25",
                        "-x264-params", "repeat-headers=1:partitions=none",
                        "-bsf:v", "filter_units=remove_types=6", "-packet_size", "3200",
                        "-f", "asf", "-"], check=True, capture_output=True).stdout
            live.write(piped)
    tone12 = os.path.join(out, "tone12.aac")
    run(base + ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=12",
                "-ac", "2", "-c:a", "aac", "-aac_tns", "0", "-aac_pns", "0", "-b:a", "96k",
                "-f", "adts", tone12])
    stats = os.path.join(out, "stats.asf")
    run(base + ["-i", tone12, "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=12",
                "-map", "0:a", "-map", "1:v", "-c:a", "copy", "-tag:a", "0x706d",
                "-c:v", "libx264", "-preset", "veryfast", "-profile:v", "baseline",
                "-refs", "1", "-bf", "0", "-pix_fmt", "yuv420p", "-tag:v", "h264",
                "-g", "25", "-b:v", "400k", "-maxrate", "400k", "-bufsize", "400k",
                "-x264-params", "repeat-headers=1:partitions=none",
                "-bsf:v", "filter_units=remove_types=6",
                "-packet_size", "3200", "-f", "asf", stats])
    os.remove(tone12)
    with open(os.path.join(out, "stats.txt"), "w") as f:
        f.write(describe(stats) + "\n")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
