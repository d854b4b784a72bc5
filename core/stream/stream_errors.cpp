/*
 * Turns a stream failure code into text, first by exact match, then as hexadecimal digits for the
 * rest of the family.
 */
#include "core/stream/stream_errors.h"

namespace ox {

std::optional<std::u16string> GetStreamErrorName(uint32_t code) {
  switch (code) {
    case kStreamErrWsaStartup: return u"VXST_E_WSASTARTUP";
    case kStreamErrInitialize: return u"VXST_E_INITIALIZE";
    case kStreamErrState: return u"VXST_E_STATE";
    case kStreamErrStart: return u"VXST_E_START";
    case kStreamErrConnect: return u"VXST_E_CONNECT";
    default: break;
  }
  if (((code >> 16) & 0x1FFF) != 0x1320) return std::nullopt;
  std::u16string digits;
  const char16_t* hex = u"0123456789abcdef";
  uint32_t v = code;
  // Digits come out lowest first, so each goes in front of the earlier ones.
  do {
    digits.insert(digits.begin(), hex[v & 0xF]);
    v >>= 4;
  } while (v);
  return digits;
}

}  // namespace ox
