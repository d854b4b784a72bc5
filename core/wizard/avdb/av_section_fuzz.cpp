// The IR code database's section keys on any input: the keys of a section
// (a device type, a board code) as the document gives them, how many fit
// the section's key list, the type's flags and default code, and the blob
// a code names. The input: a board code (4 bytes), then keys separated by
// U+0000 (UTF-16).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/text_helpers.h"
#include "core/wizard/avdb/av_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int board = static_cast<int>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  std::vector<std::u16string> keys(1);
  size_t characters = 0;
  for (size_t i = 4; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0) {
      keys.emplace_back();
    } else {
      keys.back().push_back(c);
      ++characters;
    }
  }
  // Capacities around the whole list's length, and the section's own.
  for (size_t capacity : {size_t{0}, size_t{1}, characters, characters + keys.size(),
                          characters + keys.size() + 1, ox::kListKeysCapacity}) {
    const size_t fit = ox::KeysThatFit(keys, capacity);
    if (fit > keys.size()) std::abort();
    size_t used = 1;
    for (size_t i = 0; i < fit; ++i) used += keys[i].size() + 1;
    if (fit > 0 && used > capacity) std::abort();
  }
  for (const std::u16string& key : keys) {
    ox::GetDeviceTypeFlags(key);
    ox::CAVIRCode code;
    if (ox::GetDefaultIrSetupCode(key, &code)) code.ToString();
    std::string narrow(key.begin(), key.end());
    uint32_t word = 0;
    ox::LookupAvdbDevice(narrow, word);
    ox::CAVIRCode parsed;
    if (parsed.Parse(key)) {
      const std::u16string blob = ox::IrBlobName(board, parsed);
      if (blob.find_first_of(u"/\\:") != std::u16string::npos) std::abort();
      if (!blob.empty() && ox::IrBlobSuffix(board) == nullptr) std::abort();
    }
    ox::EqualsIgnoringAsciiCase(key, keys.front());
  }
  return 0;
}
