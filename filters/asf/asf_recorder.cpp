#include "filters/asf/asf_recorder.h"

#include <algorithm>
#include <cerrno>

namespace ox::asf {
namespace {

// "dir/rec.asf" with n = 2 gives "dir/rec-2.asf"; a name without an
// extension gets the suffix at its end.
std::wstring NumberedName(const std::wstring& name, int n) {
  size_t slash = name.find_last_of(L"/\\");
  size_t dot = name.find_last_of(L'.');
  std::wstring suffix = L"-" + std::to_wstring(n);
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot == 0 ||
      (slash != std::wstring::npos && dot == slash + 1)) {
    return name + suffix;
  }
  return name.substr(0, dot) + suffix + name.substr(dot);
}

constexpr int kMaxNumberedNames = 10000;
constexpr int64_t kIndexInterval = 10000000;  // 1 s in 100-ns units

}  // namespace

AsfRecorder::AsfRecorder(const AsfLog& log, IAsfFileSystem* fs, size_t maxIndexEntries)
    : log_(log), fs_(fs ? fs : StdioFileSystem()), maxIndexEntries_(maxIndexEntries) {
  Reset();
}

AsfRecorder::~AsfRecorder() { CloseFile(); }

void AsfRecorder::SetFileName(const wchar_t* name) { fileName_ = name ? name : L""; }

void AsfRecorder::Reset() {
  started_ = false;
  packetsWritten_ = 0;
  firstKeyPacket_ = -1;
  sendTimeBase_ = -1;
  for (int64_t& b : presentationBase_) b = -1;
  firstIndexTime_ = -1;
  lastIndexTime_ = -1;
  lastTime_ = -1;
  index_.clear();
}

void AsfRecorder::CloseFile() {
  if (file_) {
    file_->Close();
    file_.reset();
  }
}

HResult AsfRecorder::Start(const RecorderStream& stream) {
  if (file_) Stop("ExitDump() - Failed to write index. Dumped file will not be seekable\n");
  Reset();
  if (fileName_.empty()) return kOk;
  if (!stream.header || stream.headerLength < kHeaderObjectFixedSize + kDataObjectHeaderSize ||
      stream.packetSize == 0) {
    log_.Print("InitDump(): No stream header to record\n");
    return kFail;
  }
  header_.assign(stream.header, stream.header + stream.headerLength);
  stream_ = stream;
  stream_.header = header_.data();

  // A recording never replaces a file: when the name is taken (by an
  // earlier recording or by any other file), the first free numbered name
  // is used. The system's exclusive creation decides, so no other process
  // or recorder can take the same name in between.
  int error = 0;
  std::wstring name = fileName_;
  file_ = fs_->Create(name, true, &error);
  for (int n = 1; !file_ && error == EEXIST && n <= kMaxNumberedNames; ++n) {
    name = NumberedName(fileName_, n);
    file_ = fs_->Create(name, true, &error);
  }
  if (file_) currentName_ = name;
  if (!file_) {
    log_.Print("InitDump(): Failed to create dump file %s: %d\n", NarrowName(fileName_).c_str(),
               error);
    return kFail;
  }
  uint32_t done = 0;
  if (!file_->Write(header_.data(), stream_.headerLength, &done) || done != stream_.headerLength) {
    log_.Print("InitDump(): Failed to write the header to %s\n",
               NarrowName(currentName_).c_str());
    CloseFile();
    return kFail;
  }
  return kOk;
}

HResult AsfRecorder::Stop(const char* failureLog) {
  started_ = false;
  if (!file_) return kFail;
  bool ok = Finish();
  if (!file_->Close()) ok = false;
  file_.reset();
  if (!ok) log_.Print("%s", failureLog);
  Reset();
  return ok ? kOk : kFail;
}

void AsfRecorder::BeginPacket(uint8_t* packet, const AsfPacketInfo& info,
                              const bool* videoStreams) {
  if (!started_) {
    // The packet with the first video key frame (any payload with replicated
    // data when the stream has no video) is the first one recorded; all its
    // payloads are rebased, so that its Send Time is 0 and no payload keeps
    // a time from before the recording.
    for (int i = 0; i < info.payloadCount && !started_; ++i) {
      const AsfPayload& pl = info.payloads[i];
      if (pl.replicatedLength >= 8 &&
          (stream_.hasVideo ? (videoStreams[pl.streamNumber] && pl.keyFrame) : true)) {
        started_ = true;
      }
    }
    if (!started_) return;
    sendTimeBase_ = info.sendTime;
  }
  uint32_t t = info.sendTime >= sendTimeBase_ ? uint32_t(info.sendTime - sendTimeBase_) : 0;
  PutLe32(packet + info.sendTimeField, t);
}

void AsfRecorder::OnPayload(uint8_t* packet, const AsfPayload& payload, int64_t presentationUs) {
  if (!started_) return;
  if (firstKeyPacket_ < 0 && payload.keyFrame) firstKeyPacket_ = packetsWritten_;

  unsigned slot = stream_.live ? 0 : payload.streamNumber;
  if (presentationBase_[slot] < 0) presentationBase_[slot] = presentationUs;
  int64_t rel = std::max<int64_t>(0, presentationUs - presentationBase_[slot]) / 1000;
  uint32_t ms = uint32_t(uint64_t(rel) + stream_.preroll);
  if (payload.presentationField) {
    PutLe32(packet + payload.presentationField, ms);
  } else if (payload.Compressed() && payload.offsetFieldBytes == 4) {
    PutLe32(packet + payload.offsetFieldPos, ms);
  }
}

