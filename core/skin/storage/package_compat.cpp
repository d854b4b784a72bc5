#include "core/skin/storage/package_compat.h"

#include <limits>

#include "core/util/text_helpers.h"

namespace ox {
namespace {

// White space as the platform's wide-character classification has it (the
// Unicode White_Space characters of the basic plane).
bool IsWhiteSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::u16string_view TrimWhiteSpace(std::u16string_view s) {
  while (!s.empty() && IsWhiteSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhiteSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A component Windows reads as a step up or as nothing at all: it drops a
// component's trailing dots and blanks.
bool IsOnlyDotsAndBlanks(std::u16string_view part) {
  for (char16_t c : part)
    if (c != u'.' && c != u' ') return false;
  return true;
}

// A component Windows opens as a device, whatever folder it is in: the
// reserved name, then nothing, blanks or an extension.
bool IsDeviceName(std::u16string_view part) {
  std::u16string_view stem = part.substr(0, part.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (std::u16string_view device : {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$"})
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  if (stem.size() != 4) return false;
  const std::u16string_view prefix = stem.substr(0, 3);
  if (!EqualsIgnoringAsciiCase(prefix, u"com") && !EqualsIgnoringAsciiCase(prefix, u"lpt")) return false;
  const char16_t n = stem[3];
  return (n >= u'1' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
}

}  // namespace

int32_t PackageFormatNumber(std::u16string_view formatCompatible) {
  int64_t n = 0;
  for (char16_t c : formatCompatible) {
    if (c < u'0' || c > u'9') break;
    n = std::min<int64_t>(n * 10 + (c - u'0'), std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(n);
}

PackageCompat CheckPackageCompat(std::u16string_view formatCompatible, std::u16string_view productCompatible,
                                 int formatMin, int formatMax, std::u16string_view productId) {
  if (formatMin != 0 && formatMax != 0 && formatMax >= formatMin && !formatCompatible.empty()) {
    const int32_t n = PackageFormatNumber(formatCompatible);
    if (n < formatMin || n > formatMax) return PackageCompat::kFormatRefused;
  }
  if (productId.empty() || productCompatible.empty()) return PackageCompat::kCompatible;
  for (size_t start = 0;;) {
    const size_t comma = productCompatible.find(u',', start);
    const std::u16string_view token = productCompatible.substr(start, comma == std::u16string_view::npos
                                                                          ? std::u16string_view::npos
                                                                          : comma - start);
    if (EqualsIgnoringAsciiCase(TrimWhiteSpace(token), productId)) return PackageCompat::kCompatible;
    if (comma == std::u16string_view::npos) return PackageCompat::kProductRefused;
    start = comma + 1;
  }
}

bool IsContainedEntryName(std::u16string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.find_first_of(u":\0", 0, 2) != std::u16string_view::npos) return false;
  for (size_t start = 0;;) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::u16string_view part = name.substr(start, end - start);
    // An empty component ("a//b") is one separator more, nothing else.
    if (!part.empty() && (IsOnlyDotsAndBlanks(part) || IsDeviceName(part))) return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

}  // namespace ox
