#include "core/playback/cutter/asf_clip_cutter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <share.h>
#else
#include "framework/text/utf.h"
#endif

namespace ox::playback {

namespace {

// Object GUIDs as the file stores them.
constexpr uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kSimpleIndexGuid[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                          0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};

constexpr uint32_t kMaxBuffer = 8192;
constexpr uint32_t kFileProps = 30;  // the File Properties Object's offset
constexpr uint32_t kFpSize = 104;
// Offsets inside the File Properties Object.
constexpr uint32_t kFpObjectSize = 16;
constexpr uint32_t kFpFileSize = 40;
constexpr uint32_t kFpPackets = 56;
constexpr uint32_t kFpPlayDuration = 64;
constexpr uint32_t kFpSendDuration = 72;
constexpr uint32_t kFpPreroll = 80;
constexpr uint32_t kFpFlags = 88;
constexpr uint32_t kFpMinPacket = 92;
constexpr uint32_t kFpMaxPacket = 96;
constexpr uint32_t kDataHeader = 50;
constexpr uint32_t kIndexHeader = 56;
constexpr int64_t kSecond = 10000000;  // 100-ns units

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A bounded cursor over one packet.
class PacketCursor {
 public:
  PacketCursor(uint8_t* data, uint32_t end) : data_(data), end_(end) {}
  uint32_t pos() const { return pos_; }
  bool Has(uint32_t n) const { return n <= end_ && pos_ <= end_ - n; }
  bool Skip(uint32_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  uint8_t* Here() { return data_ + pos_; }
  // A field of the 2-bit size type (0 absent, 1 byte, 2 word, 3 dword).
  bool Field(unsigned type, uint32_t* value) {
    static const uint32_t kSizes[4] = {0, 1, 2, 4};
    const uint32_t n = kSizes[type & 3];
    if (!Has(n)) return false;
    const uint8_t* p = data_ + pos_;
    *value = n == 0 ? 0 : n == 1 ? p[0] : n == 2 ? Le16(p) : Le32(p);
    pos_ += n;
    return true;
  }
  void Limit(uint32_t end) { end_ = end; }

 private:
  uint8_t* data_;
  uint32_t end_;
  uint32_t pos_ = 0;
};

int64_t Unset0(int64_t v) { return v == -1 ? 0 : v; }

}  // namespace

const char* ClipCutterErrorKey(int32_t result) {
  switch (static_cast<uint32_t>(result)) {
    case 0xD9320001u: return "err.asfclip.src.open";
    case 0xD9320002u: return "err.asfclip.dst.create";
    case 0xD9320003u: return "err.asfclip.src.bad";
    case 0xD9320004u: return "err.asfclip.dst.write";
    default: return nullptr;
  }
}

void AsfCutState::AddIndexEntry(int64_t t) {
  // A key frame completed with no start packet pending starts at the
  // current packet.
  const int32_t startPacket = keyFramePacket == -1 ? std::max(lastPacket, 0) : keyFramePacket;
  AsfIndexEntry6 entry;
  entry.packetNumber = startPacket > 0 ? uint32_t(startPacket - 1) : 0;
  entry.packetCount = uint16_t(lastPacket - startPacket + 1);
  keyFramePacket = -1;
  if (firstIndexTime == -1) {
    firstIndexTime = t;
    if (indexEntries.size() < maxIndexEntries) indexEntries.push_back(entry);
  } else {
    const int64_t n = (t - lastIndexTime) / kSecond;
    if (n != 0) {
      if (n > 1 && !indexEntries.empty()) {
        // Seconds without a new key frame repeat the previous entry; never
        // past the recording's length, whatever time jump a packet claims.
        const AsfIndexEntry6 last = indexEntries.back();
        const size_t room = maxIndexEntries - std::min(maxIndexEntries, indexEntries.size());
        const size_t repeats = static_cast<size_t>(std::min<int64_t>(n - 1, int64_t(room)));
        indexEntries.insert(indexEntries.end(), repeats, last);
      }
      if (indexEntries.size() < maxIndexEntries) indexEntries.push_back(entry);
    }
  }
  lastIndexTime = t;
}

bool RewriteAsfPacket(AsfCutState& state, uint8_t* packet, uint32_t packetSize,
                      int32_t packetNumber, uint16_t* duration) {
  PacketCursor c(packet, packetSize);
  if (!c.Has(1)) return false;
  if (packet[0] & 0x80) {
    // Error-correction flags and data.
    if (!c.Skip(1 + (packet[0] & 0x0F))) return false;
  }
  if (!c.Has(2)) return false;
  const uint8_t lengthFlags = c.Here()[0];
  const uint8_t properties = c.Here()[1];
  c.Skip(2);
  uint32_t packetLength = 0, sequence = 0, padding = 0;
  if (!c.Field(lengthFlags >> 5, &packetLength) || !c.Field(lengthFlags >> 1, &sequence) ||
      !c.Field(lengthFlags >> 3, &padding)) {
    return false;
  }
  if (((lengthFlags >> 5) & 3) == 0) packetLength = packetSize;
  if (packetLength > packetSize || padding > packetLength) return false;
  c.Limit(packetLength - padding);

  // Send time and duration.
  if (!c.Has(6)) return false;
  uint8_t* sendField = c.Here();
  const int64_t send = static_cast<int32_t>(Le32(sendField));  // sign-extended, as stored
  if (state.minSendTime == -1 || send < state.minSendTime) state.minSendTime = send;
  Put32(sendField, uint32_t(send - state.minSendTime));
  *duration = Le16(sendField + 4);
  c.Skip(6);

  unsigned count = 1;
  unsigned payloadLengthType = 0;
  const bool multiple = lengthFlags & 1;
  if (multiple) {
    if (!c.Has(1)) return false;
    count = c.Here()[0] & 0x3F;
    payloadLengthType = c.Here()[0] >> 6;
    if (payloadLengthType == 0) return false;  // multiple payloads always carry lengths
    c.Skip(1);
  }

  for (unsigned i = 0; i < count; ++i) {
    if (!c.Has(1)) return false;
    const uint8_t streamByte = c.Here()[0];
    c.Skip(1);
    const bool key = streamByte & 0x80;
    const unsigned stream = streamByte & 0x7F;
    uint32_t objectNumber = 0, offset = 0, replicated = 0;
    uint8_t* offsetField = c.Here();
    (void)objectNumber;
    if (!c.Field(properties >> 4, &objectNumber)) return false;
    offsetField = c.Here();
    if (!c.Field(properties >> 2, &offset) || !c.Field(properties, &replicated)) return false;
    const bool offsetIsDword = ((properties >> 2) & 3) == 3;

    // Where the payload's presentation time is: in the replicated data of
    // a fragment, in the offset field of a compressed payload (which holds
    // whole objects).
    uint8_t* timeField = nullptr;
    uint32_t objectSize = 0;
    bool compressed = false;
    if (replicated == 1) {
      compressed = true;
      if (!c.Skip(1)) return false;  // presentation time delta
      if (offsetIsDword) timeField = offsetField;
    } else if (replicated >= 8) {
      if (!c.Has(replicated)) return false;
      objectSize = Le32(c.Here());
      timeField = c.Here() + 4;
      c.Skip(replicated);
    } else if (replicated != 0) {
      return false;  // too short for the object size and time it must begin with
    }

    uint32_t payloadLength = 0;
    if (multiple) {
      if (!c.Field(payloadLengthType, &payloadLength)) return false;
    } else {
      payloadLength = packetLength - padding - c.pos();
    }
    if (!c.Has(payloadLength)) return false;
    c.Skip(payloadLength);

    if (!timeField) continue;
    if (i == 0 || state.lastPacket == -1) state.lastPacket = packetNumber;
    // The run of an indexed key frame starts at its first fragment. Only
    // the indexed stream counts: audio payloads carry the key bit on every
    // object and would move the entry away from its key frame.
    if (state.keyFramePacket == -1 && key && stream == 2) state.keyFramePacket = state.lastPacket;
    const int64_t timeUs = int64_t(Le32(timeField)) * 1000;
    if (state.minPresentation == -1 || timeUs < state.minPresentation) state.minPresentation = timeUs;
    const int64_t rebased = int64_t(state.prerollMs) + (timeUs - state.minPresentation) / 1000;
    Put32(timeField, uint32_t(std::clamp<int64_t>(rebased, 0, UINT32_MAX)));
    if (compressed || uint64_t(offset) + payloadLength == objectSize) {
      state.lastObjectTime = (timeUs - state.minPresentation) * 10;
      if (key && stream == 2) state.AddIndexEntry(state.lastObjectTime);
    }
  }
  return true;
}

int32_t CutAsfClip(IClipFile& source, IClipFile& destination, uint32_t startMs, uint32_t endMs,
                   uint32_t* leadInMs, IAsfClipCallback* progress) {
  if (endMs != 0 && startMs >= endMs) return kClipInvalidArg;
  AsfCutState state;

  // The header: the Header Object with the File Properties Object first,
  // then the Data Object's header, all in one buffer.
  uint8_t buffer[kMaxBuffer];
  if (!source.Seek(0) || source.Read(buffer, 24) != 24 || std::memcmp(buffer, kHeaderGuid, 16) != 0) {
    return kClipSourceBad;
  }
  const uint32_t H = Le32(buffer + 16);
  if (H < kFileProps + kFpSize || H > kMaxBuffer - kDataHeader) return kClipSourceBad;
  const uint32_t headerLength = H + kDataHeader;
  if (source.Read(buffer + 24, headerLength - 24) != headerLength - 24) return kClipSourceBad;
  uint8_t* fp = buffer + kFileProps;
  uint8_t* data = buffer + H;
  if (std::memcmp(fp, kFilePropertiesGuid, 16) != 0 || Le64(fp + kFpObjectSize) < kFpSize ||
      Le64(fp + kFpObjectSize) > H - kFileProps || std::memcmp(data, kDataGuid, 16) != 0) {
    return kClipSourceBad;
  }
  const uint32_t P = Le32(fp + kFpMinPacket);
  if (P == 0 || P > kMaxBuffer || Le32(fp + kFpMaxPacket) != P) return kClipSourceBad;
  const uint32_t sourcePackets = uint32_t(Le64(fp + kFpPackets));
  const uint64_t dataSize = Le64(data + 16);
  if (dataSize < kDataHeader || dataSize > UINT64_MAX / 2) return kClipSourceBad;
  state.prerollMs = Le64(fp + kFpPreroll);
  if (state.prerollMs > UINT32_MAX) return kClipSourceBad;
  const uint64_t playDuration = Le64(fp + kFpPlayDuration);
  const uint64_t playSeconds = playDuration / kSecond;
  // The recording's own length (the play duration holds the preroll too),
  // in seconds rounded up.
  const uint64_t length = playDuration - std::min(playDuration, state.prerollMs * 10000);
  const uint64_t lengthSeconds = length / kSecond + (length % kSecond ? 1 : 0);

  Put64(fp + kFpPackets, 0);
  Put64(fp + kFpPlayDuration, state.prerollMs * 10000);
  Put64(fp + kFpSendDuration, 0);
  Put32(fp + kFpFlags, 3);
  Put64(fp + kFpFileSize, headerLength);

  // The start packet, through the source's simple index.
  uint8_t index[kIndexHeader];
  const uint64_t indexAt = uint64_t(H) + dataSize;
  if (!source.Seek(indexAt) || source.Read(index, kIndexHeader) != kIndexHeader ||
      std::memcmp(index, kSimpleIndexGuid, 16) != 0) {
    return kClipSourceBad;
  }
  const uint32_t sourceEntries = Le32(index + 52);
  const uint32_t s = uint32_t((uint64_t(startMs) + 500) / 1000);
  // The recorder's index ends at the recording's last key frame, the
  // recording at its last packet: a start after the last entry (within the
  // recording) starts at that entry, as an index that went on would (the
  // seconds after a key frame repeat its entry).
  if (sourceEntries == 0 || (s >= sourceEntries && s > lengthSeconds)) return kClipSourceBad;
  const uint32_t at = std::min(s, sourceEntries - 1);
  uint8_t entry[6];
  if (!source.Seek(indexAt + kIndexHeader + uint64_t(at) * 6) || source.Read(entry, 6) != 6) {
    return kClipSourceBad;
  }
  const uint32_t startPacket = Le32(entry);
  uint32_t k = 0;
  if (!source.Seek(indexAt + kIndexHeader)) return kClipSourceBad;
  for (;; ++k) {
    if (k > at || source.Read(entry, 6) != 6) return kClipSourceBad;
    if (Le32(entry) == startPacket) break;
  }
  const uint32_t leadIn = (s - k) * 1000;
  if (leadInMs) *leadInMs = leadIn;
  // No index entry can lead past the recording.
  const uint64_t recordingEntries = std::max<uint64_t>(playSeconds + 1, sourceEntries);

  const uint32_t first = startPacket ? startPacket - 1 : 0;
  if (first >= sourcePackets) return kClipSourceBad;
  if (!source.Seek(uint64_t(headerLength) + uint64_t(first) * P)) return kClipSourceBad;

  Put64(data + 16, kDataHeader);
  Put64(data + 40, 0);
  if (!destination.Seek(0) || destination.Write(buffer, headerLength) != headerLength) {
    return kClipDestinationWrite;
  }

  // The packets.
  const uint64_t target = uint64_t(leadIn) + (endMs ? endMs - startMs : 0);
  uint64_t copiedMs = 0;
  uint32_t written = 0;
  uint8_t packet[kMaxBuffer];
  while (endMs == 0 || target > copiedMs) {
    if (first + written >= sourcePackets) break;  // what follows the data is not a packet
    if (source.Read(packet, P) != P) break;
    // Nor past what the packets copied so far can last (each at most
    // 65535 ms): both figures come from the file, only this one from
    // what it really holds.
    state.maxIndexEntries = size_t(std::min<uint64_t>(recordingEntries, (copiedMs + 65535) / 1000 + 2));
    uint16_t duration = 0;
    if (!RewriteAsfPacket(state, packet, P, int32_t(written), &duration)) return kClipSourceBad;
    copiedMs += duration;
    if (destination.Write(packet, P) != P) return kClipDestinationWrite;
    ++written;
    if (progress) {
      uint64_t percent = endMs > startMs ? copiedMs * 100 / target
                                         : uint64_t(written) * 100 / (sourcePackets - first);
      progress->OnProgress(int32_t(std::min<uint64_t>(percent, 100)));
    }
  }

  // The new simple index.
  const uint32_t entries = uint32_t(state.indexEntries.size());
  const uint64_t indexSize = kIndexHeader + uint64_t(entries) * 6;
  std::vector<uint8_t> out(indexSize, 0);
  std::memcpy(out.data(), kSimpleIndexGuid, 16);
  Put64(out.data() + 16, indexSize);
  Put64(out.data() + 40, kSecond);
  Put32(out.data() + 48, 12);
  Put32(out.data() + 52, entries);
  for (uint32_t i = 0; i < entries; ++i) {
    Put32(out.data() + kIndexHeader + i * 6, state.indexEntries[i].packetNumber);
    Put16(out.data() + kIndexHeader + i * 6 + 4, state.indexEntries[i].packetCount);
  }
  if (destination.Write(out.data(), out.size()) != out.size()) return kClipDestinationWrite;

  // The file properties and the data object's header: the sizes and the
  // count are those of the packets written.
  uint8_t props[kFpSize];
  if (!destination.Seek(kFileProps) || destination.Read(props, kFpSize) != kFpSize) {
    return kClipDestinationWrite;
  }
  const int64_t span = std::max<int64_t>(0, Unset0(state.lastObjectTime) - Unset0(state.firstIndexTime));
  Put64(props + kFpPackets, written);
  Put32(props + kFpFlags, 2);
  Put64(props + kFpPlayDuration, state.prerollMs * 10000 + uint64_t(span));
  Put64(props + kFpSendDuration, uint64_t(span));
  Put64(props + kFpFileSize, uint64_t(headerLength) + uint64_t(written) * P + indexSize);
  if (!destination.Seek(kFileProps) || destination.Write(props, kFpSize) != kFpSize) {
    return kClipDestinationWrite;
  }
  uint8_t dataHeader[kDataHeader];
  if (!destination.Seek(H) || destination.Read(dataHeader, kDataHeader) != kDataHeader) {
    return kClipDestinationWrite;
  }
  Put64(dataHeader + 16, uint64_t(written) * P + kDataHeader);
  Put64(dataHeader + 40, written);
  if (!destination.Seek(H) || destination.Write(dataHeader, kDataHeader) != kDataHeader) {
    return kClipDestinationWrite;
  }
  if (progress) progress->OnProgress(100);
  return kClipOk;
}

// ---- Files on disk ------------------------------------------------------------------

namespace {

class StdioClipFile : public IClipFile {
 public:
  explicit StdioClipFile(FILE* f) : f_(f) {}
  ~StdioClipFile() override { std::fclose(f_); }
  size_t Read(void* buffer, size_t size) override {
    if (lastWrite_) std::fflush(f_);
    lastWrite_ = false;
    return std::fread(buffer, 1, size, f_);
  }
  size_t Write(const void* buffer, size_t size) override {
    lastWrite_ = true;
    const size_t n = std::fwrite(buffer, 1, size, f_);
    return std::fflush(f_) == 0 ? n : 0;
  }
  bool Seek(uint64_t position) override {
    if (position > uint64_t(INT64_MAX)) return false;
#ifdef _WIN32
    return _fseeki64(f_, int64_t(position), SEEK_SET) == 0;
#else
    return fseeko(f_, off_t(position), SEEK_SET) == 0;
#endif
  }

