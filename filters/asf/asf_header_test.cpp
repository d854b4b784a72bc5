// Header layer: validation of every length read from the stream, the stream
// table, the header queries and the header build interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_test_builder.h"
#include "filters/asf/asf_test_doubles.h"

namespace ox::asf::test {
namespace {

// The usual valid header: audio stream 1 with 5 extra bytes and video stream 2 with 3. Tests
// damage a copy of it or add objects to it.
BuilderHeader TwoStreams() {
  BuilderHeader h;
  h.streams.push_back({1, kAudioMediaGuid, AudioTypeData(0x706D, {0x11, 0x90, 0x56, 0xE5, 0x00}), {}});
  h.streams.push_back({2, kVideoMediaGuid, VideoTypeData(160, 120, {1, 2, 3}), {}});
  return h;
}

// One demultiplexer with its log and callback. demux is declared last, so it is destroyed first,
// while the log and callback it points to still exist.
struct Harness {
  CaptureLog log;
  TestCallback cb;
  std::unique_ptr<CAsfDemux> demux;
  Harness() {
    AsfDemuxHost host;
    host.log = &log;
    host.headerRetrySleepMs = 0;
    demux = std::make_unique<CAsfDemux>(host);
    cb.demux = demux.get();
  }
  // Opens in push mode (no source) and hands over all the bytes in one call; the result is that of
  // PushData, which is where header errors appear.
  HResult OpenPush(const Bytes& bytes) {
    EXPECT_EQ(demux->Open(&cb, nullptr), kOk);
    return demux->PushData(bytes.data(), unsigned(bytes.size()));
  }
};

// Replaces the 64-bit Object Size of the sub-object at offset off.
void SetSize(Bytes& b, size_t off, uint64_t size) { PutLe64(b.data() + off + 16, size); }

// Offset of the first sub-object of the given GUID in a built header.
size_t FindObject(const Bytes& b, const AsfGuid& guid) {
  // Sub-objects start after the 30 fixed bytes, so a return of 0 can only mean not found. The walk
  // follows the sizes as they stand; call it before damaging them, since a size of 0 would loop
  // for ever.
  size_t off = 30;
  uint64_t end = Le64(b.data() + 16);
  while (off < end) {
    if (GuidFromBytes(b.data() + off) == guid) return off;
    off += size_t(Le64(b.data() + off + 16));
  }
  return 0;
}

TEST(AsfHeader, ValidHeaderBuildsStreams) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  EXPECT_EQ(h.OpenPush(header), kOk);
  EXPECT_TRUE(h.demux->Initialised());
  EXPECT_EQ(h.cb.headers, 1);
  EXPECT_EQ(h.demux->GetStreamCount(), 2u);
  EXPECT_EQ(h.demux->GetPacketSize(), 1000u);
  EXPECT_EQ(h.demux->GetMaxBitrate(), 123456u);
  EXPECT_EQ(h.demux->HeaderLength(), header.size());
  AsfStreamDescription audio, video;
  ASSERT_EQ(h.demux->GetStreamInfo(&audio, 1), kOk);
  EXPECT_EQ(audio.kind, kStreamAudio);
  EXPECT_EQ(audio.audio.wFormatTag, 0x706D);
  EXPECT_EQ(audio.audio.cbSize, 5);
  EXPECT_EQ(audio.extra, (Bytes{0x11, 0x90, 0x56, 0xE5, 0x00}));
  ASSERT_EQ(h.demux->GetStreamInfo(&video, 2), kOk);
  EXPECT_EQ(video.kind, kStreamVideo);
  // 40 bytes of BITMAPINFOHEADER plus the 3 extra bytes.
  EXPECT_EQ(video.video.biSize, 43u);
  EXPECT_EQ(video.video.biCompression, 0x34363268u);
  EXPECT_EQ(video.video.biWidth, 160);
  EXPECT_EQ(video.extra, (Bytes{1, 2, 3}));
  EXPECT_EQ(h.demux->GetStreamInfo(nullptr, 1), kInvalidArg);
  // Stream 3 is a valid number that the header does not define, and 200 is beyond the 128 slots;
  // both give the same error.
  EXPECT_EQ(h.demux->GetStreamInfo(&video, 3), kInvalidArg);
  EXPECT_EQ(h.demux->GetStreamInfo(&video, 200), kInvalidArg);
}

TEST(AsfHeader, WrongFirstGuidFails) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  // One changed bit in the GUID is enough. The result is kFail, unlike the kInvalidHeader that a
  // wrong size gives.
  header[1] ^= 1;
  EXPECT_EQ(h.OpenPush(header), kFail);
  EXPECT_TRUE(h.log.Contains(" ValidateHeader() : Invalid ASF Stream"));
  EXPECT_FALSE(h.demux->Initialised());
  EXPECT_EQ(h.demux->GetNextStreamNumber(), -1);
}

