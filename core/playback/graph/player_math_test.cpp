// The player's rate control, volume tables, play state and restart gate.
#include "core/playback/graph/player_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ox {
namespace {

// With a range of 15 the floor is 0.85 and the climb spans 60 points of fill, so 60 gives 0.85 +
// 0.15 * 30 / 60 = 0.925; 29 and 91 check that the line is flat just outside its ends.
TEST(PlayerMathTest, RateFollowsTheFillWithinTheRange) {
  struct Case {
    int fill;
    double rate;
  } cases[] = {{29, 0.85}, {30, 0.85}, {60, 0.925}, {90, 1.0}, {91, 1.0}, {0, 0.85}, {100, 1.0}};
  for (const Case& c : cases)
    EXPECT_NEAR(PlaybackRateForFill(c.fill, 1, 1.0, 7000, 15), c.rate, 1e-9) << c.fill;
  // Mode 0 plays the fixed rate; no precharge plays at normal speed.
  EXPECT_DOUBLE_EQ(PlaybackRateForFill(10, 0, 0.5, 7000, 15), 0.5);
  EXPECT_DOUBLE_EQ(PlaybackRateForFill(10, 1, 0.5, 0, 15), 1.0);
}

TEST(PlayerMathTest, HysteresisHoldsNormalSpeedAfterAFullBuffer) {
  RateHysteresis h;
  EXPECT_EQ(h.Smooth(40), 30);  // counter 0: lowered by 10
  EXPECT_EQ(h.Smooth(10), 0);
  EXPECT_EQ(h.Smooth(5), 0);
  // The first full report already returns 100, not 90: the counter is raised before the
  // empty-counter cut is decided.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(h.Smooth(100), 100);
  EXPECT_EQ(h.Counter(), 3);
  EXPECT_EQ(h.Smooth(100), 100);
  EXPECT_EQ(h.Counter(), 3);  // never above 3
  EXPECT_EQ(h.Smooth(80), 100);  // 80 does not lower the counter
  EXPECT_EQ(h.Counter(), 3);
  // Unsmoothed, 80 would give 0.85 + 0.15 * 50 / 60 = 0.975; the held counter turns it into 100
  // and so into normal speed.
  EXPECT_NEAR(PlaybackRateForFill(h.Smooth(80), 1, 1.0, 7000, 15), 1.0, 1e-9);
  // Three reports under 75 empty it; then the fill counts again.
  EXPECT_EQ(h.Smooth(50), 100);
  EXPECT_EQ(h.Smooth(50), 100);
  // The report that takes the counter from 1 to 0 is itself still held at 100; the cut starts with
  // the one after it.
  EXPECT_EQ(h.Smooth(50), 100);
  EXPECT_EQ(h.Counter(), 0);
  EXPECT_EQ(h.Smooth(50), 40);
}

// The points between fit 5000 * log(v / 80) / log(80), cut toward zero: 40 gives -790.9 and is
// expected as -790. Muting changes the attenuation but not the level.
TEST(PlayerMathTest, VolumeTables) {
  struct Case {
    int volume;
    bool muted;
    long attenuation;
    int level;
  } cases[] = {{100, false, 0, 4},   {93, false, 0, 4},      {92, false, 0, 3},
               {87, false, 0, 3},    {86, false, 0, 2},      {81, false, 0, 2},
               {80, false, 0, 1},    {40, false, -790, 1},   {10, false, -2372, 1},
               {1, false, -5000, 1}, {0, false, -10000, 1},  {80, true, -10000, 1},
               {-5, false, -10000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeToAttenuation(c.volume, c.muted), c.attenuation) << c.volume;
    EXPECT_EQ(VolumeToLevel(c.volume), c.level) << c.volume;
  }
}

// The rows fix the order of the tests: closed and closing win over a connecting transport,
// connecting wins over the running phase, and buffering wins over an asked pause.
TEST(PlayerMathTest, PlayStateOfTheStateWord) {
  struct Case {
    uint32_t state;
    bool file, connecting;
    int code;
  } cases[] = {
      {0, false, true, kPlayStateClosed},
      {15, false, true, kPlayStateClosing},
      {4, false, true, kPlayStateConnecting},
      {4, true, false, kPlayStateFile},
      {5, true, false, kPlayStateFile},
      {2 | kStateBuffering, true, false, kPlayStateBuffering},  // phase 2 is not yet a file
      {4 | kStateBuffering | kStatePauseAsked, false, false, kPlayStateBuffering},
      {4 | kStatePauseAsked, false, false, kPlayStatePaused},
      {1, false, false, kPlayStateStarting},
      {3, false, false, kPlayStateStarting},
      {4, false, false, kPlayStateStreaming},
      {5, false, false, kPlayStateNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayStateOf(c.state, c.file, c.connecting), c.code) << std::hex << c.state;
  EXPECT_TRUE(IsActivePlayState(kPlayStatePaused));
  EXPECT_FALSE(IsActivePlayState(kPlayStateFile));
}

TEST(PlayerMathTest, ThirdFileRestartWithinASecondEndsPlayback) {
  ReaderRestartGate gate;
  EXPECT_TRUE(gate.OnRestart(5000));
  EXPECT_TRUE(gate.OnRestart(5400));
  EXPECT_FALSE(gate.OnRestart(5900));
  // A second later a new series begins.
  ReaderRestartGate later;
  EXPECT_TRUE(later.OnRestart(1000));
  EXPECT_TRUE(later.OnRestart(1500));
  EXPECT_TRUE(later.OnRestart(2000));  // 1000 ms after the first: reset
  // The restart at 2000 is let through but not counted in the new series, so 2100 and 2200 are its
  // first two and 2300 its third.
  EXPECT_TRUE(later.OnRestart(2100));
  EXPECT_TRUE(later.OnRestart(2200));
  EXPECT_FALSE(later.OnRestart(2300));
}

}  // namespace
}  // namespace ox
