#include "core/skin/controls/control_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace ox {
namespace {

TEST(ControlGeometryTest, LabelPictureFitModes) {
  struct Case {
    int mode, cw, ch, pw, ph;
    FitRect source, destination;
  } cases[] = {
      // 0: unscaled and centred; a larger picture shows its centre part.
      {0, 100, 50, 40, 20, {0, 0, 40, 20}, {30, 15, 40, 20}},
      {0, 100, 50, 200, 20, {50, 0, 100, 20}, {0, 15, 100, 20}},
      // 1: scaled to the height of a wide client, centred across.
      {1, 200, 100, 400, 400, {0, 0, 400, 400}, {50, 0, 100, 100}},
      // 1: a picture much wider than the client stays inside it.
      {1, 200, 100, 1000, 100, {0, 0, 1000, 100}, {0, 40, 200, 20}},
      // 1: a high client scales to its width.
      {1, 100, 200, 50, 25, {0, 0, 50, 25}, {0, 75, 100, 50}},
      // 2: fills the client from the picture's top-left part.
      {2, 200, 100, 300, 300, {0, 0, 300, 150}, {0, 0, 200, 100}},
      {2, 100, 200, 300, 300, {0, 0, 150, 300}, {0, 0, 100, 200}},
      // 3: a larger picture is scaled down keeping its aspect ratio...
      {3, 100, 100, 400, 200, {0, 0, 400, 200}, {0, 25, 100, 50}},
      // ... a smaller one is centred unscaled.
      {3, 100, 100, 40, 200, {0, 50, 40, 100}, {30, 0, 40, 100}},
      {3, 100, 100, 40, 20, {0, 0, 40, 20}, {30, 40, 40, 20}},
  };
  for (const Case& c : cases) {
    PictureFit fit = FitLabelPicture(c.mode, c.cw, c.ch, c.pw, c.ph);
    EXPECT_EQ(fit.source, c.source) << c.mode << " " << c.pw << "x" << c.ph;
    EXPECT_EQ(fit.destination, c.destination) << c.mode << " " << c.pw << "x" << c.ph;
  }
  EXPECT_EQ(FitLabelPicture(1, 0, 10, 10, 10).destination, FitRect{});
}

TEST(ControlGeometryTest, StaticPictureScalesDownAndCentres) {
  EXPECT_EQ(FitStaticPicture(320, 320, 640, 480), (FitRect{0, 40, 320, 240}));
  EXPECT_EQ(FitStaticPicture(320, 320, 480, 960), (FitRect{80, 0, 160, 320}));
  EXPECT_EQ(FitStaticPicture(320, 320, 100, 50), (FitRect{110, 135, 100, 50}));
}

std::vector<int> Ticks(StripAnimation& a, int ticks) {
  std::vector<int> shown;
  int frame;
  for (int i = 0; i < ticks && a.Tick(&frame); ++i) shown.push_back(frame);
  return shown;
}

TEST(ControlGeometryTest, AnimationPlaysOnceEndingBeforeItsLastFrame) {
  StripAnimation a;
  ASSERT_TRUE(a.Open(400, 40));
  EXPECT_EQ(a.FrameCount(), 10);
  int first = -1;
  ASSERT_TRUE(a.Play(0, unsigned(-1), 0, &first));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(Ticks(a, 100), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(a.Current(), 8);
  // Repeated twice more: three passes over 0..8.
  ASSERT_TRUE(a.Play(0, 99, 2, &first));
  EXPECT_EQ(Ticks(a, 100).size(), 8u + 9u + 9u);
  // Forever never stops by itself.
  ASSERT_TRUE(a.Play(0, unsigned(-1), -1, &first));
  EXPECT_EQ(Ticks(a, 1000).size(), 1000u);
  // From beyond the end starts on the last frame.
  ASSERT_TRUE(a.Play(50, unsigned(-1), 0, &first));
  EXPECT_EQ(first, 9);
  EXPECT_EQ(a.ClampFrame(unsigned(-1)), 9);
}

TEST(ControlGeometryTest, AnimationWithoutFramesRefusesToPlay) {
  StripAnimation a;
  EXPECT_FALSE(a.Open(30, 40));  // narrower than one frame
  EXPECT_FALSE(a.Open(400, 0));
  int first = -1;
  EXPECT_FALSE(a.Play(0, unsigned(-1), 0, &first));
  EXPECT_EQ(first, -1);
}

}  // namespace
}  // namespace ox