TEST(AsfHeader, HeaderSizeBeyondTheBufferFails) {
  // 16335 is one more than fits in the 16384-byte limit together with the 50-byte Data Object
  // header. 2^40 is only caught if the upper 32 bits are read, all ones would wrap if 50 were
  // added to it, and 29 is one below the fixed part.
  for (uint64_t size : {uint64_t(16384 - 50 + 1), uint64_t(1) << 40, ~uint64_t(0), uint64_t(29)}) {
    Harness h;
    Bytes header = BuildHeader(TwoStreams());
    PutLe64(header.data() + 16, size);
    EXPECT_EQ(h.OpenPush(header), kInvalidHeader) << size;
    EXPECT_FALSE(h.demux->Initialised());
  }
}

TEST(AsfHeader, PullModeHeaderTooLargeFailsOpen) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  PutLe64(header.data() + 16, 20000);
  MemorySource src(header);
  // With a source, Open reads the header itself, so the failure comes back from Open and not from
  // a later call.
  EXPECT_EQ(h.demux->Open(&h.cb, &src), kOpenFailed);
}

TEST(AsfHeader, SubObjectSizeChecked) {
  Bytes good = BuildHeader(TwoStreams());
  size_t fp = FindObject(good, kFilePropertiesObjectGuid);
  // 0 would keep a walk from advancing, 23 is one below the object header, and 100000 runs past
  // the header. All ones would wrap if added to an offset: 30 + (2^64 - 1) gives 29, which looks
  // in range.
  for (uint64_t size : {uint64_t(0), uint64_t(23), uint64_t(100000), ~uint64_t(0)}) {
    Harness h;
    Bytes header = good;
    SetSize(header, fp, size);
    EXPECT_EQ(h.OpenPush(header), kInvalidHeader) << size;
    EXPECT_TRUE(h.log.Contains(" ReadHeaderSubObject() : Invalid ASF Stream"));
    EXPECT_TRUE(h.log.Contains(" ReadHeader() : Invalid ASF Stream"));
    EXPECT_TRUE(h.log.Contains(" DemuxInit() - Failed to read Header"));
  }
}

TEST(AsfHeader, FilePropertiesChecked) {
  {
    Harness h;
    BuilderHeader b = TwoStreams();
    // The header otherwise yields a packet size of 1000, so the minimum no longer agrees with it.
    b.minPacketSize = 999;
    EXPECT_EQ(h.OpenPush(BuildHeader(b)), kInvalidHeader);
    EXPECT_TRUE(h.log.Contains(" GetFPObject() : Invalid ASF Stream"));
    EXPECT_TRUE(h.log.Contains(" DemuxInit() - Invalid Header"));
  }
  // Zero, one above kMaxPacketSize, and 65536, which would look like 0 if cut to 16 bits.
  for (uint32_t ps : {0u, 32769u, 65536u}) {
    Harness h;
    BuilderHeader b = TwoStreams();
    b.packetSize = ps;
    EXPECT_EQ(h.OpenPush(BuildHeader(b)), kInvalidHeader) << ps;
  }
  {
    // A File Properties Object cut to 100 bytes (its Object Size says so).
    Harness h;
    Bytes header = BuildHeader(TwoStreams());
    size_t fp = FindObject(header, kFilePropertiesObjectGuid);
    // Removes the last field, maxBitrate. Both the object's size and the header's size are lowered
    // to match, so the walk still lands on the next object and only the 104-byte minimum can fail.
    header.erase(header.begin() + long(fp + 100), header.begin() + long(fp + 104));
    SetSize(header, fp, 100);
    PutLe64(header.data() + 16, Le64(header.data() + 16) - 4);
    EXPECT_EQ(h.OpenPush(header), kInvalidHeader);
  }
  {
    // No File Properties at all.
    Harness h;
    Bytes header = BuildHeader(TwoStreams());
    size_t fp = FindObject(header, kFilePropertiesObjectGuid);
    // Changing the GUID turns the object into an unknown type while its size stays valid; the
    // header is then refused because nothing supplies the File Properties.
    header[fp] ^= 0xFF;
    EXPECT_EQ(h.OpenPush(header), kInvalidHeader);
    EXPECT_TRUE(h.log.Contains(" DemuxInit() - Invalid Header"));
  }
}

