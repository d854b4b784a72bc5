// Formats and macro texts from data files: neither may read beyond what the
// caller gives.
#include <cstddef>
#include <cstdint>

#include "core/config/config_value.h"
#include "core/lang/checked_format.h"
#include "core/lang/text_macros.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  ox::FormatChecked(text, {u"one", 2, u"three"});
  std::u16string out;
  ox::ExpandMacroText(text, [](std::u16string_view n) -> std::optional<std::u16string> {
    if (n.size() % 2) return std::u16string(n) + u"!";
    return std::nullopt;
  }, &out);
  int value = 0;
  ox::ParseConfigInt(text, &value);
  ox::DecodeValue(text);
  return 0;
}
