// Packet layer: every field form, compressed payloads, continuity, assembly
// into lent and large samples, timestamps, deciphering, buffering, pull and
// push reading and headers found inside the data.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_ffmpeg_fixtures.h"
#include "filters/asf/asf_test_builder.h"
#include "filters/asf/asf_test_doubles.h"
#include "common/cipher/tea.h"
#include "tests/support/test_support.h"

#include <fstream>

namespace ox::asf::test {
namespace {

constexpr uint32_t kPs = 1000;
constexpr uint32_t kPreroll = 3100;

BuilderHeader Header(bool live = false, uint32_t ps = kPs) {
  BuilderHeader h;
  h.packetSize = ps;
  h.preroll = kPreroll;
  h.live = live;
  h.streams.push_back({1, kAudioMediaGuid, AudioTypeData(), {}});
  h.streams.push_back({2, kVideoMediaGuid, VideoTypeData(), {}});
  return h;
}

struct Harness {
  CaptureLog log;
  TestCallback cb;
  std::unique_ptr<CAsfDemux> demux;
  const int baseline = LiveSamples().load();
  explicit Harness(bool lend = true) {
    AsfDemuxHost host;
    host.log = &log;
    host.headerRetrySleepMs = 0;
    demux = std::make_unique<CAsfDemux>(host);
    if (lend) cb.demux = demux.get();
  }
  ~Harness() {
    demux.reset();
    EXPECT_EQ(LiveSamples().load(), baseline) << "samples leaked";
  }
  void Start(const BuilderHeader& h = Header()) {
    ASSERT_EQ(demux->Open(&cb, nullptr), kOk);
    Bytes b = BuildHeader(h);
    ASSERT_EQ(demux->PushData(b.data(), unsigned(b.size())), kOk);
    ASSERT_TRUE(demux->Initialised());
  }
  HResult Push(const Bytes& b) { return demux->PushData(b.data(), unsigned(b.size())); }
  HResult PushPacket(const BuilderPacket& p, uint32_t ps = kPs) { return Push(BuildPacket(p, ps)); }
};

BuilderPacket One(BuilderPayload pl, uint32_t sendTime = kPreroll) {
  BuilderPacket p;
  p.sendTime = sendTime;
  p.payloads.push_back(std::move(pl));
  return p;
}

TEST(AsfPacket, SinglePayloadObject) {
  Harness h;
  h.Start();
  Bytes data = Pattern(300, 1);
  ASSERT_EQ(h.PushPacket(One(Fragment(2, true, 0, 0, 300, kPreroll + 40, data))), kOk);
  ASSERT_EQ(h.cb.samples.size(), 1u);
  const DeliveredSample& s = h.cb.samples[0];
  EXPECT_EQ(s.stream, 2u);
  EXPECT_EQ(s.data, data);
  EXPECT_EQ(s.start, 0);
  EXPECT_EQ(s.stop, 10000);
  EXPECT_TRUE(s.sync);
  EXPECT_FALSE(s.discontinuity);
  EXPECT_EQ(h.cb.bases, (std::vector<int64_t>{400000}));  // 40 ms in 100-ns units
  EXPECT_EQ(h.demux->GetPacketCount(), 1u);
}

TEST(AsfPacket, ErrorCorrectionByte) {
  for (uint8_t ec : {0x81, 0x92, 0xA2, 0x83, 0xC2}) {
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 2)));
    p.errorCorrectionByte = ec;
    h.PushPacket(p);
    EXPECT_TRUE(h.cb.samples.empty()) << int(ec);
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket})) << int(ec);
    EXPECT_TRUE(h.log.Contains(" DemuxPacket() - Malformed Packet - Error correction"));
    EXPECT_TRUE(h.log.Contains(" Demux() - DemuxPacket returned failure."));
  }
  {
    // No error-correction bytes at all.
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 2)));
    p.errorCorrection = false;
    h.PushPacket(p);
    EXPECT_EQ(h.cb.samples.size(), 1u);
  }
}

// Every length type of every field the packet carries.
TEST(AsfPacket, FieldLengthTypes) {
  int combinations = 0;
  for (unsigned packetLength : {0u, 1u, 2u, 3u}) {
    for (unsigned sequence : {0u, 1u, 2u, 3u}) {
      for (unsigned padding : {0u, 1u, 2u, 3u}) {
        for (unsigned number : {0u, 1u, 2u, 3u}) {
          for (unsigned offset : {1u, 2u, 3u}) {
            for (unsigned payloadLength : {1u, 2u, 3u}) {
              for (bool multiple : {false, true}) {
                Harness h(true);
                h.Start(Header(false, 400));
                BuilderPacket p;
                p.packetLengthType = packetLength;
                p.sequenceType = sequence;
                p.paddingType = padding;
                p.objectNumberType = number;
                p.offsetType = offset;
                p.payloadLengthType = payloadLength;
                p.multiple = multiple;
                p.sendTime = kPreroll;
                // Sizes that leave padding a byte can hold.
                const size_t size = packetLength == 1 ? 100 : 150;
                Bytes a = Pattern(size, 3), b = Pattern(60, 4);
                // Object numbers 0 when the field is absent.
                p.payloads.push_back(Fragment(2, true, 0, 0, uint32_t(size), kPreroll + 10, a));
                if (multiple) p.payloads.push_back(Fragment(1, false, 0, 0, 60, kPreroll + 20, b));
                h.PushPacket(p, 400);
                ++combinations;
                ASSERT_EQ(h.cb.samples.size(), multiple ? 2u : 1u)
                    << packetLength << sequence << padding << number << offset << payloadLength;
                EXPECT_EQ(h.cb.samples[0].data, a);
                if (multiple) {
                  EXPECT_EQ(h.cb.samples[1].data, b);
                }
                EXPECT_TRUE(h.cb.statuses.empty());
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(combinations, 4 * 4 * 4 * 4 * 3 * 3 * 2);
}

TEST(AsfPacket, TwoAndFourByteObjectNumbersWrapAsBytes) {
  for (unsigned type : {2u, 3u}) {
    Harness h;
    h.Start();
    const uint32_t first = type == 2 ? 0xFF00 : 0xFFFFFF00;
    for (uint32_t i = 0; i < 300; ++i) {
      BuilderPacket p = One(Fragment(1, false, first + i, 0, 20, kPreroll + i, Pattern(20, i)));
      p.objectNumberType = type;
      h.PushPacket(p);
    }
    ASSERT_EQ(h.cb.samples.size(), 300u);
    for (const DeliveredSample& s : h.cb.samples) EXPECT_FALSE(s.discontinuity);
  }
}

TEST(AsfPacket, CompressedPayloadThreeObjects40msApart) {
  Harness h;
  h.Start();
  std::vector<Bytes> objects = {Pattern(30, 1), Pattern(40, 2), Pattern(50, 3)};
  h.PushPacket(One(Compressed(1, false, 0, kPreroll + 100, 40, objects)));
  ASSERT_EQ(h.cb.samples.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.cb.samples[i].data, objects[i]);
    EXPECT_EQ(h.cb.samples[i].start, int64_t(i) * 400000);
  }
  // The next object continues the numbering after the three.
  h.PushPacket(One(Fragment(1, false, 3, 0, 10, kPreroll + 220, Pattern(10, 4))));
  ASSERT_EQ(h.cb.samples.size(), 4u);
  EXPECT_FALSE(h.cb.samples[3].discontinuity);
}

TEST(AsfPacket, CompressedSubPayloadPastItsPayloadIsMalformed) {
  Harness h;
  h.Start();
  BuilderPayload pl = Compressed(1, false, 0, kPreroll, 40, {Pattern(30, 1)});
  pl.data[0] = 200;  // claims 200 bytes, 30 present
  BuilderPacket p;
  p.multiple = true;
  p.payloads.push_back(pl);
  h.PushPacket(p);
  EXPECT_TRUE(h.cb.samples.empty());
  EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket}));
  EXPECT_TRUE(h.log.Contains("Malformed Packet - Packet size 4"));
}

TEST(AsfPacket, ReplicatedDataTwoToSevenBytesIsMalformed) {
  for (size_t n = 2; n < 8; ++n) {
    Harness h;
    h.Start();
    BuilderPayload pl = Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1));
    pl.replicated.resize(n);
    h.PushPacket(One(pl));
    EXPECT_TRUE(h.cb.samples.empty()) << n;
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket})) << n;
    EXPECT_TRUE(h.log.Contains("Malformed Packet 3"));
  }
  {
    // More than 8 bytes (payload extensions): the first 8 are used.
    Harness h;
    h.Start();
    BuilderPayload pl = Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1));
    pl.replicated.resize(20, 0x55);
    h.PushPacket(One(pl));
    EXPECT_EQ(h.cb.samples.size(), 1u);
  }
}

