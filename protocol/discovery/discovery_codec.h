// Discovery's formats and target rules without I/O: the request, the reply
// check, the record handed to the sink, the targets built from the adapter
// list and the adapter chosen for a modem's host route.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ox::discovery {

constexpr uint16_t kDefaultPort = 5004;
constexpr size_t kRequestSize = 32;
constexpr size_t kReplySize = 124;
constexpr uint32_t kReplyLength = 92;
constexpr size_t kRecordSize = 140;
constexpr uint32_t kNoModem = 0xFFFFFFFFu;

// Adapter types that are never searched: PPP, software loopback, SLIP.
constexpr uint32_t kTypePpp = 23, kTypeLoopback = 24, kTypeSlip = 28;

std::array<uint8_t, kRequestSize> BuildRequest();

// Exactly 124 bytes with a header length of 92.
bool IsValidReply(const uint8_t* data, size_t size);

// The record: the reply, then the adapter's mask and own address (host
// order), the sender's address as its four bytes stood in the datagram
// (fromNetworkOrderBytes), and the destination the request went to.
std::array<uint8_t, kRecordSize> BuildRecord(const uint8_t reply[kReplySize], uint32_t mask,
                                             uint32_t ownAddress, const uint8_t fromNetworkOrderBytes[4],
                                             uint32_t destination);

// One adapter as the system lists it (addresses in host byte order, the
// first of each of its lists).
struct Adapter {
  uint32_t type = 0;
  uint32_t index = 0;
  uint32_t address = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
};

struct Target {
  uint32_t ownAddress;
  uint32_t mask;  // 0 for a modem target
  uint32_t destination;
};

// The directed broadcast of every usable adapter, plus a modem target per
// adapter when a modem address is set.
std::vector<Target> BuildTargets(const std::vector<Adapter>& adapters, uint32_t modemAddress);

// The first usable adapter with a valid gateway, or nullptr.
const Adapter* ChooseRouteAdapter(const std::vector<Adapter>& adapters);

}  // namespace ox::discovery
