#include "filters/oxds/post_math.h"

#include <gtest/gtest.h>

#include <climits>

namespace ox::oxds {
namespace {

TEST(PostMathTest, FrameRateRoundsAndClamps) {
  struct Case {
    uint32_t frames, ms, expected;
  } cases[] = {
      {4, 10000, 0},       // 0.4 fps
      {8, 10000, 100},     // 0.8 fps rounds to 1
      {296, 10000, 3000},  // 29.6 fps rounds to 30
      {90, 2000, 3000},    // 45 fps
      {50, 2001, 2500},    // 24.99 fps
      {0, 2001, 0},        {7, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FrameRate100(c.frames, c.ms), c.expected) << c.frames << "/" << c.ms;
}

TEST(PostMathTest, RestampAtNormalRateKeepsTimes) {
  RestampState s;
  for (int64_t t = 0; t < 10 * 400000; t += 400000) EXPECT_EQ(RestampFrame(s, t, 1.0, 0), t);
}

TEST(PostMathTest, RestampAtHalfRateStretchesUpToTenMsPerFrame) {
  RestampState s;
  RestampFrame(s, 0, 0.5, 0);
  // 40 ms frames: half of that would be 20 ms, above the 10 ms limit.
  EXPECT_EQ(RestampFrame(s, 400000, 0.5, 0), 400000);
  // 10 ms frames: 5 ms per frame.
  RestampState t;
  RestampFrame(t, 0, 0.5, 0);
  EXPECT_EQ(RestampFrame(t, 100000, 0.5, 0), 150000);
  EXPECT_EQ(RestampFrame(t, 200000, 0.5, 0), 300000);
  // Rates above 1 never move the correction backwards.
  RestampState u;
  RestampFrame(u, 0, 2.0, 0);
  EXPECT_EQ(RestampFrame(u, 100000, 2.0, 0), 100000);
}

TEST(PostMathTest, CorrectionTargetAppliesAtOnceOnlyAtNormalRate) {
  RestampState a;
  EXPECT_EQ(RestampFrame(a, 0, 1.0, 500000), 500000);  // 50 ms at rate 1.0
  RestampState b;
  EXPECT_EQ(RestampFrame(b, 0, 2.0, 500000), 0);  // not at rate 2.0
  RestampState c;
  EXPECT_EQ(RestampFrame(c, 0, 2.0, 2000000), 2000000);  // 200 ms is applied
}

TEST(PostMathTest, StretchShiftCountsOnlyGrowth) {
  EXPECT_EQ(StretchShift(1764, 3528, 0, 100000), 100000);  // twice: +10 ms
  EXPECT_EQ(StretchShift(1764, 882, 0, 100000), 0);
  EXPECT_EQ(StretchShift(0, 882, 0, 100000), 0);
}

TEST(PostMathTest, GainSaturatesWithoutOverflow) {
  int16_t s[] = {10000, -10000, 1, -1, 32767, -32768};
  ApplyGain(s, 6, 4);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 4);
  EXPECT_EQ(s[3], -4);
  // A huge gain: 32-bit products would overflow and wrap the sign.
  int16_t t[] = {30000, -30000, 0};
  ApplyGain(t, 3, INT_MAX);
  EXPECT_EQ(t[0], 32767);
  EXPECT_EQ(t[1], -32768);
  EXPECT_EQ(t[2], 0);
  ApplyGain(t, 2, INT_MIN);
  EXPECT_EQ(t[0], -32768);
  EXPECT_EQ(t[1], 32767);
}

TEST(PostMathTest, OnlySixteenBitPcmWithMatchingAlignment) {
  EXPECT_TRUE(IsUsablePcm(2, 48000, 4, 16));
  EXPECT_TRUE(IsUsablePcm(1, 44100, 2, 16));
  EXPECT_FALSE(IsUsablePcm(2, 48000, 2, 16));  // would split frames
  EXPECT_FALSE(IsUsablePcm(2, 48000, 6, 24));
  EXPECT_FALSE(IsUsablePcm(1, 48000, 1, 8));
  EXPECT_FALSE(IsUsablePcm(0, 48000, 0, 16));
  EXPECT_FALSE(IsUsablePcm(2, 0, 4, 16));
}

}  // namespace
}  // namespace ox::oxds
