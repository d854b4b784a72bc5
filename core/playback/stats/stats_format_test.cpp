/*
 * Checks the statistics texts against literal strings, so a change of unit, rounding or row order
 * shows up as a failure. One test runs a full set of figures through every row, another runs zero
 * denominators, and the last goes through FiguresFromPlayerStatistics first. That template accepts
 * a plain struct here, so no player is needed.
 */
#include "core/playback/stats/stats_format.h"

#include <gtest/gtest.h>

#include "core/playback/stats/stats_test_figures.h"

namespace ox::playback {
namespace {

TEST(StreamStatsFormat, Durations) {
  EXPECT_EQ(FormatDuration(3723000 / 1000), "01:02:03");
  EXPECT_EQ(FormatDuration(90000000 / 1000), "01:00:00");  // 25 hours
  EXPECT_EQ(FormatDuration(0), "00:00:00");
}

TEST(StreamStatsFormat, EveryRowOfAPlayingStream) {
  StreamStatsFigures f = test::PlayingStreamFigures();
  const auto v = FormatStreamStats(f);
  // Listed in row order. The inputs are chosen to expose truncation: 4123999 bits per second reads
  // 4123, and a rate of 0.855 reads 85 %.
  const char* want[kStatsRowCount] = {"",        "4123",  "7021",  "7021", "01:02:03",
                                      "",        "3800",  "720 x 576", "16 : 9", "25.00",
                                      "24.97",   "0.48",  "3",     "",     "128",
                                      "",        "512 of 2048 KB (25 %)", "1.50 of 2.00 (75 %)",
                                      "85 %"};
  for (int row = 0; row < kStatsRowCount; ++row) {
    EXPECT_EQ(v[row], want[row]) << kStatsRows[row].labelKey;
    // Ties the heading flags to the indices the formatter leaves empty, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(kStatsRows[row].heading, v[row].empty()) << row;
  }
}

TEST(StreamStatsFormat, EmptyBuffersShowZeroPercent) {
  StreamStatsFigures f;
  // Data is buffered while capacity and precharge stay 0, which would divide by zero without the
  // guards.
  f.bufferedBytes = 4096;
  f.bufferedMs = 700;
  const auto v = FormatStreamStats(f);
  EXPECT_EQ(v[16], "4 of 0 KB (0 %)");
  EXPECT_EQ(v[17], "0.70 of 0.00 (0 %)");
  EXPECT_EQ(v[18], "0 %");
  EXPECT_EQ(v[8], "4 : 3");
}

// The player's record, field names as the player declares them.
struct PlayerRecord {
  // connectTick is not copied by the template, which reads fields by name and ignores extra ones.
  uint32_t connectTick = 1, receivedBitRate = 2000, bufferedBytes = 3 * 1024, bufferCapacity = 6 * 1024;
  uint32_t iFrameIntervalMs = 500, packetCount = 7, streamFrameRate = 2500, bufferedMs = 900;
  uint32_t videoBitRate = 9000, audioBitRate = 10000;
  uint64_t presentationTimeMs = 61000;
  uint32_t renderFrameRate = 2400, droppedFrames = 12, prechargeMs = 1800;
  double playbackRate = 1.0;
};

TEST(StreamStatsFormat, ThePlayersRecordFillsTheRows) {
  const auto v = FormatStreamStats(FiguresFromPlayerStatistics(PlayerRecord{}));
  EXPECT_EQ(v[1], "2");
  EXPECT_EQ(v[2], "7");
  EXPECT_EQ(v[4], "00:01:01");
  EXPECT_EQ(v[10], "24.00");
  EXPECT_EQ(v[12], "12");
  EXPECT_EQ(v[16], "3 of 6 KB (50 %)");
  EXPECT_EQ(v[17], "0.90 of 1.80 (50 %)");
  EXPECT_EQ(v[18], "100 %");
}

}  // namespace
}  // namespace ox::playback
