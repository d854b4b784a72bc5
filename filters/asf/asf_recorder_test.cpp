// The stream recorder: the byte layout of a finished recording, its index,
// its failure and restart rules, and (natively) ffprobe's and ffmpeg's
// reading of a recorded ffmpeg file.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "filters/asf/asf_demux.h"
#include "filters/asf/asf_ffmpeg_fixtures.h"
#include "filters/asf/asf_test_builder.h"
#include "filters/asf/asf_test_doubles.h"
#include "filters/asf/asf_test_recording.h"

namespace ox::asf::test {
namespace {

constexpr uint32_t kPs = 1000;
constexpr uint32_t kPreroll = 3100;

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

BuilderHeader VideoAudio() { return VideoAudioHeader(); }

Bytes Stream(const std::vector<int>& keyMs, int endMs, Bytes* header = nullptr) {
  return KeyFrameStream(keyMs, endMs, header);
}

struct Recording {
  Bytes bytes;
  uint32_t headerLength = 0;
  uint64_t packets = 0;
  std::vector<AsfIndexEntry> index;
  uint64_t playDuration = 0, sendDuration = 0, fileSize = 0;
  uint32_t flags = 0;
};

Recording Inspect(const Bytes& file) {
  Recording r;
  r.bytes = file;
  uint64_t headerSize = Le64(file.data() + 16);
  r.headerLength = uint32_t(headerSize + 50);
  const uint8_t* fp = file.data() + 30;  // first sub-object in these files
  EXPECT_EQ(GuidFromBytes(fp), kFilePropertiesObjectGuid);
  r.fileSize = Le64(fp + kFpFileSize);
  r.packets = Le64(fp + kFpDataPacketsCount);
  r.playDuration = Le64(fp + kFpPlayDuration);
  r.sendDuration = Le64(fp + kFpSendDuration);
  r.flags = Le32(fp + kFpFlags);
  const uint8_t* d = file.data() + headerSize;
  EXPECT_EQ(GuidFromBytes(d), kDataObjectGuid);
  uint32_t ps = Le32(fp + 96);
  EXPECT_EQ(Le64(d + kDoObjectSize), r.packets * ps + 50);
  EXPECT_EQ(Le64(d + kDoTotalPackets), r.packets);
  const size_t at = size_t(r.headerLength + r.packets * ps);
  EXPECT_LE(at + 56, file.size());
  if (at + 56 > file.size()) return r;
  const uint8_t* idx = file.data() + at;
  EXPECT_EQ(GuidFromBytes(idx), kSimpleIndexObjectGuid);
  uint32_t count = Le32(idx + 52);
  EXPECT_EQ(Le64(idx + 16), 56u + 6u * count);
  for (int i = 16 + 8; i < 40; ++i) EXPECT_EQ(idx[i], 0);  // File ID zero
  EXPECT_EQ(Le64(idx + 40), 10000000u);
  EXPECT_EQ(Le32(idx + 48), 12u);
  EXPECT_EQ(file.size(), at + 56 + 6 * count);
  EXPECT_EQ(r.fileSize, file.size());
  for (uint32_t i = 0; i < count && at + 56 + 6 * i + 6 <= file.size(); ++i) {
    r.index.push_back({Le32(idx + 56 + 6 * i), Le16(idx + 60 + 6 * i)});
  }
  return r;
}

struct Recorder : StreamRecorder {
  using StreamRecorder::StreamRecorder;
  // Records Stream(keyMs, endMs) into name, stops and reads the file back.
  Recording RecordStream(const std::vector<int>& keyMs, int endMs, const std::wstring& name) {
    return Inspect(StreamRecorder::RecordStream(keyMs, endMs, name));
  }
};

TEST(AsfRecorder, EnableWithoutNameOrHeader) {
  Recorder r;
  EXPECT_EQ(r.demux->EnableDump(1), kFail);  // not initialised
  Bytes header;
  Bytes s = Stream({0}, 100, &header);
  ASSERT_EQ(r.demux->Open(&r.cb, nullptr), kOk);
  r.demux->PushData(header.data(), unsigned(header.size()));
  EXPECT_EQ(r.demux->EnableDump(1), kNoDumpFileName);
  EXPECT_TRUE(r.fs.files.empty());
  r.demux->SetDumpFileName(L"x.asf");
  r.demux->SetDumpFileName(nullptr);
  EXPECT_EQ(r.demux->EnableDump(1), kNoDumpFileName);
  r.demux->SetDumpFileName(L"x.asf");
  EXPECT_EQ(r.demux->EnableDump(0), kFail);  // nothing was recording
}

TEST(AsfRecorder, CreateFailureIsLoggedAndPlayingGoesOn) {
  Recorder r;
  r.fs.failCreate = true;
  Bytes header;
  Bytes s = Stream({0}, 400, &header);
  ASSERT_EQ(r.demux->Open(&r.cb, nullptr), kOk);
  r.demux->PushData(header.data(), unsigned(header.size()));
  r.demux->SetDumpFileName(L"nope.asf");
  EXPECT_EQ(r.demux->EnableDump(1), kFail);
  EXPECT_TRUE(r.log.Contains("InitDump(): Failed to create dump file nope.asf: 13"));
  r.demux->PushData(s.data() + header.size(), unsigned(s.size() - header.size()));
  EXPECT_EQ(r.cb.samples.size(), 30u);
}

TEST(AsfRecorder, LayoutOfAFinishedRecording) {
  Recorder r;
  Bytes header;
  Bytes s = Stream({0, 1000, 2000, 3000}, 4000, &header);
  r.Record(s, L"a.asf", header.size());
  ASSERT_TRUE(r.demux->Recorder().Started());
  const int32_t written = r.demux->Recorder().PacketsWritten();
  EXPECT_EQ(r.demux->EnableDump(0), kOk);
  Recording rec = Inspect(r.File(L"a.asf"));
  EXPECT_EQ(rec.packets, uint64_t(written));
  EXPECT_EQ(rec.packets, (s.size() - header.size()) / kPs);  // the stream starts with a key frame
  EXPECT_EQ(rec.flags, 2u);
  // Key frames at 0, 1, 2, 3 s: four entries; the last video sample starts
  // at 3.96 s, the first key frame at 0.
  ASSERT_EQ(rec.index.size(), 4u);
  EXPECT_EQ(rec.index[0].packetNumber, 0u);
  EXPECT_EQ(rec.sendDuration, 39600000u);
  EXPECT_EQ(rec.playDuration, 39600000u + uint64_t(kPreroll) * 10000);
  // The header is as received apart from the patched fields.
  Bytes h = r.File(L"a.asf");
  h.resize(header.size());
  for (size_t off : {size_t(30 + kFpFileSize), size_t(30 + kFpDataPacketsCount), size_t(30 + kFpPlayDuration),
                     size_t(30 + kFpSendDuration)}) {
    std::fill(h.begin() + long(off), h.begin() + long(off + 8), 0);
  }
  PutLe32(h.data() + 30 + kFpFlags, 2);
  Bytes expect = header;
  PutLe32(expect.data() + 30 + kFpFlags, 2);
  PutLe64(expect.data() + header.size() - 50 + kDoObjectSize, rec.packets * kPs + 50);
  PutLe64(expect.data() + header.size() - 50 + kDoTotalPackets, rec.packets);
  EXPECT_EQ(h, expect);
  // Every index entry points at a packet where a video key frame begins.
  for (const AsfIndexEntry& e : rec.index) {
    AsfPacketInfo info;
    const uint8_t* p = rec.bytes.data() + header.size() + e.packetNumber * kPs;
    ASSERT_EQ(ParseAsfPacket(p, kPs, &info), PacketError::kNone);
    bool key = false;
    for (int i = 0; i < info.payloadCount; ++i) {
      key |= info.payloads[i].streamNumber == 2 && info.payloads[i].keyFrame && info.payloads[i].offsetField == 0;
    }
    EXPECT_TRUE(key) << e.packetNumber;
    EXPECT_GE(e.packetCount, 1u);
  }
}

TEST(AsfRecorder, TimesStartAtZeroAndAtThePreroll) {
  Recorder r;
  // The first key frame comes at 1 s: packets before it are not recorded.
  Recording rec = r.RecordStream({1000, 2000}, 2500, L"t.asf");
  ASSERT_GT(rec.packets, 0u);
  AsfPacketInfo info;
  const uint8_t* first = rec.bytes.data() + rec.headerLength;
  ASSERT_EQ(ParseAsfPacket(first, kPs, &info), PacketError::kNone);
  EXPECT_EQ(info.sendTime, 0u);
  uint32_t minVideo = UINT32_MAX;
  for (uint64_t k = 0; k < rec.packets; ++k) {
    ASSERT_EQ(ParseAsfPacket(rec.bytes.data() + rec.headerLength + k * kPs, kPs, &info), PacketError::kNone);
    for (int i = 0; i < info.payloadCount; ++i) {
      if (info.payloads[i].streamNumber == 2) minVideo = std::min(minVideo, info.payloads[i].presentationMs);
      EXPECT_GE(info.payloads[i].presentationMs, kPreroll);
    }
  }
  EXPECT_EQ(minVideo, kPreroll);
  // Played back, the recording starts with the key frame at 1 s.
  CAsfDemux replay;
  TestCallback cb;
  cb.demux = &replay;
  ASSERT_EQ(replay.Open(&cb, nullptr), kOk);
  replay.PushData(rec.bytes.data(), unsigned(rec.headerLength + rec.packets * kPs));
  std::vector<DeliveredSample> video = cb.Of(2);
  ASSERT_FALSE(video.empty());
  EXPECT_TRUE(video[0].sync);
  EXPECT_EQ(video[0].data, Pattern(1500, 1000));
  EXPECT_EQ(video.size(), 38u);  // 1.00 s to 2.48 s
}

TEST(AsfRecorder, KeyFramesThreeAndAHalfSecondsApart) {
  Recorder r;
  Recording rec = r.RecordStream({0, 3500}, 4000, L"k35.asf");
  ASSERT_EQ(rec.index.size(), 4u);
  EXPECT_EQ(rec.index[1].packetNumber, rec.index[0].packetNumber);
  EXPECT_EQ(rec.index[2].packetNumber, rec.index[0].packetNumber);
  EXPECT_EQ(rec.index[1].packetCount, rec.index[0].packetCount);
  EXPECT_GT(rec.index[3].packetNumber, rec.index[0].packetNumber);
}

TEST(AsfRecorder, KeyFramesHalfASecondApart) {
  Recorder r;
  Recording rec = r.RecordStream({0, 500}, 900, L"k05.asf");
  EXPECT_EQ(rec.index.size(), 1u);
}

TEST(AsfRecorder, IndexStopsAtItsLimit) {
  // Key frames ten seconds apart: the first entry stands for the ten seconds
  // up to the second key frame, which has the last entry.
  Recorder whole;
  Recording rec = whole.RecordStream({0, 10000}, 10500, L"whole.asf");
  ASSERT_EQ(rec.index.size(), 11u);
  EXPECT_GT(rec.index[10].packetNumber, rec.index[0].packetNumber);
  // With room for three entries: the first three, all for the first key frame.
  Recorder limited;
  AsfDemuxHost host;
  host.log = &limited.log;
  host.fileSystem = &limited.fs;
  host.headerRetrySleepMs = 0;
  host.recordingIndexLimit = 3;
  limited.demux = std::make_unique<CAsfDemux>(host);
  limited.cb.demux = limited.demux.get();
  rec = limited.RecordStream({0, 10000}, 10500, L"limited.asf");
  ASSERT_EQ(rec.index.size(), 3u);
  for (const AsfIndexEntry& e : rec.index) EXPECT_EQ(e.packetNumber, rec.index[0].packetNumber);
}

TEST(AsfRecorder, StopBeforeTheFirstKeyFrame) {
  Recorder r;
  Bytes header;
  Bytes s = Stream({}, 1000, &header);
  r.Record(s, L"none.asf", header.size());
  EXPECT_FALSE(r.demux->Recorder().Started());
  EXPECT_EQ(r.demux->EnableDump(0), kOk);
  Recording rec = Inspect(r.File(L"none.asf"));
  EXPECT_EQ(rec.packets, 0u);
  EXPECT_TRUE(rec.index.empty());
  EXPECT_EQ(rec.bytes.size(), header.size() + 56);
}

TEST(AsfRecorder, WriteFailureHalfWay) {
  Recorder r;
  Bytes header;
  Bytes s = Stream({0, 1000, 2000, 3000}, 4000, &header);
  r.fs.failAfter = header.size() + 20 * kPs + 300;  // the 21st packet is cut short
  r.Record(s, L"full.asf", header.size());
  EXPECT_FALSE(r.demux->Recorder().FileOpen());
  EXPECT_TRUE(r.log.Contains("Failed to write packet 20 of the recording (300 of 1000 bytes)"));
  r.fs.failAfter = SIZE_MAX;  // (the finish itself wrote within the limit)
  Recording rec = Inspect(r.File(L"full.asf"));
  EXPECT_EQ(rec.packets, 20u);
  for (const AsfIndexEntry& e : rec.index) {
    EXPECT_LT(e.packetNumber, 20u);
    EXPECT_LE(e.packetNumber + e.packetCount, 20u);
  }
  // Playing goes on.
  EXPECT_EQ(r.cb.Of(2).size(), 100u);
}

TEST(AsfRecorder, RestartContinuesInANumberedFile) {
  Recorder r;
  Bytes header;
  Bytes s = Stream({0, 1000, 2000, 3000}, 4000, &header);
  const size_t half = header.size() + ((s.size() - header.size()) / kPs / 2) * kPs;
  ASSERT_EQ(r.demux->Open(&r.cb, nullptr), kOk);
  r.demux->PushData(s.data(), unsigned(header.size()));
  r.demux->SetDumpFileName(L"dir/rec.asf");
  ASSERT_EQ(r.demux->EnableDump(1), kOk);
  r.demux->PushData(s.data() + header.size(), unsigned(half - header.size()));
  const Bytes before = r.File(L"dir/rec.asf");
  // The graph restarts: the first file is finished, not truncated.
  r.demux->ResetTimestamps();
  EXPECT_EQ(r.demux->Recorder().CurrentFileName(), L"dir/rec-1.asf");
  r.demux->PushData(s.data() + half, unsigned(s.size() - half));
  r.demux->ResetTimestamps();
  EXPECT_EQ(r.demux->Recorder().CurrentFileName(), L"dir/rec-2.asf");
  r.demux->Close();
  Recording first = Inspect(r.File(L"dir/rec.asf"));
  EXPECT_EQ(first.packets, (half - header.size()) / kPs);
  EXPECT_EQ(Bytes(first.bytes.begin() + long(header.size()), first.bytes.begin() + long(half)),
            Bytes(before.begin() + long(header.size()), before.begin() + long(half)));
  Recording second = Inspect(r.File(L"dir/rec-1.asf"));
  EXPECT_GT(second.packets, 0u);
  Recording third = Inspect(r.File(L"dir/rec-2.asf"));
  EXPECT_EQ(third.packets, 0u);
  // A new demultiplexer given the same name does not replace them either.
  Recorder again(&r.fs);
  ASSERT_EQ(again.demux->Open(&again.cb, nullptr), kOk);
  again.demux->PushData(s.data(), unsigned(header.size()));
  again.demux->SetDumpFileName(L"dir/rec.asf");
  ASSERT_EQ(again.demux->EnableDump(1), kOk);
  EXPECT_EQ(again.demux->Recorder().CurrentFileName(), L"dir/rec-3.asf");
}

// Real files: a file that is there when recording starts is left as it is,
// whoever wrote it; the recording goes to the next free numbered name.
TEST(AsfRecorder, AFileThatExistsIsNeverReplaced) {
  const std::string dir = DataPath("asf/existing");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string mine = "recorded by someone else";
  std::ofstream(dir + "/rec.asf", std::ios::binary) << mine;
  Recorder r(StdioFileSystem());
  Bytes header;
  Bytes s = Stream({0, 1000}, 2000, &header);
  r.Record(s, Wide(dir + "/rec.asf"), header.size());
  EXPECT_EQ(r.demux->Recorder().CurrentFileName(), Wide(dir + "/rec-1.asf"));
  r.demux->Close();
  EXPECT_EQ(ReadBytes(dir + "/rec.asf"), Bytes(mine.begin(), mine.end()));
  EXPECT_GT(Inspect(ReadBytes(dir + "/rec-1.asf")).packets, 0u);
}

TEST(AsfRecorder, EncipheredStreamIsRecordedAsSent) {
  Recorder r;
  const uint8_t key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  r.demux->SetKey(key, 16);
  Bytes header;
  Bytes clear = Stream({0, 1000}, 1500, &header);
  Bytes s = EncipherAsf(clear, key);
  r.Record(s, L"enc.asf", header.size());
  r.demux->EnableDump(0);
  Recording rec = Inspect(r.File(L"enc.asf"));
  // Deciphered for playing...
  std::vector<DeliveredSample> video = r.cb.Of(2);
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video[0].data, Pattern(1500, 0));
  // ...but the recording keeps the stream's bytes: replayed without the key
  // the key frame is still enciphered, with the key it is clear.
  for (bool withKey : {false, true}) {
    CAsfDemux replay;
    TestCallback cb;
    cb.demux = &replay;
    if (withKey) replay.SetKey(key, 16);
    ASSERT_EQ(replay.Open(&cb, nullptr), kOk);
    replay.PushData(rec.bytes.data(), unsigned(rec.headerLength + rec.packets * kPs));
    ASSERT_FALSE(cb.Of(2).empty());
    EXPECT_EQ(cb.Of(2)[0].data == Pattern(1500, 0), withKey);
  }
  // The key is nowhere in the file.
  std::string file(rec.bytes.begin(), rec.bytes.end());
  EXPECT_EQ(file.find(std::string(reinterpret_cast<const char*>(key), 16)), std::string::npos);
}

TEST(AsfRecorder, LiveStreamUsesOneBase) {
  Recorder r;
  BuilderHeader hh = VideoAudio();
  hh.live = true;
  Bytes header = BuildHeader(hh);
  std::vector<BuilderObject> obj;
  for (int t = 0; t < 1000; t += 40) {
    obj.push_back({2, t == 200, uint32_t(kPreroll + 5000 + t), Pattern(200, t)});
    obj.push_back({1, false, uint32_t(kPreroll + 5000 + t + 10), Pattern(50, t)});
  }
  Bytes s = header;
  Bytes packets = PackObjects(obj, kPs, nullptr, 40);
  s.insert(s.end(), packets.begin(), packets.end());
  r.Record(s, L"live.asf", header.size());
  r.demux->EnableDump(0);
  Recording rec = Inspect(r.File(L"live.asf"));
  ASSERT_GT(rec.packets, 0u);
  // One base for all streams: every payload moved by the same amount, and
  // the first recorded payload at the preroll.
  AsfPacketInfo info, original;
  std::set<int64_t> shifts;
  uint32_t earliest = UINT32_MAX;
  const size_t skipped = (s.size() - header.size()) / kPs - rec.packets;
  for (uint64_t k = 0; k < rec.packets; ++k) {
    ASSERT_EQ(ParseAsfPacket(rec.bytes.data() + rec.headerLength + k * kPs, kPs, &info), PacketError::kNone);
    ASSERT_EQ(ParseAsfPacket(s.data() + header.size() + (k + skipped) * kPs, kPs, &original), PacketError::kNone);
    for (int i = 0; i < info.payloadCount; ++i) {
      shifts.insert(int64_t(original.payloads[i].presentationMs) - info.payloads[i].presentationMs);
      earliest = std::min(earliest, info.payloads[i].presentationMs);
    }
  }
  EXPECT_EQ(shifts.size(), 1u);
  EXPECT_EQ(earliest, kPreroll);
}

// ---------------------------------------------------------------------------
// A recorded ffmpeg file read by ffprobe and ffmpeg (native only: the
// tools are Linux programs).

#ifndef _WIN32
std::string RunTool(const std::string& cmd, int* status);

// The packets ffprobe reads from the file, summed over its streams.
size_t FfprobePacketCount(const std::string& path, int* status) {
  std::string counts = RunTool("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "' 2>&1", status);
  EXPECT_EQ(*status, 0) << counts;
  size_t total = 0;
  for (size_t pos = 0; pos < counts.size();) {
    size_t nl = counts.find('\n', pos);
    total += std::strtoul(counts.substr(pos, nl - pos).c_str(), nullptr, 10);
    pos = nl == std::string::npos ? counts.size() : nl + 1;
  }
  return total;
}

std::string RunTool(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}
#endif

TEST(AsfRecorder, RecordedFfmpegFilePlaysInFfmpeg) {
  std::vector<FfmpegFixture> fixtures = ReadFfmpegFixtures();
  ASSERT_FALSE(fixtures.empty());
  for (const FfmpegFixture& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::string src = DataPath("asf/" + f.name + ".asf");
    const std::string out = DataPath("asf/recorded_" + f.name + ".asf");
    Bytes file = ReadBytes(src);
    std::remove(out.c_str());
    {
      // Pull mode, as the reader filter plays a file, with real files.
      CaptureLog log;
      AsfDemuxHost host;
      host.log = &log;
      CAsfDemux demux(host);
      TestCallback cb;
      cb.demux = &demux;
      MemorySource source(file, 4096);
      ASSERT_EQ(demux.Open(&cb, &source), kOk);
      demux.SetDumpFileName(Wide(out).c_str());
      ASSERT_EQ(demux.EnableDump(1), kOk) << out;
      HResult hr = kOk;
      for (int i = 0; i < 100000 && (Succeeded(hr) || hr == kMoreData); ++i) {
        hr = demux.ProcessStreamData(-1);
      }
      // A file ends with its Data Object, a piped stream with its source.
      EXPECT_EQ(hr, f.output == "file" ? kEndOfData : static_cast<HResult>(0x93300005u));
      EXPECT_EQ(demux.Close(), kOk);
      EXPECT_FALSE(log.Contains("will not be seekable"));
    }
    Recording rec = Inspect(ReadBytes(out));
    EXPECT_EQ(rec.packets * f.packetSize + rec.headerLength + 56 + 6 * rec.index.size(), rec.bytes.size());
    EXPECT_GE(rec.index.size(), 4u);

    // Our own reading of the recording: every video object of the source,
    // the same bytes.
    CAsfDemux replay;
    TestCallback cb;
    cb.demux = &replay;
    ASSERT_EQ(replay.Open(&cb, nullptr), kOk);
    replay.PushData(rec.bytes.data(), unsigned(rec.bytes.size()));
    std::vector<RefPacket> ref = ReadRefPackets(DataPath("asf/" + f.name + ".packets.csv"));
    const int videoIndex = f.order == "va" ? 0 : 1;
    std::vector<DeliveredSample> video = cb.Of(unsigned(videoIndex + 1));
    size_t refVideo = 0;
    for (const RefPacket& p : ref) refVideo += p.index == videoIndex;
    EXPECT_EQ(video.size(), refVideo);
    for (size_t i = 0, k = 0; i < ref.size() && k < video.size(); ++i) {
      if (ref[i].index != videoIndex) continue;
      EXPECT_EQ(Crc32(video[k].data.data(), video[k].data.size()), ref[i].crc) << k;
      ++k;
    }
    const size_t ours = cb.samples.size();

#ifdef _WIN32
    (void)ours;
#else
    int status = 0;
    // Packet count and duration as ffprobe reads them.
    EXPECT_EQ(FfprobePacketCount(out, &status), ours);
    ASSERT_EQ(status, 0);
    // The duration: from the first to the last video frame of the source
    // (piped sources have no duration of their own).
    std::string dur = RunTool("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + out + "'", &status);
    int64_t first = INT64_MAX, last = 0;
    for (const RefPacket& p : ref) {
      if (p.index != videoIndex) continue;
      first = std::min(first, p.dts);
      last = std::max(last, p.dts);
    }
    EXPECT_NEAR(std::atof(dur.c_str()), (last - first) / 1000.0, 0.1) << dur;
    // Decodable from start to end without a complaint.
    std::string errors = RunTool("ffmpeg -nostdin -v error -i '" + out + "' -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    // Seekable through the index: ffmpeg reads the Simple Index Object (its
    // debug lines list the entries) and a seek to 3 s lands on a key frame
    // and decodes.
    std::string seek = RunTool("ffprobe -v debug -read_intervals 3%+0.5 -select_streams v -show_entries packet=dts,flags -of csv=p=0 '" + out + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(seek.find("pktnum:0, pktct:"), std::string::npos) << seek.substr(0, 2000);
    EXPECT_NE(seek.find("itime:0x989680, pct:12, ict:" + std::to_string(rec.index.size())), std::string::npos);
    std::string seekDecode = RunTool("ffmpeg -nostdin -v error -ss 3 -i '" + out + "' -frames:v 5 -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seekDecode, "");
#endif
  }
#ifdef _WIN32
  // Everything above ran; only the reading by ffprobe and ffmpeg is left out.
  GTEST_SKIP() << "ffprobe and ffmpeg are Linux programs: the recordings are checked with them in "
                  "the native trees";
#endif
}

#ifdef __linux__
// A full disk, for real: a 64 KiB file system mounted in a private mount
// namespace (a child process, which needs root). The recording stops at the
// packet write that meets the full disk, and the file left there holds
// exactly what its header says: whole packets, an index only when it fit.
TEST(AsfRecorder, FullDiskIsSeenWhereItHappens) {
  const FfmpegFixture* fixture = nullptr;
  std::vector<FfmpegFixture> fixtures = ReadFfmpegFixtures();
  for (const FfmpegFixture& f : fixtures) {
    if (f.output == "file" && f.packetSize == 3200) fixture = &f;
  }
  ASSERT_NE(fixture, nullptr);
  const Bytes source = ReadBytes(DataPath("asf/" + fixture->name + ".asf"));
  const std::string disk = DataPath("asf/small-disk");
  const std::string copy = DataPath("asf/small-disk-recording.asf");
  const std::string logCopy = DataPath("asf/small-disk-recording.log");
  std::filesystem::create_directories(disk);
  std::remove(copy.c_str());
  std::remove(logCopy.c_str());

  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("ox-small-disk", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);
    }
    Recorder r(StdioFileSystem());
    r.cb.keepData = false;
    MemorySource src(source, 4096);
    if (r.demux->Open(&r.cb, &src) != kOk) _exit(2);
    r.demux->SetDumpFileName(Wide(disk + "/rec.asf").c_str());
    if (r.demux->EnableDump(1) != kOk) _exit(3);
    HResult hr = kOk;
    while (Succeeded(hr) || hr == kMoreData) hr = r.demux->ProcessStreamData(-1);
    r.demux->Close();
    // The file and the log go out of the small file system for the test.
    const Bytes rec = ReadBytes(disk + "/rec.asf");
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(rec.data()),
                                                std::streamsize(rec.size()));
    std::ofstream out(logCopy);
    for (const std::string& line : r.log.Lines()) out << line;
    out.close();
    _exit(hr == kEndOfData && r.cb.delivered > 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "a private mount namespace needs root";
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::ifstream logIn(logCopy);
  const std::string logText((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
  const Bytes rec = ReadBytes(copy);
  ASSERT_GT(rec.size(), 0u);
  // Seen at the write: the packet it names is the first not in the file.
  const size_t at = logText.find("Failed to write packet ");
  ASSERT_NE(at, std::string::npos) << logText;
  const uint64_t failedPacket = std::strtoull(logText.c_str() + at + 23, nullptr, 10);

  const uint32_t ps = 3200;
  const uint64_t headerLength = Le64(rec.data() + 16) + 50;
  const uint8_t* fp = rec.data() + 30;
  ASSERT_EQ(GuidFromBytes(fp), kFilePropertiesObjectGuid);
  const uint64_t packets = Le64(fp + kFpDataPacketsCount);
  EXPECT_GT(packets, 0u);
  EXPECT_EQ(packets, failedPacket);
  const uint8_t* dataObject = rec.data() + headerLength - 50;
  EXPECT_EQ(Le64(dataObject + kDoObjectSize), 50 + packets * ps);
  EXPECT_EQ(Le64(dataObject + kDoTotalPackets), packets);
  const uint64_t dataEnd = headerLength + packets * ps;
  ASSERT_GE(rec.size(), dataEnd);
  EXPECT_EQ(Le64(fp + kFpFileSize), rec.size());
  if (rec.size() > dataEnd) {
    // The index fit: whole, right after the packets, and the file is seekable.
    EXPECT_EQ(GuidFromBytes(rec.data() + dataEnd), kSimpleIndexObjectGuid);
    EXPECT_EQ(Le64(rec.data() + dataEnd + 16), rec.size() - dataEnd);
    EXPECT_EQ(Le32(fp + kFpFlags), 2u);
  } else {
    EXPECT_EQ(Le32(fp + kFpFlags), 0u);
    EXPECT_NE(logText.find("will not be seekable"), std::string::npos);
  }
  AsfPacketInfo info;
  for (uint64_t k = 0; k < packets; ++k) {
    EXPECT_EQ(ParseAsfPacket(rec.data() + headerLength + k * ps, ps, &info), PacketError::kNone) << k;
  }
  // It plays to the end of its data without a bad packet, and ffprobe reads
  // it whole.
  CAsfDemux replay;
  TestCallback cb;
  cb.demux = &replay;
  MemorySource src(rec);
  ASSERT_EQ(replay.Open(&cb, &src), kOk);
  HResult hr = kOk;
  while (Succeeded(hr) || hr == kMoreData) hr = replay.ProcessStreamData(-1);
  EXPECT_EQ(hr, kEndOfData);
  EXPECT_TRUE(cb.statuses.empty());
  int toolStatus = 0;
  EXPECT_EQ(FfprobePacketCount(copy, &toolStatus), cb.samples.size());
}
#endif

}  // namespace
}  // namespace ox::asf::test
