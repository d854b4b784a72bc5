// The library's settings record and the values loaded alongside it.
#pragma once

#include "protocol/oxil.h"

namespace ox {

constexpr INT32 kDefaultPingTimeout = 30000;
constexpr UINT16 kDefaultServerPort = 443;
constexpr UINT16 kDefaultServerPortHttp = 80;
constexpr UINT32 kNoModemAddress = 0xFFFFFFFFu;
constexpr DWORD kDefaultSocketTimeoutMs = 30000;

// Writes the five fields with their defaults; reserved is left alone.
void ResetSettings(OXILSettings* s);

// A copy of the library's record, taken under its lock.
OXILSettings CurrentSettings();

}  // namespace ox
