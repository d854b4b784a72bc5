// The ASF objects the demultiplexer reads and writes: object GUIDs and type
// codes, little-endian field access, and bounds-checked parsers of the File
// Properties, Stream Properties and Content Description objects and of the
// Header Object's list of sub-objects. Every parser takes the bytes it may
// read and refuses what does not fit them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/asf/asf_types.h"

namespace ox::asf {

inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

AsfGuid GuidFromBytes(const uint8_t* p);
void GuidToBytes(const AsfGuid& g, uint8_t* p);

extern const AsfGuid kHeaderObjectGuid;
extern const AsfGuid kDataObjectGuid;
extern const AsfGuid kSimpleIndexObjectGuid;
extern const AsfGuid kFilePropertiesObjectGuid;
extern const AsfGuid kStreamPropertiesObjectGuid;
extern const AsfGuid kHeaderExtensionObjectGuid;
extern const AsfGuid kCodecListObjectGuid;
extern const AsfGuid kMarkerObjectGuid;
extern const AsfGuid kContentDescriptionObjectGuid;
extern const AsfGuid kStreamBitratePropertiesObjectGuid;
extern const AsfGuid kAudioMediaGuid;
extern const AsfGuid kVideoMediaGuid;
// The Header Object GUID as it appears in the stream (16 bytes).
extern const uint8_t kHeaderObjectGuidBytes[16];

// Type codes of the header object records.
enum AsfObjectType : int {
  kObjectOther = 0,
  kObjectHeader = 2,
  kObjectData = 3,
  kObjectSimpleIndex = 4,
  kObjectFileProperties = 5,
  kObjectStreamProperties = 6,
  kObjectHeaderExtension = 7,
  kObjectCodecList = 8,
  kObjectMarker = 9,
  kObjectContentDescription = 10,
  kObjectStreamBitrateProperties = 11,
};

int ObjectTypeOf(const AsfGuid& guid);

// Fixed sizes of the objects.
constexpr uint32_t kObjectHeaderSize = 24;        // GUID + 64-bit size
constexpr uint32_t kHeaderObjectFixedSize = 30;   // + count + 2 reserved
constexpr uint32_t kDataObjectHeaderSize = 50;
constexpr uint32_t kFilePropertiesSize = 104;
constexpr uint32_t kStreamPropertiesFixedSize = 78;
constexpr uint32_t kSimpleIndexHeaderSize = 56;
// Limits of the demultiplexer's buffers and tables.
constexpr uint32_t kMaxHeaderLength = 16384;
constexpr uint32_t kMaxPacketSize = 32768;
constexpr size_t kMaxHeaderObjects = 20;
constexpr size_t kMaxStreamProperties = 16;
constexpr unsigned kStreamSlots = 128;

struct FileProperties {
  AsfGuid fileId{};
  uint64_t fileSize = 0;
  uint64_t creationDate = 0;
  uint64_t dataPacketsCount = 0;
  uint64_t playDuration = 0;
  uint64_t sendDuration = 0;
  uint64_t preroll = 0;  // milliseconds
  uint32_t flags = 0;
  uint32_t minPacketSize = 0;
  uint32_t maxPacketSize = 0;
  uint32_t maxBitrate = 0;
};

// Offsets of the File Properties fields the recorder patches.
constexpr size_t kFpFileSize = 40;
constexpr size_t kFpDataPacketsCount = 56;
constexpr size_t kFpPlayDuration = 64;
constexpr size_t kFpSendDuration = 72;
constexpr size_t kFpPreroll = 80;
constexpr size_t kFpFlags = 88;
// Offsets in the Data Object header.
constexpr size_t kDoObjectSize = 16;
constexpr size_t kDoTotalPackets = 40;

// False when the object is shorter than 104 bytes or its Object Size is
// below 24 (or beyond the bytes given).
bool ParseFileProperties(const uint8_t* p, size_t size, FileProperties* out);

struct StreamProperties {
  AsfGuid streamType{};
  AsfGuid errorCorrectionType{};
  uint64_t timeOffset = 0;
  uint32_t typeSpecificLength = 0;
  uint32_t errorCorrectionLength = 0;
  uint16_t flags = 0;
  uint32_t reserved = 0;
  std::vector<uint8_t> typeSpecific;
  std::vector<uint8_t> errorCorrection;

  unsigned StreamNumber() const { return flags & 0x7F; }
};

// False when the object is shorter than 78 bytes, its Object Size is below
// 24, or the type-specific and error-correction data do not both lie inside
// the object.
bool ParseStreamProperties(const uint8_t* p, size_t size, StreamProperties* out);

// The stream description built from a Stream Properties record.
// bareVideoHeader: the video type data is the BITMAPINFOHEADER itself (a
// record built from values) rather than the stream's 11-byte prefix and
// header. Streams that are neither audio nor video, or too short, are kind 0.
AsfStreamDescription DescribeStream(const StreamProperties& sp, bool bareVideoHeader);

// The live flag of a Content Description Object: its Description, bounded by
// the object, is "1" (case does not matter). False for a malformed object.
bool ContentDescriptionIsLive(const uint8_t* p, size_t size);

// One top-level header object: its bytes and type code.
struct HeaderRecord {
  std::vector<uint8_t> bytes;
  int type = kObjectOther;
  // A record built from values (CreateStream): video type data is bare.
  bool builtFromValues = false;
};

enum class HeaderParseError {
  kNone,
  kNotHeaderObject,   // first GUID is not the Header Object
  kBadSize,           // Object Size below 30 or beyond the bytes given
  kBadSubObject,      // a sub-object's size below 24 or past the header
};

// Splits a Header Object (bytes p[0..size)) into records, at most
// kMaxHeaderObjects of them; every sub-object must lie inside the object.
HeaderParseError ParseHeaderObject(const uint8_t* p, size_t size,
                                   std::vector<HeaderRecord>* records);

// Builders of objects from values (the header build interface).
std::vector<uint8_t> BuildFilePropertiesObject(uint32_t packetSize);
std::vector<uint8_t> BuildStreamPropertiesObject(unsigned streamNumber, const AsfGuid& streamType,
                                                 const uint8_t* typeData, uint32_t typeLength,
                                                 const uint8_t* errorData, uint32_t errorLength);

}  // namespace ox::asf
