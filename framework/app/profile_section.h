// A section of a profile (.ini) file read whole.
#pragma once

#include <windows.h>

#include <vector>

namespace ox {

// The section's "key=value" lines as the system lists them, each ended by a
// zero and the list by one more; a section that does not fit in firstSize
// characters is read again with more room (up to 16 M characters).
inline std::vector<wchar_t> ReadProfileSection(const wchar_t* path, const wchar_t* section,
                                               size_t firstSize) {
  std::vector<wchar_t> list(firstSize);
  for (;;) {
    const DWORD n = GetPrivateProfileSectionW(section, list.data(), static_cast<DWORD>(list.size()), path);
    if (n + 2 < list.size() || list.size() >= (1u << 24)) {
      list.resize(n + 2);
      list[n] = list[n + 1] = L'\0';
      return list;
    }
    list.assign(list.size() * 4, L'\0');
  }
}

}  // namespace ox
