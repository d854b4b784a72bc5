// Stream recordings as the program's recorder writes them, for the tests of
// what reads recordings (the recorder itself, the clip cutter, the clip
// wizard): a stream of video and audio objects with key frames at chosen
// times, played into the demultiplexer with recording switched on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filters/asf/asf_test_builder.h"
#include "filters/asf/asf_test_doubles.h"

namespace ox::asf::test {

// The header of those streams: audio stream 1, video stream 2 (160x120),
// 1000-byte packets, a preroll of 3100 ms.
BuilderHeader VideoAudioHeader();

// Video every 40 ms and at the key frames' times (ms), audio every 20 ms,
// from time 0 to endMs, after the header (which *header receives).
Bytes KeyFrameStream(const std::vector<int>& keyMs, int endMs, Bytes* header = nullptr);

// The demultiplexer with its recorder, writing into an in-memory file
// system (or the one given).
struct StreamRecorder {
  CaptureLog log;
  MemoryFileSystem fs;
  TestCallback cb;
  std::unique_ptr<CAsfDemux> demux;

  explicit StreamRecorder(IAsfFileSystem* files = nullptr);
  // Pushes the header, starts recording into name, then pushes the rest.
  void Record(const Bytes& stream, const std::wstring& name, size_t headerLength);
  Bytes File(const std::wstring& name) { return fs.files.at(name)->bytes; }
  // Records KeyFrameStream(keyMs, endMs) into name and stops: the file.
  Bytes RecordStream(const std::vector<int>& keyMs, int endMs, const std::wstring& name);
};

// The recording of KeyFrameStream(keyMs, endMs).
Bytes RecordedFile(const std::vector<int>& keyMs, int endMs);

}  // namespace ox::asf::test
