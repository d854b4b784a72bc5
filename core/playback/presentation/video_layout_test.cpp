#include "core/playback/presentation/video_layout.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

TEST(VideoLayoutTest, BottomCropFollowsThePictureHeight) {
  const VideoCrop crop{2, 10, 3, 4};
  struct Case {
    int w, h;
    PixelRect want;
  } cases[] = {
      {720, 480, {3, 2, 716, 464}},  // 16 lines whatever cropBottom says
      {352, 240, {3, 2, 348, 234}},  // 6 lines
      {640, 360, {3, 2, 636, 350}},  // cropBottom
  };
  for (const Case& c : cases) EXPECT_EQ(LayoutSourceRect(c.w, c.h, 0, crop), c.want) << c.h;
  // Modes 1 and 2 only change the shown ratio, not the source.
  EXPECT_EQ(LayoutSourceRect(720, 480, 1, {}), (PixelRect{0, 0, 720, 464}));
  EXPECT_EQ(LayoutSourceRect(720, 480, 2, {}), (PixelRect{0, 0, 720, 464}));
}

TEST(VideoLayoutTest, AspectModesKeepTheMiddleThreeQuarters) {
  // 720 x 576: the line band is centred on bottom - 288 and 432 lines high;
  // the column band on right - 360 and 540 columns wide.
  const PixelRect lines = LayoutSourceRect(720, 576, 3, {});
  EXPECT_EQ(lines, (PixelRect{0, 72, 720, 504}));
  EXPECT_EQ(LayoutSourceRect(720, 576, 6, {}), lines);
  EXPECT_EQ(LayoutSourceRect(720, 576, 4, {}), (PixelRect{90, 0, 630, 576}));
  EXPECT_EQ(LayoutSourceRect(720, 576, 5, {}), (PixelRect{90, 72, 630, 504}));
  // A 480-line picture: the 16 cut lines move the centre up first.
  EXPECT_EQ(LayoutSourceRect(720, 480, 3, {}), (PixelRect{0, 44, 720, 404}));
  // A large bottom crop pushes the band's start below 0: it starts at 0.
  const PixelRect low = LayoutSourceRect(100, 100, 3, {0, 60, 0, 0});
  EXPECT_EQ(low.top, 0);
  EXPECT_EQ(low.bottom, 75);
}

TEST(VideoLayoutTest, AspectRatioByMode) {
  struct Case {
    int mode, w, h, ax, ay;
  } cases[] = {
      {0, 640, 240, 640, 480}, {0, 320, 480, 640, 480}, {0, 720, 480, 720, 480},
      {1, 720, 480, 4, 3},     {2, 720, 480, 16, 9},    {3, 720, 480, 16, 9},
      {4, 720, 480, 4, 3},     {5, 720, 480, 4, 3},     {6, 720, 480, 4, 3},
  };
  for (const Case& c : cases) {
    int r[2] = {};
    EXPECT_TRUE(AspectRatioFor(c.mode, true, c.w, c.h, r)) << c.mode;
    EXPECT_EQ(r[0], c.ax) << c.mode << " " << c.w << "x" << c.h;
    EXPECT_EQ(r[1], c.ay) << c.mode;
  }
  int r[2] = {0, 0};
  EXPECT_FALSE(AspectRatioFor(7, true, 720, 480, r));
  EXPECT_EQ(r[0], 0);
  EXPECT_FALSE(AspectRatioFor(0, false, 0, 0, r));  // no size: 4:3 and the failure
  EXPECT_EQ(r[0], 4);
  EXPECT_EQ(r[1], 3);
}

