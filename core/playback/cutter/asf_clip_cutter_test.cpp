/*
 * Builds ASF recordings, cuts them with CutAsfClip and compares the clip, its lead-in and its
 * result code with what the recording's layout demands. MakeRecording turns a RecordingPlan into a
 * whole file in memory, RunCut cuts it between two memory files, and Read parses the clip back
 * into a ClipReading, which ExpectConsistent checks against the clip's own sizes and counts. The
 * video payloads built here carry their source packet number, so a test can tell exactly which
 * packets were copied. Later groups damage the header, index or packets, limit the destination's
 * capacity, or go through files on disk.
 */
#include "core/playback/cutter/asf_clip_cutter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/playback/cutter/clip_memory_file.h"
#include "filters/asf/asf_packet.h"
#include "filters/asf/asf_test_builder.h"
#include "filters/asf/asf_test_recording.h"

namespace ox::playback {
namespace {

using ox::asf::test::Bytes;
namespace b = ox::asf::test;

// Assembles the value byte by byte, so the result does not depend on the host's byte order. The
// casts come before the shifts because a byte of 0x80 or more shifted by 24 as a plain int would
// run into the sign bit. There is no bounds check: at + 4 must lie within d.
uint32_t Get32(const Bytes& d, size_t at) {
  return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
         uint32_t(d[at + 3]) << 24;
}
uint64_t Get64(const Bytes& d, size_t at) { return Get32(d, at) | uint64_t(Get32(d, at + 4)) << 32; }
void Set32(Bytes& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
}
void Set64(Bytes& d, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) d[at + i] = uint8_t(v >> (8 * i));
}

constexpr uint8_t kIndexGuid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                    0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

// A stream recording as the recorder writes it: fixed-size packets, each
// with a video object (stream 2) and an audio object (stream 1) that
// complete in it, and a simple index with one entry per second.
struct RecordingPlan {
  // The defaults give 10 s of recording: 100 packets of 100 ms, with a key frame at packets 0, 10,
  // 20 and so on.
  uint32_t packets = 100;
  uint32_t msPerPacket = 100;
  uint32_t keyEvery = 10;  // packets between video key frames
  // Send and presentation times start 3000 ms apart and neither starts at zero, so a cut that
  // leaves either of them unrebased shows up in the clip.
  uint32_t sendBase = 5000;
  uint32_t ptBase = 8000;
  // In milliseconds; durations in the header are in units of 100 ns, hence the factor 10000 in
  // MakeRecording.
  uint64_t preroll = 3100;
  uint32_t packetSize = 400;
  std::vector<uint32_t> index;  // packet numbers per second; empty: derived
  // Keyed by packet number. MakeRecording brings each replacement to packetSize, so a damaged
  // packet never shifts the packets behind it.
  std::map<uint32_t, Bytes> replace;  // packets given whole
};

// The file is laid out as header object, 50-byte data object head, packets, index. headerLength is
// therefore also the offset of packet 0.
struct Recording {
  Bytes file;
  uint32_t headerLength = 0;  // H + 50
};

// Stores the packet number in the first two bytes, low byte first, which is where Read looks for
// it; numbers up to 65535 survive the round trip.
Bytes VideoMarker(uint32_t i) {
  Bytes d = b::Pattern(40, i);
  d[0] = uint8_t(i);
  d[1] = uint8_t(i >> 8);
  return d;
}

// The video payload goes in first. Tests that patch payloads[0] rely on this order to hit the
// video object and its key frame.
Bytes MakePacket(const RecordingPlan& plan, uint32_t i) {
  b::BuilderPacket p;
  p.multiple = true;
  p.sendTime = plan.sendBase + i * plan.msPerPacket;
  p.duration = uint16_t(plan.msPerPacket);
  const uint32_t pt = plan.ptBase + i * plan.msPerPacket;
  Bytes video = VideoMarker(i);
  // Fragment offset 0 with an object size equal to the fragment's own length makes the object
  // complete within this one packet.
  p.payloads.push_back(
      b::Fragment(2, i % plan.keyEvery == 0, i, 0, uint32_t(video.size()), pt, video));
  Bytes audio = b::Pattern(20, 1000 + i);
  p.payloads.push_back(b::Fragment(1, true, i, 0, uint32_t(audio.size()), pt, audio));
  return b::BuildPacket(p, plan.packetSize);
}

Recording MakeRecording(const RecordingPlan& plan) {
  b::BuilderHeader h;
  h.packetSize = plan.packetSize;
  h.preroll = plan.preroll;
  h.streams.push_back(b::BuilderStream{1, ox::asf::kAudioMediaGuid, b::AudioTypeData(), {}});
  h.streams.push_back(b::BuilderStream{2, ox::asf::kVideoMediaGuid, b::VideoTypeData(), {}});
  Recording r;
  r.file = b::BuildHeader(h);
  r.headerLength = uint32_t(r.file.size());
  // BuildHeader's output ends with the data object's 50-byte head, so H is where the data object
  // starts.
  const uint32_t H = r.headerLength - 50;
  // File Properties starts at byte 30, behind the header object's own head. That puts the packet
  // count at byte 86 and the play duration at byte 94. The duration includes the preroll: (10000 +
  // 3100) * 10000 = 131000000 by default.
  Set64(r.file, 30 + 56, plan.packets);
  Set64(r.file, 30 + 64, (uint64_t(plan.packets) * plan.msPerPacket + plan.preroll) * 10000);
  // The data object's size counts its own head: 50 + 100 * 400 = 40050 by default.
  Set64(r.file, H + 16, 50 + uint64_t(plan.packets) * plan.packetSize);
  Set64(r.file, H + 40, plan.packets);
  for (uint32_t i = 0; i < plan.packets; ++i) {
    auto it = plan.replace.find(i);
    Bytes p = it != plan.replace.end() ? it->second : MakePacket(plan, i);
    p.resize(plan.packetSize);
    r.file.insert(r.file.end(), p.begin(), p.end());
  }
  std::vector<uint32_t> index = plan.index;
  if (index.empty()) {
    // The loop includes the closing second, so 10 s give 11 entries. Second 10 would name packet
    // 100, which is clamped to 99 and then stepped back to key frame 90, the same packet as second
    // 9.
    const uint32_t seconds = plan.packets * plan.msPerPacket / 1000;
    for (uint32_t sec = 0; sec <= seconds; ++sec) {
      uint32_t last = sec * 1000 / plan.msPerPacket;
      if (last >= plan.packets) last = plan.packets - 1;
      index.push_back(last - last % plan.keyEvery);
    }
  }
  // A 56-byte head followed by 6-byte entries, each a 32-bit packet number and a 16-bit packet
  // count; 11 entries make 122 bytes.
  Bytes idx(56 + index.size() * 6, 0);
  std::memcpy(idx.data(), kIndexGuid, 16);
  Set64(idx, 16, idx.size());
  Set64(idx, 40, 10000000);
  Set32(idx, 48, 1);
  Set32(idx, 52, uint32_t(index.size()));
  for (size_t e = 0; e < index.size(); ++e) {
    Set32(idx, 56 + e * 6, index[e]);
    idx[56 + e * 6 + 4] = 1;
  }
  r.file.insert(r.file.end(), idx.begin(), idx.end());
  return r;
}

struct Progress : IAsfClipCallback {
  std::vector<int32_t> values;
  void OnProgress(int32_t percent) override { values.push_back(percent); }
};

struct Cut {
  int32_t result = 0;
  // Starts at a value no test expects, so a successful cut that never stores its lead-in fails the
  // comparison even where 0 is expected.
  uint32_t leadIn = 0xFFFFFFFF;
  Bytes out;
  Progress progress;
};

// The source is copied into the memory file, so one recording can serve many cuts. Whatever
// reached the destination is returned even when the cut fails; with a finite capacity, writes past
// it come up short.
Cut RunCut(const Bytes& source, uint32_t startMs, uint32_t endMs, size_t capacity = SIZE_MAX) {
  Cut c;
  MemoryClipFile src(source);
  MemoryClipFile dst({}, capacity);
  c.result = CutAsfClip(src, dst, startMs, endMs, &c.leadIn, &c.progress);
  c.out = dst.data();
  return c;
}

// What a clip holds, read back with the demultiplexer's packet parser.
struct ClipReading {
  uint32_t H = 0;
  uint32_t packetSize = 0;
  uint64_t packetsField = 0;
  uint64_t dataPackets = 0;
  uint64_t dataSize = 0;
  uint64_t fileSizeField = 0;
  uint32_t flags = 0;
  uint64_t playDuration = 0;
  uint64_t sendDuration = 0;
  std::vector<uint32_t> videoMarkers;  // the source packet number of each clip packet
  std::vector<uint32_t> sendTimes;
  std::vector<uint32_t> presentationTimes;  // of the video payloads
  std::vector<std::pair<uint32_t, uint16_t>> index;
};

// Expects a clip with a complete header, since the fixed offsets are read without bounds checks;
// callers first assert that the cut succeeded.
ClipReading Read(const Bytes& clip) {
  ClipReading r;
  r.H = Get32(clip, 16);
  r.fileSizeField = Get64(clip, 70);
  r.packetsField = Get64(clip, 86);
  r.playDuration = Get64(clip, 94);
  r.sendDuration = Get64(clip, 102);
  r.flags = Get32(clip, 118);
  r.packetSize = Get32(clip, 122);
  r.dataSize = Get64(clip, r.H + 16);
  r.dataPackets = Get64(clip, r.H + 40);
  const size_t dataEnd = r.H + r.dataSize;
  // Bounded by both the claimed data size and the bytes present, so a clip that overstates its
  // size ends the loop instead of being read past its end. The missing packets then surface as a
  // count mismatch in ExpectConsistent.
  for (size_t at = r.H + 50; at + r.packetSize <= dataEnd && at + r.packetSize <= clip.size();
       at += r.packetSize) {
    ox::asf::AsfPacketInfo info;
    EXPECT_EQ(ox::asf::ParseAsfPacket(clip.data() + at, r.packetSize, &info), ox::asf::PacketError::kNone);
    r.sendTimes.push_back(info.sendTime);
    for (int i = 0; i < info.payloadCount; ++i) {
      const auto& pl = info.payloads[i];
      // A packet without video still adds a send time but no marker, which is why sendTimes, not
      // videoMarkers, gives the number of packets.
      if (pl.streamNumber != 2) continue;
      r.presentationTimes.push_back(pl.presentationMs);
      const uint8_t* d = clip.data() + at + pl.dataOffset;
      r.videoMarkers.push_back(uint32_t(d[0] | d[1] << 8));
    }
  }
  if (dataEnd + 56 <= clip.size()) {
    EXPECT_EQ(std::memcmp(clip.data() + dataEnd, kIndexGuid, 16), 0);
    const uint32_t count = Get32(clip, dataEnd + 52);
    EXPECT_EQ(Get64(clip, dataEnd + 16), 56 + uint64_t(count) * 6);
    EXPECT_EQ(Get64(clip, dataEnd + 40), 10000000u);
    // MakeRecording writes 1 in this field, so finding 12 shows that the index head was made for
    // the clip and not copied from the source.
    EXPECT_EQ(Get32(clip, dataEnd + 48), 12u);
    for (uint32_t e = 0; e < count && dataEnd + 56 + e * 6 + 6 <= clip.size(); ++e) {
      const size_t at = dataEnd + 56 + e * 6;
      r.index.push_back({Get32(clip, at), uint16_t(clip[at + 4] | clip[at + 5] << 8)});
    }
  }
  return r;
}

// A clip's sizes and counts agree with what it holds.
void ExpectConsistent(const Bytes& clip, const ClipReading& r) {
  const uint64_t packets = r.sendTimes.size();
  EXPECT_EQ(r.packetsField, packets);
  EXPECT_EQ(r.dataPackets, packets);
  EXPECT_EQ(r.dataSize, 50 + packets * r.packetSize);
  EXPECT_EQ(r.fileSizeField, clip.size());
  // Header, data object and index must account for every byte, which rules out gaps and leftovers
  // of the source's index.
  EXPECT_EQ(clip.size(), r.H + r.dataSize + 56 + r.index.size() * 6);
  // In the File Properties flags, 2 is the seekable bit; the broadcast bit must be clear.
  EXPECT_EQ(r.flags, 2u);
}

TEST(ClipCutter, TheStartIsRoundedToASecondAndTheCopyStartsOnePacketBeforeItsEntry) {
  RecordingPlan plan;
  // Seconds 2, 3 and 4 point to the same packet (no key frame between).
  plan.index = {0, 10, 20, 20, 20, 50, 60, 70, 80, 90, 99};
  const Recording rec = MakeRecording(plan);
  // Take start 4200, end 5000: the start rounds to second 4, whose entry names packet 20, first
  // named by second 2, so the lead-in is 2000 ms. The copy begins at packet 19 and lasts 2000 +
  // 800 ms, which is 28 packets. The length uses the requested start, not the rounded one: 1499 to
  // 3000 is 1501 ms and needs 16 packets.
  struct Case {
    uint32_t start, end;
    uint32_t leadIn;
    uint32_t firstPacket;
  } cases[] = {
      {0, 2000, 0, 0},        // entry 0: packet 0 stays 0
      {1499, 3000, 0, 9},     // second 1
      {1500, 3000, 0, 19},    // second 2
      {3000, 5000, 1000, 19}, // second 3 shares second 2's packet: one second of lead-in
      {4200, 5000, 2000, 19},
      {5000, 6000, 0, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start);
    Cut cut = RunCut(rec.file, c.start, c.end);
    ASSERT_EQ(cut.result, kClipOk);
    EXPECT_EQ(cut.leadIn, c.leadIn);
    ClipReading r = Read(cut.out);
    ASSERT_FALSE(r.videoMarkers.empty());
    EXPECT_EQ(r.videoMarkers.front(), c.firstPacket);
    // Packets are copied until lead-in + length is reached (100 ms each).
    EXPECT_EQ(r.videoMarkers.size(), (c.leadIn + c.end - c.start + 99) / 100);
    ExpectConsistent(cut.out, r);
    EXPECT_EQ(cut.progress.values.back(), 100);
  }
}

TEST(ClipCutter, TimesAreRebasedToZeroAndThePrerollAndTheHeaderIsPatched) {
  RecordingPlan plan;
  const Recording rec = MakeRecording(plan);
  // Second 2 names packet 20, so the copy starts at 19, and 2500 ms at 100 ms each make 25
  // packets.
  Cut cut = RunCut(rec.file, 2000, 4500);
  ASSERT_EQ(cut.result, kClipOk);
  ClipReading r = Read(cut.out);
  ASSERT_EQ(r.sendTimes.size(), 25u);  // packets 19..43
  for (size_t i = 0; i < r.sendTimes.size(); ++i) {
    EXPECT_EQ(r.sendTimes[i], i * 100);
    // Send times restart at 0 but presentation times at the preroll of 3100. In the source the two
    // lie only 3000 ms apart, so one common offset could not produce both.
    EXPECT_EQ(r.presentationTimes[i], 3100 + i * 100);
  }
  ExpectConsistent(cut.out, r);
  // Key frames at clip packets 1, 11 and 21 (source 20, 30, 40): one entry
  // per second from the first, each naming the packet before its key frame.
  ASSERT_EQ(r.index.size(), 3u);
  EXPECT_EQ(r.index[0].first, 0u);
  EXPECT_EQ(r.index[1].first, 10u);
  EXPECT_EQ(r.index[2].first, 20u);
  // The last object completed at clip time 2.4 s; the first entry at 0.1 s.
  EXPECT_EQ(r.sendDuration, 23000000u);
  // 31000000 for the preroll plus 23000000 for the send duration gives 54000000, or 5.4 s.
  EXPECT_EQ(r.playDuration, 3100u * 10000 + 23000000u);
  // Everything before the File Properties' patched fields is the source's.
  EXPECT_EQ(std::memcmp(cut.out.data(), rec.file.data(), 70), 0);
}

TEST(ClipCutter, SecondsWithoutAKeyFrameRepeatThePreviousEntry) {
  RecordingPlan plan;
  plan.keyEvery = 30;  // a key frame every 3 s
  const Recording rec = MakeRecording(plan);
  // Copies packets 0 to 79 with key frames at 0, 30 and 60. The later two are named by the packet
  // before them, 29 and 59, while packet 0 has none before it and stays 0.
  Cut cut = RunCut(rec.file, 0, 8000);
  ASSERT_EQ(cut.result, kClipOk);
  ClipReading r = Read(cut.out);
  ASSERT_EQ(r.index.size(), 7u);  // key frames at 0, 3 and 6 s
  for (int e : {0, 1, 2}) EXPECT_EQ(r.index[e].first, 0u) << e;
  for (int e : {3, 4, 5}) EXPECT_EQ(r.index[e].first, 29u) << e;
  EXPECT_EQ(r.index[6].first, 59u);
  ExpectConsistent(cut.out, r);
}

TEST(ClipCutter, AnEndBeyondTheRecordingStopsAtItsLastPacket) {
  RecordingPlan plan;
  const Recording rec = MakeRecording(plan);
  // An end of 0 means up to the end of the recording, so it must give the same clip as an end far
  // past it.
  for (uint32_t end : {0u, 60000u}) {
    Cut cut = RunCut(rec.file, 7000, end);
    ASSERT_EQ(cut.result, kClipOk) << end;
    ClipReading r = Read(cut.out);
    ASSERT_EQ(r.videoMarkers.size(), 31u) << end;  // packets 69..99, nothing of the index
    EXPECT_EQ(r.videoMarkers.back(), 99u);
    ExpectConsistent(cut.out, r);
  }
}

// The program's recorder ends its index at the recording's last key frame
// (6 s here) while the recording goes on to its last packet (8 s): a start
// after the last entry starts at that entry, with the lead-in counted from
// it; a start past the recording's end is still refused.
TEST(ClipCutter, AStartAfterTheRecordersLastIndexEntryStartsThere) {
  const Bytes recording = ox::asf::test::RecordedFile({0, 3000, 6000}, 8000);
  ASSERT_FALSE(recording.empty());
  const uint32_t H = Get32(recording, 16);
  // The index starts where the data object ends, and that object's size includes its head.
  const size_t indexAt = H + size_t(Get64(recording, H + 16));
  // Guards the premise of the cases: were the index to reach the recording's end, no start below
  // would fall after its last entry.
  ASSERT_EQ(Get32(recording, indexAt + 52), 7u);  // seconds 0..6
  struct Case {
    uint32_t start;
    int32_t result;
    uint32_t leadIn;
  } cases[] = {
      {6400, kClipOk, 0},
      {6600, kClipOk, 1000},  // second 7: past the last entry
      {7600, kClipOk, 2000},  // second 8
      {9600, kClipSourceBad, 0},  // second 10: past the recording
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start);
    Cut cut = RunCut(recording, c.start, 0);
    ASSERT_EQ(cut.result, c.result);
    if (c.result != kClipOk) continue;
    EXPECT_EQ(cut.leadIn, c.leadIn);
    const ClipReading r = Read(cut.out);
    ExpectConsistent(cut.out, r);
    // From the packet before the key frame at 6 s to the recording's last
    // picture at 7.96 s.
    ASSERT_FALSE(r.presentationTimes.empty());
    const uint32_t span = r.presentationTimes.back() - r.presentationTimes.front();
    // From the key frame at 6000 ms to the last picture at 7960 ms is 1960 ms; the upper bound
    // leaves room for the packet copied ahead of the key frame.
    EXPECT_GE(span, 1960u);
    EXPECT_LT(span, 2200u);
    ASSERT_FALSE(r.index.empty());
    EXPECT_EQ(r.index[0].first, 0u);
  }
}

