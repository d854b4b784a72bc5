/*
 * Decides names, sizes, filters and command ids for favourites, keeping no state between calls.
 * What depends on files or packages comes in through the taken and exists callbacks, so a chosen
 * name is only as current as their answers. Listed and SameTextIgnoringCase carry the case-blind
 * comparisons of paths, names, logo ids and commands. IsFavoriteId is the one test of a command
 * id: NextFavoriteId searches with it and FavoriteIdCapacity counts with it, so both follow a
 * change of the ranges.
 */
#include "core/ui/favourites/favorite_rules.h"

#include <cwctype>
#include <string_view>

namespace ox {

int ParseFavoriteType(const std::wstring& text) {
  if (text == L"channel") return kFavoriteChannel;
  if (text == L"control") return kFavoriteControl;
  return kFavoriteUnknown;
}

const wchar_t* FavoriteTypeText(int type) { return type == kFavoriteControl ? L"control" : L"channel"; }

bool ParseIsImage(const std::optional<std::wstring>& text) {
  return text && text->find(L"false") == std::wstring::npos;
}

std::wstring EscapeText(const std::wstring& text, bool escape) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (escape) {
      if (c == L'\n') out += L"\\n";
      else if (c == L'\r') out += L"\\r";
      else out += c;
    } else if (c == L'\\' && i + 1 < text.size() && (text[i + 1] == L'n' || text[i + 1] == L'r')) {
      // ++i steps onto the letter, so the pair is consumed as one; a backslash at the very end has
      // no partner and is copied as it is.
      out += text[++i] == L'n' ? L'\n' : L'\r';
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring LowerText(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

bool SameTextIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

namespace {

bool Listed(const std::vector<std::wstring>& list, const std::wstring& text) {
  for (const std::wstring& entry : list)
    if (SameTextIgnoringCase(entry, text)) return true;
  return false;
}

constexpr int kMaxNameTries = 1000;

}  // namespace

std::wstring MakeUniqueGroupFileName(const std::wstring& folder,
                                     const std::vector<std::wstring>& groupPaths,
                                     const std::vector<std::wstring>& emptyPaths, bool keepEmpty,
                                     const std::function<bool(const std::wstring&)>& taken) {
  // Only the first empty path is considered; if it is also a listed group, the numbered names
  // below are tried.
  if (!keepEmpty && !emptyPaths.empty() && !Listed(groupPaths, emptyPaths.front()))
    return emptyPaths.front();
  const std::wstring first = folder + L"Favorites.tqf";
  // rfind finds the dot of ".tqf" even when the folder has dots of its own, so "(2)" lands before
  // the extension.
  const size_t dot = first.rfind(L'.');
  const std::wstring base = first.substr(0, dot), extension = first.substr(dot);
  std::wstring candidate = first;
  for (int counter = 1; counter <= kMaxNameTries; ++counter) {
    if (counter > 1) candidate = base + L"(" + std::to_wstring(counter) + L")" + extension;
    if (Listed(groupPaths, candidate) || Listed(emptyPaths, candidate)) continue;
    if (taken && taken(candidate)) continue;
    return candidate;
  }
  return {};
}

std::wstring MakeUniqueGroupName(const std::wstring& name, const std::wstring* exclude,
                                 const std::vector<std::wstring>& groupNames) {
  // An entry equal to exclude cannot clash, so a group being renamed may keep its name or change
  // only its case.
  auto clash = [&](const std::wstring& candidate) {
    for (const std::wstring& entry : groupNames)
      if ((!exclude || !SameTextIgnoringCase(entry, *exclude)) && SameTextIgnoringCase(entry, candidate))
        return true;
    return false;
  };
  std::wstring candidate = name;
  for (int counter = 1; counter < kMaxNameTries && clash(candidate); ++counter)
    candidate = counter == 1 ? name + L" Copy" : name + L" Copy(" + std::to_wstring(counter) + L")";
  return candidate;
}

std::wstring MakePictureEntryName(const std::wstring& fileName,
                                  const std::function<bool(const std::wstring&)>& exists) {
  if (fileName.empty()) return {};
  std::wstring candidate = fileName;
  for (int counter = 1; exists(candidate); ++counter) {
    if (counter > kMaxNameTries) return {};
    // Built from fileName each time, so the prefixes do not pile up: "copy2_logo.bmp", not
    // "copy2_copy1_logo.bmp".
    candidate = L"copy" + std::to_wstring(counter) + L"_" + fileName;
  }
  return candidate;
}

std::wstring MakeExportFileName(const std::wstring& groupName, const std::wstring& extension,
                                const std::wstring& packageFileName) {
  std::wstring name;
  for (wchar_t c : groupName)
    if (c >= 32 && std::wstring_view(L"\\/:*?\"<>|").find(c) == std::wstring_view::npos) name += c;
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
  // Leading blanks go too, but leading dots stay: " My. " has become " My" by now and ends as
  // "My".
  size_t lead = name.find_first_not_of(L' ');
  name.erase(0, lead == std::wstring::npos ? name.size() : lead);
  return name.empty() ? packageFileName : name + extension;
}

std::wstring FileNamePart(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::optional<ThumbnailSize> GetThumbnailSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  // The product needs 64 bits, as 4294967294 * 64 does not fit in 32. A 100 x 300 picture gives
  // 100 * 64 / 300 = 21 by 64, and a small one is enlarged, 10 x 10 to 64 x 64.
  ThumbnailSize size = height > width ? ThumbnailSize{uint32_t(uint64_t(width) * 64 / height), 64}
                                      : ThumbnailSize{64, uint32_t(uint64_t(height) * 64 / width)};
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

std::optional<int> ParseCountryCode(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  // At least one digit must follow the sign directly, so "", "-" and "- 5" are refused.
  if (i == text.size() || text[i] < L'0' || text[i] > L'9') return std::nullopt;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    // Checked after each digit, so value stays far below the 64-bit limit however long the text
    // is. The sign is applied later, which makes -2147483647 the lowest code accepted.
    if (value > INT32_MAX) return std::nullopt;
  }
  while (i < text.size() && (text[i] == L' ' || text[i] == L'\t')) ++i;
  if (i != text.size()) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

bool CountryMatches(const std::vector<std::optional<int>>& codes, int country) {
  // Codes that could not be read still make the list non-empty, so a library with nothing else
  // matches only country -1.
  if (country == -1 || codes.empty()) return true;
  for (const std::optional<int>& code : codes)
    if (code && (*code == country || *code == -1)) return true;
  return false;
}

bool IsLogoListed(const FavoriteRecord& item, int type, const std::wstring& search,
                  const std::vector<std::wstring>* supportedIds) {
  if (item.type != type || item.id.empty()) return false;
  // Only the item's texts are lowered here; the caller has to pass search in lower case already.
  if (!search.empty() && LowerText(item.caption).find(search) == std::wstring::npos &&
      LowerText(item.description).find(search) == std::wstring::npos)
    return false;
  return !supportedIds || Listed(*supportedIds, item.id);
}

bool IsFavoriteId(uint32_t id) {
  if (id < kFavoriteIdFirst || id >= kFavoriteIdEnd) return false;
  for (const CommandRange& range : kFavouriteSkipped)
    if (InRange(range, id)) return false;
  return true;
}

uint32_t NextFavoriteId(uint32_t after) {
  // Ids are handed out by passing the last one back in; 0 both starts the chain and ends it.
  for (uint32_t id = after < kFavoriteIdFirst ? kFavoriteIdFirst : after + 1; id < kFavoriteIdEnd; ++id)
    if (IsFavoriteId(id)) return id;
  return 0;
}

size_t FavoriteIdCapacity() {
  size_t count = 0;
  for (uint32_t id = kFavoriteIdFirst; id < kFavoriteIdEnd; ++id) count += IsFavoriteId(id);
  return count;
}

bool IsFavoriteUsable(const FavoriteRecord& item, const std::vector<std::wstring>& supportedCommands) {
  if (item.type == kFavoriteControl) return Listed(supportedCommands, item.id);
  if (item.type != kFavoriteChannel) return false;
  // Read as a decimal integer: leading blanks, a sign, then digits ("12-1"
  // reads as 12, "-5" as -5, "" and "-0" as 0).
  size_t i = item.number.find_first_not_of(L" \t");
  // Only a minus can make the number negative, so its value is not computed and cannot overflow: "
  // -05" meets the 5 and is refused, "-0" runs out of digits and is usable.
  if (i == std::wstring::npos || item.number[i] != L'-') return true;
  for (++i; i < item.number.size() && item.number[i] >= L'0' && item.number[i] <= L'9'; ++i)
    if (item.number[i] != L'0') return false;
  return true;
}

}  // namespace ox
