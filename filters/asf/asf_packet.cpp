/*
 * Splits one packet front to back with a single cursor, pos: optional error correction, two flag
 * bytes, the packet's own fields, then each payload in turn. The flag bytes come first because
 * they give the width of nearly every later field, so one wrong width would shift everything after
 * it. Throughout, pos stays at or below size, which keeps the unsigned subtractions in the bounds
 * checks from wrapping. The first failed check ends the parse with its own PacketError, which
 * PacketErrorText turns into a log line.
 */
#include "filters/asf/asf_packet.h"

#include "filters/asf/asf_format.h"

namespace ox::asf {
namespace {

// Reads a field of length type 0 (absent), 1 (byte), 2 (word) or 3 (dword).
bool ReadField(const uint8_t* p, uint32_t limit, uint32_t* pos, unsigned type, uint32_t* value) {
  static const uint32_t kBytes[4] = {0, 1, 2, 4};
  uint32_t n = kBytes[type & 3];
  // Needs *pos <= limit on entry. On failure neither *pos nor *value changes.
  if (limit - *pos < n) return false;
  const uint8_t* f = p + *pos;
  switch (n) {
    case 0: *value = 0; break;
    case 1: *value = f[0]; break;
    case 2: *value = Le16(f); break;
    default: *value = Le32(f); break;
  }
  *pos += n;
  return true;
}

}  // namespace

PacketError ParseAsfPacket(const uint8_t* p, uint32_t size, AsfPacketInfo* out) {
  uint32_t pos = 0;
  out->payloadCount = 0;
  if (size == 0) return PacketError::kTooShort;
  // Error correction: only the 2-byte form (0x82 and its two data bytes).
  if (p[0] & 0x80) {
    // 0x82 passes; 0x92 fails on the 0x70 bits and 0x83 on the low four.
    if ((p[0] & 0x70) != 0 || (p[0] & 0x0F) != 2) return PacketError::kErrorCorrection;
    // This may already lie past a very short packet, so the next check compares size with pos
    // before subtracting.
    pos = 3;
  }
  // At least one byte must follow the two flag bytes.
  if (size <= pos || size - pos <= 2) return PacketError::kTooShort;
  const uint8_t lengthFlags = p[pos];
  const uint8_t propertyFlags = p[pos + 1];
  pos += 2;
  const bool multiple = lengthFlags & 1;
  const unsigned sequenceType = (lengthFlags >> 1) & 3;
  const unsigned paddingType = (lengthFlags >> 3) & 3;
  const unsigned packetLengthType = (lengthFlags >> 5) & 3;
  const unsigned replicatedType = propertyFlags & 3;
  const unsigned offsetType = (propertyFlags >> 2) & 3;
  const unsigned objectNumberType = (propertyFlags >> 4) & 3;

  // An absent packet length means the whole buffer. The sequence value is not used, but its field
  // must be read to move pos on to the padding.
  uint32_t packetLength = size, sequence = 0, padding = 0;
  if (packetLengthType != 0) {
    if (!ReadField(p, size, &pos, packetLengthType, &packetLength)) return PacketError::kTruncated;
    if (packetLength > size) return PacketError::kPacketLength;
  }
  if (!ReadField(p, size, &pos, sequenceType, &sequence)) return PacketError::kTruncated;
  if (!ReadField(p, size, &pos, paddingType, &padding)) return PacketError::kTruncated;
  if (padding > size) return PacketError::kPacketLength;
  if (size - pos < 6) return PacketError::kTruncated;
  out->sendTimeField = pos;
  out->sendTime = Le32(p + pos);
  out->duration = Le16(p + pos + 4);
  pos += 6;
  out->packetLength = packetLength;
  out->padding = padding;

  int count = 1;
  unsigned payloadLengthType = 0;
  if (multiple) {
    if (pos >= size) return PacketError::kTruncated;
    // Six bits give at most 63, so the index stays inside the 64 payload slots. Zero is accepted
    // and yields no payloads.
    count = p[pos] & 0x3F;
    payloadLengthType = p[pos] >> 6;
    ++pos;
  }

  for (int i = 0; i < count; ++i) {
    AsfPayload& pl = out->payloads[i];
    if (pos >= size) return PacketError::kTruncated;
    pl.streamNumber = p[pos] & 0x7F;
    pl.keyFrame = (p[pos] & 0x80) != 0;
    ++pos;
    if (!ReadField(p, size, &pos, objectNumberType, &pl.objectNumber)) {
      return PacketError::kTruncated;
    }
    pl.offsetFieldPos = pos;
    if (!ReadField(p, size, &pos, offsetType, &pl.offsetField)) return PacketError::kTruncated;
    pl.offsetFieldBytes = pos - pl.offsetFieldPos;
    if (!ReadField(p, size, &pos, replicatedType, &pl.replicatedLength)) {
      return PacketError::kTruncated;
    }
    pl.objectSize = 0;
    // Cleared because the caller may reuse the structure, and not every branch below sets these.
    pl.presentationField = 0;
    pl.presentationDelta = 0;
    if (pl.replicatedLength >= 2) {
      // Media Object Size and Presentation Time need 8 bytes; some byte must
      // follow the replicated data.
      if (pl.replicatedLength < 8) return PacketError::kReplicated;
      // With size 1000 and pos 20, a length of 980 is refused and 979 passes.
      if (size - pos <= pl.replicatedLength) return PacketError::kReplicated;
      pl.objectSize = Le32(p + pos);
      pl.presentationMs = Le32(p + pos + 4);
      pl.presentationField = pos + 4;
      // Skips the whole replicated block, including bytes beyond the eight used.
      pos += pl.replicatedLength;
    } else if (pl.replicatedLength == 1) {
      if (pos >= size) return PacketError::kReplicated;
      pl.presentationMs = pl.offsetField;
      pl.presentationDelta = p[pos];
      ++pos;
    } else {
      pl.presentationMs = out->sendTime;
    }

    uint32_t length;
    if (multiple) {
      if (!ReadField(p, size, &pos, payloadLengthType, &length)) return PacketError::kTruncated;
      // The length field was bounded by size, so pos can have passed a smaller explicit
      // packetLength; testing that first keeps the subtraction from wrapping.
      if (pos > packetLength || length > packetLength - pos) return PacketError::kPayloadLength;
    } else {
      if (pos > packetLength || padding > packetLength - pos) return PacketError::kPayloadLength;
      // For example, 1000 - 29 - 100 leaves 871 bytes.
      length = packetLength - pos - padding;
    }
    if (pl.Compressed()) {
      // Each sub-payload: a length byte and that many bytes, all inside.
      uint32_t q = 0;
      while (q < length) {
        uint32_t sub = p[pos + q];
        // In a 31-byte payload, a first length byte of 30 just fits, while 200 fails. A
        // zero-length sub-payload is accepted.
        if (length - q - 1 < sub) return PacketError::kPayloadLength;
        q += 1 + sub;
      }
    }
    pl.dataOffset = pos;
    pl.dataLength = length;
    pos += length;
    // Raised only once the payload has passed, so after an error the count covers just the
    // complete ones.
    out->payloadCount = i + 1;
  }
  return PacketError::kNone;
}

const char* PacketErrorText(PacketError e) {
  switch (e) {
    case PacketError::kNone: return "";
    case PacketError::kErrorCorrection: return " DemuxPacket() - Malformed Packet - Error correction\n";
    case PacketError::kTooShort: return " Error DemuxPacket() - Malformed Packet - Packet size 1\n";
    case PacketError::kTruncated: return " Error DemuxPacket() - Malformed Packet - Packet size 2\n";
    case PacketError::kReplicated: return " Error DemuxPacket() - Malformed Packet 3\n";
    case PacketError::kPayloadLength: return " Error DemuxPacket() - Malformed Packet - Packet size 4\n";
    case PacketError::kPacketLength: return " Error DemuxPacket() - Malformed Packet - Packet length\n";
  }
  return "";
}

}  // namespace ox::asf
