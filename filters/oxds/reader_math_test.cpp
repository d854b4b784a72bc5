#include "filters/oxds/reader_math.h"

#include <gtest/gtest.h>

namespace ox::oxds {
namespace {

TEST(ReaderMathTest, BitratesKeepTheirRoundingWithoutOverflow) {
  // 1 MB over 5001 ms: video divides first, audio multiplies first.
  EXPECT_EQ(VideoBitrate(1000000, 5001), 1599000u);
  EXPECT_EQ(AudioBitrate(1000000, 5001), 1599680u);
  // 600 MB in 32 bits: bytes * 8 (or * 8000) would wrap.
  EXPECT_EQ(VideoBitrate(600000000ull, 600000), 8000000u);
  EXPECT_EQ(AudioBitrate(600000000ull, 600000), 8000000u);
  EXPECT_EQ(AudioBitrate(1000000, 0), 0u);
}

TEST(ReaderMathTest, FrameRateOverWindow) {
  EXPECT_EQ(FrameRate100Over(60, 2002), 2997u);
  // frames * 100000 leaves 32 bits above 42949 frames.
  EXPECT_EQ(FrameRate100Over(60000, 2000000), 3000u);
  EXPECT_EQ(FrameRate100Over(5, 0), 0u);
}

TEST(ReaderMathTest, FillPercent) {
  EXPECT_EQ(FillPercent(30000000, 10000000, 4000), 50);  // 2 s of 4 s
  EXPECT_EQ(FillPercent(10000000, 10000000, 4000), 0);
  EXPECT_EQ(FillPercent(10000000, 10000000, 0), -1);
  EXPECT_EQ(FillPercent(10000000, 30000000, 4000), -50);
  EXPECT_EQ(FillPercent(30000000, 10009999, 3000), 66);  // truncated
}

}  // namespace
}  // namespace ox::oxds
