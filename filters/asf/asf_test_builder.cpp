/*
 * Builds little-endian ASF byte streams in plain byte vectors. Header objects are made as separate
 * blobs and joined once their total size is known, and a short Data Object header closes the
 * result so that packets can be appended directly after it. For packets, payload descriptions come
 * from Fragment or Compressed, and BuildPacket serialises the payloads before the packet header
 * because the length and padding fields depend on their size. PackObjects drives Fragment and
 * BuildPacket over whole media objects. No state is kept between calls, and contents that do not
 * fit a packet raise std::length_error.
 */
#include "filters/asf/asf_test_builder.h"

#include <algorithm>
#include <stdexcept>

namespace ox::asf::test {
namespace {

void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutGuid(Bytes& b, const AsfGuid& g) {
  uint8_t raw[16];
  GuidToBytes(g, raw);
  b.insert(b.end(), raw, raw + 16);
}
// Writes a field whose width is picked by a two-bit length type: 0 writes nothing, 1 a byte, 2 a
// word, 3 a dword. Higher bits of the value are dropped without an error, so 0x1FF under type 1
// becomes 0xFF.
void PutField(Bytes& b, unsigned type, uint32_t v) {
  switch (type & 3) {
    case 0: break;
    case 1: b.push_back(uint8_t(v)); break;
    case 2: Put16(b, uint16_t(v)); break;
    default: Put32(b, v); break;
  }
}
// Must agree with PutField, since BuildPacket computes the packet's size from these widths before
// it writes the fields.
size_t FieldSize(unsigned type) {
  static const size_t k[4] = {0, 1, 2, 4};
  return k[type & 3];
}

}  // namespace

Bytes AudioTypeData(uint16_t formatTag, const Bytes& extra, bool withCbSize) {
  Bytes b;
  Put16(b, formatTag);
  Put16(b, 2);        // channels
  Put32(b, 48000);    // samples per second
  Put32(b, 16000);    // bytes per second
  Put16(b, 1536);     // block align
  Put16(b, 0);        // bits per sample
  // The size field is written even without extra bytes, which keeps the structure at 18 bytes;
  // extra is then ignored.
  Put16(b, withCbSize ? uint16_t(extra.size()) : 0);
  if (withCbSize) b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

Bytes VideoTypeData(int width, int height, const Bytes& extra, uint32_t fourcc) {
  Bytes b;
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  b.push_back(2);
  Put16(b, uint16_t(40 + extra.size()));
  Put32(b, uint32_t(40 + extra.size()));  // biSize
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, fourcc);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  b.insert(b.end(), extra.begin(), extra.end());
  return b;
}

Bytes Object(const AsfGuid& guid, const Bytes& body) {
  Bytes b;
  PutGuid(b, guid);
  // The size counts the object's own GUID (16) and size field (8) as well as the body.
  Put64(b, 24 + body.size());
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes ContentDescription(const std::u16string& title, const std::u16string& author,
                         const std::u16string& copyright, const std::u16string& description,
                         const std::u16string& rating) {
  const std::u16string* strings[5] = {&title, &author, &copyright, &description, &rating};
  Bytes body;
  // Lengths are in bytes and include the terminator, so "1" gives 4. All five lengths precede the
  // first string, hence the two passes.
  for (const std::u16string* s : strings) Put16(body, uint16_t(s->empty() ? 0 : 2 * (s->size() + 1)));
  for (const std::u16string* s : strings) {
    if (s->empty()) continue;
    for (char16_t c : *s) Put16(body, uint16_t(c));
    Put16(body, 0);
  }
  return Object(kContentDescriptionObjectGuid, body);
}

Bytes BuildHeader(const BuilderHeader& h) {
  std::vector<Bytes> objects;
  Bytes fp;
  {
    Bytes body;
    PutGuid(body, AsfGuid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}});
    Put64(body, 0);           // file size
    Put64(body, 0);           // creation date
    Put64(body, 0);           // data packets
    Put64(body, 0);           // play duration
    Put64(body, 0);           // send duration
    Put64(body, h.preroll);
    Put32(body, h.live ? 1 : 2);
    Put32(body, h.minPacketSize ? h.minPacketSize : h.packetSize);
    Put32(body, h.packetSize);
    Put32(body, h.maxBitrate);
    fp = Object(kFilePropertiesObjectGuid, body);
  }
  if (h.filePropertiesFirst) objects.push_back(fp);
  for (const BuilderStream& s : h.streams) {
    Bytes body;
    PutGuid(body, s.type);
    PutGuid(body, AsfGuid{0x20FB5700, 0x5B55, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}});
    Put64(body, 0);
    Put32(body, uint32_t(s.typeData.size()));
    Put32(body, uint32_t(s.errorData.size()));
    // Only the low seven bits carry the stream number; the other flag bits stay zero.
    Put16(body, uint16_t(s.number & 0x7F));
    Put32(body, 0);
    body.insert(body.end(), s.typeData.begin(), s.typeData.end());
    body.insert(body.end(), s.errorData.begin(), s.errorData.end());
    objects.push_back(Object(kStreamPropertiesObjectGuid, body));
  }
  if (h.live) objects.push_back(ContentDescription(u"", u"", u"", u"1", u""));
  for (const Bytes& o : h.extraObjects) objects.push_back(o);
  if (!h.filePropertiesFirst) objects.push_back(fp);

  Bytes header;
  PutGuid(header, kHeaderObjectGuid);
  // 30 is GUID 16, size 8, object count 4 and the two bytes after it. The Data Object header
  // appended below is not counted.
  size_t size = 30;
  for (const Bytes& o : objects) size += o.size();
  Put64(header, size);
  Put32(header, uint32_t(objects.size()));
  header.push_back(1);
  header.push_back(2);
  for (const Bytes& o : objects) header.insert(header.end(), o.begin(), o.end());
  // Data Object header (size unknown, as in a live stream).
  PutGuid(header, kDataObjectGuid);
  Put64(header, 50);
  // Repeats the file GUID written into the File Properties, so change both together.
  PutGuid(header, AsfGuid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}});
  Put64(header, 0);
  header.push_back(1);
  header.push_back(1);
  return header;
}

