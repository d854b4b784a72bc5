#include "core/skin/storage/package_compat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace ox {
namespace {

std::string Printable(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[12];
      std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

TEST(PackageCompatTest, FormatRangeAndProductList) {
  using enum PackageCompat;
  struct Case {
    std::u16string_view format, products;
    int min, max;
    std::u16string_view product;
    PackageCompat expected;
  } cases[] = {
      // The product list: tokens trimmed, compared ignoring case.
      {u"", u" AB12 , cd34 ", 0, 0, u"ab12", kCompatible},
      {u"", u" AB12 , cd34 ", 0, 0, u"CD34", kCompatible},
      {u"", u" AB12 , cd34 ", 0, 0, u"ab", kProductRefused},
      {u"", u" AB12 , cd34 ", 0, 0, u"AB12 ", kProductRefused},  // the id itself is not trimmed
      {u"", u"\tAB12\u3000,\u00A0cd34\r\n", 0, 0, u"cd34", kCompatible},
      {u"", u"ab12,", 0, 0, u"ab12", kCompatible},
      {u"", u",", 0, 0, u"ab12", kProductRefused},
      {u"", u",,,", 0, 0, u"x", kProductRefused},
      {u"", u",", 0, 0, u"", kCompatible},  // an empty product id is no product id
      {u"", u"", 0, 0, u"ab12", kCompatible},  // an empty list lets every product in
      // Only ASCII letters fold: an id is not equal to a look-alike.
      {u"", u"\u00C9B12", 0, 0, u"\u00E9b12", kProductRefused},
      {u"", u"AB\u0131", 0, 0, u"abi", kProductRefused},
      {u"", std::u16string_view(u"AB\0", 3), 0, 0, u"ab", kProductRefused},
      // The format: its leading number within the range.
      {u"1", u"", 1, 1, u"", kCompatible},
      {u"2", u"", 1, 1, u"", kFormatRefused},
      {u"x1", u"", 1, 1, u"", kFormatRefused},  // no digit first: 0
      {u"1beta", u"", 1, 1, u"", kCompatible},
      {u" 1", u"", 1, 1, u"", kFormatRefused},
      {u"", u"", 1, 1, u"", kCompatible},
      {u"9", u"", 2, 1, u"", kCompatible},  // max below min: no format check
      {u"9", u"", 0, 5, u"", kCompatible},  // min 0: no format check
      {u"9", u"", 5, 0, u"", kCompatible},
      {u"99999999999999", u"", 1, 5, u"", kFormatRefused},
      {u"99999999999999", u"", 1, 2147483647, u"", kCompatible},  // held at the largest value
      {u"\uFF11", u"", 1, 1, u"", kFormatRefused},  // a full-width digit is no digit
      // The format is decided first.
      {u"2", u"other", 1, 1, u"ab12", kFormatRefused},
      {u"1", u"other", 1, 1, u"ab12", kProductRefused},
      {u"1", u"other,AB12", 1, 1, u"ab12", kCompatible},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckPackageCompat(c.format, c.products, c.min, c.max, c.product), c.expected)
        << "format '" << Printable(c.format) << "' products '" << Printable(c.products) << "' range " << c.min
        << ".." << c.max << " product '" << Printable(c.product) << "'";
  }
  EXPECT_EQ(PackageFormatNumber(u"0012x"), 12);
  EXPECT_EQ(PackageFormatNumber(u"-3"), 0);
}

TEST(PackageCompatTest, EntryNamesStayInsideThePackage) {
  struct Case {
    std::u16string_view name;
    bool contained;
  } cases[] = {
      {u"property.xml", true},
      {u"skins/blue.png", true},
      {u"pictures\\logo.bmp", true},
      {u"a//b.png", true},
      {u"..a.png", true},
      {u"a..b", true},
      {u"a..", true},
      {u"console.png", true},
      {u"con2.png", true},
      {u"COM10", true},
      {u"LPT0.bmp", true},
      {u"xaux", true},
      {u"\u00E9t\u00E9.png", true},
      // Outside the package, or no name.
      {u"", false},
      {u"\\windows\\win.ini", false},
      {u"/etc/passwd", false},
      {u"C:x.png", false},
      {u"C:\\x.png", false},
      {u"logo.png:stream", false},
      {u"..", false},
      {u"../x.png", false},
      {u"..\\x.png", false},
      {u"a/../../x.png", false},
      {u"a\\..", false},
      // Windows trims a component's trailing dots and blanks.
      {u"...", false},
      {u"...\\x.png", false},
      {u".. \\x.png", false},
      {u". ./x.png", false},
      {u"./x.png", false},
      {u"a/ /b", false},
      {std::u16string_view(u"a.png\0../x", 10), false},
      // Devices, in any folder, with any extension.
      {u"CON", false},
      {u"con.png", false},
      {u"Nul .txt", false},
      {u"aux\\x.png", false},
      {u"x/prn", false},
      {u"com1", false},
      {u"LPT9.bmp", false},
      {u"COM\u00B9.png", false},
      {u"conin$", false},
      {u"CONOUT$.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsContainedEntryName(c.name), c.contained) << Printable(c.name);
}

}  // namespace
}  // namespace ox
