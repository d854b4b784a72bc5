/*
 * Builds and checks fixed byte layouts and derives send targets, keeping no state between calls. A
 * reply has to pass the size and length check before it goes into a record, because the copy takes
 * 124 bytes without asking for a size. A target holds the same three values that a record stores
 * around the sender's address.
 */
#include "protocol/discovery/discovery_codec.h"

#include <cstring>

namespace ox::discovery {
namespace {

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool UsableType(uint32_t type) {
  return type != kTypePpp && type != kTypeLoopback && type != kTypeSlip;
}

}  // namespace

std::array<uint8_t, kRequestSize> BuildRequest() {
  std::array<uint8_t, kRequestSize> r{};
  r[0] = 0x01;
  r[1] = 0x01;
  PutLe32(r.data() + 4, 2);
  return r;
}

bool IsValidReply(const uint8_t* data, size_t size) {
  if (size != kReplySize) return false;
  // The top four bits are masked off as flags: 0x2000005C gives 0x5C, which is 92. The size check
  // above makes bytes 16 to 19 readable.
  const uint32_t lengthAndFlags = uint32_t(data[16]) | uint32_t(data[17]) << 8 |
                                  uint32_t(data[18]) << 16 | uint32_t(data[19]) << 24;
  return (lengthAndFlags & 0x0FFFFFFFu) == kReplyLength;
}

std::array<uint8_t, kRecordSize> BuildRecord(const uint8_t reply[kReplySize], uint32_t mask,
                                             uint32_t ownAddress, const uint8_t from[4],
                                             uint32_t destination) {
  std::array<uint8_t, kRecordSize> r{};
  std::memcpy(r.data(), reply, kReplySize);
  PutLe32(r.data() + 124, mask);
  PutLe32(r.data() + 128, ownAddress);
  std::memcpy(r.data() + 132, from, 4);
  PutLe32(r.data() + 136, destination);
  return r;
}

std::vector<Target> BuildTargets(const std::vector<Adapter>& adapters, uint32_t modemAddress) {
  std::vector<Target> targets;
  for (const Adapter& a : adapters) {
    if (!UsableType(a.type) || a.address == 0 || a.address == 0x7F000001u) continue;
    targets.push_back(Target{a.address, a.mask, a.address | ~a.mask});
    if (modemAddress != kNoModem) targets.push_back(Target{a.address, 0, modemAddress});
  }
  return targets;
}

const Adapter* ChooseRouteAdapter(const std::vector<Adapter>& adapters) {
  for (const Adapter& a : adapters) {
    if (!UsableType(a.type)) continue;
    if (a.gateway == 0xFFFFFFFFu || a.gateway == 0 || a.gateway == 0x7F000001u) continue;
    // Points into the caller's vector, so it is valid only while that vector stays unchanged.
    return &a;
  }
  return nullptr;
}

}  // namespace ox::discovery
