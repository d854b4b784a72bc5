// The stream recorder: copies the stream the demultiplexer plays into an ASF
// file that can be played and searched later. The file starts with the
// header as received, continues with every data packet from the first video
// key frame on (send and presentation times moved to start at zero and at
// the preroll) and is finished with patched File Properties and Data Object
// headers and a Simple Index Object with one entry per second.
//
// Samples are recorded as the stream carried them: an enciphered stream
// stays enciphered and the key is never written.
//
// A recording never replaces a file that exists when it starts (one this
// process recorded or any other): it goes to the first free name with a
// numbered suffix ("rec.asf", then "rec-1.asf", "rec-2.asf", ...).
//
// A failed write (a full disk) stops the recording where it happens; the
// file is then finished with exactly the packets it holds (without an index
// when there is no room for one, and its header says so).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/asf/asf_format.h"
#include "filters/asf/asf_log.h"
#include "filters/asf/asf_packet.h"
#include "filters/asf/asf_types.h"

namespace ox::asf {

struct AsfIndexEntry {
  uint32_t packetNumber;
  uint16_t packetCount;
};

// What the recorder needs to know about the stream being recorded.
struct RecorderStream {
  const uint8_t* header = nullptr;  // header length bytes: Header Object + Data Object header
  uint32_t headerLength = 0;
  uint32_t packetSize = 0;
  uint64_t preroll = 0;  // milliseconds
  bool live = false;
  bool hasVideo = false;
};

// The most entries a recording's index holds, one a second: 2^20 is twelve
// days. A key frame far after the last one repeats the last entry up to it.
inline constexpr size_t kRecordingIndexLimit = size_t(1) << 20;

class AsfRecorder {
 public:
  AsfRecorder(const AsfLog& log, IAsfFileSystem* fs, size_t maxIndexEntries = kRecordingIndexLimit);
  ~AsfRecorder();

  void SetFileName(const wchar_t* name);
  const std::wstring& FileName() const { return fileName_; }
  // The file actually open (the name, or a numbered variant of it).
  const std::wstring& CurrentFileName() const { return currentName_; }

  // Opens a new recording and writes the header. A recording still open is
  // finished first. kOk or kFail.
  HResult Start(const RecorderStream& stream);
  // Finishes and closes the open recording; kFail without one or when the
  // finish failed (logged with failureLog).
  HResult Stop(const char* failureLog);

  bool FileOpen() const { return file_ != nullptr; }
  bool Started() const { return started_; }
  int32_t PacketsWritten() const { return packetsWritten_; }
  const std::vector<AsfIndexEntry>& Index() const { return index_; }

  // Hooks of the packet loop, called for packets that parsed without error
  // while a file is open. The packet buffer's times are rewritten in place.
  // videoStreams: per stream number, whether it is a video stream.
  void BeginPacket(uint8_t* packet, const AsfPacketInfo& info, const bool* videoStreams);
  void OnPayload(uint8_t* packet, const AsfPayload& payload, int64_t presentationUs);
  // Appends the packet when recording has started. A failed or short write
  // stops the recording (the file is finished with the packets written).
  void EndPacket(const uint8_t* packet);
  // A video key-frame object was completed with sample start t (100 ns).
  void OnKeyFrame(int64_t t);
  // A sample was delivered with start t (100 ns) on a stream of this kind.
  void OnDelivered(int64_t t, bool videoStream);

 private:
  void Reset();
  bool Finish();
  void CloseFile();

  AsfLog log_;
  IAsfFileSystem* fs_;
  std::wstring fileName_;
  std::wstring currentName_;
  std::unique_ptr<IAsfFile> file_;
  RecorderStream stream_;
  std::vector<uint8_t> header_;

  bool started_ = false;
  int32_t packetsWritten_ = 0;
  int32_t firstKeyPacket_ = -1;
  int64_t sendTimeBase_ = -1;
  int64_t presentationBase_[kStreamSlots];
  int64_t firstIndexTime_ = -1;
  int64_t lastIndexTime_ = -1;
  int64_t lastTime_ = -1;
  std::vector<AsfIndexEntry> index_;
  const size_t maxIndexEntries_;
};

}  // namespace ox::asf