BuilderPayload Fragment(uint8_t stream, bool key, uint32_t objectNumber, uint32_t offset,
                        uint32_t objectSize, uint32_t ptMs, const Bytes& data) {
  BuilderPayload p;
  p.stream = stream;
  p.key = key;
  p.objectNumber = objectNumber;
  p.offset = offset;
  Put32(p.replicated, objectSize);
  Put32(p.replicated, ptMs);
  p.data = data;
  return p;
}

BuilderPayload Compressed(uint8_t stream, bool key, uint32_t objectNumber, uint32_t ptMs,
                          uint8_t delta, const std::vector<Bytes>& objects) {
  BuilderPayload p;
  p.stream = stream;
  p.key = key;
  p.objectNumber = objectNumber;
  // A compressed payload carries its time in the offset field. The replicated bytes stay empty
  // because BuildPacket writes length 1 and the delta instead.
  p.offset = ptMs;
  p.compressed = true;
  p.delta = delta;
  for (const Bytes& o : objects) {
    if (o.size() > 255) throw std::length_error("sub-payload longer than 255 bytes");
    p.data.push_back(uint8_t(o.size()));
    p.data.insert(p.data.end(), o.begin(), o.end());
  }
  return p;
}

Bytes BuildPacket(const BuilderPacket& p, uint32_t packetSize) {
  const bool multiple = p.multiple || p.payloads.size() > 1;
  Bytes body;  // the payloads
  // The count has the low six bits and the length type the top two: three payloads with type 2
  // give 0x83.
  if (multiple) body.push_back(uint8_t(p.payloads.size() | (p.payloadLengthType << 6)));
  for (const BuilderPayload& pl : p.payloads) {
    body.push_back(uint8_t((pl.stream & 0x7F) | (pl.key ? 0x80 : 0)));
    PutField(body, p.objectNumberType, pl.objectNumber);
    PutField(body, p.offsetType, pl.offset);
    if (pl.compressed) {
      PutField(body, p.replicatedType, 1);
      body.push_back(pl.delta);
    } else {
      PutField(body, p.replicatedType, uint32_t(pl.replicated.size()));
      body.insert(body.end(), pl.replicated.begin(), pl.replicated.end());
    }
    // A single payload has no length field; its data runs up to the padding.
    if (multiple) PutField(body, p.payloadLengthType, uint32_t(pl.data.size()));
    body.insert(body.end(), pl.data.begin(), pl.data.end());
  }
  const size_t ec = p.errorCorrection ? 3 : 0;
  // Flags take 2 bytes, send time and duration 6. The padding field is left out because its type
  // may still change below.
  const size_t fixed = ec + 2 + FieldSize(p.packetLengthType) + FieldSize(p.sequenceType) + 6;
  unsigned paddingType = p.paddingType;
  uint32_t padding = 0;
  uint32_t packetLength = packetSize;
  if (p.packetLengthType != 0) {
    // With an explicit length the padding field holds 0, and the zeros added at the end lie
    // outside the declared length.
    packetLength = uint32_t(fixed + FieldSize(paddingType) + body.size());
  } else {
    size_t used = fixed + body.size();
    if (paddingType == 0 && used < packetSize) {
      // The padding field uses up space itself. In a 1000-byte packet, 744 used bytes leave a byte
      // field and 255 of padding; 743 need a word field, again with 255.
      paddingType = (packetSize - used - 1 <= 255) ? 1 : 2;
    }
    used += FieldSize(paddingType);
    if (used > packetSize) throw std::length_error("payloads do not fit the packet");
    padding = uint32_t(packetSize - used);
    if ((paddingType == 1 && padding > 0xFF) || (paddingType == 2 && padding > 0xFFFF) ||
        (paddingType == 0 && padding != 0)) {
      throw std::length_error("padding does not fit its field");
    }
  }
  if (packetLength > packetSize || (p.packetLengthType == 1 && packetLength > 0xFF) ||
      (p.packetLengthType == 2 && packetLength > 0xFFFF)) {
    throw std::length_error("payloads do not fit the packet");
  }

  Bytes b;
  if (p.errorCorrection) {
    b.push_back(p.errorCorrectionByte);
    b.push_back(0);
    b.push_back(0);
  }
  b.push_back(uint8_t((multiple ? 1 : 0) | (p.sequenceType << 1) | (paddingType << 3) |
                      (p.packetLengthType << 5)));
  // The defaults give 0x5D. The 0x40 declares the one-byte stream number written for each payload.
  b.push_back(uint8_t(p.replicatedType | (p.offsetType << 2) | (p.objectNumberType << 4) | 0x40));
  PutField(b, p.packetLengthType, packetLength);
  PutField(b, p.sequenceType, 0);
  PutField(b, paddingType, padding);
  Put32(b, p.sendTime);
  Put16(b, p.duration);
  b.insert(b.end(), body.begin(), body.end());
  // Supplies the padding as zeros. It cannot cut data, since the checks above bound the length by
  // packetSize.
  b.resize(packetSize, 0);
  return b;
}

