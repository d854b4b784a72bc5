// Language files on any input: the values a file's lines give (the version
// and id numbers, texts with escapes and the product placeholders) and the
// choice among the files of a folder. The input is a listing of files, one
// line each: "name|id|text" (the rest of a line is the file's text).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config/config_value.h"
#include "core/lang/language_choice.h"

namespace {

std::u16string Wide(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(c >= 0x80 ? static_cast<char16_t>(0x400 + c) : c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const uint16_t wanted = in.ConsumeIntegral<uint16_t>();
  const uint16_t fallback = in.ConsumeIntegral<uint16_t>();
  const std::u16string product = Wide(in.ConsumeRandomLengthString(16));
  const std::u16string software = Wide(in.ConsumeRandomLengthString(16));

  std::vector<std::u16string> listing;
  std::vector<std::u16string> ids, texts;
  while (in.remaining_bytes() > 0 && listing.size() < 64) {
    std::u16string line = Wide(in.ConsumeRandomLengthString(256));
    size_t a = line.find(u'|');
    size_t b = a == std::u16string::npos ? a : line.find(u'|', a + 1);
    listing.push_back(line.substr(0, a));
    ids.push_back(a == std::u16string::npos ? std::u16string() : line.substr(a + 1, b == std::u16string::npos ? b : b - a - 1));
    texts.push_back(b == std::u16string::npos ? std::u16string() : line.substr(b + 1));
  }

  std::vector<std::u16string> sorted = listing;
  ox::SortLanguageListing(sorted);
  if (sorted.size() != listing.size()) std::abort();

  std::vector<ox::LanguageFileEntry> entries;
  for (size_t i = 0; i < listing.size(); ++i) {
    int id = 0;
    if (!ox::ParseConfigInt(ids[i], &id)) id = 0;
    id = ox::ClampConfigInt(id, 1, -1);
    entries.push_back({listing[i], static_cast<uint32_t>(id)});

    std::u16string text = texts[i];
    const std::u16string before = text;
    if (ox::DecodeValue(text) && text.size() >= before.size()) std::abort();
    const std::u16string replaced = ox::ReplacePlaceholders(text, product, software);
    if (product.empty() && software.empty() && replaced != text) std::abort();
  }

  const std::optional<size_t> chosen = ox::ChooseLanguageFile(entries, wanted, fallback);
  if (chosen) {
    if (*chosen >= entries.size()) std::abort();
    // An exact match wins: the first one.
    for (size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].language_id & 0xFFFF) == wanted) {
        if (*chosen != i) std::abort();
        break;
      }
    }
  } else {
    for (const ox::LanguageFileEntry& e : entries) {
      const uint16_t id = static_cast<uint16_t>(e.language_id);
      if ((id & 0x3FF) == (wanted & 0x3FF) || (id & 0x3FF) == (fallback & 0x3FF)) std::abort();
    }
  }
  return 0;
}
