/*
 * Checks the value texts and the country-file parsers against fixed samples. A value with a name
 * gives that name and one without gives "?(value)", and both outcomes are tested for each naming
 * function. The tests share no state.
 */
#include "core/values/value_texts.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

// A mask is looked up as a whole: 0x20000000 is PAL and with bit 0x40000 it is PAL-B-G, but
// 0x30000000 has no name although it contains the PAL bit.
TEST(ValueTextsTest, VideoStandardNames) {
  struct Case {
    uint32_t mask;
    const char* text;
  } cases[] = {
      {0x20040000, "PAL-B-G"}, {0x20000000, "PAL"}, {0x5, "?(00000005)"}, {0x80, "PAL_K"},
      {0x800000, "SECAM-K1/K"}, {0x30000000, "?(30000000)"}, {0, "?(00000000)"},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoStandardName(c.mask), c.text) << c.mask;
}

TEST(ValueTextsTest, FixedTexts) {
  // Codes 0 and 41 lie inside the table, but as the empty entry and the end marker they have no
  // country to name.
  EXPECT_EQ(CountryName(0), "?(0)");
  EXPECT_EQ(CountryName(41), "?(41)");
  EXPECT_EQ(CountryName(14), "Germany");
  EXPECT_EQ(CountryName(40), "Brazil");
  EXPECT_EQ(AvInputTypeName(4), "Component");
  EXPECT_EQ(AvInputTypeName(9), "?(9)");
  EXPECT_EQ(IrDeviceKindName(34), "RF-Antenna(DVBT)");
  EXPECT_EQ(IrDeviceKindName(12), "?(12)");
  EXPECT_EQ(HardwareCodeName(0x100), "0 (Unknown)");  // the low byte counts
  EXPECT_EQ(HardwareCodeName(10), "10 (XE)");
  EXPECT_EQ(HardwareCodeName(6), "?(6)");
  EXPECT_EQ(GetCountryEntry(41).video_standards, 0xFFFFFFFFu);
  EXPECT_EQ(GetCountryEntry(5).audio_standards, 0x200u);
}

TEST(ValueTextsTest, TextsAreOwnedByTheCaller) {
  std::string first = AvInputTypeName(7);
  std::string second = AvInputTypeName(8);
  EXPECT_EQ(first, "?(7)");  // a later call does not change an earlier text
  EXPECT_EQ(second, "?(8)");
}

TEST(ValueTextsTest, CountryFileNames) {
  EXPECT_EQ(ParseVideoStandard(u"sys_pal_b_g"), 0x40000u);
  EXPECT_EQ(ParseVideoStandard(u"SYS_SECAM"), 0x40000000u);
  // The match is on the full name, so the missing underscore between B and G gives 0.
  EXPECT_EQ(ParseVideoStandard(u"SYS_PAL_BG"), 0u);
  EXPECT_EQ(ParseVideoStandard(u""), 0u);
  EXPECT_EQ(ParseAudioStandard(u"Sys_Secam_I_Nicam"), 0x100000u);
  EXPECT_EQ(ParseCountryId(u"Country.12"), 12u);
  EXPECT_EQ(ParseCountryId(u"Country.default"), 0u);
  EXPECT_EQ(ParseCountryId(u"Country"), 0u);
}

}  // namespace
}  // namespace ox