Bytes PackObjects(const std::vector<BuilderObject>& objects, uint32_t packetSize,
                  uint32_t firstObjectNumber[128], uint16_t duration) {
  uint32_t numbers[128] = {};
  // The caller's numbers are copied and never updated, so a later call must be given its own
  // starting values.
  if (firstObjectNumber) std::copy(firstObjectNumber, firstObjectNumber + 128, numbers);
  Bytes out;
  BuilderPacket packet;
  packet.multiple = true;
  packet.duration = duration;
  // Payload overhead with the default field types: stream 1, number 1,
  // offset 4, replicated length 1 + 8, payload length 2.
  const size_t overhead = 17;
  const size_t packetFixed = 3 + 2 + 6 + 1 + 1;  // EC, flags, times, payload flags, padding byte
  // A deliberately high estimate: 15 bytes against at most 14 really needed, so BuildPacket always
  // finds room for its padding field.
  size_t used = packetFixed + 2;  // room for a word padding field
  auto flush = [&] {
    if (packet.payloads.empty()) return;
    Bytes b = BuildPacket(packet, packetSize);
    out.insert(out.end(), b.begin(), b.end());
    packet.payloads.clear();
    used = packetFixed + 2;
  };
  for (const BuilderObject& o : objects) {
    size_t offset = 0;
    // Runs at least once, so an empty object still gets one payload. With 1000-byte packets, a
    // 2000-byte object starting a packet splits into 968, 968 and 64 bytes.
    do {
      // Asks for room for at least one data byte, and stops at 63 payloads because the count has
      // six bits.
      if (used + overhead + 1 > packetSize || packet.payloads.size() == 63) flush();
      if (packet.payloads.empty()) packet.sendTime = o.ptMs;
      size_t room = packetSize - used - overhead;
      size_t n = std::min(room, o.data.size() - offset);
      Bytes part(o.data.begin() + long(offset), o.data.begin() + long(offset + n));
      packet.payloads.push_back(Fragment(o.stream, o.key, numbers[o.stream], uint32_t(offset),
                                         uint32_t(o.data.size()), o.ptMs, part));
      used += overhead + n;
      offset += n;
    } while (offset < o.data.size());
    // Advances only after the last fragment, as all fragments of an object share its number. The
    // packet stores one byte of it, so 256 appears as 0.
    ++numbers[o.stream];
  }
  flush();
  return out;
}

// A xorshift generator: equal seeds give equal bytes, and a shorter run is a prefix of a longer
// one.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = uint8_t(x);
  }
  return b;
}

}  // namespace ox::asf::test
