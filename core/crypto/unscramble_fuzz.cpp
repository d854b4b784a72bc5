// Any text given to the unscrambler: it must stay inside its input.
#include <cstddef>
#include <cstdint>

#include "core/crypto/value_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kKeyBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  static const ox::TeaKey kKey = ox::TeaKeyFromBytes(kKeyBytes);
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  ox::UnscrambleValue(kKey, text);
  return 0;
}
