// UTF-16 texts of the portable code (char16_t) and of the Windows API
// (wchar_t, also 16 bits there) side by side.
#pragma once

#include <string>
#include <string_view>

namespace ox {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows texts are UTF-16");

inline std::u16string_view AsU16(std::wstring_view w) {
  return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}
inline std::u16string ToU16(std::wstring_view w) { return std::u16string(AsU16(w)); }
inline std::wstring_view AsWide(std::u16string_view s) {
  return {reinterpret_cast<const wchar_t*>(s.data()), s.size()};
}
inline std::wstring ToWide(std::u16string_view s) { return std::wstring(AsWide(s)); }

}  // namespace ox
