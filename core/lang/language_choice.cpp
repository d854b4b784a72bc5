/*
 * Orders a folder listing and picks one language file in a single pass. Sort before choosing,
 * since position decides between files of the same primary language.
 */
#include "core/lang/language_choice.h"

#include <algorithm>

namespace ox {
namespace {

// Only A to Z are folded; other letters compare by code unit, so the order does not depend on the
// locale.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool LessIgnoringCase(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // names that differ only in case: a fixed order all the same
}

}  // namespace

void SortLanguageListing(std::vector<std::u16string>& names) {
  std::sort(names.begin(), names.end(), LessIgnoringCase);
}

std::optional<size_t> ChooseLanguageFile(const std::vector<LanguageFileEntry>& entries,
                                         uint16_t wanted, uint16_t fallback) {
  std::optional<size_t> result, fallback_match;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint16_t id = static_cast<uint16_t>(entries[i].language_id & 0xFFFF);
    if (id == wanted) return i;
    // This comes before the primary-language test: with 0x0809 wanted and 0x0409 as fallback, an
    // exact 0x0409 entry is kept as fallback and cannot displace a 0x0C09 result.
    if (id == fallback) {
      fallback_match = i;
    } else if ((id & 0x3FF) == (wanted & 0x3FF)) {
      result = i;
    } else if ((id & 0x3FF) == (fallback & 0x3FF) && !fallback_match) {
      fallback_match = i;
    }
  }
  return result ? result : fallback_match;
}

}  // namespace ox
