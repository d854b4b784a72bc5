/*
 * Builds the fixed-size bodies of the upload and infra-red messages and works out the window, size
 * check and time left. The functions keep no state: the caller advances sent by each returned
 * count until it gets 0.
 */
#include "core/firmware/firmware_upload.h"

#include <algorithm>
#include <cstring>

namespace ox {

// Clamped while still 64 bits wide; narrowing first would turn -3 into a huge window.
uint32_t ClampFirmwareWindow(int64_t configured) {
  return static_cast<uint32_t>(std::clamp<int64_t>(configured, 1, kFirmwareMaxWindow));
}

bool FirmwarePayloadMatches(const FirmwarePackageInfo& info, uint64_t payloadLength) {
  return payloadLength == info.body.payloadSize && payloadLength <= kFirmwareMaxPayload;
}

uint32_t FillFirmwareBlock(const uint8_t* payload, uint32_t total, uint32_t sent,
                           uint8_t body[kFirmwareBlockBodySize]) {
  std::memset(body, 0, kFirmwareBlockBodySize);
  if (sent >= total) return 0;
  // sent is below total here, so the subtraction cannot wrap.
  uint32_t n = std::min(kFirmwareBlockDataSize, total - sent);
  std::memcpy(body, payload + sent, n);
  return n;
}

uint64_t FirmwareTimeLeftMs(uint32_t elapsedMs, uint32_t total, uint32_t sentBefore,
                            uint32_t sentNow) {
  if (sentNow == 0 || sentBefore >= total) return 0;
  return static_cast<uint64_t>(elapsedMs) * (total - sentBefore) / sentNow;
}

uint32_t FillIrDatabaseBody(uint32_t first, uint32_t second, const uint8_t* data, uint32_t length,
                            uint8_t body[kIrDatabaseBodySize]) {
  std::memset(body, 0, kIrDatabaseBodySize);
  // Null data counts as length 0, and the body then says so too.
  if (!data) length = 0;
  length = std::min(length, kIrDatabaseMaxData);
  std::memcpy(body, &first, 4);
  std::memcpy(body + 4, &second, 4);
  std::memcpy(body + 8, &length, 4);
  if (length) std::memcpy(body + 12, data, length);
  return length;
}

}  // namespace ox