TEST(AsfHeader, NoStreams) {
  Harness h;
  // A default BuilderHeader has no streams. The code is the same kInvalidHeader as for other
  // faults, so the log line tells which check refused it.
  BuilderHeader b;
  EXPECT_EQ(h.OpenPush(BuildHeader(b)), kInvalidHeader);
  EXPECT_TRUE(h.log.Contains(" DemuxInit() - No streams present"));
}

TEST(AsfHeader, StreamPropertiesLengthsChecked) {
  Bytes good = BuildHeader(TwoStreams());
  size_t sp = FindObject(good, kStreamPropertiesObjectGuid);
  // Type-specific length past the object; error-correction length past it;
  // both wrapping 32 bits.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {1000, 0}, {0, 1000}, {0xFFFFFFFF, 2}, {0x80000000, 0x80000000}};
  // In 32 bits the last two pairs would sum to 1 and 0, giving apparent ends of 79 and 78 that fit
  // the object. ParseStreamProperties adds in 64 bits and refuses them.
  for (auto [type, ec] : cases) {
    Harness h;
    Bytes header = good;
    PutLe32(header.data() + sp + 64, type);
    PutLe32(header.data() + sp + 68, ec);
    EXPECT_EQ(h.OpenPush(header), kInvalidHeader);
    EXPECT_TRUE(h.log.Contains(" GetSPObjects() : Invalid ASF Stream"));
  }
  {
    // Shorter than 78 bytes.
    Harness h;
    BuilderHeader b;
    // 24 bytes of object header and 40 of payload make 64. The log line separates this refusal
    // from the one for a header without streams.
    b.extraObjects.push_back(Object(kStreamPropertiesObjectGuid, Pattern(40, 1)));
    EXPECT_EQ(h.OpenPush(BuildHeader(b)), kInvalidHeader);
    EXPECT_TRUE(h.log.Contains(" GetSPObjects() : Invalid ASF Stream"));
  }
}

TEST(AsfHeader, AudioTypeDataLengths) {
  struct Case {
    Bytes data;
    uint32_t kind;
    uint16_t cbSize;
    size_t extra;
  };
  Bytes w = AudioTypeData(0x706D, {}, false);
  // One byte short of the 18 that DescribeStream requires for audio.
  Bytes seventeen(w.begin(), w.begin() + 17);
  Bytes withCb = AudioTypeData(0x706D, {1, 2, 3, 4, 5});
  Bytes lying = withCb;
  PutLe16(lying.data() + 16, 500);  // cbSize beyond the bytes present
  // 19 bytes in all: a cbSize of 3 with a single byte behind it must come out as 1.
  Bytes nineteen = AudioTypeData(0x706D, {9});
  PutLe16(nineteen.data() + 16, 3);
  const Case cases[] = {
      {seventeen, kStreamOther, 0, 0},
      {w, kStreamAudio, 0, 0},
      {withCb, kStreamAudio, 5, 5},
      {lying, kStreamAudio, 5, 5},
      {nineteen, kStreamAudio, 1, 1},
  };
  for (const Case& c : cases) {
    Harness h;
    BuilderHeader b;
    b.streams.push_back({1, kAudioMediaGuid, c.data, {}});
    // Unusable type data does not make the header invalid; the stream is refused only when its
    // description is asked for.
    ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
    AsfStreamDescription d;
    HResult hr = h.demux->GetStreamInfo(&d, 1);
    if (c.kind == kStreamOther) {
      EXPECT_EQ(hr, kUnknownStreamKind);
      continue;
    }
    ASSERT_EQ(hr, kOk);
    EXPECT_EQ(d.audio.cbSize, c.cbSize);
    EXPECT_EQ(d.extra.size(), c.extra);
  }
}

