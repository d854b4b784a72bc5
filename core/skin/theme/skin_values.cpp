/*
 * Turns attribute text into integers, booleans, reals and state bits. Each parser works on a local
 * value and writes its output only once the text is accepted, so a caller can preload a default
 * and ignore a failure. Letters, digits and blanks are tested as plain ASCII ranges, without the
 * locale; only reals go through the C library.
 */
#include "core/skin/theme/skin_values.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace ox {
namespace {

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return 0;
}

bool IsBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

bool EqualsNoCase(std::wstring_view a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = wchar_t(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = wchar_t(y - L'A' + L'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

bool ParseSkinNumber(std::wstring_view text, int32_t* out) {
  if (text.empty()) return false;
  // Tested before blanks are skipped, so " #10" takes the decimal path, stops at "#" and gives 0.
  if (text[0] == L'#') {
    uint32_t v = 0;
    for (wchar_t c : text.substr(1)) v = (v << 4) + uint32_t(HexValue(c));
    *out = int32_t(v);
    return true;
  }
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  // Takes one sign at most: "+-5" stops at the "-" and gives 0.
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    v = v * 10 + (text[i] - L'0');
    // Holding v in every round keeps v * 10 inside 64 bits however long the text is. The limit is
    // one above the int32 maximum so that negation can reach -2147483648 exactly; a positive value
    // is brought down by one below.
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) v = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  *out = int32_t(v);
  return true;
}

bool ParseSkinBool(std::wstring_view text, bool* out) {
  if (EqualsNoCase(text, L"true") || text == L"1") {
    *out = true;
    return true;
  }
  if (EqualsNoCase(text, L"false") || text == L"0") {
    *out = false;
    return true;
  }
  return false;
}

bool ParseSkinReal(std::wstring_view text, double* out) {
  if (text.empty()) return false;
  // wcstod needs a terminated string; the prefix rule is the same as atof's.
  std::wstring copy(text);
  wchar_t* end = nullptr;
  double v = std::wcstod(copy.c_str(), &end);
  if (end == copy.c_str()) v = 0;
  *out = v;
  return true;
}

bool ParseStateList(std::wstring_view text, int32_t* inOut) {
  // The loop would read empty text as one unknown empty name and reject it, as it does the end of
  // "Hot;".
  if (text.empty()) return true;
  int32_t v = *inOut;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(L';', start);
    std::wstring_view name = text.substr(start, semi == std::wstring_view::npos ? std::wstring_view::npos : semi - start);
    if (name == L"Normal") v = kSkinStateNormal;
    else if (name == L"Disabled") v = kSkinStateDisabled;
    else if (name == L"Focused") v = kSkinStateFocused;
    else if (name == L"Pressed") v = kSkinStatePressed;
    else if (name == L"Selected") v |= kSkinStateSelected;  // taken once, never carried into Hot
    else if (name == L"Hot") v |= kSkinStateHot;
    else return false;
    if (semi == std::wstring_view::npos) break;
    start = semi + 1;
  }
  *inOut = v;
  return true;
}

int32_t TruncToInt(double value) {
  // NaN compares false with both limits and would otherwise reach the cast.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(value);
}

}  // namespace ox
