/*
 * Checks the value parsers mostly through tables of text, expected result and expected value. The
 * output is preset before the calls, so a row that must fail can show that the preset survived.
 */
#include "core/skin/theme/skin_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ox {
namespace {

TEST(SkinValues, Numbers) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  };
  // In "#1G2" the value goes 1, 0x10, 0x102: the "G" still shifts by one digit.
  const Case cases[] = {
      {L"#FF8000", true, 0xFF8000},
      {L"#ff8000", true, 0xFF8000},
      {L"#FFFFFFFF", true, -1},
      {L"#1G2", true, 0x102},             // a non-digit adds 0
      {L"#123456789", true, 0x23456789},  // shifted out of 32 bits
      {L"#", true, 0},
      {L" -12x", true, -12},
      {L"+7", true, 7},
      {L"abc", true, 0},
      {L"42", true, 42},
      {L"99999999999", true, std::numeric_limits<int32_t>::max()},
      {L"-99999999999", true, std::numeric_limits<int32_t>::min()},
      {L"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {L"", false, 5},  // missing: the default stays
  };
  for (const Case& c : cases) {
    // Preset to 5, a value that only the failing row expects, so a stray write there would show.
    int32_t v = 5;
    EXPECT_EQ(c.ok, ParseSkinNumber(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
}

TEST(SkinValues, Booleans) {
  struct Case {
    const wchar_t* text;
    bool ok;
    bool value;
  };
  // Rows that fail expect true because v starts as true. " true" is among them: blanks are not
  // trimmed for booleans, unlike for numbers.
  const Case cases[] = {{L"TRUE", true, true}, {L"true", true, true},   {L"1", true, true},
                        {L"False", true, false}, {L"0", true, false},  {L"yes", false, true},
                        {L"", false, true},      {L"10", false, true}, {L" true", false, true}};
  for (const Case& c : cases) {
    bool v = true;
    EXPECT_EQ(c.ok, ParseSkinBool(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
}

TEST(SkinValues, Reals) {
  double v = 9;
  EXPECT_TRUE(ParseSkinReal(L"0.5", &v));
  EXPECT_EQ(0.5, v);
  // The exponent belongs to the prefix: -1.25e1 is -12.5, and reading stops at "p".
  EXPECT_TRUE(ParseSkinReal(L"  -1.25e1px", &v));
  EXPECT_EQ(-12.5, v);
  EXPECT_TRUE(ParseSkinReal(L"x", &v));
  EXPECT_EQ(0, v);
  // The call before left 0, so v is set again to tell "unchanged" from "set to 0".
  v = 9;
  EXPECT_FALSE(ParseSkinReal(L"", &v));
  EXPECT_EQ(9, v);
}

TEST(SkinValues, StateLists) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  };
  // Each list starts from 0. "Hot;Pressed" goes 8, then 3, as a base name replaces everything;
  // "Pressed;Hot" goes 3, then 3 + 8 = 11.
  const Case cases[] = {
      {L"Normal", true, 0},          {L"Disabled", true, 1},        {L"Focused", true, 2},
      {L"Pressed", true, 3},         {L"Selected", true, 4},        {L"Hot", true, 8},
      {L"Selected;Normal", true, 0}, {L"Hot;Pressed", true, 3},     {L"Pressed;Hot", true, 11},
      {L"Pressed;Selected;Hot", true, 15},
      {L"Selected;Selected", true, 4},  // once: never carried into Hot
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(c.ok, ParseStateList(c.text, &v)) << c.text;
    EXPECT_EQ(c.value, v) << c.text;
  }
  // Invalid lists leave the value; an empty one is valid and leaves it too.
  for (const wchar_t* text : {L"Normal;Bogus", L"normal", L"Normal; Hot", L"Hot;", L""}) {
    // 7 is Pressed plus Selected, so a partly applied "Hot;" would show as 15. The expected result
    // is true for the empty text alone.
    int32_t v = 7;
    EXPECT_EQ(*text == 0, ParseStateList(text, &v)) << text;
    EXPECT_EQ(7, v) << text;
  }
}

TEST(SkinValues, TruncToIntHoldsTheRange) {
  EXPECT_EQ(2, TruncToInt(2.9));
  EXPECT_EQ(-2, TruncToInt(-2.9));
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), TruncToInt(1e300));
  EXPECT_EQ(std::numeric_limits<int32_t>::min(), TruncToInt(-1e300));
  // Infinity is held at the range's end like a large finite value; only NaN gives 0.
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), TruncToInt(HUGE_VAL));
  EXPECT_EQ(0, TruncToInt(std::nan("")));
}

}  // namespace
}  // namespace ox