TEST(AsfHeader, VideoTypeData) {
  struct Case {
    const char* what;
    Bytes data;
    HResult hr;
    uint32_t biSize;  // 0: not checked
    Bytes extra;
  };
  Bytes short50 = VideoTypeData();
  // One byte short of the 11-byte prefix plus the 40-byte header.
  short50.resize(50);
  Bytes claimsMore = VideoTypeData(320, 240, {7, 7});
  // biSize is the first field of the header, so it sits right after the prefix. The data holds 53
  // bytes, which leaves 42 as the limit.
  PutLe32(claimsMore.data() + 11, 0x7FFFFFFF);
  Bytes below40 = VideoTypeData(320, 240, {7, 7});
  // The two bytes after the header are present, but a biSize of 12 does not cover them, so extra
  // stays empty.
  PutLe32(below40.data() + 11, 12);
  const Case cases[] = {
      {"fewer than 51 bytes: not a usable video stream", short50, kUnknownStreamKind, 0, {}},
      {"biSize claims more than is there: limited to the bytes present", claimsMore, kOk, 42, {7, 7}},
      {"biSize below 40: no extra bytes", below40, kOk, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    BuilderHeader b;
    b.streams.push_back({3, kVideoMediaGuid, c.data, {}});
    ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
    AsfStreamDescription d;
    HResult hr = h.demux->GetStreamInfo(&d, 3);
    if (c.hr != kOk) {
      EXPECT_EQ(hr, c.hr);
      continue;
    }
    ASSERT_EQ(hr, kOk);
    if (c.biSize) EXPECT_EQ(d.video.biSize, c.biSize);
    EXPECT_EQ(d.extra, c.extra);
  }
}

TEST(AsfHeader, DuplicateStreamNumberLaterWins) {
  Harness h;
  BuilderHeader b;
  b.streams.push_back({1, kAudioMediaGuid, AudioTypeData(), {}});
  // The same number with another kind, so the kind shows which of the two objects the table kept.
  b.streams.push_back({1, kVideoMediaGuid, VideoTypeData(), {}});
  ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
  EXPECT_EQ(h.demux->GetStreamCount(), 1u);
  AsfStreamDescription d;
  ASSERT_EQ(h.demux->GetStreamInfo(&d, 1), kOk);
  EXPECT_EQ(d.kind, kStreamVideo);
}

TEST(AsfHeader, LiveFlagFromContentDescription) {
  struct Case {
    Bytes object;
    bool live;
  };
  Bytes malformed = ContentDescription(u"t", u"", u"", u"1", u"");
  // The Description is still "1", so a true result would mean that the length check had been
  // missed.
  PutLe16(malformed.data() + 24, 0xFFFF);  // title length past the object
  // The second case has text before the Description that must be skipped by its length, and the
  // sixth puts "1" in the last field, which must not count.
  const Case cases[] = {
      {ContentDescription(u"", u"", u"", u"1", u""), true},
      {ContentDescription(u"title", u"a", u"c", u"1", u"r"), true},
      {ContentDescription(u"", u"", u"", u"", u""), false},
      {ContentDescription(u"", u"", u"", u"0", u""), false},
      {ContentDescription(u"", u"", u"", u"11", u""), false},
      {ContentDescription(u"", u"", u"", u"", u"1"), false},
      {malformed, false},
  };
  for (const Case& c : cases) {
    Harness h;
    BuilderHeader b = TwoStreams();
    b.extraObjects.push_back(c.object);
    // Even the malformed object leaves the header usable; it only leaves the live flag false.
    ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
    EXPECT_EQ(h.demux->Live(), c.live);
  }
}

TEST(AsfHeader, BadDataObject) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  // The built bytes end with the 50-byte Data Object header, so this is the first byte of its
  // GUID. The Header Object before it stays valid, hence the separate error code.
  header[header.size() - 50] ^= 0xFF;
  EXPECT_EQ(h.OpenPush(header), kInvalidDataObject);
  EXPECT_TRUE(h.log.Contains(" ReadObjectData() - Invalid ASF Stream"));
  EXPECT_TRUE(h.log.Contains(" DemuxInit() - Failed to get Data Object"));
}

