// The failure codes of the stream transport and their names, shared by the
// transport and by the user texts of failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ox {

inline constexpr uint32_t kStreamErrWsaStartup = 0x93200001;  // VXST_E_WSASTARTUP
inline constexpr uint32_t kStreamErrInitialize = 0x93200002;  // VXST_E_INITIALIZE
inline constexpr uint32_t kStreamErrState = 0x93200003;       // VXST_E_STATE
inline constexpr uint32_t kStreamErrStart = 0x93200004;       // VXST_E_START
inline constexpr uint32_t kStreamErrConnect = 0x93200005;     // VXST_E_CONNECT

// The name of one of the five codes; the code's digits in lower-case
// hexadecimal (no prefix) for another code of the family (bits 16-28 equal
// 0x1320); nothing for any other code.
std::optional<std::u16string> GetStreamErrorName(uint32_t code);

}  // namespace ox
