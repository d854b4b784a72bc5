// Real files: ASF made by Debian's ffmpeg (H.264 with FourCC h264, AAC with
// tag 0x706D in raw and ADTS frames, both stream orders, several packet
// sizes, file and piped output). The demultiplexer's samples must match what
// ffprobe reads from the same file: the same bytes (size and CRC-32), the
// same times and the same key-frame flags.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_ffmpeg_fixtures.h"
#include "filters/asf/asf_test_doubles.h"
#include "tests/support/test_support.h"

namespace ox::asf::test {
namespace {

constexpr HResult kSourceEnd = static_cast<HResult>(0x93300005u);

// A finished file ends with its Data Object (the index after it is not
// read); a piped stream with its source.
HResult EndOf(const FfmpegFixture& f) { return f.output == "file" ? kEndOfData : kSourceEnd; }

std::vector<DeliveredSample> DemuxFile(const Bytes& file, bool pull, uint32_t chunk,
                                       TestCallback* cb, CAsfDemux* demux,
                                       HResult end = kEndOfData) {
  cb->demux = demux;
  if (pull) {
    MemorySource src(file, chunk);
    EXPECT_EQ(demux->Open(cb, &src), kOk);
    HResult hr = kOk;
    for (int i = 0; i < 100000 && (Succeeded(hr) || hr == kMoreData); ++i) {
      hr = demux->ProcessStreamData(64 * 1024);
    }
    EXPECT_EQ(hr, end) << std::hex << hr;
    demux->Close();
  } else {
    EXPECT_EQ(demux->Open(cb, nullptr), kOk);
    for (size_t off = 0; off < file.size(); off += chunk) {
      size_t n = std::min<size_t>(chunk, file.size() - off);
      HResult hr = demux->PushData(file.data() + off, unsigned(n));
      EXPECT_TRUE(hr == kOk || hr == kMoreData || hr == end) << std::hex << hr;
    }
    demux->Close();
  }
  return cb->samples;
}


TEST(AsfFfmpeg, FixturesArePresent) {
  std::vector<FfmpegFixture> fixtures = ReadFfmpegFixtures();
  ASSERT_GE(fixtures.size(), 5u) << "run the asf_media fixture (make_asf_fixtures.py) first";
  bool orders[2] = {}, forms[2] = {}, outputs[2] = {};
  for (const FfmpegFixture& f : fixtures) {
    orders[f.order == "av"] = true;
    forms[f.audio == "adts"] = true;
    outputs[f.output == "pipe"] = true;
  }
  EXPECT_TRUE(orders[0] && orders[1] && forms[0] && forms[1] && outputs[0] && outputs[1]);
}

TEST(AsfFfmpeg, SamplesMatchFfprobe) {
  std::vector<FfmpegFixture> fixtures = ReadFfmpegFixtures();
  ASSERT_FALSE(fixtures.empty());
  for (const FfmpegFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    Bytes file = ReadBytes(DataPath("asf/" + f.name + ".asf"));
    std::vector<RefPacket> ref = ReadRefPackets(DataPath("asf/" + f.name + ".packets.csv"));
    std::vector<std::string> kinds = ReadRefStreams(DataPath("asf/" + f.name + ".streams.csv"));
    ASSERT_EQ(kinds.size(), 2u);

    // Pull mode with reads of odd sizes, and push mode in odd chunks.
    const std::pair<bool, uint32_t> modes[] = {{true, 0xFFFFFFFF}, {true, 777}, {false, 4093}, {false, 65536}};
    for (auto [pull, chunk] : modes) {
      SCOPED_TRACE(std::string(pull ? "pull " : "push ") + std::to_string(chunk));
      CaptureLog log;
      AsfDemuxHost host;
      host.log = &log;
      CAsfDemux demux(host);
      TestCallback cb;
      std::vector<DeliveredSample> got = DemuxFile(file, pull, chunk, &cb, &demux, EndOf(f));
      EXPECT_EQ(cb.headers, 1);
      // No packet failed and no short read was reported: the only status is
      // the end of a piped stream's source (a file ends with its data).
      for (HResult s : cb.statuses) EXPECT_EQ(s, kSourceEnd) << std::hex << s;
      EXPECT_FALSE(log.Contains("Malformed"));
      EXPECT_FALSE(log.Contains("CRITICAL"));

      for (unsigned index = 0; index < 2; ++index) {
        // ffmpeg numbers the ASF streams from 1 in header order.
        const unsigned number = index + 1;
        const bool video = kinds[index] == "video";
        EXPECT_EQ(video, f.order == "va" ? index == 0 : index == 1);
        std::vector<RefPacket> want;
        for (const RefPacket& r : ref) {
          if (r.index == int(index)) want.push_back(r);
        }
        std::vector<DeliveredSample> have = cb.Of(number);
        ASSERT_EQ(have.size(), want.size()) << (video ? "video" : "audio");
        // Long enough for the media object numbers to wrap.
        if (!video) {
          EXPECT_GT(want.size(), 256u);
        }
        for (size_t i = 0; i < want.size(); ++i) {
          const DeliveredSample& s = have[i];
          ASSERT_EQ(s.data.size(), want[i].size) << i;
          ASSERT_EQ(Crc32(s.data.data(), s.data.size()), want[i].crc) << i;
          ASSERT_EQ(s.start, (want[i].dts - want[0].dts) * 10000) << i;
          ASSERT_EQ(s.stop, s.start + 10000);
          // ffprobe marks every AAC frame as a key frame (the codec is
          // intra-only); in the file only video payloads carry the bit.
          if (video) {
            ASSERT_EQ(s.sync, want[i].key) << i;
          } else {
            ASSERT_TRUE(want[i].key);
            ASSERT_FALSE(s.sync);
          }
          ASSERT_FALSE(s.discontinuity) << i;
        }
      }
    }
  }
}

TEST(AsfFfmpeg, StreamDescriptions) {
  for (const FfmpegFixture& f : ReadFfmpegFixtures()) {
    SCOPED_TRACE(f.name);
    Bytes file = ReadBytes(DataPath("asf/" + f.name + ".asf"));
    CAsfDemux demux;
    TestCallback cb;
    ASSERT_EQ(demux.Open(&cb, nullptr), kOk);
    demux.PushData(file.data(), 20000);
    ASSERT_TRUE(demux.Initialised());
    EXPECT_EQ(demux.GetPacketSize(), f.packetSize);
    EXPECT_EQ(demux.GetStreamCount(), 2u);
    EXPECT_FALSE(demux.Live());
    AsfStreamDescription v, a;
    const unsigned vn = f.order == "va" ? 1 : 2, an = 3 - vn;
    ASSERT_EQ(demux.GetStreamInfo(&v, vn), kOk);
    ASSERT_EQ(demux.GetStreamInfo(&a, an), kOk);
    EXPECT_EQ(v.kind, kStreamVideo);
    EXPECT_EQ(v.video.biCompression, 0x34363268u);  // "h264"
    EXPECT_EQ(v.video.biSize, 40 + v.extra.size());
    EXPECT_GT(v.extra.size(), 8u);  // SPS and PPS
    EXPECT_EQ(a.kind, kStreamAudio);
    EXPECT_EQ(a.audio.wFormatTag, 0x706D);
    if (f.audio == "adts") {
      EXPECT_EQ(a.audio.cbSize, 0);
    } else {
      EXPECT_EQ(a.audio.cbSize, 5);  // the AudioSpecificConfig
      EXPECT_EQ(a.extra.size(), 5u);
    }
  }
}

// The same file enciphered (audio objects and video key frames, whole
// 16-byte groups) gives the clear samples back with the key; without it
// only those samples differ.
TEST(AsfFfmpeg, EncipheredFileWithTheKey) {
  std::vector<FfmpegFixture> fixtures = ReadFfmpegFixtures();
  ASSERT_FALSE(fixtures.empty());
  const FfmpegFixture& f = fixtures[0];
  Bytes file = ReadBytes(DataPath("asf/" + f.name + ".asf"));
  const uint8_t key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                           0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Bytes enciphered = EncipherAsf(file, key);
  ASSERT_EQ(enciphered.size(), file.size());
  ASSERT_NE(enciphered, file);

  auto run = [](const Bytes& bytes, const uint8_t* k) {
    CAsfDemux demux;
    TestCallback cb;
    if (k) demux.SetKey(k, 16);
    return DemuxFile(bytes, false, 5000, &cb, &demux);
  };
  std::vector<DeliveredSample> clear = run(file, nullptr);
  std::vector<DeliveredSample> deciphered = run(enciphered, key);
  std::vector<DeliveredSample> raw = run(enciphered, nullptr);
  ASSERT_EQ(clear.size(), deciphered.size());
  ASSERT_EQ(clear.size(), raw.size());
  const unsigned videoNumber = f.order == "va" ? 1 : 2;
  int differing = 0;
  for (size_t i = 0; i < clear.size(); ++i) {
    EXPECT_EQ(deciphered[i].data, clear[i].data) << i;
    const bool protectedSample = clear[i].stream != videoNumber || clear[i].sync;
    if (protectedSample && clear[i].data.size() >= 16) {
      EXPECT_NE(raw[i].data, clear[i].data) << i;
      ++differing;
    } else {
      EXPECT_EQ(raw[i].data, clear[i].data) << i;
    }
  }
  EXPECT_GT(differing, 100);
}

}  // namespace
}  // namespace ox::asf::test
