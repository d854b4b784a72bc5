/*
 * Checks both conversion directions on valid text of each encoded length, and then the number of
 * U+FFFD that malformed input produces.
 */
#include "framework/text/utf.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, RoundTripsEveryLength) {
  // One, two, three and four byte forms, and a pair of surrogates.
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBA";
  const std::u16string utf16 = u"A\u00E9\u20AC\U0001F4FA";
  EXPECT_EQ(ox::Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(ox::Utf16ToUtf8(utf16), utf8);
  EXPECT_EQ(ox::Utf8ToUtf16(""), u"");
}

TEST(Utf, InvalidInputBecomesReplacement) {
  struct Case {
    const char* name;
    std::string in;
    std::u16string out;
  } cases[] = {
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"cut at end", "ab\xE2\x82", u"ab\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
      {"cut before ascii", "\xE2" "x", u"\uFFFDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ox::Utf8ToUtf16(c.in), c.out) << c.name;

  std::u16string lone_high = u"x";
  lone_high.push_back(char16_t(0xD800));
  EXPECT_EQ(ox::Utf16ToUtf8(lone_high), "x\xEF\xBF\xBD");
  // Low before high is no pair, so each unit is replaced separately.
  std::u16string swapped = {char16_t(0xDC00), char16_t(0xD800)};
  EXPECT_EQ(ox::Utf16ToUtf8(swapped), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