TEST(AsfHeader, NextStreamNumberCycles) {
  {
    Harness h;
    ASSERT_EQ(h.OpenPush(BuildHeader(TwoStreams())), kOk);
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) got.push_back(h.demux->GetNextStreamNumber());
    // Numbers come in ascending order and start again after the last one.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 1, 2}));
  }
  {
    Harness h;
    BuilderHeader b = TwoStreams();
    b.streams.push_back({5, kVideoMediaGuid, VideoTypeData(), {}});
    ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
    std::vector<int> got;
    for (int i = 0; i < 4; ++i) got.push_back(h.demux->GetNextStreamNumber());
    // The unused numbers 3 and 4 are skipped.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 5, 1}));
  }
}

// Streams numbered in any order and repeated numbers, read by one
// demultiplexer header after header (closed in between): each header's
// streams are exactly those of its own.
TEST(AsfHeader, StreamTableFollowsEachHeader) {
  struct Case {
    std::vector<unsigned> numbers;  // in header order, video for odd numbers
    std::vector<int> cycle;         // GetNextStreamNumber from the start, once round and on
  };
  // Covers repeated numbers, descending order, the highest slot 127, and sixteen streams, which
  // equals kMaxStreamProperties. In the first case five objects leave four streams: 3, 9, 64 and
  // 127.
  const Case cases[] = {
      {{9, 3, 127, 3, 64}, {3, 9, 64, 127, 3}},
      {{1, 2}, {1, 2, 1}},
      {{127}, {127, 127}},
      {{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 1}},
      {{5, 5, 5}, {5, 5}},
      {{40, 20}, {20, 40, 20}},
  };
  // One harness for all cases, so streams left over from an earlier header would show up in a
  // later one.
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first stream " << c.numbers[0]);
    BuilderHeader b;
    for (unsigned n : c.numbers) {
      if (n % 2) {
        b.streams.push_back({n, kVideoMediaGuid, VideoTypeData(160, 120, {1, 2, 3}), {}});
      } else {
        b.streams.push_back({n, kAudioMediaGuid, AudioTypeData(), {}});
      }
    }
    // Also runs before the first Open, so closing a demultiplexer that was never opened must
    // succeed too.
    ASSERT_EQ(h.demux->Close(), kOk);
    ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
    std::vector<unsigned> distinct = c.numbers;
    // unique removes only neighbouring duplicates and binary_search needs order, so the numbers
    // are sorted first.
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(h.demux->GetStreamCount(), distinct.size());
    std::vector<int> got;
    for (size_t i = 0; i < c.cycle.size(); ++i) got.push_back(h.demux->GetNextStreamNumber());
    EXPECT_EQ(got, c.cycle);
    // Asks for every slot and not just the expected ones; a stale entry would answer kOk where
    // kInvalidArg is due.
    for (unsigned n = 0; n < 128; ++n) {
      AsfStreamDescription d;
      const bool present = std::binary_search(distinct.begin(), distinct.end(), n);
      ASSERT_EQ(h.demux->GetStreamInfo(&d, n), present ? kOk : kInvalidArg) << n;
      if (present) {
        EXPECT_EQ(d.kind, n % 2 ? kStreamVideo : kStreamAudio) << n;
      }
    }
  }
}