TEST(ClipCutter, TimesBeyond35MinutesAreRebasedLikeTimesNearTheStart) {
  RecordingPlan nearStart;
  // Only the time bases change. The index holds packet numbers, so both cuts pick the same
  // packets. Presentation runs 10000 ms ahead of sending here, against 3000 ms in the other
  // recording, yet the clips must match byte for byte.
  RecordingPlan late = nearStart;
  late.ptBase = 2200000;  // 36 min 40 s: 2.2e9 us, beyond 2^31
  late.sendBase = 2190000;
  Cut a = RunCut(MakeRecording(nearStart).file, 1000, 3000);
  Cut b = RunCut(MakeRecording(late).file, 1000, 3000);
  ASSERT_EQ(a.result, kClipOk);
  ASSERT_EQ(b.result, kClipOk);
  EXPECT_EQ(a.out, b.out);
}

// ---- Failures -------------------------------------------------------------------

TEST(ClipCutterFailures, ResultsAndTheirTexts) {
  const Recording rec = MakeRecording(RecordingPlan{});
  const uint32_t H = rec.headerLength - 50;
  const uint32_t dataEnd = H + 50 + 100 * 400;
  // Each change is applied to a fresh copy of the good recording, so a case fails for its own
  // damage alone.
  auto patched = [&](auto change) {
    Bytes f = rec.file;
    change(f);
    return f;
  };
  // Some values sit just past a limit: a header of 8192 - 49 bytes plus the 50-byte data head is
  // 8193. The oversized packet case sets both size fields, so that it differs from the case of two
  // unequal sizes. The shortened index still declares 11 entries but holds 3, while a start of
  // 4000 needs entry 4.
  struct Case {
    const char* what;
    Bytes file;
    uint32_t start, end;
    int32_t result;
  } cases[] = {
      {"start not before end", rec.file, 3000, 3000, kClipInvalidArg},
      {"not an ASF header", patched([](Bytes& f) { f[3] ^= 1; }), 0, 1000, kClipSourceBad},
      {"short file", Bytes(rec.file.begin(), rec.file.begin() + 20), 0, 1000, kClipSourceBad},
      {"header cut short", Bytes(rec.file.begin(), rec.file.begin() + H), 0, 1000, kClipSourceBad},
      {"header too large", patched([](Bytes& f) { Set32(f, 16, 8192 - 49); }), 0, 1000, kClipSourceBad},
      {"header too small for file properties", patched([](Bytes& f) { Set32(f, 16, 100); }), 0,
       1000, kClipSourceBad},
      {"file properties not first", patched([](Bytes& f) { f[30] ^= 0xFF; }), 0, 1000, kClipSourceBad},
      {"packet too large", patched([](Bytes& f) { Set32(f, 122, 8193); Set32(f, 126, 8193); }), 0,
       1000, kClipSourceBad},
      {"packets of two sizes", patched([](Bytes& f) { Set32(f, 126, 800); }), 0, 1000, kClipSourceBad},
      {"no data object", patched([&](Bytes& f) { f[H] ^= 1; }), 0, 1000, kClipSourceBad},
      {"no index object", patched([&](Bytes& f) { f[dataEnd] ^= 1; }), 0, 1000, kClipSourceBad},
      {"start beyond the index", rec.file, 11500, 0, kClipSourceBad},
      {"index cut short", Bytes(rec.file.begin(), rec.file.begin() + dataEnd + 56 + 6 * 3), 4000, 0,
       kClipSourceBad},
      {"index entry beyond the data",
       patched([&](Bytes& f) { Set32(f, dataEnd + 56 + 6 * 2, 5000); }), 2000, 0, kClipSourceBad},
  };
  for (const Case& c : cases) {
    Cut cut = RunCut(c.file, c.start, c.end);
    EXPECT_EQ(cut.result, c.result) << c.what;
    // A closing 100 is reserved for success; a refused cut may have reported nothing or stopped at
    // a lower value.
    EXPECT_TRUE(cut.progress.values.empty() || cut.progress.values.back() != 100 ||
                cut.result == kClipOk)
        << c.what;
  }
  EXPECT_STREQ(ClipCutterErrorKey(kClipSourceOpen), "err.asfclip.src.open");
  EXPECT_STREQ(ClipCutterErrorKey(kClipDestinationCreate), "err.asfclip.dst.create");
  EXPECT_STREQ(ClipCutterErrorKey(kClipSourceBad), "err.asfclip.src.bad");
  EXPECT_STREQ(ClipCutterErrorKey(kClipDestinationWrite), "err.asfclip.dst.write");
  // An invalid argument has no text key, so callers must be ready for null here.
  EXPECT_EQ(ClipCutterErrorKey(kClipInvalidArg), nullptr);
}

