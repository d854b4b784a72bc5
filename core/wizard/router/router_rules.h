// The portable rules of the router configuration library: what its results
// mean to the router page, which machine a library file was built for,
// which keys and addresses an update description may bring, and the trust
// pins (SHA-256 digests, signer thumbprints) kept in the settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ox::router {

using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kNotLoaded = int32_t(0x81371388u);       // the library is not loaded
constexpr HResult kExportMissing = int32_t(0x81371389u);   // the library lacks the export
constexpr HResult kNoRouter = int32_t(0x8137138Au);        // no router detected yet
constexpr HResult kLoginRefused = int32_t(0x8137138Bu);    // the given login was refused
constexpr HResult kLibraryFailure = int32_t(0x81370000u);  // OR the library's own code
constexpr HResult kLoginWanted = int32_t(0x81370006u);     // the router wants a login
constexpr HResult kPortOpenedToo = int32_t(0x01370064u);   // success variant of a port

// The library's answers as the page sees them.
// "DetectRouter": 0 is a login wanted (kLoginRefused when a user name was
// given), 21 a failure kept apart, anything else detected (kOk).
HResult DetectRouterResult(int32_t exported, bool userGiven);
// "EnableRouterUPNP" / "DisableRouterUPNP": 0 kOk, else kLibraryFailure | r.
HResult SwitchUpnpResult(int32_t exported);
// "OpenRouterPort": 0 kOk, 100 kPortOpenedToo, else kLibraryFailure | r.
HResult OpenPortResult(int32_t exported);

// "OpenRouterPort" takes its flags apart: bit 4, bit 5 and bits 0-3.
struct OpenPortFlags {
  bool bit4;
  bool bit5;
  int32_t number;
};
OpenPortFlags SplitOpenPortFlags(uint32_t flags);

// ---- Library files -------------------------------------------------------

constexpr uint16_t kMachineX64 = 0x8664;

// Reads `size` bytes at `offset` of a file into out; false when the file
// has fewer.
using FileReader = std::function<bool(uint32_t offset, void* out, uint32_t size)>;

// The machine field of a PE image's file header: the "MZ" header's
// e_lfanew (offset 0x3C) names the "PE\0\0" signature, which the machine
// follows. False when the file is no PE image.
bool ReadPeMachine(const FileReader& read, uint16_t* machine);

// ---- What an update description may bring --------------------------------

// A key of the update description that may be written into the program's
// settings: 1 to 255 characters, ASCII letters, digits, '.', '_' and '-'
// only (no path, no section or line syntax, no spaces).
bool IsPlainIniKey(std::u16string_view key);

// An absolute web address: "http://" or "https://" (any case), a host part
// that is not empty, and no control characters or blanks anywhere.
bool IsAbsoluteWebUrl(std::u16string_view url);

// ---- Trust pins ----------------------------------------------------------

// Whether a list of hexadecimal digests (separated by blanks, ',' or ';';
// any case; ':' between byte pairs allowed) holds this digest. An entry of
// the wrong length or with other characters matches nothing.
bool DigestListHas(std::u16string_view list, const uint8_t* digest, size_t size);

}  // namespace ox::router