TEST(AsfHeader, HeaderObjectQueries) {
  Harness h;
  BuilderHeader b = TwoStreams();
  ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
  unsigned size = 0;
  // A null buffer asks for the size alone. Object 0 is the File Properties, 104 bytes long.
  ASSERT_EQ(h.demux->GetHeaderObject(0, nullptr, &size), kOk);
  EXPECT_EQ(size, 104u);
  Bytes buf(200);
  // size is both input and output, so it is set again before each call that depends on the
  // buffer's capacity.
  size = 50;
  EXPECT_EQ(h.demux->GetHeaderObject(0, buf.data(), &size), kBufferTooSmall);
  size = 200;
  ASSERT_EQ(h.demux->GetHeaderObject(0, buf.data(), &size), kOk);
  EXPECT_EQ(GuidFromBytes(buf.data()), kFilePropertiesObjectGuid);
  // The header holds three objects, File Properties and two streams, so 3 is the first index past
  // the end.
  EXPECT_EQ(h.demux->GetHeaderObject(3, buf.data(), &size), kInvalidArg);
  EXPECT_EQ(h.demux->GetHeaderObject(0, buf.data(), nullptr), kPointer);

  // By type: the second Stream Properties object.
  size = 0;
  ASSERT_EQ(h.demux->GetHeaderObjectByType(kObjectStreamProperties, nullptr, &size, 1), kOk);
  Bytes sp(size);
  ASSERT_EQ(h.demux->GetHeaderObjectByType(kObjectStreamProperties, sp.data(), &size, 1), kOk);
  EXPECT_EQ(Le16(sp.data() + 72) & 0x7F, 2);
  // Missing: nothing changes.
  size = 1234;
  // Ordinals count from 0, so 2 asks for a third stream object. The query by type still returns
  // kOk; only the untouched size shows that nothing was found.
  EXPECT_EQ(h.demux->GetHeaderObjectByType(kObjectStreamProperties, nullptr, &size, 2), kOk);
  EXPECT_EQ(size, 1234u);
  // Too small a buffer: not copied, size reported.
  Bytes small(10, 0xEE);
  size = 10;
  // Unlike GetHeaderObject, which returns kBufferTooSmall, this query reports success; a caller
  // must compare the size it gets back with its buffer.
  EXPECT_EQ(h.demux->GetHeaderObjectByType(kObjectFileProperties, small.data(), &size, 0), kOk);
  EXPECT_EQ(size, 104u);
  EXPECT_EQ(small, Bytes(10, 0xEE));
}

TEST(AsfHeader, MoreThanTwentyObjectsKeepsTwenty) {
  Harness h;
  BuilderHeader b = TwoStreams();
  // With the File Properties and two streams this makes 33 objects. Those past the twentieth are
  // dropped without failing the header, so index 19 is the last that answers.
  for (int i = 0; i < 30; ++i) {
    b.extraObjects.push_back(Object(AsfGuid{uint32_t(i), 1, 2, {3}}, Pattern(8, i)));
  }
  ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
  unsigned size = 0;
  EXPECT_EQ(h.demux->GetHeaderObject(19, nullptr, &size), kOk);
  EXPECT_EQ(h.demux->GetHeaderObject(20, nullptr, &size), kInvalidArg);
}

TEST(AsfHeader, FilePropertiesNotFirst) {
  Harness h;
  BuilderHeader b = TwoStreams();
  // The packet size must be found wherever the object stands among the others.
  b.filePropertiesFirst = false;
  ASSERT_EQ(h.OpenPush(BuildHeader(b)), kOk);
  EXPECT_EQ(h.demux->GetPacketSize(), 1000u);
}

TEST(AsfHeader, HeaderArrivingInPieces) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  // 10 bytes do not even reach the Object Size, and 110 reach it but not the end of the header.
  // Both calls report kMoreData, and the last piece completes the header.
  EXPECT_EQ(h.demux->PushData(header.data(), 10), kMoreData);
  EXPECT_EQ(h.demux->PushData(header.data() + 10, 100), kMoreData);
  EXPECT_FALSE(h.demux->Initialised());
  EXPECT_EQ(h.demux->PushData(header.data() + 110, unsigned(header.size() - 110)), kOk);
  EXPECT_TRUE(h.demux->Initialised());
}

TEST(AsfHeader, PullModeShortReads) {
  Harness h;
  Bytes header = BuildHeader(TwoStreams());
  MemorySource src(header, 7);
  // The source gives 7 bytes at a time: Open waits while the header comes
  // in, gathering it in the ring.
  EXPECT_EQ(h.demux->Open(&h.cb, &src), kOk);
  EXPECT_TRUE(h.demux->Initialised());
  // One header notification, however many reads it took.
  EXPECT_EQ(h.cb.headers, 1);
  EXPECT_TRUE(h.cb.statuses.empty());
}

