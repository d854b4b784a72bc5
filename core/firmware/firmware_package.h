// Firmware package files (".bin"): a 64-byte header followed by the payload.
//
//   offset  width  field
//        0      4  magic "OXPB"
//        4     17  not interpreted
//       21      3  hardware code (the product signature of the boxes served)
//       24     12  version text "%02d.%02d.%04d" (need not be terminated)
//       36     12  passed to the box unchanged
//       48     12  part kind text: "APPLN" or "CONFIG", with its zero
//       60      4  passed to the box unchanged
//       64         payload
//
// FirmwarePackageInfo is the start request of a firmware upgrade (code 121)
// as it stands: a message header, zero here, and the 40-byte body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/message/message_header.h"

namespace ox {

struct FirmwareVersion {
  uint16_t major;
  uint16_t minor;
  uint16_t build;
};

struct FirmwarePackageBody {
  uint16_t major;
  uint16_t minor;
  uint16_t build;
  uint8_t boxData[12];      // header bytes 36-47
  uint8_t zero18[2];
  int32_t partKind;         // 0 application, 1 configuration, -1 other
  uint32_t payloadSize;     // file size - 64
  uint32_t boxWord;         // header bytes 60-63
  uint8_t zero32[4];
  uint8_t hardwareCode[3];  // header bytes 21-23
  uint8_t zero39;
};

struct FirmwarePackageInfo {
  MessageHeader header;
  FirmwarePackageBody body;
};

static_assert(sizeof(FirmwarePackageBody) == 40);
static_assert(offsetof(FirmwarePackageBody, boxData) == 6);
static_assert(offsetof(FirmwarePackageBody, partKind) == 20);
static_assert(offsetof(FirmwarePackageBody, payloadSize) == 24);
static_assert(offsetof(FirmwarePackageBody, boxWord) == 28);
static_assert(offsetof(FirmwarePackageBody, hardwareCode) == 36);
static_assert(sizeof(FirmwarePackageInfo) == 72);

inline constexpr size_t kFirmwareHeaderSize = 64;
// The largest payload a package may carry (16 MiB).
inline constexpr uint32_t kFirmwareMaxPayload = 0x1000000;

enum FirmwarePartKind : int32_t {
  kFirmwarePartApplication = 0,
  kFirmwarePartConfiguration = 1,
  kFirmwarePartOther = -1,
};

// Three numbers separated by dots, blanks allowed around each
// (" %d . %d . %d"); each stored as a 16-bit value. False when fewer than
// three numbers are read. text must be terminated.
bool ParseFirmwareVersion(const char* text, FirmwareVersion* out);

// -1, 0 or 1 comparing (major << 24) | ((minor << 16) & 0xFF0000) | build,
// unsigned.
int CompareFirmwareVersion(const FirmwareVersion& a, const FirmwareVersion& b);

// The order the package scan uses: ((major << 8) | minor) << 16 | build from
// the low bytes of major and minor.
uint32_t FirmwareScanKey(const FirmwareVersion& v);

inline FirmwareVersion VersionOf(const FirmwarePackageInfo& info) {
  return {info.body.major, info.body.minor, info.body.build};
}

enum class FirmwareStatus {
  kOk,
  kOpenFailed,  // the file could not be opened
  kFormat,      // not a package, or a payload that cannot be loaded
  kReadFailed,  // a read error in the middle of the file
};

// The language key of a status's error text ("error.file.format",
// "error.while.reading.file"); null for kOk and kOpenFailed (whose text is
// the system's message for the open error).
const char* FirmwareErrorKey(FirmwareStatus status);

// Fills info (zeroed first) from the first `size` bytes of a package file of
// fileSize bytes. kFormat when fewer than 64 bytes, without the magic, or
// without a version. The 12-byte version text is read from a terminated copy.
FirmwareStatus ParseFirmwareHeader(const uint8_t* data, size_t size, uint64_t fileSize,
                                   FirmwarePackageInfo* info);

// A payload in a malloc'd buffer, freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using FirmwarePayload = std::unique_ptr<uint8_t[], FreeDeleter>;

// Reads a package file: the header always, the payload when payload is not
// null (kFormat above 16 MiB or when the file is shorter than announced).
// On an open failure *osError holds the system's error code (when given).
FirmwareStatus ReadFirmwarePackage(const std::filesystem::path& path, FirmwarePackageInfo* info,
                                   FirmwarePayload* payload, int* osError = nullptr);

// The newest readable package in folder ("*.bin", any letter case; folders
// skipped) for hardwareCode (3 bytes; null: any) whose version is strictly
// above minimum. False when there is none.
bool FindNewestFirmwarePackage(const std::filesystem::path& folder, const uint8_t* hardwareCode,
                               const FirmwareVersion& minimum, FirmwarePackageInfo* info,
                               std::filesystem::path* path);

}  // namespace ox