TEST(AsfPacket, LengthsBeyondThePacketAreMalformed) {
  {
    // Replicated data running to the end of the packet.
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
    p.replicatedType = 2;
    Bytes b = BuildPacket(p, kPs);
    // EC 3, flags 2, padding 1, times 6, stream 1, number 1, offset 4.
    for (uint16_t length : {uint16_t(0xFFFF), uint16_t(1000 - 20), uint16_t(1000 - 21)}) {
      PutLe16(b.data() + 18, length);
      h.Push(b);
    }
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>(3, kMalformedPacket)));
  }
  {
    // Padding larger than the packet.
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
    p.paddingType = 2;
    Bytes b = BuildPacket(p, kPs);
    PutLe16(b.data() + 5, 5000);
    h.Push(b);
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket}));
    // Padding that leaves a negative payload length.
    PutLe16(b.data() + 5, 990);
    h.Push(b);
    EXPECT_EQ(h.cb.statuses.size(), 2u);
  }
  {
    // Explicit packet length beyond the packet size.
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
    p.packetLengthType = 2;
    Bytes b = BuildPacket(p, kPs);
    PutLe16(b.data() + 5, 1001);
    h.Push(b);
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket}));
  }
  {
    // A multiple-payload length past the packet.
    Harness h;
    h.Start();
    BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
    p.multiple = true;
    p.payloadLengthType = 3;
    Bytes b = BuildPacket(p, kPs);
    // Layout: EC 3, flags 2, padding byte 1, times 6, payload flags 1,
    // stream 1, number 1, offset 4, replicated length 1 + 8, then the length.
    PutLe32(b.data() + 3 + 2 + 1 + 6 + 1 + 1 + 1 + 4 + 1 + 8, 0xFFFFFFF0u);
    h.Push(b);
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket}));
  }
  {
    // Packets of only a few bytes.
    BuilderHeader hh = Header(false, 5);
    Harness h;
    h.Start(hh);
    h.Push(Bytes{0x82, 0, 0, 0, 0});
    h.Push(Bytes{0x00, 0x01, 0x5D, 0, 0});
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{kMalformedPacket, kMalformedPacket}));
    EXPECT_TRUE(h.log.Contains("Malformed Packet - Packet size 1"));
  }
}

TEST(AsfPacket, ObjectNumberWrapIsNotAGap) {
  Harness h;
  h.Start();
  std::vector<BuilderObject> objects;
  for (int i = 0; i < 600; ++i) {
    objects.push_back({2, i % 50 == 0, uint32_t(kPreroll + 40 * i), Pattern(50 + i % 7, i)});
  }
  uint32_t first[128] = {};
  first[2] = 1;
  h.Push(PackObjects(objects, kPs, first));
  ASSERT_EQ(h.cb.samples.size(), 600u);
  for (size_t i = 0; i < 600; ++i) {
    EXPECT_FALSE(h.cb.samples[i].discontinuity) << i;
    EXPECT_EQ(h.cb.samples[i].data, objects[i].data);
    EXPECT_EQ(h.cb.samples[i].start, int64_t(i) * 400000);
  }
}

TEST(AsfPacket, VideoGapDropsUntilKeyFrame) {
  Harness h;
  h.Start();
  auto video = [&](uint32_t n, bool key) {
    h.PushPacket(One(Fragment(2, key, n, 0, 20, kPreroll + 40 * n, Pattern(20, n))));
  };
  video(0, true);
  video(1, false);
  video(3, false);  // gap: 2 is missing
  video(4, false);
  video(5, true);
  video(6, false);
  ASSERT_EQ(h.cb.samples.size(), 4u);
  EXPECT_EQ(h.cb.samples[2].start, 5 * 400000);
  EXPECT_TRUE(h.cb.samples[2].discontinuity);
  EXPECT_TRUE(h.cb.samples[2].sync);
  EXPECT_FALSE(h.cb.samples[3].discontinuity);
}

// How far the stream has come is the presentation time of the last audio
// or video payload read, also while nothing is delivered: video refused
// once (no sample takes its size) drops the pictures up to the next key
// frame, and the time still moves on with them. A stream of another kind
// does not move it; a new Open starts it again.
TEST(AsfPacket, LastPresentationTimeMovesOnWithDroppedObjects) {
  Harness h;
  h.cb.maxLarge = 0x120000;
  h.Start();
  EXPECT_EQ(h.demux->LastPresentationUs(), -1);
  auto video = [&](uint32_t n, bool key, uint32_t size) {
    h.PushPacket(One(Fragment(2, key, n, 0, size, kPreroll + 40 * n, Pattern(20, n))));
  };
  struct Step {
    uint32_t number;
    bool key;
    uint32_t size;
    size_t delivered;  // samples delivered after it
  };
  const Step steps[] = {
      {0, true, 20, 1},           // delivered
      {1, true, 0xFFFFFFF0u, 1},  // refused
      {2, false, 20, 1},          // dropped: waits for a key frame
      {3, false, 20, 1},
      {4, true, 20, 2},           // the next key frame plays
  };
  for (const Step& s : steps) {
    video(s.number, s.key, s.size);
    EXPECT_EQ(h.demux->LastPresentationUs(), int64_t(40 * s.number) * 1000) << s.number;
    EXPECT_EQ(h.cb.samples.size(), s.delivered) << s.number;
  }
  EXPECT_EQ(h.cb.largeRequests, (std::vector<unsigned>{0xFFFFFFF0u}));
  // Stream 5 is not in the header.
  h.PushPacket(One(Fragment(5, true, 0, 0, 20, kPreroll + 4000, Pattern(20, 9))));
  EXPECT_EQ(h.demux->LastPresentationUs(), 160000);
  ASSERT_EQ(h.demux->Close(), kOk);
  h.Start();
  EXPECT_EQ(h.demux->LastPresentationUs(), -1);
}

TEST(AsfPacket, AudioGapResumesWithDiscontinuity) {
  Harness h;
  h.Start();
  for (uint32_t n : {0u, 1u, 4u, 5u}) {
    h.PushPacket(One(Fragment(1, false, n, 0, 20, kPreroll + 20 * n, Pattern(20, n))));
  }
  // Object 4 follows a gap: it is dropped, object 5 resumes flagged.
  ASSERT_EQ(h.cb.samples.size(), 3u);
  EXPECT_FALSE(h.cb.samples[1].discontinuity);
  EXPECT_TRUE(h.cb.samples[2].discontinuity);
  EXPECT_EQ(h.cb.samples[2].start, 5 * 200000);
}