 private:
  FILE* f_;
  bool lastWrite_ = false;
};

FILE* OpenShared(const std::wstring& path, const wchar_t* mode) {
#ifdef _WIN32
  return _wfsopen(path.c_str(), mode, _SH_DENYWR);
#else
  // Linux (tests): wide text is UTF-32; file names are UTF-8.
  std::u16string utf16;
  for (wchar_t ch : path) {
    const uint32_t cp = uint32_t(ch);
    if (cp >= 0x10000) {
      utf16 += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      utf16 += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      utf16 += char16_t(cp);
    }
  }
  const std::string narrow = Utf16ToUtf8(utf16);
  std::string m;
  for (const wchar_t* p = mode; *p; ++p) m += char(*p);
  return std::fopen(narrow.c_str(), m.c_str());
#endif
}

}  // namespace

std::unique_ptr<IClipFile> OpenClipSource(const std::wstring& path) {
  FILE* f = OpenShared(path, L"rb");
  return f ? std::make_unique<StdioClipFile>(f) : nullptr;
}

std::unique_ptr<IClipFile> CreateClipDestination(const std::wstring& path) {
  FILE* f = OpenShared(path, L"w+b");
  return f ? std::make_unique<StdioClipFile>(f) : nullptr;
}

int32_t CutAsfClip(const std::wstring& sourcePath, const std::wstring& destinationPath,
                   uint32_t startMs, uint32_t endMs, uint32_t* leadInMs,
                   IAsfClipCallback* progress) {
  if (endMs != 0 && startMs >= endMs) return kClipInvalidArg;
  std::unique_ptr<IClipFile> source = OpenClipSource(sourcePath);
  if (!source) return kClipSourceOpen;
  std::unique_ptr<IClipFile> destination = CreateClipDestination(destinationPath);
  if (!destination) return kClipDestinationCreate;
  // Both files close when they go out of scope, on every path.
  return CutAsfClip(*source, *destination, startMs, endMs, leadInMs, progress);
}

}  // namespace ox::playback
