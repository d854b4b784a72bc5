/*
 * Checks the value rules on literal texts, without any file. The number and escape tests walk
 * tables whose rows hold an input, the expected success or change flag and the expected result.
 * The other two call the functions directly, one of them chaining replacement and decoding.
 */
#include "core/config/config_value.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

// The rows include the less obvious results: "0X1F" and "0x" are read as decimal 0, "#0x10"
// accepts both prefixes and gives 16, and "e" is found in "yes" before "false" is tried.
TEST(ParseConfigIntTest, NumbersAndWords) {
  struct Case {
    const char16_t* text;
    bool ok;
    int value;
  } cases[] = {
      {u"0x1F", true, 31},     {u"#1F", true, 31},     {u"0X1F", true, 0},
      {u"  12abc", true, 12},  {u"-7", true, -7},      {u"\t+42", true, 42},
      {u"Yes", true, 1},       {u"TRUE", true, 1},     {u"y", true, 1},
      {u"e", true, 1},         {u"n", true, 0},        {u"false", true, 0},
      {u"0xFFFFFFFF", true, -1}, {u"#0x10", true, 16}, {u"maybe", false, 0},
      {u"", false, 0},         {u"   ", false, 0},     {u"0x", true, 0},
  };
  for (const Case& c : cases) {
    // A start value that no row expects, so a write on failure would show.
    int value = 12345;
    EXPECT_EQ(ParseConfigInt(c.text, &value), c.ok);
    if (c.ok) EXPECT_EQ(value, c.value);
    else EXPECT_EQ(value, 12345);  // untouched on failure
  }
}

TEST(DecodeValueTest, EscapesInOnePass) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
    bool changed;
  } cases[] = {
      {u"a\\nb", u"a\nb", true},
      {u"\\r\\t", u"\r\t", true},
      {u"c:\\\\dir", u"c:\\dir", true},
      {u"\\\\n", u"\\n", true},        // the pair "\\" is taken first
      {u"c:\\dir", u"c:\\dir", false},  // unknown escape stays, nothing replaced
      {u"end\\", u"end\\", false},
      {u"plain", u"plain", false},
  };
  for (const Case& c : cases) {
    std::u16string v = c.in;
    // The flag is true only after a translation; for the rows with false, v must still equal the
    // input.
    EXPECT_EQ(DecodeValue(v), c.changed);
    EXPECT_EQ(v, c.out);
  }
}

TEST(ReplacePlaceholdersTest, ProductThenSoftwareAndEmptyMeansNone) {
  EXPECT_EQ(ReplacePlaceholders(u"#ProductName# by #SoftwareName#, #ProductName#", u"Box", u"Player"),
            u"Box by Player, Box");
  // An empty product leaves its placeholder standing even though a software name is given.
  EXPECT_EQ(ReplacePlaceholders(u"#ProductName#", u"", u"Player"), u"#ProductName#");
  // Escapes in a product name are decoded after replacement.
  std::u16string v = ReplacePlaceholders(u"[#ProductName#]", u"A\\tB", u"");
  EXPECT_TRUE(DecodeValue(v));
  EXPECT_EQ(v, u"[A\tB]");
}

TEST(ClampConfigIntTest, ClampsOnlyWhenMaxNotBelowMin) {
  EXPECT_EQ(ClampConfigInt(15, 0, 10), 10);
  EXPECT_EQ(ClampConfigInt(20, 0, 10), 10);
  EXPECT_EQ(ClampConfigInt(-3, 0, 10), 0);
  // With max -1 below min 1 there is no range, so 99 passes through.
  EXPECT_EQ(ClampConfigInt(99, 1, -1), 99);
}

}  // namespace
}  // namespace ox