TEST(AsfPacket, FragmentsAssembleAndKeyFlagIsTheFirstPayloads) {
  Harness h;
  h.Start();
  Bytes obj = Pattern(2500, 9);
  BuilderPacket p1 = One(Fragment(2, true, 0, 0, 2500, kPreroll, Bytes(obj.begin(), obj.begin() + 900)));
  BuilderPacket p2 = One(Fragment(2, false, 0, 900, 2500, kPreroll, Bytes(obj.begin() + 900, obj.begin() + 1800)));
  BuilderPacket p3 = One(Fragment(2, false, 0, 1800, 2500, kPreroll, Bytes(obj.begin() + 1800, obj.end())));
  h.PushPacket(p1);
  h.PushPacket(p2);
  EXPECT_TRUE(h.cb.samples.empty());
  h.PushPacket(p3);
  ASSERT_EQ(h.cb.samples.size(), 1u);
  EXPECT_EQ(h.cb.samples[0].data, obj);
  EXPECT_TRUE(h.cb.samples[0].sync);
}

TEST(AsfPacket, OffsetMismatchReturnsThePartialSample) {
  Harness h(false);
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  Bytes header = BuildHeader(Header());
  h.Push(header);
  FakeSample* lent = new FakeSample(4000);
  h.demux->AddSampleBuffer(2, lent);
  Bytes obj = Pattern(2000, 3);
  h.PushPacket(One(Fragment(2, true, 0, 0, 2000, kPreroll, Bytes(obj.begin(), obj.begin() + 900))));
  // The fragment at 900 is lost; the one at 1800 does not continue.
  h.PushPacket(One(Fragment(2, true, 0, 1800, 2000, kPreroll, Bytes(obj.begin() + 1800, obj.end()))));
  EXPECT_TRUE(h.cb.samples.empty());
  // The partly filled buffer is back in the queue: the next object uses it.
  h.PushPacket(One(Fragment(2, true, 1, 0, 100, kPreroll + 40, Pattern(100, 4))));
  ASSERT_EQ(h.cb.samples.size(), 1u);
  EXPECT_TRUE(h.cb.samples[0].discontinuity);
  lent->Release();
}

TEST(AsfPacket, LargeObjectsUseLargeSamples) {
  Harness h;
  h.cb.lendSize = 1544;  // an audio pin's buffers
  h.Start(Header(false, 32000));
  Bytes big = Pattern(0xC001, 5);
  Bytes medium = Pattern(3000, 6);  // more than a lent buffer, less than 0xC000
  uint32_t first[128] = {};
  h.Push(PackObjects({{2, true, kPreroll, big}, {1, false, kPreroll, medium}, {1, false, kPreroll + 20, Pattern(100, 7)}},
                     32000, first));
  ASSERT_EQ(h.cb.samples.size(), 3u);
  EXPECT_EQ(h.cb.samples[0].data, big);
  EXPECT_TRUE(h.cb.samples[0].large);
  EXPECT_EQ(h.cb.samples[1].data, medium);
  EXPECT_TRUE(h.cb.samples[1].large);
  EXPECT_FALSE(h.cb.samples[2].large);
  EXPECT_EQ(h.cb.largeRequests, (std::vector<unsigned>{0xC001, 3000}));
}

TEST(AsfPacket, ObjectLargerThanItsSampleIsDropped) {
  Harness h;
  h.cb.provideLarge = false;
  h.Start();
  // No large sample: the 0xD000-byte object cannot be assembled anywhere.
  uint32_t first[128] = {};
  h.Push(PackObjects({{2, true, kPreroll, Pattern(0xD000, 1)}, {2, true, kPreroll + 40, Pattern(10, 2)}}, kPs, first));
  ASSERT_EQ(h.cb.samples.size(), 1u);
  EXPECT_EQ(h.cb.samples[0].data, Pattern(10, 2));
  EXPECT_TRUE(h.cb.samples[0].discontinuity);
  EXPECT_TRUE(h.log.Contains("CRITICAL: Sample not available... Size requested = 53248"));

  // A size past 2^31 is logged as the number it is, not as a negative one.
  h.PushPacket(One(Fragment(2, true, 2, 0, 0xFFFFFFF0u, kPreroll + 80, Pattern(10, 3))));
  EXPECT_TRUE(h.log.Contains("CRITICAL: Sample not available... Size requested = 4294967280"));
  EXPECT_FALSE(h.log.Contains("Size requested = -"));
  EXPECT_EQ(h.cb.samples.size(), 1u);
}

TEST(AsfPacket, FragmentsBeyondTheObjectSizeAreDropped) {
  Harness h;
  h.Start();
  Bytes part = Pattern(600, 1);
  h.PushPacket(One(Fragment(1, false, 0, 0, 1000, kPreroll, part)));
  h.PushPacket(One(Fragment(1, false, 0, 600, 1000, kPreroll, part)));  // 1200 > 1000
  EXPECT_TRUE(h.cb.samples.empty());
  EXPECT_TRUE(h.log.Contains("overruns its size"));
  h.PushPacket(One(Fragment(1, false, 1, 0, 10, kPreroll + 20, Pattern(10, 2))));
  ASSERT_EQ(h.cb.samples.size(), 1u);
  EXPECT_TRUE(h.cb.samples[0].discontinuity);
}

TEST(AsfPacket, SampleShortageIsLoggedOnce) {
  Harness h(false);
  h.Start();
  for (uint32_t n = 0; n < 5; ++n) {
    h.PushPacket(One(Fragment(1, false, n, 0, 10, kPreroll, Pattern(10, n))));
  }
  EXPECT_TRUE(h.cb.samples.empty());
  int count = 0;
  for (const std::string& l : h.log.Lines()) count += l.find("CRITICAL") != std::string::npos;
  EXPECT_EQ(count, 1);
}

TEST(AsfPacket, UnknownStreamsAreSkipped) {
  Harness h;
  h.Start();
  BuilderPacket p;
  p.payloads.push_back(Fragment(9, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
  p.payloads.push_back(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 2)));
  h.PushPacket(p);
  ASSERT_EQ(h.cb.samples.size(), 1u);
  EXPECT_EQ(h.cb.samples[0].stream, 1u);
}

TEST(AsfPacket, NoReplicatedDataUsesSendTime) {
  Harness h;
  h.Start();
  BuilderPayload pl;
  pl.stream = 1;
  pl.data = Pattern(30, 1);
  h.PushPacket(One(pl, kPreroll + 500));
  pl.objectNumber = 1;
  h.PushPacket(One(pl, kPreroll + 600));
  ASSERT_EQ(h.cb.samples.size(), 2u);
  EXPECT_EQ(h.cb.samples[1].start, 1000000);
  EXPECT_EQ(h.cb.bases, (std::vector<int64_t>{5000000}));
}

TEST(AsfPacket, TimesBeforeThePrerollAreZero) {
  Harness h;
  h.Start();
  h.PushPacket(One(Fragment(1, false, 0, 0, 10, 5, Pattern(10, 1))));
  h.PushPacket(One(Fragment(1, false, 1, 0, 10, kPreroll + 7, Pattern(10, 1))));
  ASSERT_EQ(h.cb.samples.size(), 2u);
  EXPECT_EQ(h.cb.bases, (std::vector<int64_t>{0}));
  EXPECT_EQ(h.cb.samples[1].start, 70000);
}

