/*
 * Pins the exact output of the text helpers, mostly at the edges where a small change would show:
 * range borders, empty pieces, the tick wrap and characters dropped from XML.
 */
#include "core/util/text_helpers.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }

// Each private range is tested at or next to its borders, so a wrong shift or mask shows up as a
// neighbour on the wrong side.
TEST(TextHelpersTest, PrivateRanges) {
  struct Case {
    uint32_t address;
    bool is_private;
  } cases[] = {
      {Ip(10, 0, 0, 0), true},       {Ip(10, 255, 255, 255), true}, {Ip(11, 0, 0, 0), false},
      {Ip(172, 15, 255, 255), false}, {Ip(172, 16, 0, 0), true},     {Ip(172, 31, 255, 255), true},
      {Ip(172, 32, 0, 0), false},    {Ip(192, 168, 255, 255), true}, {Ip(192, 169, 0, 0), false},
      {Ip(127, 0, 0, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrivateIPv4(c.address), c.is_private) << std::hex << c.address;
}

TEST(TextHelpersTest, Texts) {
  const uint8_t bytes[] = {0x0A, 0x1B};
  EXPECT_EQ(FormatHexBytes(bytes, 2, u"x", u':'), u"x0A:1B");
  EXPECT_EQ(FormatHexBytes(bytes, 2), u"0A1B");
  EXPECT_EQ(FormatVersionText(1, 0, 65535), u"1.0.65535");
  EXPECT_EQ(FormatSignatureText(0x00, 0xAB, 0x7F), u"00:AB:7F");
  // Only the low byte counts: 0x100 has a zero low byte although the flag itself is not zero.
  EXPECT_EQ(FormatFlagText(0x100), u"0");
  EXPECT_EQ(FormatFlagText(0x2), u"1");
}

TEST(TextHelpersTest, SplitPipeList) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(SplitPipeList(u"whole"), V{u"whole"});
  EXPECT_EQ(SplitPipeList(u""), V{u""});
  EXPECT_EQ(SplitPipeList(u"a|b|"), (V{u"a", u"b", u""}));
  // Two bars separate three pieces, all of them empty.
  EXPECT_EQ(SplitPipeList(u"||"), (V{u"", u"", u""}));
}

TEST(TextHelpersTest, TickDiffSeconds) {
  EXPECT_EQ(TickDiffSeconds(0xFFFFF000, 0x00000100), 4);
  EXPECT_EQ(TickDiffSeconds(1000, 1000), 0);
  // 2999 ms are cut to 2 whole seconds, not rounded to 3.
  EXPECT_EQ(TickDiffSeconds(1000, 3999), 2);
}

TEST(TextHelpersTest, XmlEscapeKeepsUtf8AndDropsControlCharacters) {
  // The byte 0x01 disappears, the tab stays, and the two UTF-8 bytes pass through unchanged.
  EXPECT_EQ(XmlEscape(std::string_view("a<b>&\"'\x01\t\xC3\xA4")),
            "a&lt;b&gt;&amp;&quot;&apos;\t\xC3\xA4");
  EXPECT_EQ(XmlEscape(std::u16string_view(u"\u00e4\u0002<")), u"\u00e4&lt;");
}

}  // namespace
}  // namespace ox
