/*
 * Checks the lookup and range rules of the mfg steps: which test files are tried, what the words
 * of a step mean, how delays and key codes are bounded, and how answers are named and counted. The
 * cases pass literal values and compare the results; they share no state, so their order doesn't
 * matter.
 */
#include "core/wizard/mfg/mfg_rules.h"

#include <gtest/gtest.h>

namespace ox::wizard::mfg {
namespace {

// The longest name comes first and the plain one last. The first number is padded to two digits,
// so 2 gives 02 while 255 keeps all three.
TEST(MfgRulesTest, TestFilesAreTriedInOrderWithTheMajorVersionOnlyForProduct8) {
  EXPECT_EQ(TestFileNames(2, 2, 1),
            (std::vector<std::string>{"MfgTest_02_1.cfg", "MfgTest_02.cfg"}));
  EXPECT_EQ(TestFileNames(8, 3, 5),
            (std::vector<std::string>{"MfgTest_08_5.cfg", "MfgTest_08_3.cfg", "MfgTest_08.cfg"}));
  EXPECT_EQ(TestFileNames(18, 3, 5),
            (std::vector<std::string>{"MfgTest_18_5.cfg", "MfgTest_18.cfg"}));
  EXPECT_EQ(TestFileNames(255, 0, 0)[1], "MfgTest_255.cfg");
}

TEST(MfgRulesTest, KeyValuesOfAStep) {
  // Each text goes through all three lookups, so a word of one family must be unknown to the
  // others.
  struct {
    const char16_t* text;
    int kind, format, source;
  } cases[] = {
      {u"coax", 3, 255, -1},           {u"SVIDEO", 1, 255, -1},
      {u"Composite", 2, 255, -1},      {u"COMPONENT", 4, 255, -1},
      {u"HDMI", -1, 255, -1},          {u"", -1, 0, -1},
      {u"60hz-480I", -1, 1, -1},       {u"50Hz-1080i", -1, 8, -1},
      {u"50Hz-1080", -1, 255, -1},     {u"antenna-analog", -1, 255, 32},
      {u"antenna-digital", -1, 255, 34}, {u"antenna-dvbt", -1, 255, 34},
      {u"Antenna-DVBT", -1, 255, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.format);
    EXPECT_EQ(InputKindOfName(c.text), c.kind);
    EXPECT_EQ(HdFormatOfName(c.text), c.format);
    EXPECT_EQ(SourceTypeOfName(c.text), c.source);
  }
  EXPECT_EQ(AudioSelectionOfName(u"spdif"), 2);
  EXPECT_EQ(AudioSelectionOfName(u"analog"), 0);
}

TEST(MfgRulesTest, DelaysAndKeysAreBounded) {
  EXPECT_EQ(RestartDelayMs(0), 10000);
  EXPECT_EQ(RestartDelayMs(2000), 10000);
  EXPECT_EQ(RestartDelayMs(3000), 3000);
  EXPECT_EQ(RestartDelayMs(30000), 30000);
  EXPECT_EQ(RestartDelayMs(30001), 10000);
  EXPECT_EQ(LearnTimeoutSeconds(4), 20);
  EXPECT_EQ(LearnTimeoutSeconds(5), 5);
  EXPECT_EQ(LearnTimeoutSeconds(90), 90);
  EXPECT_EQ(LearnTimeoutSeconds(91), 20);
  // 261 - 256 = 5, the lowest value accepted.
  EXPECT_EQ(LearnTimeoutSeconds(261), 5);  // read as a byte
  EXPECT_TRUE(IsValidKeyCode(0));
  EXPECT_TRUE(IsValidKeyCode(254));
  EXPECT_FALSE(IsValidKeyCode(255));  // would be the box's "no key" byte
  EXPECT_FALSE(IsValidKeyCode(256));  // would wrap to key 0
  EXPECT_FALSE(IsValidKeyCode(-1));
}

TEST(MfgRulesTest, VerdictNamesAndCounts) {
  EXPECT_STREQ(AnswerName(0), "YES");
  EXPECT_STREQ(AnswerName(1), "NO");
  EXPECT_STREQ(AnswerName(2), "PROBLEMS");
  EXPECT_STREQ(AnswerName(-1), "UNKNOWN");
  EXPECT_STREQ(AnswerName(3), "UNKNOWN");
  // The two -1 entries count in neither total.
  AnswerCount count = CountAnswers({-1, 0, 1, 2, 1, 0, -1});
  EXPECT_EQ(count.failed, 2);
  EXPECT_EQ(count.problems, 1);
}

}  // namespace
}  // namespace ox::wizard::mfg