TEST(AsfPacket, LiveTimestampsShareStreamOnesBase) {
  Harness h;
  h.Start(Header(true));
  ASSERT_TRUE(h.demux->Live());
  // Stream 2 before stream 1 has delivered: time 0 (not absolute).
  h.PushPacket(One(Fragment(2, true, 0, 0, 10, kPreroll + 1000, Pattern(10, 1))));
  h.PushPacket(One(Fragment(2, false, 1, 0, 10, kPreroll + 1040, Pattern(10, 2))));
  h.PushPacket(One(Fragment(1, false, 0, 0, 10, kPreroll + 1020, Pattern(10, 3))));
  h.PushPacket(One(Fragment(2, false, 2, 0, 10, kPreroll + 1080, Pattern(10, 4))));
  h.PushPacket(One(Fragment(1, false, 1, 0, 10, kPreroll + 1041, Pattern(10, 5))));
  ASSERT_EQ(h.cb.samples.size(), 5u);
  EXPECT_EQ(h.cb.samples[0].start, 0);
  EXPECT_EQ(h.cb.samples[1].start, 0);
  EXPECT_EQ(h.cb.samples[2].start, 0);        // stream 1 sets the shared base
  EXPECT_EQ(h.cb.samples[3].start, 600000);   // 1080 - 1020 ms
  EXPECT_EQ(h.cb.samples[4].start, 210000);
  EXPECT_TRUE(h.cb.bases.empty());
}

TEST(AsfPacket, ResetTimestampsStartsNewTimeLines) {
  Harness h;
  h.Start();
  h.PushPacket(One(Fragment(1, false, 0, 0, 10, kPreroll + 100, Pattern(10, 1))));
  h.PushPacket(One(Fragment(1, false, 1, 0, 10, kPreroll + 200, Pattern(10, 1))));
  EXPECT_EQ(h.demux->ResetTimestamps(), kOk);
  h.PushPacket(One(Fragment(1, false, 2, 0, 10, kPreroll + 300, Pattern(10, 1))));
  ASSERT_EQ(h.cb.samples.size(), 3u);
  EXPECT_EQ(h.cb.samples[1].start, 1000000);
  EXPECT_EQ(h.cb.samples[2].start, 0);
  EXPECT_EQ(h.cb.bases, (std::vector<int64_t>{1000000, 3000000}));
}

// ---------------------------------------------------------------------------
// Deciphering.

const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes Encipher(Bytes b) {
  TeaEncipher(b.data(), b.size() & ~size_t(15), TeaKeyFromBytes(kKey));
  return b;
}

TEST(AsfPacket, DeciphersWholeSixteenByteGroups) {
  Harness h;
  h.Start();
  ASSERT_EQ(h.demux->SetKey(kKey, 16), kOk);
  Bytes a20 = Pattern(20, 1), a15 = Pattern(15, 2), a33 = Pattern(33, 3), v = Pattern(40, 4);
  h.PushPacket(One(Fragment(1, false, 0, 0, 20, kPreroll, Encipher(a20))));
  h.PushPacket(One(Fragment(1, false, 1, 0, 15, kPreroll, a15)));
  h.PushPacket(One(Fragment(1, false, 2, 0, 33, kPreroll, Encipher(a33))));
  h.PushPacket(One(Fragment(2, true, 0, 0, 40, kPreroll, Encipher(v))));
  h.PushPacket(One(Fragment(2, false, 1, 0, 40, kPreroll, v)));  // not a key frame: clear
  ASSERT_EQ(h.cb.samples.size(), 5u);
  EXPECT_EQ(h.cb.samples[0].data, a20);
  // Only the first 16 bytes were enciphered: the tail is as sent.
  const Bytes e20 = Encipher(a20);
  EXPECT_EQ(Bytes(e20.begin() + 16, e20.end()), Bytes(a20.begin() + 16, a20.end()));
  EXPECT_EQ(h.cb.samples[1].data, a15);
  EXPECT_EQ(h.cb.samples[2].data, a33);
  EXPECT_EQ(h.cb.samples[3].data, v);
  EXPECT_EQ(h.cb.samples[4].data, v);
}

TEST(AsfPacket, KeyRulesAndZeroingOnClose) {
  Harness h;
  EXPECT_EQ(h.demux->SetKey(kKey, 8), kInvalidArg);
  EXPECT_EQ(h.demux->SetKey(kKey, 32), kInvalidArg);
  EXPECT_EQ(h.demux->SetKey(nullptr, 16), kInvalidArg);
  EXPECT_EQ(h.demux->KeyLength(), 0u);
  EXPECT_EQ(h.demux->SetKey(kKey, 16), kOk);
  EXPECT_EQ(h.demux->KeyLength(), 16u);
  EXPECT_FALSE(h.demux->KeyIsZero());
  h.Start();
  EXPECT_EQ(h.demux->Close(), kOk);
  EXPECT_TRUE(h.demux->KeyIsZero());
  // The key never reaches the log.
  for (const std::string& l : h.log.Lines()) {
    EXPECT_EQ(l.find("0102030405"), std::string::npos);
    EXPECT_EQ(l.find("01 02 03"), std::string::npos);
  }
  EXPECT_EQ(h.demux->SetKey(kKey, 0), kOk);
  EXPECT_EQ(h.demux->KeyLength(), 0u);
}

// ---------------------------------------------------------------------------
// Buffering.

TEST(AsfPacket, BufferingLevel) {
  Harness h;
  h.Start();
  BuilderPacket p = One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1)));
  p.duration = 3000;
  h.PushPacket(p);
  p.payloads[0].objectNumber = 1;
  h.PushPacket(p);
  // Threshold 5000 at creation: 3000 < 5000, then 6000 reached.
  EXPECT_EQ(h.cb.buffering, (std::vector<int>{1, 0}));
  EXPECT_EQ(h.demux->GetBufferLevel(), 6000u);
  h.cb.buffering.clear();
  h.demux->SetBufferLevel(10000, 500);  // threshold 12000; 500 < 1000 sets the level
  EXPECT_EQ(h.demux->GetBufferLevel(), 500u);
  EXPECT_TRUE(h.cb.buffering.empty());
  h.demux->SetBufferLevel(0, 0);  // threshold 0: reached at once
  EXPECT_EQ(h.cb.buffering, (std::vector<int>{0}));
}

// ---------------------------------------------------------------------------
// Reading modes.

Bytes SmallStream(int objects, uint32_t ps = kPs, bool live = false) {
  Bytes s = BuildHeader(Header(live, ps));
  std::vector<BuilderObject> obj;
  for (int i = 0; i < objects; ++i) {
    obj.push_back({uint8_t(i % 3 == 0 ? 2 : 1), i % 3 == 0, uint32_t(kPreroll + 20 * i), Pattern(200 + 37 * i, i)});
  }
  uint32_t first[128] = {};
  Bytes packets = PackObjects(obj, ps, first, 20);
  s.insert(s.end(), packets.begin(), packets.end());
  return s;
}

TEST(AsfPacket, PushHalfAPacket) {
  Harness h;
  h.Start();
  Bytes packet = BuildPacket(One(Fragment(1, false, 0, 0, 10, kPreroll, Pattern(10, 1))), kPs);
  EXPECT_EQ(h.demux->PushData(packet.data(), kPs / 2), kMoreData);
  EXPECT_TRUE(h.cb.samples.empty());
  EXPECT_EQ(h.demux->PushData(packet.data() + kPs / 2, kPs / 2), kOk);
  EXPECT_EQ(h.cb.samples.size(), 1u);
}

