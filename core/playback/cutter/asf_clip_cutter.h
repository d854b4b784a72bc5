// The clip cutter: copies a time range of a stream recording (an ASF file
// with fixed-size data packets and a simple index, as the stream recorder
// writes it) into a new, self-contained ASF file, by bytes alone. It copies
// the header, copies whole packets from the index entry before the start
// until the length is reached, rebases the copied packets' send and
// presentation times, builds a new simple index with one entry per second
// of video key frames and patches the file properties and the data
// object's header.
//
// The recording is outside input: every packet field, the header layout
// and the index are checked, and a malformed recording stops with
// kClipSourceBad without reading or writing outside its buffers.
//
// Portable (no windows.h): files go through IClipFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ox::playback {

constexpr int32_t kClipOk = 0;
constexpr int32_t kClipInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG
constexpr int32_t kClipSourceOpen = static_cast<int32_t>(0xD9320001u);
constexpr int32_t kClipDestinationCreate = static_cast<int32_t>(0xD9320002u);
constexpr int32_t kClipSourceBad = static_cast<int32_t>(0xD9320003u);
constexpr int32_t kClipDestinationWrite = static_cast<int32_t>(0xD9320004u);

// The wizard's text key (section "ClipAndSend") of a cutter result, or
// null for a result that has none.
const char* ClipCutterErrorKey(int32_t result);

struct IAsfClipCallback {
  // percent 0..100: after every copied packet, and 100 once at the end.
  virtual void OnProgress(int32_t percent) = 0;

 protected:
  ~IAsfClipCallback() = default;
};

// A file the cutter reads or writes; positions are absolute.
struct IClipFile {
  virtual ~IClipFile() = default;
  virtual size_t Read(void* buffer, size_t size) = 0;
  virtual size_t Write(const void* buffer, size_t size) = 0;
  virtual bool Seek(uint64_t position) = 0;
};

// Files on disk: the source opened for reading (others may read), the
// destination created anew for reading and writing (others may read).
std::unique_ptr<IClipFile> OpenClipSource(const std::wstring& path);
std::unique_ptr<IClipFile> CreateClipDestination(const std::wstring& path);

struct AsfIndexEntry6 {
  uint32_t packetNumber;
  uint16_t packetCount;
};

// The cut's working state (one per cut).
struct AsfCutState {
  int32_t lastPacket = -1;
  int32_t keyFramePacket = -1;
  int64_t firstIndexTime = -1;
  int64_t lastIndexTime = -1;
  int64_t minSendTime = -1;
  int64_t minPresentation = -1;
  int64_t lastObjectTime = -1;
  std::vector<AsfIndexEntry6> indexEntries;
  uint64_t prerollMs = 0;
  // At most this many index entries (the recording's length in seconds).
  size_t maxIndexEntries = SIZE_MAX;

  // Adds the index entry of a key frame that completed at t (100 ns).
  void AddIndexEntry(int64_t t);
};

// Rewrites one data packet of packetSize bytes in place: send time and
// presentation times rebased, key frames of stream 2 indexed. packetNumber
// is the packet's number in the clip. Returns false for a packet whose
// fields do not fit it (nothing outside the packet is touched); on success
// duration receives the packet's Duration field.
bool RewriteAsfPacket(AsfCutState& state, uint8_t* packet, uint32_t packetSize,
                      int32_t packetNumber, uint16_t* duration);

// Cuts [startMs, endMs) (endMs 0: to the end) of source into destination.
// leadInMs, when given, receives how far before startMs the clip starts.
int32_t CutAsfClip(IClipFile& source, IClipFile& destination, uint32_t startMs, uint32_t endMs,
                   uint32_t* leadInMs, IAsfClipCallback* progress);
int32_t CutAsfClip(const std::wstring& sourcePath, const std::wstring& destinationPath,
                   uint32_t startMs, uint32_t endMs, uint32_t* leadInMs,
                   IAsfClipCallback* progress);

}  // namespace ox::playback
