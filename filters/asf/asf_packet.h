// One ASF data packet taken apart in place: the payload parsing information
// and every payload's fields, each checked against the packet's bytes before
// it is read. Nothing is copied; payload data is located by offset.
#pragma once

#include <cstdint>

namespace ox::asf {

struct AsfPayload {
  uint8_t streamNumber = 0;
  bool keyFrame = false;
  uint32_t objectNumber = 0;
  // Offset Into Media Object; for a compressed payload the presentation time.
  uint32_t offsetField = 0;
  uint32_t replicatedLength = 0;
  // From replicated data of 8 bytes or more; 0 otherwise.
  uint32_t objectSize = 0;
  // Milliseconds: the replicated Presentation Time, the compressed payload's
  // time, or the packet's Send Time when there is no replicated data.
  uint32_t presentationMs = 0;
  uint8_t presentationDelta = 0;  // compressed payloads
  // Byte offset of the replicated Presentation Time in the packet (0 when
  // there is none), for the recorder's rewrite.
  uint32_t presentationField = 0;
  // Byte offset and width (0, 1, 2 or 4) of the Offset Into Media Object
  // field, which holds a compressed payload's presentation time.
  uint32_t offsetFieldPos = 0;
  uint32_t offsetFieldBytes = 0;
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;

  bool Compressed() const { return replicatedLength == 1; }
};

enum class PacketError {
  kNone,
  kErrorCorrection,  // error-correction flags other than the 2-byte form
  kTooShort,         // nothing after the flag bytes
  kTruncated,        // a field runs past the packet
  kReplicated,       // replicated data of 2 to 7 bytes, or past the packet
  kPayloadLength,    // a payload or sub-payload runs past its bounds
  kPacketLength,     // explicit Packet Length or Padding beyond the packet
};

constexpr int kMaxPayloads = 64;

struct AsfPacketInfo {
  uint32_t packetLength = 0;
  uint32_t padding = 0;
  uint32_t sendTime = 0;      // milliseconds
  uint16_t duration = 0;      // milliseconds
  uint32_t sendTimeField = 0; // byte offset of Send Time in the packet
  int payloadCount = 0;
  AsfPayload payloads[kMaxPayloads];
};

// Parses a packet of size bytes. On kNone every payload (and every
// sub-payload of a compressed payload) lies inside the packet.
PacketError ParseAsfPacket(const uint8_t* p, uint32_t size, AsfPacketInfo* out);

// The text logged for a parse error.
const char* PacketErrorText(PacketError e);

}  // namespace ox::asf