TEST(AsfPacket, PushInAnyChunksGivesTheSameSamples) {
  Bytes stream = SmallStream(120);
  Harness whole;
  ASSERT_EQ(whole.demux->Open(&whole.cb, nullptr), kOk);
  ASSERT_EQ(whole.Push(stream), kOk);
  ASSERT_EQ(whole.cb.samples.size(), 120u);
  for (size_t chunk : {1u, 7u, 999u, 1000u, 1001u, 40000u}) {
    Harness h;
    ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
    for (size_t off = 0; off < stream.size(); off += chunk) {
      size_t n = std::min(chunk, stream.size() - off);
      h.demux->PushData(stream.data() + off, unsigned(n));
    }
    ASSERT_EQ(h.cb.samples.size(), 120u) << chunk;
    for (size_t i = 0; i < 120; ++i) EXPECT_EQ(h.cb.samples[i].data, whole.cb.samples[i].data);
  }
}

TEST(AsfPacket, PullModeLimitMinusOneIsOnePacket) {
  Bytes stream = SmallStream(30);
  Harness h;
  MemorySource src(stream);
  ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
  EXPECT_EQ(h.demux->GetPacketCount(), 0u);
  EXPECT_EQ(h.demux->ProcessStreamData(-1), kOk);
  EXPECT_EQ(h.demux->GetPacketCount(), 1u);
  EXPECT_EQ(h.demux->ProcessStreamData(2 * kPs + 10), kOk);
  EXPECT_EQ(h.demux->GetPacketCount(), 3u);
  EXPECT_EQ(h.demux->ProcessStreamData(kPs - 1), kOk);  // no whole packet in the budget
  EXPECT_EQ(h.demux->GetPacketCount(), 3u);
  HResult hr = kOk;
  while (Succeeded(hr)) hr = h.demux->ProcessStreamData(-1);
  // The end of the source is reported with the source's own code.
  EXPECT_EQ(hr, static_cast<HResult>(0x93300005u));
  EXPECT_EQ(h.cb.statuses.back(), static_cast<HResult>(0x93300005u));
  EXPECT_EQ(h.cb.samples.size(), 30u);
}

TEST(AsfPacket, PullModeShortReadsAreMoreData) {
  Bytes stream = SmallStream(30);
  MemorySource src(stream, 333, kFalse);
  Harness p;
  p.demux->Open(&p.cb, &src);
  HResult hr = kOk;
  int moreData = 0;
  for (int i = 0; i < 2000; ++i) {
    hr = p.demux->ProcessStreamData(-1);
    if (hr == kMoreData) ++moreData;
  }
  EXPECT_GT(moreData, 0);
  EXPECT_EQ(p.cb.samples.size(), 30u);
  EXPECT_EQ(p.demux->ProcessStreamData(-1), kMoreData);  // the end, as the source says S_FALSE
}

// A live source that hands the stream over a few bytes at a time and now
// and then has nothing yet (an empty read with success).
class TricklingSource : public IAsfByteSource {
 public:
  TricklingSource(Bytes bytes, uint32_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  HResult Read(void* buffer, uint32_t size, uint32_t* read) override {
    *read = 0;
    if (++calls_ % 3 == 0) return kOk;  // nothing arrived yet
    const size_t left = bytes_.size() - pos_;
    if (left == 0) return static_cast<HResult>(0x93300005u);
    const uint32_t n = uint32_t(std::min<size_t>({size_t(size), left, size_t(chunk_)}));
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    *read = n;
    return n == size ? kOk : kFalse;
  }

 private:
  Bytes bytes_;
  size_t pos_ = 0;
  uint32_t chunk_;
  unsigned calls_ = 0;
};

// Pulls one packet per call, as the reader's worker does, until a result
// other than success or "more data needed".
HResult PullToTheEnd(CAsfDemux* demux) {
  HResult hr = kOk;
  for (int i = 0; i < 1000000 && (Succeeded(hr) || hr == kMoreData); ++i) {
    hr = demux->ProcessStreamData(-1);
  }
  return hr;
}

TEST(AsfPacket, ShortReadsOfALiveSourceAreAWaitNotAnError) {
  const Bytes stream = SmallStream(30);
  for (uint32_t chunk : {7u, 333u}) {
    SCOPED_TRACE(chunk);
    Harness h;
    TricklingSource src(stream, chunk);
    // The header arrives in pieces: Open waits for it.
    ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
    EXPECT_EQ(PullToTheEnd(h.demux.get()), static_cast<HResult>(0x93300005u));
    EXPECT_EQ(h.cb.samples.size(), 30u);
    // Only the end of the source is reported, never a short read.
    EXPECT_EQ(h.cb.statuses, (std::vector<HResult>{static_cast<HResult>(0x93300005u)}));
  }
}

// A finished file: the Data Object's size (or only its packet count) says
// where the data ends, and an index longer than a packet follows it.
TEST(AsfPacket, DataEndsWithTheDataObject) {
  constexpr int kObjects = 40;
  Bytes header = BuildHeader(Header());
  std::vector<BuilderObject> obj;
  for (int i = 0; i < kObjects; ++i) {
    obj.push_back({uint8_t(i % 3 == 0 ? 2 : 1), i % 3 == 0, uint32_t(kPreroll + 20 * i),
                   Pattern(200 + 37 * i, i)});
  }
  const Bytes packets = PackObjects(obj, kPs);
  const uint64_t count = packets.size() / kPs;
  // A Simple Index Object of three and a half packets.
  Bytes body(16 + 8 + 4 + 4, 0);
  PutLe64(body.data() + 16, 10000000);
  PutLe32(body.data() + 28, uint32_t((3500 - 56) / 6));
  body.resize(3500 - 24, 0x11);
  const Bytes index = Object(kSimpleIndexObjectGuid, body);

  struct Case {
    const char* name;
    uint64_t objectSize, totalPackets;
  } cases[] = {
      {"size", 50 + count * kPs, count},
      {"size only", 50 + count * kPs, 0},
      {"packet count only", 0, count},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = header;
    uint8_t* dataObject = file.data() + file.size() - 50;
    PutLe64(dataObject + kDoObjectSize, c.objectSize);
    PutLe64(dataObject + kDoTotalPackets, c.totalPackets);
    file.insert(file.end(), packets.begin(), packets.end());
    file.insert(file.end(), index.begin(), index.end());
    {
      Harness h;
      MemorySource src(file);
      ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
      EXPECT_EQ(PullToTheEnd(h.demux.get()), kEndOfData);
      EXPECT_EQ(h.cb.samples.size(), size_t(kObjects));
      EXPECT_TRUE(h.cb.statuses.empty());
      EXPECT_EQ(h.demux->GetPacketCount(), count);
      EXPECT_EQ(h.demux->ProcessStreamData(-1), kEndOfData);  // and stays there
      EXPECT_FALSE(h.log.Contains("Malformed"));
    }
    {
      Harness h;
      ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
      HResult last = kOk;
      for (size_t off = 0; off < file.size(); off += 1777) {
        last = h.demux->PushData(file.data() + off, unsigned(std::min<size_t>(1777, file.size() - off)));
      }
      EXPECT_EQ(last, kEndOfData);
      EXPECT_EQ(h.cb.samples.size(), size_t(kObjects));
      EXPECT_TRUE(h.cb.statuses.empty());
    }
  }
}

// One corrupt packet in the middle: skipped with a discontinuity, the same
// in pull and push mode, and the stream goes on to its end.
TEST(AsfPacket, ACorruptPacketIsSkippedInBothModes) {
  constexpr int kObjects = 60;
  Bytes stream = SmallStream(kObjects);
  const size_t headerLength = BuildHeader(Header()).size();
  const size_t packets = (stream.size() - headerLength) / kPs;
  stream[headerLength + (packets / 2) * kPs] = 0x81;  // not an error-correction byte we take

  Harness pull;
  MemorySource src(stream);
  ASSERT_EQ(pull.demux->Open(&pull.cb, &src), kOk);
  EXPECT_EQ(PullToTheEnd(pull.demux.get()), static_cast<HResult>(0x93300005u));
  EXPECT_EQ(pull.cb.statuses, (std::vector<HResult>{kMalformedPacket, static_cast<HResult>(0x93300005u)}));
  EXPECT_TRUE(pull.log.Contains("Malformed packet skipped"));

  Harness push;
  ASSERT_EQ(push.demux->Open(&push.cb, nullptr), kOk);
  push.Push(stream);
  EXPECT_EQ(push.cb.statuses, (std::vector<HResult>{kMalformedPacket}));

  for (Harness* h : {&pull, &push}) {
    const std::vector<DeliveredSample>& got = h->cb.samples;
    EXPECT_LT(got.size(), size_t(kObjects));
    EXPECT_GT(got.size(), size_t(kObjects) / 2);
    // The objects after the bad packet are there, up to the last one.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().data, Pattern(200 + 37 * (kObjects - 1), kObjects - 1));
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const DeliveredSample& d) { return d.discontinuity; }));
  }
  ASSERT_EQ(pull.cb.samples.size(), push.cb.samples.size());
  for (size_t i = 0; i < pull.cb.samples.size(); ++i) {
    EXPECT_EQ(pull.cb.samples[i].data, push.cb.samples[i].data) << i;
    EXPECT_EQ(pull.cb.samples[i].discontinuity, push.cb.samples[i].discontinuity) << i;
  }
}

