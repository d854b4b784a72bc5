/*
 * Loads the fixture list and ffprobe's reference readings from text, and rewrites ASF files held
 * in memory for tests. For the rewriting, the header and the Data Object's size give the packet
 * layout, a shared walk parses the packets one by one, and a callback patches a copy at the
 * positions that walk reports. Parsing reads the untouched input while writes go to the copy, so
 * changed bytes never affect how later payloads are found. The copy keeps the input's length.
 */
#include "filters/asf/asf_ffmpeg_fixtures.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "filters/asf/asf_packet.h"
#include "common/cipher/tea.h"
#include "tests/support/test_support.h"

namespace ox::asf::test {

std::string DataPath(const std::string& relative) { return ox::test::DataPath(relative); }

Bytes ReadBytes(const std::string& path) {
  std::string s = ox::test::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

std::vector<FfmpegFixture> ReadFfmpegFixtures() {
  std::vector<FfmpegFixture> out;
  std::ifstream in(DataPath("asf/fixtures.txt"));
  FfmpegFixture f;
  while (in >> f.name >> f.packetSize >> f.order >> f.audio >> f.output) out.push_back(f);
  return out;
}

std::vector<RefPacket> ReadRefPackets(const std::string& path) {
  std::vector<RefPacket> out;
  std::istringstream in(ox::test::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    // stream_index,dts,size,flags,CRC32:xxxxxxxx
    std::vector<std::string> f;
    std::stringstream ls(line);
    std::string cell;
    while (std::getline(ls, cell, ',')) f.push_back(cell);
    // Blank and short lines are skipped; a line with five cells must hold valid numbers, because
    // std::stoi and its relatives throw otherwise.
    if (f.size() < 5) continue;
    RefPacket r;
    r.index = std::stoi(f[0]);
    r.dts = std::stoll(f[1]);
    r.size = uint32_t(std::stoul(f[2]));
    r.key = !f[3].empty() && f[3][0] == 'K';
    size_t colon = f[4].find(':');
    // Reads the hex digits after the colon. Without a colon, npos + 1 wraps to 0 and the whole
    // cell is read as hex.
    r.crc = uint32_t(std::stoul(f[4].substr(colon + 1), nullptr, 16));
    out.push_back(r);
  }
  return out;
}

std::vector<std::string> ReadRefStreams(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ox::test::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    size_t index = std::stoul(line.substr(0, comma));
    // ffprobe's line may end in a comma or a carriage return: "0,video,\r" gives "video".
    std::string kind = line.substr(comma + 1);
    while (!kind.empty() && (kind.back() == '\r' || kind.back() == ',')) kind.pop_back();
    // Lines may come in any order; an index that has no line keeps an empty string.
    if (out.size() <= index) out.resize(index + 1);
    out[index] = kind;
  }
  return out;
}

namespace {

// Where an ASF file's data packets lie, and the kind of each stream.
struct DataPackets {
  size_t headerLength = 0;
  uint32_t packetSize = 0;
  size_t count = 0;
  std::map<unsigned, uint32_t> kinds;
};

DataPackets FindDataPackets(const Bytes& file) {
  DataPackets d;
  // An ASF object starts with a 16-byte GUID followed by its 64-bit size, hence offset 16 here and
  // again for the Data Object below.
  const uint64_t headerSize = Le64(file.data() + 16);
  d.headerLength = size_t(headerSize) + kDataObjectHeaderSize;
  std::vector<HeaderRecord> records;
  ParseHeaderObject(file.data(), size_t(headerSize), &records);
  for (const HeaderRecord& r : records) {
    if (r.type == kObjectFileProperties) {
      FileProperties fp;
      ParseFileProperties(r.bytes.data(), r.bytes.size(), &fp);
      d.packetSize = fp.maxPacketSize;
    } else if (r.type == kObjectStreamProperties) {
      StreamProperties sp;
      ParseStreamProperties(r.bytes.data(), r.bytes.size(), &sp);
      d.kinds[sp.StreamNumber()] = DescribeStream(sp, false).kind;
    }
  }
  const uint64_t dataSize = Le64(file.data() + headerSize + 16);
  // A size field no larger than the object's own header gives no packet count, so the rest of the
  // file is divided instead. Otherwise the size bounds the packets and leaves out an index behind
  // them: 32000 bytes past the header with 3200-byte packets give 10.
  d.count = dataSize > kDataObjectHeaderSize
                ? size_t((dataSize - kDataObjectHeaderSize) / d.packetSize)
                : (file.size() - d.headerLength) / d.packetSize;
  return d;
}

// Calls fn with the file position and the parsed fields of every data
// packet that parses.
void ForEachPacket(const Bytes& file, const DataPackets& d,
                   const std::function<void(size_t base, const AsfPacketInfo& info)>& fn) {
  // One info is reused for every packet, so fn must copy what it wants to keep.
  AsfPacketInfo info;
  for (size_t k = 0; k < d.count; ++k) {
    const size_t base = d.headerLength + k * d.packetSize;
    // The count comes from the header, so a file cut short ends the walk at its last whole packet.
    if (base + d.packetSize > file.size()) break;
    if (ParseAsfPacket(file.data() + base, d.packetSize, &info) != PacketError::kNone) continue;
    fn(base, info);
  }
}

}  // namespace

Bytes EncipherAsf(const Bytes& file, const uint8_t key[16]) {
  Bytes out = file;
  const TeaKey teaKey = TeaKeyFromBytes(key);
  const DataPackets packets = FindDataPackets(file);
  const std::map<unsigned, uint32_t>& kinds = packets.kinds;

  struct Fragment {
    size_t pos;
    uint32_t length;
  };
  struct Object {
    std::vector<Fragment> fragments;
    uint32_t size = 0, assembled = 0;
    bool key = false;
  };
  // Payloads of different streams may interleave, so each stream assembles its own object.
  std::map<unsigned, Object> current;
  auto encipher = [&](unsigned stream, const Object& o) {
    const auto kind = kinds.find(stream);
    if (kind == kinds.end()) return;
    if (kind->second != kStreamAudio && !(kind->second == kStreamVideo && o.key)) return;
    Bytes buf;
    // The fragments are joined first because a 16-byte group can straddle two of them. Fragments
    // of 10 and 30 bytes make 40: the first 32 are enciphered, the last 8 stay clear, and the
    // result is split 10 and 30 again.
    for (const Fragment& f : o.fragments) buf.insert(buf.end(), out.begin() + long(f.pos), out.begin() + long(f.pos + f.length));
    TeaEncipher(buf.data(), buf.size() & ~size_t(15), teaKey);
    size_t at = 0;
    for (const Fragment& f : o.fragments) {
      std::copy(buf.begin() + long(at), buf.begin() + long(at + f.length), out.begin() + long(f.pos));
      at += f.length;
    }
  };

  ForEachPacket(file, packets, [&](size_t base, const AsfPacketInfo& info) {
    for (int i = 0; i < info.payloadCount; ++i) {
      const AsfPayload& pl = info.payloads[i];
      if (pl.Compressed()) {
        uint32_t q = 0;
        while (q < pl.dataLength) {
          // Each sub-payload is a length byte and a complete object. With dataLength 12, lengths
          // of 5 at q = 0 and q = 6 bring q to 12 and end the loop.
          uint32_t sub = file[base + pl.dataOffset + q];
          Object o;
          o.key = pl.keyFrame;
          o.fragments.push_back({base + pl.dataOffset + q + 1, sub});
          encipher(pl.streamNumber, o);
          q += 1 + sub;
        }
        continue;
      }
      Object& o = current[pl.streamNumber];
      if (pl.offsetField == 0) {
        o = Object();
        o.size = pl.objectSize;
        o.key = pl.keyFrame;
      }
      // Only the fragment that continues the object exactly is taken. After a gap the object never
      // completes and stays clear until a payload with offset 0 starts the next one.
      if (pl.offsetField != o.assembled) continue;
      o.fragments.push_back({base + pl.dataOffset, pl.dataLength});
      o.assembled += pl.dataLength;
      if (o.assembled >= o.size) {
        encipher(pl.streamNumber, o);
        o = Object();
        o.assembled = 0xFFFFFFFF;  // wait for the next object's start
      }
    }
  });
  return out;
}

Bytes SetObjectSizes(const Bytes& file, uint32_t size,
                     const std::function<bool(unsigned stream, size_t index)>& chosen) {
  Bytes out = file;
  std::map<unsigned, size_t> objects;  // objects started so far, by stream
  std::map<unsigned, bool> current;    // whether the stream's current object is chosen
  ForEachPacket(file, FindDataPackets(file), [&](size_t base, const AsfPacketInfo& info) {
    for (int i = 0; i < info.payloadCount; ++i) {
      const AsfPayload& pl = info.payloads[i];
      // The size and the presentation time take the first 8 bytes of replicated data, so a shorter
      // one has no size field to patch.
      if (pl.Compressed() || pl.replicatedLength < 8) continue;
      // chosen is asked once, at the object's first fragment, and its answer holds for the later
      // ones. Fragments ahead of a stream's first start find false and are left alone.
      if (pl.offsetField == 0) current[pl.streamNumber] = chosen(pl.streamNumber, objects[pl.streamNumber]++);
      if (!current[pl.streamNumber]) continue;
      // The 4-byte object size lies just before the presentation time and is written low byte
      // first: 0x1F400 becomes 00 F4 01 00.
      uint8_t* field = out.data() + base + pl.presentationField - 4;
      for (int b = 0; b < 4; ++b) field[b] = uint8_t(size >> (8 * b));
    }
  });
  return out;
}

}  // namespace ox::asf::test
