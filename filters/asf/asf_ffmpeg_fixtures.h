// The ffmpeg-made test files (make_asf_fixtures.py) and their reference
// readings, and a tool that enciphers an ASF file's samples the way the box
// protects them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filters/asf/asf_test_builder.h"

namespace ox::asf::test {

struct FfmpegFixture {
  std::string name;
  uint32_t packetSize = 0;
  std::string order;   // "av": audio is stream 1; "va": video is stream 1
  std::string audio;   // "raw" or "adts"
  std::string output;  // "file" or "pipe"
};

// The list the fixture script wrote (empty when it has not run).
std::vector<FfmpegFixture> ReadFfmpegFixtures();

// One packet as ffprobe read it.
struct RefPacket {
  int index = 0;    // ffmpeg's stream index (ASF stream number - 1)
  int64_t dts = 0;  // milliseconds
  uint32_t size = 0;
  bool key = false;
  uint32_t crc = 0;  // CRC-32 of the packet's bytes
};
std::vector<RefPacket> ReadRefPackets(const std::string& path);
// codec_type of each stream index.
std::vector<std::string> ReadRefStreams(const std::string& path);

std::string DataPath(const std::string& relative);
Bytes ReadBytes(const std::string& path);

// Reassembles every media object of the file and enciphers the whole 16-byte
// groups of audio objects and video key-frame objects with TEA under key,
// writing them back into their fragments. Sizes do not change.
Bytes EncipherAsf(const Bytes& file, const uint8_t key[16]);

// The file with the Media Object Size of the chosen media objects set to
// size in every fragment's replicated data: chosen(stream, index) picks the
// stream's index-th object (from 0). Compressed payloads keep theirs.
Bytes SetObjectSizes(const Bytes& file, uint32_t size,
                     const std::function<bool(unsigned stream, size_t index)>& chosen);

}  // namespace ox::asf::test
