/*
 * Adapts the keyed scrambler to wide strings, asking for the current key at each call, so a
 * changed setting applies immediately.
 */
#include "core/crypto/setting_cipher.h"

#include "core/crypto/value_cipher.h"
#include "core/util/wide.h"
#include "common/cipher/cipher_key.h"

namespace ox {

std::wstring ScrambleValue(std::wstring_view text) {
  return ToWide(ScrambleValue(CurrentCipherKey(), AsU16(text)));
}

std::wstring UnscrambleValue(std::wstring_view hex) {
  return ToWide(UnscrambleValue(CurrentCipherKey(), AsU16(hex)));
}

}  // namespace ox