TEST(AsfPacket, ProcessBeforeInitialisationFails) {
  Harness h;
  MemorySource src(Bytes(10, 0));
  ASSERT_EQ(h.demux->Open(&h.cb, &src), kOpenFailed);
  EXPECT_TRUE(Failed(h.demux->ProcessStreamData(-1)));
  EXPECT_TRUE(h.log.Contains("ProcessStreamData() - DemuxInit failed with hr = "));
}

// ---------------------------------------------------------------------------
// A new header inside the data.

Bytes SecondStream() {
  BuilderHeader hh = Header(false, 800);
  hh.streams.pop_back();  // audio only
  Bytes s = BuildHeader(hh);
  std::vector<BuilderObject> obj;
  for (int i = 0; i < 10; ++i) obj.push_back({1, false, uint32_t(kPreroll + 20 * i), Pattern(100, 100 + i)});
  Bytes packets = PackObjects(obj, 800, nullptr, 20);
  s.insert(s.end(), packets.begin(), packets.end());
  return s;
}

void ExpectTwoHeaders(const TestCallback& cb, size_t firstSamples) {
  EXPECT_EQ(cb.headers, 2);
  ASSERT_GE(cb.statuses.size(), 1u);
  EXPECT_EQ(cb.statuses[0], kStatusNewHeader);
  ASSERT_EQ(cb.samples.size(), firstSamples + 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cb.samples[firstSamples + i].data, Pattern(100, 100 + i));
}

TEST(AsfPacket, NewHeaderAtAPacketBoundary) {
  Bytes first = SmallStream(12);
  Bytes second = SecondStream();
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  {
    Harness h;
    ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
    h.Push(all);
    ExpectTwoHeaders(h.cb, 12);
    EXPECT_EQ(h.demux->GetPacketSize(), 800u);
  }
  {
    Harness h;
    MemorySource src(all);
    ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
    int fails = 0;
    for (int i = 0; i < 200; ++i) {
      HResult hr = h.demux->ProcessStreamData(-1);
      if (hr == kFail) ++fails;
    }
    EXPECT_EQ(fails, 1);  // the packet step that found the header
    ExpectTwoHeaders(h.cb, 12);
  }
}

TEST(AsfPacket, NewHeaderInsideAPacket) {
  // The last packet of the first stream is cut short by the new header (as
  // when a source restarts in the middle of a packet).
  Bytes first = SmallStream(12);
  first.resize(first.size() - 300);
  Bytes second = SecondStream();
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  for (size_t chunk : {size_t(1) << 30, size_t(333)}) {
    Harness h;
    ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
    for (size_t off = 0; off < all.size(); off += chunk) {
      h.demux->PushData(all.data() + off, unsigned(std::min(chunk, all.size() - off)));
    }
    EXPECT_EQ(h.cb.headers, 2);
    EXPECT_EQ(h.cb.statuses[0], kStatusNewHeader);
    ASSERT_GE(h.cb.samples.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(h.cb.samples[h.cb.samples.size() - 10 + i].data, Pattern(100, 100 + i));
    }
  }
  {
    Harness h;
    MemorySource src(all, 500);
    ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
    for (int i = 0; i < 400; ++i) h.demux->ProcessStreamData(-1);
    EXPECT_EQ(h.cb.headers, 2);
    ASSERT_GE(h.cb.samples.size(), 10u);
    EXPECT_EQ(h.cb.samples.back().data, Pattern(100, 109));
  }
}

TEST(AsfPacket, InvalidNewHeaderIsReported) {
  Bytes first = SmallStream(6);
  Bytes bad = BuildHeader(Header());
  bad[bad.size() - 50] ^= 0xFF;  // not a Data Object
  first.insert(first.end(), bad.begin(), bad.end());
  first.resize(first.size() + 2000, 0);
  Harness h;
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  h.Push(first);
  EXPECT_TRUE(h.log.Contains(" Demux() - Invalid new header detected."));
  EXPECT_FALSE(h.demux->Initialised());
  EXPECT_EQ(h.cb.samples.size(), 6u);
}

// ---------------------------------------------------------------------------
// Threads: lending, aborting, releasing.

TEST(AsfPacket, AbortEndsAWaitForABuffer) {
  Harness h(false);
  Bytes stream = SmallStream(6);
  MemorySource src(stream);
  ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
  FakeSample* one = new FakeSample(0xC000);  // one buffer for stream 2's first object
  h.demux->AddSampleBuffer(2, one);
  one->Release();
  // The second video object finds the queue empty and waits.
  auto result = std::async(std::launch::async, [&] {
    HResult hr = kOk;
    for (int i = 0; i < 20 && Succeeded(hr); ++i) hr = h.demux->ProcessStreamData(-1);
    return hr;
  });
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  h.demux->Abort();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  result.get();
  h.demux->ResetTimestamps();  // clears the abort signal
  h.demux->ReleaseStreamBuffers(2);
}

