// Brand code lists of the IR code database from arbitrary text: the codes
// taken are distinct, none is the empty code, and each one's text reads back
// as the same code.
#include <cstring>

#include "core/wizard/avdb/av_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  std::vector<ox::CAVIRCode> codes;
  bool added = ox::AppendCodeList(text, codes);
  if (added != !codes.empty()) __builtin_trap();
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i].IsEmpty()) __builtin_trap();
    for (size_t j = 0; j < i; ++j)
      if (codes[i].SameCode(codes[j])) __builtin_trap();
    ox::CAVIRCode copy = codes[i];
    std::u16string printed = copy.ToString();
    ox::CAVIRCode back;
    if (!back.Parse(printed) || !back.SameCode(codes[i])) __builtin_trap();
  }
  // A second pass over the same list adds nothing.
  if (ox::AppendCodeList(text, codes)) __builtin_trap();
  return 0;
}
