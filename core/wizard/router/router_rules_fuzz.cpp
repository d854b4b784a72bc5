// The router library's rules on any input: a file's PE machine field read
// through a bounded reader, and the input as the texts of an update
// description (keys, addresses) and of the pin settings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/wizard/router/router_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint16_t machine = 0;
  ox::router::ReadPeMachine(
      [&](uint32_t offset, void* out, uint32_t n) {
        if (offset > size || size - offset < n) return false;
        std::memcpy(out, data + offset, n);
        return true;
      },
      &machine);
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  if (ox::router::IsPlainIniKey(text)) {
    for (char16_t c : text) {
      if (c > 0x7F || c == u'\\' || c == u'/' || c == u'=' || c == u'[') __builtin_trap();
    }
  }
  ox::router::IsAbsoluteWebUrl(text);
  uint8_t digest[32];
  for (size_t i = 0; i < sizeof digest; ++i) digest[i] = i < size ? data[i] : 0;
  ox::router::DigestListHas(text, digest, 32);
  ox::router::DigestListHas(text, digest, 20);
  return 0;
}
