// The favourites' texts on arbitrary input (stored group names, picture and
// export names, country codes, channel numbers and an item's type and
// picture flag come from packages): the escaping round trip, the export
// name's characters, the country code, the item's attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ui/favourites/favorite_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  // Escaping leaves no line break and gives back the text, unless the text
  // held the two characters "\n" or "\r" itself (which read back as line
  // breaks, as they always have); unescaping anything never grows it.
  const std::wstring escaped = ox::EscapeText(text, true);
  if (escaped.find_first_of(L"\r\n") != std::wstring::npos) std::abort();
  const bool literal = text.find(L"\\n") != std::wstring::npos || text.find(L"\\r") != std::wstring::npos;
  if (!literal && ox::EscapeText(escaped, false) != text) std::abort();
  if (ox::EscapeText(text, false).size() > text.size()) std::abort();
  const std::wstring name = ox::MakeExportFileName(text, L".tqf", L"Favorites.tqf");
  if (name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) std::abort();
  for (wchar_t c : name)
    if (c < 32) std::abort();
  if (auto code = ox::ParseCountryCode(text); code && *code < -INT32_MAX) std::abort();
  const int type = ox::ParseFavoriteType(text);
  if (type != ox::kFavoriteUnknown && type != ox::kFavoriteControl && type != ox::kFavoriteChannel) std::abort();
  ox::FavoriteRecord item;
  item.type = type;
  item.isImage = ox::ParseIsImage(text);
  item.number = text;
  ox::IsFavoriteUsable(item, {});
  ox::IsLogoListed(item, ox::kFavoriteChannel, ox::LowerText(text), nullptr);
  return 0;
}
