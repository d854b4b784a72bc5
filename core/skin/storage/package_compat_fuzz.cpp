// A package's compatibility values and entry names on any input. The input:
// the format range (two 32-bit numbers, little-endian), then UTF-16 text:
// the format value, the product list and the product id, separated by
// U+0000; every part and the whole text are also tried as entry names.
//
// The compatibility check: a refusal only where a check applies, and a
// product id that is one of the list's tokens (in any letter case, blanks
// round it) always passes. An entry name taken as contained stays inside
// the folder it is unpacked into when Windows resolves it (trailing dots
// and blanks of each component dropped, "." and ".." steps taken), holds
// no drive, stream or device, and stays contained below a sub-folder;
// with a step up after it, it never is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/skin/storage/package_compat.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// How deep below the folder the name ends up; -1 when a step leaves it.
int ResolvedDepth(std::u16string_view name) {
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::u16string_view part = name.substr(start, end - start);
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.remove_suffix(1);
    const std::u16string_view whole = name.substr(start, end - start);
    if (whole == u".." || (part.empty() && whole.find(u"..") != std::u16string_view::npos)) {
      if (--depth < 0) return -1;
    } else if (!part.empty()) {
      ++depth;
    }
    start = end + 1;
  }
  return depth;
}

void CheckEntryName(std::u16string_view name) {
  if (!ox::IsContainedEntryName(name)) return;
  if (ResolvedDepth(name) < 0) std::abort();
  if (name.find_first_of(u":\0", 0, 2) != std::u16string_view::npos || IsSeparator(name.front())) std::abort();
  std::u16string below = u"sub/";
  below += name;
  if (!ox::IsContainedEntryName(below)) std::abort();
  std::u16string up(name);
  up += u"/..";
  if (ox::IsContainedEntryName(up)) std::abort();
}

char16_t FlipAsciiCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - u'a' + u'A');
  if (c >= u'A' && c <= u'Z') return char16_t(c - u'A' + u'a');
  return c;
}

bool IsGraphicAscii(char16_t c) { return c > u' ' && c < 0x7F; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  auto word = [&](size_t at) {
    return static_cast<int>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                            static_cast<uint32_t>(data[at + 3]) << 24);
  };
  const int formatMin = word(0), formatMax = word(4);
  std::u16string text((size - 8) / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(data[8 + 2 * i] | data[8 + 2 * i + 1] << 8);

  std::vector<std::u16string_view> parts;
  const std::u16string_view all(text);
  for (size_t start = 0; parts.size() < 3;) {
    const size_t cut = all.find(u'\0', start);
    parts.push_back(all.substr(start, cut == std::u16string_view::npos ? cut : cut - start));
    if (cut == std::u16string_view::npos) break;
    start = cut + 1;
  }
  parts.resize(3);
  const std::u16string_view format = parts[0], products = parts[1], product = parts[2];

  using ox::PackageCompat;
  const PackageCompat result = ox::CheckPackageCompat(format, products, formatMin, formatMax, product);
  const bool formatChecked = formatMin != 0 && formatMax != 0 && formatMax >= formatMin && !format.empty();
  if (result == PackageCompat::kFormatRefused) {
    if (!formatChecked) std::abort();
    const int32_t n = ox::PackageFormatNumber(format);
    if (n >= formatMin && n <= formatMax) std::abort();
  }
  if (result == PackageCompat::kProductRefused && (product.empty() || products.empty())) std::abort();
  if (result != PackageCompat::kFormatRefused && !product.empty() && !products.empty() &&
      product.find(u',') == std::u16string_view::npos && IsGraphicAscii(product.front()) &&
      IsGraphicAscii(product.back())) {
    // The id itself, in other letters' case and with blanks round it, at
    // the end of the list.
    std::u16string listed(products);
    listed += u", ";
    for (char16_t c : product) listed.push_back(FlipAsciiCase(c));
    listed += u" \t";
    if (ox::CheckPackageCompat(format, listed, formatMin, formatMax, product) != PackageCompat::kCompatible)
      std::abort();
  }

  for (std::u16string_view part : parts) CheckEntryName(part);
  CheckEntryName(all);
  return 0;
}