TEST(AsfHeader, ModesAreChecked) {
  Harness h;
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  EXPECT_EQ(h.demux->ProcessStreamData(-1), kWrongMode);
  Bytes header = BuildHeader(TwoStreams());
  MemorySource src(header);
  // h is in push mode and p in pull mode; each refuses the other mode's call.
  Harness p;
  ASSERT_EQ(p.demux->Open(&p.cb, &src), kOk);
  EXPECT_EQ(p.demux->PushData(header.data(), 4), kWrongMode);
  // p is in pull mode, yet the answer is kInvalidArg, so the null pointer is checked before the
  // mode.
  EXPECT_EQ(p.demux->PushData(nullptr, 4), kInvalidArg);
  EXPECT_EQ(h.demux->PushData(header.data(), 0), kInvalidArg);
  EXPECT_EQ(h.demux->Open(nullptr, nullptr), kInvalidArg);
  EXPECT_TRUE(h.log.Contains("Open() - Invalid callback parameter"));
}

// ---------------------------------------------------------------------------
// Header build.

TEST(AsfHeaderBuild, FromValues) {
  Harness h;
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  ASSERT_EQ(h.demux->BeginHeader(true), kOk);
  ASSERT_EQ(h.demux->AddFileProperties(2000), kOk);
  Bytes bih = VideoTypeData(176, 144, {5, 6});
  bih.erase(bih.begin(), bih.begin() + 11);  // the bare BITMAPINFOHEADER
  Bytes wave = AudioTypeData();
  // The bare header is 42 bytes, 40 plus the two extra. Stream 2 is created before stream 1
  // because the order of creation does not have to follow the numbers.
  ASSERT_EQ(h.demux->CreateStream(2, &kVideoMediaGuid, bih.data(), unsigned(bih.size()), nullptr, 0), kOk);
  ASSERT_EQ(h.demux->CreateStream(1, &kAudioMediaGuid, wave.data(), unsigned(wave.size()), nullptr, 0), kOk);
  ASSERT_EQ(h.demux->BeginHeader(false), kOk);
  EXPECT_TRUE(h.demux->Initialised());
  EXPECT_EQ(h.cb.headers, 0);  // not read from the stream
  EXPECT_EQ(h.demux->GetPacketSize(), 2000u);
  AsfStreamDescription d;
  ASSERT_EQ(h.demux->GetStreamInfo(&d, 2), kOk);
  EXPECT_EQ(d.video.biWidth, 176);
  // Holds only if the record is treated as bare; skipping an 11-byte prefix that is not there
  // would leave fewer than 40 bytes.
  EXPECT_EQ(d.extra, (Bytes{5, 6}));
}

TEST(AsfHeaderBuild, CreateStreamRefusals) {
  Harness h;
  ASSERT_EQ(h.demux->BeginHeader(true), kOk);
  Bytes wave = AudioTypeData();
  Bytes bih = VideoTypeData();  // 51 bytes: too long for a bare header
  // 17 bytes is one too few for audio. Unusable type data gives kFail, while stream number 0 or a
  // missing GUID below gives kInvalidArg.
  EXPECT_EQ(h.demux->CreateStream(1, &kAudioMediaGuid, wave.data(), 17, nullptr, 0), kFail);
  EXPECT_EQ(h.demux->CreateStream(2, &kVideoMediaGuid, bih.data(), unsigned(bih.size()), nullptr, 0), kFail);
  EXPECT_TRUE(h.log.Contains(" CreateStream() : Invalid Stream Params"));
  EXPECT_EQ(h.demux->CreateStream(0, &kAudioMediaGuid, wave.data(), 18, nullptr, 0), kInvalidArg);
  EXPECT_EQ(h.demux->CreateStream(1, nullptr, wave.data(), 18, nullptr, 0), kInvalidArg);
  EXPECT_EQ(h.demux->BeginHeader(false), kInvalidHeader);  // no File Properties
}

