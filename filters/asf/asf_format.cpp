/*
 * Converts ASF objects between their little-endian byte form and C++ structs. A Header Object is
 * first split into records typed by GUID; the bytes of a record suit the parser for its type, and
 * parsed stream properties go on to DescribeStream, which extracts an audio or video format. The
 * parsers test the buffer length before reading the Object Size at offset 16, and the Object Size
 * before relying on the fields. The builders write the same layouts in the other direction. Only
 * constant tables are shared, so no call depends on an earlier one.
 */
#include "filters/asf/asf_format.h"

#include <algorithm>

namespace ox::asf {

// The first three fields are little-endian integers and the last eight bytes keep their order, so
// 30 26 B2 75 at the front becomes data1 0x75B22630. The caller must supply 16 readable bytes.
AsfGuid GuidFromBytes(const uint8_t* p) {
  AsfGuid g;
  g.data1 = Le32(p);
  g.data2 = Le16(p + 4);
  g.data3 = Le16(p + 6);
  std::memcpy(g.data4, p + 8, 8);
  return g;
}

// Exact inverse of GuidFromBytes; p must have room for 16 bytes.
void GuidToBytes(const AsfGuid& g, uint8_t* p) {
  PutLe32(p, g.data1);
  PutLe16(p + 4, g.data2);
  PutLe16(p + 6, g.data3);
  std::memcpy(p + 8, g.data4, 8);
}

// A const at namespace scope has internal linkage by default; the extern declarations in the
// included header are what let other files link to these.
const AsfGuid kHeaderObjectGuid = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const AsfGuid kDataObjectGuid = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const AsfGuid kSimpleIndexObjectGuid = {0x33000890, 0xE5B1, 0x11CF, {0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB}};
const AsfGuid kFilePropertiesObjectGuid = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const AsfGuid kStreamPropertiesObjectGuid = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const AsfGuid kHeaderExtensionObjectGuid = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const AsfGuid kCodecListObjectGuid = {0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const AsfGuid kMarkerObjectGuid = {0xF487CD01, 0xA951, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const AsfGuid kContentDescriptionObjectGuid = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const AsfGuid kStreamBitratePropertiesObjectGuid = {0x7BF875CE, 0x468D, 0x11D1, {0x8D, 0x82, 0x00, 0x60, 0x97, 0xC9, 0xA2, 0xB2}};
// The two media GUIDs name a stream's type inside Stream Properties, not an object, so
// ObjectTypeOf's table leaves them out.
const AsfGuid kAudioMediaGuid = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const AsfGuid kVideoMediaGuid = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

// Must stay equal to what GuidToBytes writes for kHeaderObjectGuid: data2 0x668E appears as 8E 66,
// and the last eight bytes are unchanged.
const uint8_t kHeaderObjectGuidBytes[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

int ObjectTypeOf(const AsfGuid& g) {
  struct Entry {
    const AsfGuid* guid;
    int type;
  };
  static const Entry kTable[] = {
      {&kHeaderObjectGuid, kObjectHeader},
      {&kDataObjectGuid, kObjectData},
      {&kSimpleIndexObjectGuid, kObjectSimpleIndex},
      {&kFilePropertiesObjectGuid, kObjectFileProperties},
      {&kStreamPropertiesObjectGuid, kObjectStreamProperties},
      {&kHeaderExtensionObjectGuid, kObjectHeaderExtension},
      {&kCodecListObjectGuid, kObjectCodecList},
      {&kMarkerObjectGuid, kObjectMarker},
      {&kContentDescriptionObjectGuid, kObjectContentDescription},
      {&kStreamBitratePropertiesObjectGuid, kObjectStreamBitrateProperties},
  };
  for (const Entry& e : kTable) {
    if (*e.guid == g) return e.type;
  }
  // An unknown GUID is not an error: ParseHeaderObject still keeps the object, with this type.
  return kObjectOther;
}

namespace {

// The Object Size field must be at least 24 and must not claim more bytes
// than the record holds.
bool ObjectSizeFits(const uint8_t* p, size_t size) {
  // Reads bytes 16 to 23, so callers test their own minimum size first and rely on || to skip this
  // call for a short buffer.
  uint64_t objectSize = Le64(p + 16);
  return objectSize >= kObjectHeaderSize && objectSize <= size;
}

}  // namespace

bool ParseFileProperties(const uint8_t* p, size_t size, FileProperties* out) {
  if (size < kFilePropertiesSize || !ObjectSizeFits(p, size)) return false;
  // ObjectSizeFits accepts any size from 24 up; this stops an object that claims 100 bytes within
  // a larger buffer, before *out is touched.
  if (Le64(p + 16) < kFilePropertiesSize) return false;
  out->fileId = GuidFromBytes(p + 24);
  out->fileSize = Le64(p + kFpFileSize);
  out->creationDate = Le64(p + 48);
  out->dataPacketsCount = Le64(p + kFpDataPacketsCount);
  out->playDuration = Le64(p + kFpPlayDuration);
  out->sendDuration = Le64(p + kFpSendDuration);
  out->preroll = Le64(p + kFpPreroll);
  out->flags = Le32(p + kFpFlags);
  out->minPacketSize = Le32(p + 92);
  out->maxPacketSize = Le32(p + 96);
  out->maxBitrate = Le32(p + 100);
  return true;
}

bool ParseStreamProperties(const uint8_t* p, size_t size, StreamProperties* out) {
  if (size < kStreamPropertiesFixedSize || !ObjectSizeFits(p, size)) return false;
  uint64_t objectSize = Le64(p + 16);
  // Filled locally so that *out keeps its old content when the lengths are refused below.
  StreamProperties sp;
  sp.streamType = GuidFromBytes(p + 24);
  sp.errorCorrectionType = GuidFromBytes(p + 40);
  sp.timeOffset = Le64(p + 56);
  sp.typeSpecificLength = Le32(p + 64);
  sp.errorCorrectionLength = Le32(p + 68);
  sp.flags = Le16(p + 72);
  sp.reserved = Le32(p + 74);
  // Both data blocks must lie inside the object.
  uint64_t end = uint64_t(kStreamPropertiesFixedSize) + sp.typeSpecificLength +
                 sp.errorCorrectionLength;
  // The sum is made in 64 bits: lengths 0xFFFFFFFF and 2 give 4294967375, where 32 bits would wrap
  // to 79 and pass. Since objectSize is at most size, this also bounds both copies.
  if (end > objectSize) return false;
  const uint8_t* type = p + kStreamPropertiesFixedSize;
  sp.typeSpecific.assign(type, type + sp.typeSpecificLength);
  const uint8_t* ec = type + sp.typeSpecificLength;
  sp.errorCorrection.assign(ec, ec + sp.errorCorrectionLength);
  *out = std::move(sp);
  return true;
}

AsfStreamDescription DescribeStream(const StreamProperties& sp, bool bareVideoHeader) {
  AsfStreamDescription d;
  const std::vector<uint8_t>& data = sp.typeSpecific;
  // Audio needs 18 bytes, 16 of fixed fields plus the 16-bit cbSize. Anything shorter falls
  // through and keeps kind 0.
  if (sp.streamType == kAudioMediaGuid && data.size() > 17) {
    d.kind = kStreamAudio;
    std::memcpy(&d.audio, data.data(), 16);
    d.audio.cbSize = 0;
    if (data.size() >= 19) {
      // cbSize counts only the extra bytes actually present.
      size_t cb = std::min<size_t>(Le16(data.data() + 16), data.size() - 18);
      d.audio.cbSize = uint16_t(cb);
      d.extra.assign(data.begin() + 18, data.begin() + 18 + cb);
    }
    return d;
  }
  if (sp.streamType == kVideoMediaGuid) {
    size_t prefix = bareVideoHeader ? 0 : 11;
    if (data.size() < prefix + 40) return d;  // kind 0
    const uint8_t* bih = data.data() + prefix;
    std::memcpy(&d.video, bih, 40);
    size_t present = data.size() - prefix;
    // With the prefix, 53 bytes of type data leave 42 present, so a claimed biSize of 0x7FFFFFFF
    // becomes 42 and extra gets 2 bytes. A claim below 40 is kept and yields no extra.
    size_t biSize = std::min<size_t>(Le32(bih), present);
    d.video.biSize = uint32_t(biSize);
    d.kind = kStreamVideo;
    if (biSize > 40) d.extra.assign(bih + 40, bih + biSize);
    return d;
  }
  return d;
}

bool ContentDescriptionIsLive(const uint8_t* p, size_t size) {
  // 34 is the 24-byte object header plus five 16-bit text lengths.
  if (size < 34 || !ObjectSizeFits(p, size)) return false;
  size_t objectSize = size_t(Le64(p + 16));
  size_t lengths[5];
  size_t total = 34;
  for (int i = 0; i < 5; ++i) {
    lengths[i] = Le16(p + 24 + 2 * i);
    total += lengths[i];
  }
  // An Object Size of 24 to 33 passes ObjectSizeFits but fails here, because total starts at 34.
  if (total > objectSize) return false;
  const uint8_t* desc = p + 34 + lengths[0] + lengths[1] + lengths[2];
  // Lengths are in bytes and the text is 16-bit units; halving drops an odd last byte.
  size_t chars = lengths[3] / 2;
  // The text up to its terminator (if any).
  size_t n = 0;
  while (n < chars && Le16(desc + 2 * n) != 0) ++n;
  // Accepts "1" with or without a terminator; "11" gives n of 2 and fails.
  return n == 1 && Le16(desc) == '1';
}

HeaderParseError ParseHeaderObject(const uint8_t* p, size_t size,
                                   std::vector<HeaderRecord>* records) {
  // Old records never survive a call, but on kBadSubObject those split before the bad one remain.
  records->clear();
  if (size < kHeaderObjectFixedSize) return HeaderParseError::kBadSize;
  if (!(GuidFromBytes(p) == kHeaderObjectGuid)) return HeaderParseError::kNotHeaderObject;
  uint64_t objectSize = Le64(p + 16);
  if (objectSize < kHeaderObjectFixedSize || objectSize > size) return HeaderParseError::kBadSize;
  uint32_t count = Le32(p + 24);
  uint64_t offset = kHeaderObjectFixedSize;
  while (offset < objectSize && records->size() < count) {
    if (objectSize - offset < kObjectHeaderSize) return HeaderParseError::kBadSubObject;
    const uint8_t* sub = p + offset;
    uint64_t subSize = Le64(sub + 16);
    // Compared with the bytes left rather than as offset + subSize, which a size near 2^64 would
    // wrap. The lower bound also guarantees that the walk advances.
    if (subSize < kObjectHeaderSize || subSize > objectSize - offset) {
      return HeaderParseError::kBadSubObject;
    }
    // Reached by the 21st object after its size was checked; the result is still kNone.
    if (records->size() == kMaxHeaderObjects) break;  // further objects are not kept
    HeaderRecord r;
    r.bytes.assign(sub, sub + subSize);
    r.type = ObjectTypeOf(GuidFromBytes(sub));
    records->push_back(std::move(r));
    offset += subSize;
  }
  return HeaderParseError::kNone;
}

std::vector<uint8_t> BuildFilePropertiesObject(uint32_t packetSize) {
  std::vector<uint8_t> b(kFilePropertiesSize, 0);
  GuidToBytes(kFilePropertiesObjectGuid, b.data());
  PutLe64(b.data() + 16, kFilePropertiesSize);
  PutLe32(b.data() + kFpFlags, 2);
  PutLe32(b.data() + 92, packetSize);
  PutLe32(b.data() + 96, packetSize);
  return b;
}

std::vector<uint8_t> BuildStreamPropertiesObject(unsigned streamNumber, const AsfGuid& streamType,
                                                 const uint8_t* typeData, uint32_t typeLength,
                                                 const uint8_t* errorData, uint32_t errorLength) {
  size_t size = size_t(kStreamPropertiesFixedSize) + typeLength + errorLength;
  std::vector<uint8_t> b(size, 0);
  GuidToBytes(kStreamPropertiesObjectGuid, b.data());
  PutLe64(b.data() + 16, size);
  GuidToBytes(streamType, b.data() + 24);
  PutLe32(b.data() + 64, typeLength);
  PutLe32(b.data() + 68, errorLength);
  // The stream number occupies the low seven bits of the flags, so 130 would be stored as 2.
  PutLe16(b.data() + 72, uint16_t(streamNumber & 0x7F));
  // The length tests let a caller pass a null pointer with a zero length.
  if (typeLength) std::memcpy(b.data() + kStreamPropertiesFixedSize, typeData, typeLength);
  if (errorLength) {
    std::memcpy(b.data() + kStreamPropertiesFixedSize + typeLength, errorData, errorLength);
  }
  return b;
}

}  // namespace ox::asf
