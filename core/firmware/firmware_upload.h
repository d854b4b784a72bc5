// The message bodies and figures of a firmware upload and of an infra-red
// database update, apart from the session that sends them.
#pragma once

#include <cstdint>

#include "core/firmware/firmware_package.h"

namespace ox {

inline constexpr uint32_t kFirmwareBlockBodySize = 480;  // message 122
inline constexpr uint32_t kFirmwareBlockDataSize = 472;  // payload bytes per block
inline constexpr uint32_t kIrDatabaseBodySize = 480;     // message 158
inline constexpr uint32_t kIrDatabaseMaxData = 456;
inline constexpr uint32_t kFirmwareMaxWindow = 100;
// Time left is shown once an upload has run this long.
inline constexpr uint32_t kFirmwareTimeLeftAfterMs = 3000;

// The profile value FirmwareUploadWindow held within 1..100.
uint32_t ClampFirmwareWindow(int64_t configured);

// True when a payload of payloadLength bytes is the one info announces: the
// sizes agree and stay within the 16 MiB cap.
bool FirmwarePayloadMatches(const FirmwarePackageInfo& info, uint64_t payloadLength);

// Fills a zeroed 122 body with the next at most 472 bytes of payload (total
// bytes) from offset sent; returns their count (0 when all were sent).
uint32_t FillFirmwareBlock(const uint8_t* payload, uint32_t total, uint32_t sent,
                           uint8_t body[kFirmwareBlockBodySize]);

// The estimate of the time left: elapsedMs x (total - sentBefore) / sentNow,
// computed in 64 bits (elapsed x total easily passes 32 bits). 0 when
// nothing was sent.
uint64_t FirmwareTimeLeftMs(uint32_t elapsedMs, uint32_t total, uint32_t sentBefore,
                            uint32_t sentNow);

// Fills the 158 body: word 0 first, word 4 second, word 8 the data length
// (cut to 456), the data from byte 12, zeros after. Returns the length used.
uint32_t FillIrDatabaseBody(uint32_t first, uint32_t second, const uint8_t* data, uint32_t length,
                            uint8_t body[kIrDatabaseBodySize]);

}  // namespace ox