TEST(ClipCutterFailures, AFullDiskIsADestinationWriteFailure) {
  const Recording rec = MakeRecording(RecordingPlan{});
  // The disk fills up at three stages: inside the header, after 5 packets, and after all 20
  // packets of the 2 s cut, where the 10 bytes left cannot hold the index.
  for (size_t capacity : {size_t(100), size_t(rec.headerLength + 400 * 5), size_t(rec.headerLength + 400 * 20 + 10)}) {
    Cut cut = RunCut(rec.file, 0, 2000, capacity);
    EXPECT_EQ(cut.result, kClipDestinationWrite) << capacity;
    // One report per packet written, and no closing 100.
    const size_t written = capacity > rec.headerLength ? (capacity - rec.headerLength) / 400 : 0;
    EXPECT_EQ(cut.progress.values.size(), written) << capacity;
  }
}

TEST(ClipCutterFailures, FilesThatCannotBeOpenedOrCreated) {
  namespace fs = std::filesystem;
  // The clock value in the name keeps separate runs from sharing a directory.
  const fs::path dir = fs::temp_directory_path() /
      ("ox_clip_cutter_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(dir);
  const Recording rec = MakeRecording(RecordingPlan{});
  {
    // The stream lives in its own block so that it is flushed and closed before CutAsfClip opens
    // the file.
    std::ofstream f(dir / "rec.asf", std::ios::binary);
    f.write(reinterpret_cast<const char*>(rec.file.data()), std::streamsize(rec.file.size()));
  }
  EXPECT_EQ(CutAsfClip((dir / "missing.asf").wstring(), (dir / "clip.asf").wstring(), 0, 1000,
                       nullptr, nullptr),
            kClipSourceOpen);
  // The source opens, but the subdirectory does not exist, so only creating the destination can
  // fail.
  EXPECT_EQ(CutAsfClip((dir / "rec.asf").wstring(), (dir / "no" / "clip.asf").wstring(), 0, 1000,
                       nullptr, nullptr),
            kClipDestinationCreate);
  uint32_t leadIn = 1;
  ASSERT_EQ(CutAsfClip((dir / "rec.asf").wstring(), (dir / "clip.asf").wstring(), 3000, 5000,
                       &leadIn, nullptr),
            kClipOk);
  Bytes clip;
  {
    std::ifstream in(dir / "clip.asf", std::ios::binary);
    clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ClipReading r = Read(clip);
  EXPECT_EQ(r.videoMarkers.front(), 29u);
  ExpectConsistent(clip, r);
  fs::remove_all(dir);
}

// ---- Malformed recordings: outside input ------------------------------------------

TEST(ClipCutterInput, MalformedPacketsStopWithTheFormatError) {
  RecordingPlan plan;
  const Bytes good = MakePacket(plan, 12);
  auto bad = [&](auto change) {
    Bytes p = good;
    change(p);
    return p;
  };
  // Field positions, found with the demultiplexer's parser.
  ox::asf::AsfPacketInfo info;
  ASSERT_EQ(ox::asf::ParseAsfPacket(good.data(), uint32_t(good.size()), &info), ox::asf::PacketError::kNone);
  // In the packet, a length byte and the 4-byte object size come right before the presentation
  // time, so the length byte lies 5 bytes ahead of it.
  const size_t replicatedLength = info.payloads[0].presentationField - 5;
  // In a multiple-payload packet the 16-bit payload length comes directly before the payload's
  // data.
  const size_t payloadLength = info.payloads[0].dataOffset - 2;
  // The byte before the first payload holds the payload count in its low 6 bits and the type of
  // the length fields in its top 2. Setting 0x80 | 63 claims 63 payloads with word lengths, and
  // masking with 0x3F removes the length type.
  const size_t firstPayload = replicatedLength - 6;  // stream, object number, offset (4)
  // The padding case overwrites bytes 5 and 6 as a 16-bit padding length, which holds only while
  // the length type flags in byte 3 select a word.
  ASSERT_EQ((good[3] >> 3) & 3, 2) << "word padding expected";
  struct Case {
    const char* what;
    Bytes packet;
  } cases[] = {
      {"payload longer than the packet", bad([&](Bytes& p) { p[payloadLength] = 0xFF; p[payloadLength + 1] = 0xFF; })},
      {"replicated data past the packet", bad([&](Bytes& p) { p[replicatedLength] = 0xFF; })},
      {"replicated data too short for its fields", bad([&](Bytes& p) { p[replicatedLength] = 4; })},
      {"error correction past the packet", Bytes(400, 0x8F)},
      {"padding longer than the packet", bad([&](Bytes& p) { p[5] = 0xFF; p[6] = 0xFF; })},
      {"more payloads than there is room for", bad([&](Bytes& p) { p[firstPayload - 1] = 0x80 | 63; })},
      {"multiple payloads without lengths", bad([&](Bytes& p) { p[firstPayload - 1] &= 0x3F; })},
  };
  for (const Case& c : cases) {
    RecordingPlan s = plan;
    // Packet 12 lies well inside the cut of packets 0 to 49, so the error has to stop a copy
    // already under way.
    s.replace[12] = c.packet;
    Cut cut = RunCut(MakeRecording(s).file, 0, 5000);
    EXPECT_EQ(cut.result, kClipSourceBad) << c.what;
  }
}

TEST(ClipCutterInput, PacketsWithoutTimedPayloadsStillCountInTheSizes) {
  RecordingPlan plan;
  // Packets 27 and 28, the clip's last two, hold only padding (a
  // multiple-payload packet with no payloads).
  b::BuilderPacket empty;
  empty.multiple = true;
  empty.sendTime = plan.sendBase + 2700;
  empty.duration = 100;
  plan.replace[27] = b::BuildPacket(empty, plan.packetSize);
  plan.replace[28] = plan.replace[27];
  // Second 1 names packet 10, so the clip runs from 9 to 28 and the empty packets fall at its end.
  // Source key frame 20 is clip packet 11, named by its predecessor 10.
  Cut cut = RunCut(MakeRecording(plan).file, 1000, 3000);
  ASSERT_EQ(cut.result, kClipOk);
  ClipReading r = Read(cut.out);
  EXPECT_EQ(r.sendTimes.size(), 20u);  // packets 9..28
  ExpectConsistent(cut.out, r);
  // The index still names the key frames' packets as they lie in the clip.
  ASSERT_GE(r.index.size(), 2u);
  EXPECT_EQ(r.index[1].first, 10u);
}

TEST(ClipCutterInput, ATimeJumpCannotGrowTheIndexPastTheRecording) {
  RecordingPlan plan;
  // Packet 30's key frame claims to be 40 days later.
  RecordingPlan jump = plan;
  jump.ptBase = 8000;
  // Packet 30 is a multiple of keyEvery, so its first payload is a key frame and would get an
  // index entry at the false time.
  Bytes p = MakePacket(plan, 30);
  ox::asf::AsfPacketInfo info;
  ASSERT_EQ(ox::asf::ParseAsfPacket(p.data(), uint32_t(p.size()), &info), ox::asf::PacketError::kNone);
  const uint32_t field = info.payloads[0].presentationField;
  // 40 days are 3456000000 ms, and with the 11000 ms base the sum still fits in 32 bits. An index
  // that followed this time would need about 3.5 million entries.
  Set32(p, field, 8000 + 3000 + 40u * 86400 * 1000);
  jump.replace[30] = p;
  Cut cut = RunCut(MakeRecording(jump).file, 0, 0);
  ASSERT_EQ(cut.result, kClipOk);
  ClipReading r = Read(cut.out);
  // The recording lasts 10 s (plus its preroll): at most that many seconds.
  EXPECT_LE(r.index.size(), 11u + 4u);
  ExpectConsistent(cut.out, r);

  // A header that claims a play duration of millennia does not help: the
  // index never outlasts the packets copied.
  Bytes lying = MakeRecording(jump).file;
  // Overwrites the play duration, leaving the duration of the packets themselves as the only limit
  // on the index.
  Set64(lying, 30 + 64, uint64_t(1) << 60);
  Cut cut2 = RunCut(lying, 0, 0);
  ASSERT_EQ(cut2.result, kClipOk);
  ClipReading r2 = Read(cut2.out);
  // A packet's duration is a 16-bit count of milliseconds, at most 65535, so 66 s per packet is
  // rounded up.
  EXPECT_LE(r2.index.size(), 100u * 66 + 2);  // 100 packets of at most 65.5 s
  ExpectConsistent(cut2.out, r2);
}

}  // namespace
}  // namespace ox::playback