void AsfRecorder::EndPacket(const uint8_t* packet) {
  if (!started_ || !file_) return;
  uint32_t done = 0;
  if (!file_->Write(packet, stream_.packetSize, &done) || done != stream_.packetSize) {
    log_.Print("DemuxPacket() - Failed to write packet %d of the recording (%u of %u bytes); "
               "recording stopped\n",
               packetsWritten_, done, stream_.packetSize);
    Stop("ExitDump() - Failed to write index. Dumped file will not be seekable\n");
    return;
  }
  ++packetsWritten_;
}

void AsfRecorder::OnKeyFrame(int64_t t) {
  if (!started_ || !file_) return;
  // No entry for a key frame whose first packet was not seen.
  if (firstKeyPacket_ < 0) return;
  int64_t count = int64_t(packetsWritten_) - firstKeyPacket_ + 1;
  AsfIndexEntry entry{uint32_t(firstKeyPacket_), uint16_t(std::min<int64_t>(count, 0xFFFF))};
  firstKeyPacket_ = -1;
  if (firstIndexTime_ < 0) {
    firstIndexTime_ = t;
    index_.push_back(entry);
    lastIndexTime_ = t;
    return;
  }
  int64_t n = (t - lastIndexTime_) / kIndexInterval;
  if (n <= 0) return;
  if (n > 1 && !index_.empty()) {
    AsfIndexEntry last = index_.back();
    size_t repeats = size_t(std::min<int64_t>(n - 1, int64_t(maxIndexEntries_)));
    while (repeats-- && index_.size() < maxIndexEntries_) index_.push_back(last);
  }
  if (index_.size() < maxIndexEntries_) index_.push_back(entry);
  lastIndexTime_ = t;
}

void AsfRecorder::OnDelivered(int64_t t, bool videoStream) {
  if (!started_) return;
  if (videoStream || !stream_.hasVideo) lastTime_ = std::max(lastTime_, t);
}

bool AsfRecorder::Finish() {
  if (!file_) return false;
  const uint64_t packets = uint64_t(packetsWritten_);
  const uint32_t ps = stream_.packetSize;
  const uint32_t headerLength = stream_.headerLength;

  // Entries only for packets that are in the file.
  std::vector<AsfIndexEntry> entries;
  entries.reserve(index_.size());
  for (AsfIndexEntry e : index_) {
    if (e.packetNumber >= packets) continue;
    e.packetCount = uint16_t(std::min<uint64_t>(e.packetCount, packets - e.packetNumber));
    entries.push_back(e);
  }
  const uint64_t indexSize = kSimpleIndexHeaderSize + 6 * uint64_t(entries.size());
  // Both ends of the duration are sample start times of the same streams.
  const int64_t duration =
      (firstIndexTime_ >= 0 && lastTime_ > firstIndexTime_) ? lastTime_ - firstIndexTime_ : 0;

  std::vector<uint8_t> idx(size_t(indexSize), 0);
  GuidToBytes(kSimpleIndexObjectGuid, idx.data());
  PutLe64(idx.data() + 16, indexSize);
  PutLe64(idx.data() + 40, kIndexInterval);
  PutLe32(idx.data() + 48, 12);
  PutLe32(idx.data() + 52, uint32_t(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    PutLe32(idx.data() + 56 + 6 * i, entries[i].packetNumber);
    PutLe16(idx.data() + 60 + 6 * i, entries[i].packetCount);
  }

  // The file must describe exactly what it holds, also after a failed write
  // (a full disk): first nothing after the packets written (a write cut
  // short may have left part of one), then the index when it fits whole,
  // then the header in place, with the sizes and counts of what is there.
  const uint64_t dataEnd = uint64_t(headerLength) + packets * ps;
  uint32_t done = 0;
  bool ok = file_->Truncate(dataEnd);
  const bool indexed = ok && file_->Seek(dataEnd) &&
                       file_->Write(idx.data(), uint32_t(idx.size()), &done) &&
                       done == idx.size();
  if (!indexed) {
    file_->Truncate(dataEnd);
    ok = false;
  }

  std::vector<uint8_t> h = header_;
  // The File Properties Object wherever it is among the sub-objects.
  const uint64_t headerObjectSize = headerLength - kDataObjectHeaderSize;
  for (uint64_t off = kHeaderObjectFixedSize; off + kObjectHeaderSize <= headerObjectSize;) {
    uint64_t size = Le64(h.data() + off + 16);
    if (size < kObjectHeaderSize || size > headerObjectSize - off) break;
    if (GuidFromBytes(h.data() + off) == kFilePropertiesObjectGuid && size >= kFilePropertiesSize) {
      uint8_t* fp = h.data() + off;
      PutLe64(fp + kFpFileSize, dataEnd + (indexed ? indexSize : 0));
      PutLe64(fp + kFpDataPacketsCount, packets);
      PutLe64(fp + kFpPlayDuration, uint64_t(duration) + Le64(fp + kFpPreroll) * 10000);
      PutLe64(fp + kFpSendDuration, uint64_t(duration));
      // Seekable with its index; never broadcast, so that the sizes count.
      PutLe32(fp + kFpFlags, indexed ? 2 : 0);
      break;
    }
    off += size;
  }
  uint8_t* dobj = h.data() + headerObjectSize;
  PutLe64(dobj + kDoObjectSize, packets * ps + kDataObjectHeaderSize);
  PutLe64(dobj + kDoTotalPackets, packets);

  if (!file_->Seek(0) || !file_->Write(h.data(), headerLength, &done) || done != headerLength) {
    return false;
  }
  return ok;
}

}  // namespace ox::asf
