// Result values and limits of the UPnP client, usable without windows.h.
// Results have the bits of the HRESULTs the Windows side returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ox::upnp {

using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kFail = int32_t(0x80004005u);         // E_FAIL
constexpr HResult kAbort = int32_t(0x80004004u);        // E_ABORT
constexpr HResult kNoInterface = int32_t(0x80004002u);  // E_NOINTERFACE
constexpr HResult kInvalidArg = int32_t(0x80070057u);   // E_INVALIDARG
constexpr HResult kAccessDenied = int32_t(0x80070005u); // E_ACCESSDENIED
// A SOAP action that failed in transport or that the router answered with
// a fault (or without a required result).
constexpr HResult kActionFailed = int32_t(0xD9310004u);

constexpr bool Failed(HResult hr) { return hr < 0; }

// What a device on the LAN may make us hold or follow. Nothing that answers
// a search is trusted: a body beyond kBodyLimit fails the request, a sixth
// redirection fails it, and a device tree deeper than kMaxDeviceDepth levels
// below its root fails the device.
constexpr size_t kBodyLimit = size_t(1) << 20;
constexpr size_t kHeadLimit = 64 * 1024;
constexpr int kMaxRedirects = 5;
constexpr int kMaxDeviceDepth = 8;
// All the documents fetched while one root device loads (its description
// and the descriptions of all its services) together.
constexpr size_t kDeviceFetchBudget = 8 * kBodyLimit;

// ASCII letters compared without regard to case (every other byte as it
// is): how names, schemes and service types of the UPnP texts compare.
constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace ox::upnp