TEST(VideoLayoutTest, FittingAndDisplaySize) {
  const PixelRect wide{0, 0, 800, 300};
  EXPECT_EQ(FitRatio(wide, 4, 3), (PixelRect{200, 0, 600, 300}));
  EXPECT_EQ(FitRatio({0, 0, 400, 600}, 16, 9), (PixelRect{0, 187, 400, 412}));

  int d[2];
  DisplayAspect(0, 4, 3, d);
  EXPECT_EQ(d[0], 64000);
  EXPECT_EQ(d[1], 48000);
  DisplayAspect(9, 4, 3, d);
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[1], 1);
  // Mode 0 fills the area at the aspect.
  DisplayAspect(0, 4, 3, d);
  EXPECT_EQ(FitVideoRect(wide, d), (PixelRect{200, 0, 600, 300}));
  // A 720-line picture in mode 2: 480 lines high when the window is taller,
  // shrunk to the window otherwise.
  DisplayAspect(2, 1280, 720, d);
  EXPECT_EQ(d[0], 853);
  EXPECT_EQ(d[1], 480);
  EXPECT_EQ(FitVideoRect({0, 0, 1000, 700}, d), (PixelRect{73, 110, 926, 590}));
  EXPECT_EQ(FitVideoRect({0, 0, 1000, 360}, d), (PixelRect{180, 0, 819, 360}));
  EXPECT_EQ(FitVideoRect({0, 0, 400, 700}, d), (PixelRect{0, 237, 400, 462}));
}

TEST(VideoLayoutTest, MessageFrameIsATenthInAtLeastFourPixels) {
  EXPECT_EQ(MessageTextFrame({0, 0, 400, 100}), (PixelRect{40, 0, 360, 100}));
  EXPECT_EQ(MessageTextFrame({10, 0, 30, 5}), (PixelRect{14, 0, 26, 5}));
}

TEST(VideoLayoutTest, ProcAmpMappingAndValidation) {
  const ProcAmpRange brightness{-100.0f, 100.0f, 0.0f, 0.3f};
  // The middle of the range, lowered to a whole number of steps above min.
  EXPECT_NEAR(ProcAmpValue(brightness, false, 5000), -100.0 + 333 * 0.3, 1e-3);
  EXPECT_FLOAT_EQ(ProcAmpValue({0.0f, 2.0f, 1.0f, 0.0f}, false, 5000), 1.0f);
  EXPECT_FLOAT_EQ(ProcAmpValue(brightness, true, -1), 0.0f);
  EXPECT_NEAR(ProcAmpValue(brightness, false, 10000), 99.8, 1e-3);
  EXPECT_FLOAT_EQ(ProcAmpValue(brightness, false, 0), -100.0f);

  EXPECT_TRUE(IsValidProcAmp({}));  // the defaults {1, -1, -1, -1, -1}
  EXPECT_TRUE(IsValidProcAmp({0, 5000, 5000, 5000, 5000}));
  EXPECT_TRUE(IsValidProcAmp({0, 0, 10000, 0, 10000}));
  EXPECT_FALSE(IsValidProcAmp({0, -1, 5000, 5000, 5000}));
  EXPECT_FALSE(IsValidProcAmp({0, 5000, 5000, 5000, 10001}));
}

TEST(VideoLayoutTest, BarLayoutTakesItsSide) {
  PixelRect free{0, 0, 800, 1000};
  EXPECT_EQ(TakeBarRoom(0x2000, 0, 0, &free), (PixelRect{0, 0, 800, 600}));  // 3/4 of the width
  EXPECT_EQ(free, (PixelRect{0, 600, 800, 1000}));
  EXPECT_EQ(TakeBarRoom(0x8000, 0, 0, &free), (PixelRect{0, 600, 800, 1000}));  // at most what is left
  EXPECT_EQ(free, (PixelRect{0, 600, 800, 600}));

  free = {0, 0, 1000, 300};
  EXPECT_EQ(TakeBarRoom(0x1000, 0, 0, &free), (PixelRect{0, 0, 400, 300}));  // 4/3 of the height
  EXPECT_EQ(free, (PixelRect{400, 0, 1000, 300}));
  EXPECT_EQ(TakeBarRoom(0x4000, 100, 0, &free), (PixelRect{900, 0, 1000, 300}));
  EXPECT_EQ(free, (PixelRect{400, 0, 900, 300}));
}

}  // namespace
}  // namespace ox