TEST(AsfHeaderBuild, ReplayOfRawObjectsFromTheStream) {
  // The reader saves the raw objects of a stream's header and replays them
  // into a new demultiplexer; a raw video object keeps its 11-byte prefix.
  Harness first;
  ASSERT_EQ(first.OpenPush(BuildHeader(TwoStreams())), kOk);
  std::vector<Bytes> saved;
  for (int type : {kObjectFileProperties, kObjectStreamProperties, kObjectStreamProperties}) {
    // saved already holds the File Properties when the streams are read, so size - 1 gives ordinal
    // 0 for the first stream and 1 for the second.
    int ordinal = type == kObjectStreamProperties ? int(saved.size()) - 1 : 0;
    unsigned size = 0;
    // Two calls for each object: the first learns the size, the second copies into a buffer of
    // exactly that size.
    first.demux->GetHeaderObjectByType(type, nullptr, &size, ordinal);
    Bytes b(size);
    first.demux->GetHeaderObjectByType(type, b.data(), &size, ordinal);
    saved.push_back(b);
  }
  Harness h;
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  ASSERT_EQ(h.demux->BeginHeader(true), kOk);
  EXPECT_EQ(h.demux->AddHeaderObject(kObjectFileProperties, saved[0].data(), unsigned(saved[0].size()), 0), kOk);
  for (size_t i = 1; i < saved.size(); ++i) {
    // saved[0] is the File Properties, so the stream ordinals are again one behind the index.
    EXPECT_EQ(h.demux->AddHeaderObject(kObjectStreamProperties, saved[i].data(), unsigned(saved[i].size()), int(i - 1)), kOk);
  }
  ASSERT_EQ(h.demux->BeginHeader(false), kOk);
  AsfStreamDescription d;
  ASSERT_EQ(h.demux->GetStreamInfo(&d, 2), kOk);
  EXPECT_EQ(d.video.biCompression, 0x34363268u);
  EXPECT_EQ(d.video.biWidth, 160);
  // The width and extra bytes come out right only if the prefix is skipped for a raw record,
  // unlike for one made by CreateStream.
  EXPECT_EQ(d.extra, (Bytes{1, 2, 3}));
}

TEST(AsfHeaderBuild, CallsDuringABuildAreRefused) {
  Harness h;
  ASSERT_EQ(h.demux->Open(&h.cb, nullptr), kOk);
  ASSERT_EQ(h.demux->BeginHeader(true), kOk);
  // From another thread: refused at once instead of waiting for the build.
  std::thread other([&] {
    Bytes header = BuildHeader(TwoStreams());
    EXPECT_EQ(h.demux->PushData(header.data(), unsigned(header.size())), kBusy);
    EXPECT_EQ(h.demux->Close(), kBusy);
    // The count has no way to return an error code, so a build in progress shows as 0 streams.
    EXPECT_EQ(h.demux->GetStreamCount(), 0u);
    unsigned size = 0;
    EXPECT_EQ(h.demux->GetHeaderObject(0, nullptr, &size), kBusy);
    EXPECT_EQ(h.demux->EnableDump(1), kBusy);
    EXPECT_EQ(h.demux->BeginHeader(true), kBusy);
  });
  // Joined before the build goes on, so the refusals above all happen while it is still open.
  other.join();
  ASSERT_EQ(h.demux->AddFileProperties(1000), kOk);
  Bytes wave = AudioTypeData();
  ASSERT_EQ(h.demux->CreateStream(1, &kAudioMediaGuid, wave.data(), 18, nullptr, 0), kOk);
  ASSERT_EQ(h.demux->BeginHeader(false), kOk);
  EXPECT_EQ(h.demux->GetStreamCount(), 1u);
  // Build operations outside a build.
  EXPECT_EQ(h.demux->AddFileProperties(1000), kUnexpected);
  EXPECT_EQ(h.demux->Close(), kOk);
}

TEST(AsfHeaderBuild, LimitOfTwentyRecords) {
  Harness h;
  ASSERT_EQ(h.demux->BeginHeader(true), kOk);
  // 24 bytes of object header and 10 of payload, 34 in all.
  Bytes obj = Object(kCodecListObjectGuid, Pattern(10, 3));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(h.demux->AddHeaderObject(kObjectCodecList, obj.data(), unsigned(obj.size()), i), kOk);
  }
  EXPECT_EQ(h.demux->AddHeaderObject(kObjectCodecList, obj.data(), unsigned(obj.size()), 20), kFail);
  // The limit covers records made from values as well as raw ones.
  EXPECT_EQ(h.demux->AddFileProperties(1000), kFail);
  // 10 bytes cannot hold the 24-byte object header. The table is full as well, so kInvalidArg
  // shows that the length is checked before the limit.
  EXPECT_EQ(h.demux->AddHeaderObject(kObjectCodecList, obj.data(), 10, 0), kInvalidArg);
  // Ends the build. The result is not tested, as this header has neither File Properties nor
  // streams.
  h.demux->BeginHeader(false);
}

}  // namespace
}  // namespace ox::asf::test
