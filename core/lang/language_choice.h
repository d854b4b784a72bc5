// The choice of the language string file among the files of the "Language"
// folder, apart from the file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ox {

// One valid language file of the listing and the id it declares.
struct LanguageFileEntry {
  std::u16string name;
  uint32_t language_id = 0;
};

// Sorts a folder listing by name, ignoring case, so that the choice below
// is the same on every file system.
void SortLanguageListing(std::vector<std::u16string>& names);

// Walks the entries in order: an exact match of the wanted id (low 16 bits)
// wins at once; otherwise the last entry of the wanted primary language (low
// 10 bits); otherwise the fallback: the last exact fallback id, else the
// first entry of the fallback's primary language. The index of the result,
// or nothing.
std::optional<size_t> ChooseLanguageFile(const std::vector<LanguageFileEntry>& entries,
                                         uint16_t wanted, uint16_t fallback);

}  // namespace ox
