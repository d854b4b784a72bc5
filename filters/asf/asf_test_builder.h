// A small ASF writer for the tests and fuzz seeds: headers with chosen
// streams and objects, and data packets with every field under the test's
// control (length types, compressed payloads, odd replicated data...), for
// what ffmpeg's muxer never produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filters/asf/asf_format.h"

namespace ox::asf::test {

using Bytes = std::vector<uint8_t>;

struct BuilderStream {
  unsigned number = 1;
  AsfGuid type = kVideoMediaGuid;
  Bytes typeData;       // the Stream Properties' type-specific data
  Bytes errorData;      // error-correction data
};

// Type-specific data of an audio stream: a WAVEFORMATEX (format tag 0x706D
// by default) with cbSize extra bytes; withCbSize false gives 18 bytes.
Bytes AudioTypeData(uint16_t formatTag = 0x706D, const Bytes& extra = {}, bool withCbSize = true);
// Type-specific data of a video stream: the 11-byte prefix and a
// BITMAPINFOHEADER (FourCC h264 by default) followed by extra bytes.
Bytes VideoTypeData(int width = 160, int height = 120, const Bytes& extra = {},
                    uint32_t fourcc = 0x34363268);

struct BuilderHeader {
  uint32_t packetSize = 1000;
  uint32_t minPacketSize = 0;  // 0: same as packetSize
  uint64_t preroll = 3100;
  uint32_t maxBitrate = 123456;
  std::vector<BuilderStream> streams;
  bool live = false;                // a Content Description with Description "1"
  std::vector<Bytes> extraObjects;  // further header objects, as given
  bool filePropertiesFirst = true;
};

// A Content Description Object with the five strings (UTF-16 with
// terminators; an empty string has length 0).
Bytes ContentDescription(const std::u16string& title, const std::u16string& author,
                         const std::u16string& copyright, const std::u16string& description,
                         const std::u16string& rating);
// An object with the given GUID and body.
Bytes Object(const AsfGuid& guid, const Bytes& body);

// The Header Object followed by the 50-byte Data Object header.
Bytes BuildHeader(const BuilderHeader& h);

struct BuilderPayload {
  uint8_t stream = 1;
  bool key = false;
  uint32_t objectNumber = 0;
  uint32_t offset = 0;       // Offset Into Media Object (or the time when compressed)
  Bytes replicated;          // replicated data, as given
  Bytes data;                // payload data (for compressed: the sub-payloads with lengths)
  bool compressed = false;   // replicated length 1 with this delta
  uint8_t delta = 0;
};

// A fragment of a media object: 8 bytes of replicated data (size, time).
BuilderPayload Fragment(uint8_t stream, bool key, uint32_t objectNumber, uint32_t offset,
                        uint32_t objectSize, uint32_t ptMs, const Bytes& data);
// A compressed payload of whole objects starting at ptMs, delta ms apart.
BuilderPayload Compressed(uint8_t stream, bool key, uint32_t objectNumber, uint32_t ptMs,
                          uint8_t delta, const std::vector<Bytes>& objects);

struct BuilderPacket {
  bool errorCorrection = true;   // 0x82 0x00 0x00 first
  uint8_t errorCorrectionByte = 0x82;
  unsigned packetLengthType = 0; // 0: absent
  unsigned sequenceType = 0;
  unsigned paddingType = 0;      // 0: chosen to fit (byte or word) when padding is needed
  unsigned replicatedType = 1;
  unsigned offsetType = 3;
  unsigned objectNumberType = 1;
  unsigned payloadLengthType = 2;
  bool multiple = false;         // forced multiple-payload form (also used for > 1 payload)
  uint32_t sendTime = 0;
  uint16_t duration = 0;
  std::vector<BuilderPayload> payloads;
};

// A packet of exactly packetSize bytes (padding fills the rest). Throws
// std::length_error when the payloads do not fit.
Bytes BuildPacket(const BuilderPacket& p, uint32_t packetSize);

// Splits media objects into fragments and packs them into packets the way a
// muxer does: one packet after another, multiple payloads per packet.
struct BuilderObject {
  uint8_t stream = 1;
  bool key = false;
  uint32_t ptMs = 0;
  Bytes data;
};
Bytes PackObjects(const std::vector<BuilderObject>& objects, uint32_t packetSize,
                  uint32_t firstObjectNumber[128] = nullptr, uint16_t duration = 0);

// Deterministic filler bytes.
Bytes Pattern(size_t n, uint32_t seed);

}  // namespace ox::asf::test
