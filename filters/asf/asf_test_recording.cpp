/*
 * Generates synthetic ASF streams and plays them through a demultiplexer that is dumping to a
 * file, giving the dumped bytes back. The whole chain runs from RecordedFile through RecordStream,
 * which builds the stream, records it and then stops the dump. The header length travels with the
 * stream because the dump can start only once the header has been parsed.
 */
#include "filters/asf/asf_test_recording.h"

#include <algorithm>

namespace ox::asf::test {

BuilderHeader VideoAudioHeader() {
  BuilderHeader h;
  h.packetSize = 1000;
  h.preroll = 3100;
  h.streams.push_back({1, kAudioMediaGuid, AudioTypeData(), {}});
  h.streams.push_back({2, kVideoMediaGuid, VideoTypeData(), {}});
  return h;
}

Bytes KeyFrameStream(const std::vector<int>& keyMs, int endMs, Bytes* header) {
  const BuilderHeader h = VideoAudioHeader();
  Bytes s = BuildHeader(h);
  if (header) *header = s;
  std::vector<BuilderObject> obj;
  for (int t = 0; t < endMs; t += 20) {
    const bool key = std::find(keyMs.begin(), keyMs.end(), t) != keyMs.end();
    // Key times match only on the 20 ms grid below endMs: 60 adds a video object between those at
    // 40 and 80, while 50 adds nothing.
    if (t % 40 == 0 || key) {
      obj.push_back({2, key, uint32_t(h.preroll + t), Pattern(key ? 1500 : 300, t)});
    }
    obj.push_back({1, false, uint32_t(h.preroll + t), Pattern(100, t + 1)});
  }
  Bytes packets = PackObjects(obj, h.packetSize, nullptr, 20);
  s.insert(s.end(), packets.begin(), packets.end());
  return s;
}

// The demultiplexer keeps addresses of this object's members, so a recorder must stay where it was
// built.
StreamRecorder::StreamRecorder(IAsfFileSystem* files) {
  AsfDemuxHost host;
  host.log = &log;
  host.fileSystem = files ? files : &fs;
  host.headerRetrySleepMs = 0;
  demux = std::make_unique<CAsfDemux>(host);
  cb.demux = demux.get();
}

void StreamRecorder::Record(const Bytes& stream, const std::wstring& name, size_t headerLength) {
  if (demux->Open(&cb, nullptr) != kOk) return;
  demux->PushData(stream.data(), unsigned(headerLength));
  if (!demux->Initialised()) return;
  demux->SetDumpFileName(name.c_str());
  if (demux->EnableDump(1) != kOk) return;
  demux->PushData(stream.data() + headerLength, unsigned(stream.size() - headerLength));
}

Bytes StreamRecorder::RecordStream(const std::vector<int>& keyMs, int endMs, const std::wstring& name) {
  Bytes header;
  const Bytes s = KeyFrameStream(keyMs, endMs, &header);
  Record(s, name, header.size());
  demux->EnableDump(0);
  // Empty when recording never started, or when the constructor was given another file system,
  // since only fs is searched.
  return fs.files.count(name) ? File(name) : Bytes();
}

Bytes RecordedFile(const std::vector<int>& keyMs, int endMs) {
  StreamRecorder recorder;
  return recorder.RecordStream(keyMs, endMs, L"recording.asf");
}

}  // namespace ox::asf::test
