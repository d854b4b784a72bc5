#include "filters/asf/asf_ffmpeg_fixtures.h"

#include <fstream>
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
    if (f.size() < 5) continue;
    RefPacket r;
    r.index = std::stoi(f[0]);
    r.dts = std::stoll(f[1]);
    r.size = uint32_t(std::stoul(f[2]));
    r.key = !f[3].empty() && f[3][0] == 'K';
    size_t colon = f[4].find(':');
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
    std::string kind = line.substr(comma + 1);
    while (!kind.empty() && (kind.back() == '\r' || kind.back() == ',')) kind.pop_back();
    if (out.size() <= index) out.resize(index + 1);
    out[index] = kind;
  }
  return out;
}

Bytes EncipherAsf(const Bytes& file, const uint8_t key[16]) {
  Bytes out = file;
  const TeaKey teaKey = TeaKeyFromBytes(key);
  const uint64_t headerSize = Le64(file.data() + 16);
  const size_t headerLength = size_t(headerSize) + kDataObjectHeaderSize;
  std::vector<HeaderRecord> records;
  ParseHeaderObject(file.data(), size_t(headerSize), &records);
  uint32_t packetSize = 0;
  std::map<unsigned, uint32_t> kinds;
  for (const HeaderRecord& r : records) {
    if (r.type == kObjectFileProperties) {
      FileProperties fp;
      ParseFileProperties(r.bytes.data(), r.bytes.size(), &fp);
      packetSize = fp.maxPacketSize;
    } else if (r.type == kObjectStreamProperties) {
      StreamProperties sp;
      ParseStreamProperties(r.bytes.data(), r.bytes.size(), &sp);
      kinds[sp.StreamNumber()] = DescribeStream(sp, false).kind;
    }
  }
  const uint64_t dataSize = Le64(file.data() + headerSize + 16);
  const size_t packets = dataSize > kDataObjectHeaderSize
                             ? size_t((dataSize - kDataObjectHeaderSize) / packetSize)
                             : (file.size() - headerLength) / packetSize;

  struct Fragment {
    size_t pos;
    uint32_t length;
  };
  struct Object {
    std::vector<Fragment> fragments;
    uint32_t size = 0, assembled = 0;
    bool key = false;
  };
  std::map<unsigned, Object> current;
  auto encipher = [&](unsigned stream, const Object& o) {
    if (kinds[stream] != kStreamAudio && !(kinds[stream] == kStreamVideo && o.key)) return;
    Bytes buf;
    for (const Fragment& f : o.fragments) buf.insert(buf.end(), out.begin() + long(f.pos), out.begin() + long(f.pos + f.length));
    TeaEncipher(buf.data(), buf.size() & ~size_t(15), teaKey);
    size_t at = 0;
    for (const Fragment& f : o.fragments) {
      std::copy(buf.begin() + long(at), buf.begin() + long(at + f.length), out.begin() + long(f.pos));
      at += f.length;
    }
  };

  AsfPacketInfo info;
  for (size_t k = 0; k < packets; ++k) {
    const size_t base = headerLength + k * packetSize;
    if (base + packetSize > file.size()) break;
    if (ParseAsfPacket(file.data() + base, packetSize, &info) != PacketError::kNone) continue;
    for (int i = 0; i < info.payloadCount; ++i) {
      const AsfPayload& pl = info.payloads[i];
      if (pl.Compressed()) {
        uint32_t q = 0;
        while (q < pl.dataLength) {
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
      if (pl.offsetField != o.assembled) continue;
      o.fragments.push_back({base + pl.dataOffset, pl.dataLength});
      o.assembled += pl.dataLength;
      if (o.assembled >= o.size) {
        encipher(pl.streamNumber, o);
        o = Object();
        o.assembled = 0xFFFFFFFF;  // wait for the next object's start
      }
    }
  }
  return out;
}

}  // namespace ox::asf::test