TEST(AsfPacket, LendingFromAnotherThreadWakesTheLoop) {
  Harness h(false);
  Bytes stream = SmallStream(30);
  MemorySource src(stream);
  ASSERT_EQ(h.demux->Open(&h.cb, &src), kOk);
  std::atomic<bool> stop{false};
  for (unsigned s : {1u, 2u}) {
    FakeSample* first = new FakeSample(0xC000);
    h.demux->AddSampleBuffer(s, first);
    first->Release();
  }
  std::thread lender([&] {
    while (!stop) {
      for (unsigned s : {1u, 2u}) {
        FakeSample* b = new FakeSample(0xC000);
        h.demux->AddSampleBuffer(s, b);
        b->Release();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  HResult hr = kOk;
  while (Succeeded(hr)) hr = h.demux->ProcessStreamData(-1);
  stop = true;
  lender.join();
  EXPECT_EQ(h.cb.samples.size(), 30u);
  h.demux->ReleaseStreamBuffers(1);
  h.demux->ReleaseStreamBuffers(2);
}

TEST(AsfPacket, ReleaseStreamBuffersDropsThePartialObject) {
  Harness h;
  h.Start();
  Bytes obj = Pattern(2000, 3);
  h.PushPacket(One(Fragment(2, true, 0, 0, 2000, kPreroll, Bytes(obj.begin(), obj.begin() + 900))));
  EXPECT_EQ(h.demux->ReleaseStreamBuffers(2), kOk);
  h.cb.Lend(2, 1);
  h.PushPacket(One(Fragment(2, true, 0, 900, 2000, kPreroll, Bytes(obj.begin() + 900, obj.begin() + 1800))));
  EXPECT_TRUE(h.cb.samples.empty());
}

// Streams of the builder that ffmpeg does not make: two streams with key
// frames, live, a new header inside the data, every field width.
std::vector<std::pair<std::string, Bytes>> BuilderStreams() {
  std::vector<std::pair<std::string, Bytes>> seeds;
  seeds.push_back({"small", SmallStream(40)});
  seeds.push_back({"live", SmallStream(40, 600, true)});
  {
    Bytes s = SmallStream(12);
    Bytes second = SecondStream();
    s.insert(s.end(), second.begin(), second.end());
    seeds.push_back({"new_header", s});
  }
  {
    Bytes s = BuildHeader(Header());
    BuilderPacket p = One(Compressed(1, false, 0, kPreroll + 100, 40, {Pattern(30, 1), Pattern(40, 2), Pattern(50, 3)}));
    p.packetLengthType = 2;
    p.sequenceType = 3;
    p.objectNumberType = 3;
    p.offsetType = 3;
    Bytes b = BuildPacket(p, kPs);
    s.insert(s.end(), b.begin(), b.end());
    BuilderPacket q = One(Fragment(2, true, 7, 0, 20, kPreroll, Pattern(20, 1)));
    q.multiple = true;
    q.payloadLengthType = 1;
    q.objectNumberType = 2;
    q.offsetType = 2;
    b = BuildPacket(q, kPs);
    s.insert(s.end(), b.begin(), b.end());
    seeds.push_back({"fields", s});
  }
  return seeds;
}

// Streams of the builder, kept as seeds for the fuzz targets
// ($OX_TEST_DATA/asf/seeds, see README.md): what ffmpeg does not make.
TEST(AsfPacket, WritesBuilderStreamsAsFuzzSeeds) {
  const std::vector<std::pair<std::string, Bytes>> seeds = BuilderStreams();
  const std::string dir = ox::test::DataPath("asf/seeds");
#ifdef _WIN32
  std::system(("mkdir \"" + dir + "\" 2>NUL").c_str());
#else
  std::system(("mkdir -p '" + dir + "'").c_str());
#endif
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + name + ".asf", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << name;
  }
}


// ---------------------------------------------------------------------------
// A demultiplexer returned to new (ReturnToNew, as the fuzz targets reuse
// one) reads as a new one.

// Everything a run of PacketFuzzRun shows: every call's result, every
// delivery and report, the log, the recordings and the queries after.
struct RunRecord {
  std::vector<HResult> results;
  std::vector<DeliveredSample> pushSamples, pullSamples;
  std::vector<HResult> statuses;
  std::vector<int64_t> bases;
  std::vector<int> buffering;
  std::vector<unsigned> largeRequests;
  std::vector<unsigned> wanted;  // the buffers the loop asked the host for
  int headers = 0;
  std::vector<std::string> log;
  std::map<std::wstring, std::pair<Bytes, bool>> files;
  std::vector<uint64_t> after;  // the queries of both demultiplexers after the run
};

void ExpectSameRun(const RunRecord& got, const RunRecord& want) {
  EXPECT_EQ(got.results, want.results);
  auto same = [](const std::vector<DeliveredSample>& a, const std::vector<DeliveredSample>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(a[i].stream, b[i].stream);
      EXPECT_EQ(a[i].data, b[i].data);
      EXPECT_EQ(a[i].start, b[i].start);
      EXPECT_EQ(a[i].stop, b[i].stop);
      EXPECT_EQ(a[i].sync, b[i].sync);
      EXPECT_EQ(a[i].discontinuity, b[i].discontinuity);
      EXPECT_EQ(a[i].large, b[i].large);
    }
  };
  same(got.pushSamples, want.pushSamples);
  same(got.pullSamples, want.pullSamples);
  EXPECT_EQ(got.statuses, want.statuses);
  EXPECT_EQ(got.bases, want.bases);
  EXPECT_EQ(got.buffering, want.buffering);
  EXPECT_EQ(got.largeRequests, want.largeRequests);
  EXPECT_EQ(got.wanted, want.wanted);
  EXPECT_EQ(got.headers, want.headers);
  EXPECT_EQ(got.log, want.log);
  EXPECT_EQ(got.files, want.files);
  EXPECT_EQ(got.after, want.after);
}

TEST(AsfPacket, ReturnedToNewReadsAsNew) {
  // The host lends a buffer when the loop finds none (an aborted loop does
  // not ask: it drops the object), and notes the stream.
  struct Lender {
    CAsfDemux* demux = nullptr;
    std::vector<unsigned> wanted;
    static void Wanted(void* context, unsigned stream) {
      Lender* l = static_cast<Lender*>(context);
      l->wanted.push_back(stream);
      FakeSample* b = new FakeSample(4096);
      l->demux->AddSampleBuffer(stream, b);
      b->Release();
    }
  };
  // The fuzz target's host, and the lender.
  auto host = [](CaptureLog* log, MemoryFileSystem* fs, Lender* lender) {
    AsfDemuxHost h;
    h.log = log;
    h.fileSystem = fs;
    h.headerRetrySleepMs = 0;
    h.recordingIndexLimit = 64;
    h.bufferWanted = &Lender::Wanted;
    h.bufferWantedContext = lender;
    return h;
  };
  auto queries = [](CAsfDemux& d, std::vector<uint64_t>* out) {
    for (uint64_t v : {uint64_t(d.Initialised()), uint64_t(d.Live()), uint64_t(d.HeaderLength()),
                       uint64_t(d.GetStreamCount()), uint64_t(d.GetPacketSize()),
                       uint64_t(d.GetMaxBitrate()), uint64_t(d.GetPacketCount()),
                       uint64_t(d.GetBufferLevel()), uint64_t(d.LastPresentationUs()),
                       uint64_t(d.KeyLength()), uint64_t(d.KeyIsZero()),
                       uint64_t(d.Recorder().Started()), uint64_t(d.Recorder().PacketsWritten()),
                       uint64_t(d.Recorder().Index().size())}) {
      out->push_back(v);
    }
  };
  // One run with the given demultiplexers; log holds the lines of this run
  // from first on. The callbacks lend buffers (as the fuzz target's do), or
  // only the host does when asked.
  auto run = [&](CAsfDemux& push, CAsfDemux& pull, CaptureLog& log, MemoryFileSystem& fs,
                 std::vector<Lender*> lenders, const Bytes& input, bool lendOnRequest) {
    RunRecord r;
    fs.Clear();  // as the fuzz target does
    for (Lender* l : lenders) l->wanted.clear();
    const size_t first = log.Lines().size();
    // Lends at the header, and after each delivery unless the host lends.
    struct Callback : TestCallback {
      bool lendOnDelivery = true;
      HResult DeliverSample(unsigned stream, ComPtr<IAsfSample> sample, int reserved) override {
        CAsfDemux* d = demux;
        if (!lendOnDelivery) demux = nullptr;
        const HResult hr = TestCallback::DeliverSample(stream, std::move(sample), reserved);
        demux = d;
        return hr;
      }
    } pushCb, pullCb;
    for (Callback* cb : {&pushCb, &pullCb}) {
      cb->lendSize = 4096;
      cb->maxLarge = 1 << 21;
      cb->lendOnDelivery = !lendOnRequest;
      if (lendOnRequest) cb->lendPerStream = 1;
    }
    pushCb.demux = &push;
    pullCb.demux = &pull;
    PacketFuzzRun(push, &pushCb, pull, &pullCb, input.data(), input.size(), &r.results);
    r.pushSamples = pushCb.samples;
    r.pullSamples = pullCb.samples;
    for (Callback* cb : {&pushCb, &pullCb}) {
      r.statuses.insert(r.statuses.end(), cb->statuses.begin(), cb->statuses.end());
      r.statuses.push_back(kOk);  // between the two
      r.bases.insert(r.bases.end(), cb->bases.begin(), cb->bases.end());
      r.buffering.insert(r.buffering.end(), cb->buffering.begin(), cb->buffering.end());
      r.largeRequests.insert(r.largeRequests.end(), cb->largeRequests.begin(), cb->largeRequests.end());
      r.headers = r.headers * 100 + cb->headers;
    }
    const std::vector<std::string> lines = log.Lines();
    r.log.assign(lines.begin() + ptrdiff_t(first), lines.end());
    for (const auto& [name, file] : fs.files) r.files[name] = {file->bytes, file->closed};
    for (Lender* l : lenders) r.wanted.insert(r.wanted.end(), l->wanted.begin(), l->wanted.end());
    queries(push, &r.after);
    queries(pull, &r.after);
    return r;
  };

  // Streams that leave different state behind: the builder's (two with
  // key frames, live, a new header inside the data, every field width),
  // objects larger than the lent buffers, the ffmpeg files (as the fuzz
  // seeds cut them), cut and damaged streams and bytes that are no stream.
  // Lengths of both parities put the key on either mode.
  std::vector<std::pair<std::string, Bytes>> inputs = BuilderStreams();
  inputs.push_back({"small odd", SmallStream(41)});
  {
    Bytes s = BuildHeader(Header());
    std::vector<BuilderObject> obj;
    for (int i = 0; i < 6; ++i) obj.push_back({uint8_t(i % 2 ? 1 : 2), i % 2 == 0, uint32_t(kPreroll + 40 * i), Pattern(9000 + 1000 * i, i)});
    Bytes packets = PackObjects(obj, kPs, nullptr, 40);
    s.insert(s.end(), packets.begin(), packets.end());
    inputs.push_back({"large objects", s});
  }
  for (const FfmpegFixture& f : ReadFfmpegFixtures()) {
    Bytes b = ReadBytes(DataPath("asf/" + f.name + ".asf"));
    if (b.size() > 32768) b.resize(32768);
    inputs.push_back({f.name, b});
  }
  {
    Bytes s = SmallStream(30);
    inputs.push_back({"cut in the header", Bytes(s.begin(), s.begin() + 300)});
    inputs.push_back({"cut in a packet", Bytes(s.begin(), s.end() - kPs / 2)});
    Bytes damaged = s;
    for (size_t i = BuildHeader(Header()).size() + 7; i < damaged.size(); i += 397) damaged[i] ^= 0x5A;
    inputs.push_back({"damaged packets", damaged});
    Bytes header = s;
    header[40] ^= 0xFF;
    inputs.push_back({"damaged header", header});
  }
  inputs.push_back({"no stream", Pattern(5001, 9)});
  ASSERT_GE(inputs.size(), 12u);

  // Every input after every other one: the reused demultiplexer reads the
  // list forwards and then backwards.
  CaptureLog reusedLog;
  MemoryFileSystem reusedFs;
  reusedFs.failAfter = size_t(4) << 20;
  Lender reusedLender;
  const AsfDemuxHost reusedHost = host(&reusedLog, &reusedFs, &reusedLender);
  CAsfDemux reused(reusedHost);
  reusedLender.demux = &reused;
  std::vector<size_t> order;
  for (size_t i = 0; i < inputs.size(); ++i) order.push_back(i);
  for (size_t i = inputs.size(); i-- > 0;) order.push_back(i);
  for (size_t k = 0; k < 2 * order.size(); ++k) {
    const size_t i = order[k % order.size()];
    const bool lendOnRequest = k >= order.size();
    SCOPED_TRACE(inputs[i].first + (lendOnRequest ? ", host lends" : ""));
    CaptureLog log;
    MemoryFileSystem fs;
    fs.failAfter = size_t(4) << 20;
    Lender pushLender, pullLender;
    const AsfDemuxHost pushHost = host(&log, &fs, &pushLender), pullHost = host(&log, &fs, &pullLender);
    CAsfDemux push(pushHost), pull(pullHost);
    pushLender.demux = &push;
    pullLender.demux = &pull;
    const RunRecord want = run(push, pull, log, fs, {&pushLender, &pullLender}, inputs[i].second, lendOnRequest);
    const RunRecord got = run(reused, reused, reusedLog, reusedFs, {&reusedLender}, inputs[i].second, lendOnRequest);
    // The inputs reach what the comparison is for.
    if (inputs[i].first == "small") {
      EXPECT_EQ(want.pushSamples.size(), 40u);
      EXPECT_EQ(want.pullSamples.size(), 40u);
      EXPECT_FALSE(want.files.empty());
    }
    if (inputs[i].first == "large objects") {
      EXPECT_FALSE(want.largeRequests.empty());
    }
    if (lendOnRequest && inputs[i].first == "small") {
      EXPECT_FALSE(want.wanted.empty());
    }
    ExpectSameRun(got, want);
  }
}

// Beyond the fuzz target's calls: the settings of an earlier use (key,
// recording, abort) are gone after ReturnToNew. The probe pushes a stream
// and resets its timestamps (which restarts a recording that is switched on).
TEST(AsfPacket, ReturnedToNewKeepsNoSetting) {
  struct Probe {
    std::vector<DeliveredSample> samples;
    std::vector<std::wstring> files;
    unsigned key = 0;
  };
  const Bytes stream = SmallStream(20);
  auto probe = [&](CAsfDemux& d, MemoryFileSystem& fs) {
    fs.files.clear();
    TestCallback cb;
    cb.demux = &d;
    EXPECT_EQ(d.Open(&cb, nullptr), kOk);
    d.PushData(stream.data(), unsigned(stream.size()));
    d.ResetTimestamps();
    Probe p;
    p.key = d.KeyLength();
    d.Close();
    p.samples = cb.samples;
    for (const auto& f : fs.files) p.files.push_back(f.first);
    return p;
  };
  CaptureLog log;
  MemoryFileSystem fs;
  AsfDemuxHost host;
  host.log = &log;
  host.fileSystem = &fs;
  host.headerRetrySleepMs = 0;
  CAsfDemux fresh(host);
  const Probe want = probe(fresh, fs);
  ASSERT_EQ(want.samples.size(), 20u);
  EXPECT_TRUE(want.files.empty());

  CAsfDemux used(host);
  {
    TestCallback cb;
    cb.demux = &used;
    ASSERT_EQ(used.Open(&cb, nullptr), kOk);
    used.PushData(stream.data(), unsigned(stream.size()));
    ASSERT_EQ(used.SetKey(kKey, 16), kOk);
    used.SetDumpFileName(L"earlier.asf");
    ASSERT_EQ(used.EnableDump(1), kOk);
    used.Abort();
    ReturnToNew(used);
  }
  const Probe got = probe(used, fs);
  EXPECT_EQ(got.key, want.key);
  EXPECT_EQ(got.files, want.files);
  ASSERT_EQ(got.samples.size(), want.samples.size());
  for (size_t i = 0; i < got.samples.size(); ++i) EXPECT_EQ(got.samples[i].data, want.samples[i].data) << i;
}

}  // namespace
}  // namespace ox::asf::test
