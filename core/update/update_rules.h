// The portable rules of the software update: version texts, the stored
// wake-up time, and which downloaded files may be installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/firmware/firmware_package.h"

namespace ox {

// " %d . %d . %d . %d": at least three numbers (a missing fourth is 0),
// packed as ((a << 6 | b) << 8 | c) << 12 | d in 32 bits.
bool ParseVersionQuad(std::u16string_view text, uint32_t* out);
// " %d . %d": exactly two numbers, packed as a << 16 | b.
bool ParseVersionPair(std::u16string_view text, uint32_t* out);

// The version a firmware section of the update description offers, read as
// ParseFirmwareVersion reads it (" %d . %d . %d", text after the third
// number ignored). A text holding any character outside ASCII (U+0000
// included) is refused whole: no such character is a digit, a blank, a
// sign or a dot, nor stands for one.
bool ParseOfferedFirmwareVersion(std::u16string_view text, FirmwareVersion* out);

// The next check time: unsigned seconds since 1970-01-01 UTC, 4 bytes
// little-endian (valid until 2106).
std::vector<uint8_t> EncodeWakeup(uint32_t seconds);
// False unless exactly 4 bytes.
bool DecodeWakeup(const std::vector<uint8_t>& bytes, uint32_t* seconds);

// What a downloaded file installs as.
enum class UpdateKind { kFirmware, kIrDatabase };
// The file name a download installs under: the last component of the
// server path (after the last "/" or "\"). Empty when it must not be
// installed: an empty name, "." or "..", a name holding ":", a program or
// library, a firmware package not named "*.bin", or an infra-red database
// under any name but the database's own, "OXAV.CFG" (any letter case).
std::u16string InstallableFileName(std::u16string_view remotePath, UpdateKind kind);

// Whether the text of a downloaded infra-red database (an INI file: ANSI
// text, or UTF-16 with its byte-order mark) is one: its "AVDB" "Version"
// parses as a version pair, section "DeviceTypes" names device types, and
// for one of them section "<type>.Codes" gives a brand at least one code.
// Section and key names are compared ignoring case.
bool IsIrDatabase(std::string_view bytes);

// Whether a downloaded copy about to be installed is what its kind must
// be: a firmware package that reads whole within its cap, or an infra-red
// database (IsIrDatabase, the whole file: a version and nothing else would
// take the place of the codes the wizard offers). kReadFault when the
// database cannot be read.
enum class InstallCheck { kOk, kBadFormat, kReadFault };
InstallCheck CheckInstallable(const std::filesystem::path& file, UpdateKind kind);

// The largest file of a kind the update downloads and installs: a firmware
// package's header and largest payload; the update description and the
// infra-red database 1 MiB each (a few sections of text); 1 MiB for any
// other kind.
uint64_t UpdateSizeLimit(std::u16string_view kindName);
uint64_t UpdateSizeLimit(UpdateKind kind);

// Only web addresses are offered to the user: http:// or https://.
bool IsWebAddress(std::u16string_view url);

}  // namespace ox
