// Result values of the box protocol library, usable without windows.h.
// HRESULT is a 32-bit signed value; these constants have the same bits.
#pragma once

#include <cstdint>

namespace ox {

using HResult = int32_t;

constexpr HResult kS_OK = 0;
constexpr HResult kS_FALSE = 1;
constexpr HResult kE_NOTIMPL = int32_t(0x80004001u);
constexpr HResult kE_NOINTERFACE = int32_t(0x80004002u);
constexpr HResult kE_POINTER = int32_t(0x80004003u);
constexpr HResult kE_ABORT = int32_t(0x80004004u);
constexpr HResult kE_FAIL = int32_t(0x80004005u);
constexpr HResult kE_UNEXPECTED = int32_t(0x8000FFFFu);
constexpr HResult kE_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HResult kE_INVALIDARG = int32_t(0x80070057u);

// Winsock errors in HRESULT form (0x80070000 | code).
constexpr HResult kHrWsaEAlready = int32_t(0x80072735u);     // 10037
constexpr HResult kHrWsaENotSock = int32_t(0x80072736u);     // 10038
constexpr HResult kHrWsaENotConn = int32_t(0x80072749u);     // 10057
constexpr HResult kHrWsaETimedOut = int32_t(0x8007274Cu);    // 10060
constexpr HResult kHrWsaEConnRefused = int32_t(0x8007274Du); // 10061

// The library's own failures.
constexpr HResult OXIL_E_TIMEOUT = int32_t(0x92340065u);
constexpr HResult OXIL_E_DECRYPT = int32_t(0x92340066u);
constexpr HResult OXIL_E_LOGIN = int32_t(0x92340068u);
constexpr HResult OXIL_E_CONNECT = int32_t(0x92340069u);
constexpr HResult OXIL_E_PROTOCOL = int32_t(0x9234006Au);
constexpr HResult OXIL_E_SEND = int32_t(0x9234006Bu);
constexpr HResult OXIL_E_RECEIVE = int32_t(0x9234006Cu);
constexpr HResult OXIL_E_CLOSED = int32_t(0x9234006Du);
constexpr HResult OXIL_E_LOOKUP = int32_t(0x9234006Eu);
constexpr HResult OXIL_E_LOOKUP_SERVER = int32_t(0x9234006Fu);
constexpr HResult OXIL_E_LOGIN_REFUSED = int32_t(0x92340070u);

}  // namespace ox
