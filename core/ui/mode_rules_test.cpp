/*
 * Checks the rules behind full screen, docked frames, the services frame and the guide request
 * with plain numbers, so no real window or shell is needed. Rectangles are left, top, right,
 * bottom, and an edge shared by two neighbours has the same number in both. The calls are mostly
 * independent of each other. The exceptions are the activity check, which carries the last counted
 * mouse point, the layout, which can take an earlier result, and the app bar placement, which
 * talks to a fake shell that records its queries.
 */
#include "core/ui/mode_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace ox::modes {
namespace {

TEST(FullScreenActivity, KeysAndMouseMoves) {
  struct Case {
    uint32_t message, key;
    Point point;
    bool onMonitor, shortcut, activity;
  } cases[] = {
      {kMsgKeyFirst, 'A', {}, false, false, true},
      {kMsgKeyUp, 'A', {}, false, false, false},
      {kMsgKeyFirst, kVirtualKeyNoActivity, {}, false, false, false},
      {kMsgKeyFirst, 'C', {}, false, true, false},   // a remote-control shortcut
      {0x0104, 'X', {}, false, false, true},         // WM_SYSKEYDOWN
      {kMsgMouseFirst, 0, {101, 100}, true, false, false},  // 1 pixel
      {kMsgMouseFirst, 0, {102, 100}, true, false, true},   // 2 pixels
      {kMsgMouseFirst, 0, {100, 98}, true, false, true},
      {kMsgMouseFirst, 0, {300, 300}, false, false, false},  // another monitor
      {0x0201, 0, {100, 100}, true, false, true},            // a click without moving
      {0x0201, 0, {100, 100}, false, false, false},
      {0x000F, 0, {}, true, false, false},                   // WM_PAINT
  };
  for (const Case& c : cases) {
    // Each case starts again at {100, 100}, so no case depends on the one before it.
    Point last = {100, 100};
    ActivityInput in{c.message, c.key, c.point, c.onMonitor, c.shortcut};
    EXPECT_EQ(IsUserActivity(in, &last), c.activity) << std::hex << c.message << " " << c.point.x;
    // Only a counted mouse move may store its point. A counted key carries {0, 0} here, and last
    // must still be {100, 100} after it.
    const bool moved = c.activity && c.message == kMsgMouseFirst;
    EXPECT_EQ(last, (moved ? c.point : Point{100, 100}));
  }
  // Small moves that add up: each is measured from the last counted point.
  Point last = {0, 0};
  ActivityInput in{kMsgMouseFirst, 0, {1, 0}, true, false};
  EXPECT_FALSE(IsUserActivity(in, &last));
  in.point = {2, 0};
  EXPECT_TRUE(IsUserActivity(in, &last));
  // From {2, 0} this is 1 pixel on each axis. The axes are judged separately, so 1 + 1 does not
  // count as 2.
  in.point = {3, 1};
  EXPECT_FALSE(IsUserActivity(in, &last));
}

TEST(FullScreenPanels, LayoutAt768And769) {
  // Each input is a flag and a thickness: a height for top and bottom, a width for the remote
  // panel.
  const PanelInput top{true, 40}, bottom{true, 60}, remote{true, 200};
  // 768 high: the remote panel runs the full height beside the others.
  PanelLayout small = LayoutPanels({0, 0, 1024, 768}, 768, top, bottom, remote, kRemoteLeft);
  // The remote panel takes x 0 to 200 first, so the other panels start at 200. The bottom one
  // starts at 768 - 60 = 708.
  EXPECT_EQ(small.remote, (Rect{0, 0, 200, 768}));
  EXPECT_EQ(small.top, (Rect{200, 0, 1024, 40}));
  EXPECT_EQ(small.bottom, (Rect{200, 708, 1024, 768}));
  EXPECT_EQ(small.video, (Rect{200, 40, 1024, 708}));
  // 769: the remote panel sits between top and bottom (right side here).
  PanelLayout big = LayoutPanels({0, 0, 1280, 769}, 768, top, bottom, remote, kRemoteRight);
  // Here top and bottom take the full width first. The remote panel gets what is left between
  // them, 40 to 769 - 60 = 709, from x = 1280 - 200 = 1080.
  EXPECT_EQ(big.top, (Rect{0, 0, 1280, 40}));
  EXPECT_EQ(big.bottom, (Rect{0, 709, 1280, 769}));
  EXPECT_EQ(big.remote, (Rect{1080, 40, 1280, 709}));
  EXPECT_EQ(big.video, (Rect{0, 40, 1080, 709}));
  // A panel neither visible nor wanted keeps its old place and takes no strip.
  PanelLayout hidden = LayoutPanels({0, 0, 1280, 1024}, 768, top, bottom, {false, 200}, kRemoteLeft, big);
  // The old place comes from the layout passed as the last argument.
  EXPECT_EQ(hidden.remote, big.remote);
  EXPECT_EQ(hidden.video, (Rect{0, 40, 1280, 964}));
}

TEST(FullScreenPanels, SlideRectangles) {
  // The last argument of SlideRect is the share of the panel that shows: 1 leaves it in place, 0
  // moves it out by its whole height or width.
  const Rect top{0, 0, 1280, 40}, bottom{0, 680, 1280, 720}, remote{0, 40, 200, 680};
  EXPECT_EQ(SlideRect(Panel::kTop, 3, top, 1.0f), top);
  EXPECT_EQ(SlideRect(Panel::kTop, 3, top, 0.0f), (Rect{0, -40, 1280, 0}));
  EXPECT_EQ(SlideRect(Panel::kTop, 3, top, 0.5f), (Rect{0, -20, 1280, 20}));
  // A quarter of 40 pixels shows, so the panel is 30 pixels too low: 680 + 30 = 710.
  EXPECT_EQ(SlideRect(Panel::kBottom, 3, bottom, 0.25f), (Rect{0, 710, 1280, 750}));
  EXPECT_EQ(SlideRect(Panel::kRemote, kRemoteLeft, remote, 0.5f), (Rect{-100, 40, 100, 680}));
  EXPECT_EQ(SlideRect(Panel::kRemote, kRemoteRight, remote, 0.5f), (Rect{100, 40, 300, 680}));
  // With a side that is neither left nor right there is no direction to slide in, so the rectangle
  // stays as it is.
  EXPECT_EQ(SlideRect(Panel::kRemote, 0, remote, 0.5f), remote);
}

// Full screen ends when the window covers at least 8 pixels of the monitor in both directions.
TEST(FullScreenForeground, OverlapRule) {
  const Rect monitor{0, 0, 1280, 720};
  EXPECT_FALSE(ForegroundEndsFullScreen(L"Editor", false, {1273, 100, 1600, 400}, monitor));  // 7 px
  EXPECT_TRUE(ForegroundEndsFullScreen(L"Editor", false, {1272, 712, 1600, 900}, monitor));  // 8 x 8
  EXPECT_FALSE(ForegroundEndsFullScreen(L"Editor", false, {1272, 713, 1600, 900}, monitor));  // 8 x 7
  // This is the title of the Windows desktop window, which covers the whole monitor without being
  // a program in front.
  EXPECT_FALSE(ForegroundEndsFullScreen(L"Program Manager", false, monitor, monitor));
  EXPECT_FALSE(ForegroundEndsFullScreen(L"Editor", true, monitor, monitor));
  EXPECT_FALSE(ForegroundEndsFullScreen(L"Editor", false, {1400, 0, 1900, 700}, monitor));
}

TEST(FullScreenPanels, RemoteMenuKeys) {
  // Without the flag there is no menu item. With it, equal numbers give the hide item, 3 then 4
  // docks right, and 4 then 3 docks left.
  EXPECT_STREQ(RemotePanelMenuKey(false, 3, 3), "");
  EXPECT_STREQ(RemotePanelMenuKey(true, 3, 3), "fspanel.remote.menuitem.hide.panel");
  EXPECT_STREQ(RemotePanelMenuKey(true, 3, 4), "fspanel.remote.menuitem.dock.right");
  EXPECT_STREQ(RemotePanelMenuKey(true, 4, 3), "fspanel.remote.menuitem.dock.left");
}

// A shell with a bar of another program on one edge of the monitor.
class FakeShell : public IAppBarShell {
 public:
  int takenLeft = 0, takenRight = 0, top = 0;  // room other bars hold
  bool refuseSet = false;
  // Holds each rectangle as it was asked for, before the answer changes it.
  std::vector<Rect> queries;
  bool QueryPos(int side, Rect* r) override {
    queries.push_back(*r);
    // Only the blocked edge is pushed in; the opposite one stays. A bar asked for at 0 to 340
    // comes back as 60 to 340, too narrow, which is why the caller must ask again.
    if (side == kDockLeft && r->left < takenLeft) r->left = takenLeft;
    if (side == kDockRight && r->right > 1280 - takenRight) r->right = 1280 - takenRight;
    if (r->top < top) r->top = top;
    return true;
  }
  bool SetPos(int, Rect*) override { return !refuseSet; }
};

TEST(DockedFrame, AppBarRectanglesAgainstTheShell) {
  const Rect monitor{0, 0, 1280, 720};
  Rect queried, placed;
  FakeShell free;
  ASSERT_TRUE(PlaceAppBar(free, kDockLeft, monitor, 340, &queried, &placed));
  EXPECT_EQ(placed, (Rect{0, 0, 340, 720}));
  EXPECT_EQ(free.queries.size(), 1u);
  ASSERT_TRUE(PlaceAppBar(free, kDockRight, monitor, 340, &queried, &placed));
  EXPECT_EQ(placed, (Rect{940, 0, 1280, 720}));
  // Another bar on the left: the whole bar shifts by its width and keeps its own.
  FakeShell left;
  left.takenLeft = 60;
  left.top = 30;
  ASSERT_TRUE(PlaceAppBar(left, kDockLeft, monitor, 340, &queried, &placed));
  EXPECT_EQ(left.queries.size(), 2u);
  // The second query restores the width, 60 + 340 = 400, and again asks for the full monitor
  // height. The shell then lowers the top to 30.
  EXPECT_EQ(left.queries[1], (Rect{60, 0, 400, 720}));
  EXPECT_EQ(placed, (Rect{60, 30, 400, 720}));
  FakeShell right;
  right.takenRight = 20;
  ASSERT_TRUE(PlaceAppBar(right, kDockRight, monitor, 340, &queried, &placed));
  // The right edge stops at 1280 - 20 = 1260, and the left one follows at 1260 - 340 = 920.
  EXPECT_EQ(placed, (Rect{920, 0, 1260, 720}));
  FakeShell refusing;
  refusing.refuseSet = true;
  EXPECT_FALSE(PlaceAppBar(refusing, kDockLeft, monitor, 340, &queried, &placed));
}

TEST(DockedFrame, OnlyTheInnerEdgeSizes) {
  using namespace frames;
  // A frame docked left can be sized at its right edge and one docked right at its left edge.
  // Corners on that edge act as the plain edge, the other borders become client area, and codes
  // that are no border pass through.
  struct Case {
    int code, side, result;
  } cases[] = {
      {kHitCaption, kDockLeft, kHitCaption}, {3, kDockRight, 3},
      {kHitLeft, kDockLeft, kHitClient},     {kHitLeft, kDockRight, kHitLeft},
      {kHitTopLeft, kDockRight, kHitLeft},   {kHitBottomLeft, kDockLeft, kHitClient},
      {kHitRight, kDockLeft, kHitRight},     {kHitBottomRight, kDockLeft, kHitRight},
      {kHitTopRight, kDockRight, kHitClient}, {kHitBottom, kDockLeft, kHitClient},
      {kHitTop, kDockRight, kHitClient},
  };
  for (const Case& c : cases) EXPECT_EQ(DockedHitTest(c.code, c.side), c.result) << c.code << "/" << c.side;
}

TEST(ServicesFrame, SlideOnlyFromTheActiveFramesEdge) {
  const Rect active{100, 100, 740, 580};
  // The frame starts exactly at the active frame's right edge, 740. A gap of 1 pixel still slides,
  // 2 pixels blend, and a false last argument turns the direction round.
  EXPECT_EQ(ServicesAnimation(true, {740, 100, 1080, 750}, active, true), kAnimateSlide | kAnimateHorPositive);
  EXPECT_EQ(ServicesAnimation(true, {741, 100, 1081, 750}, active, false), kAnimateSlide | kAnimateHorNegative);
  EXPECT_EQ(ServicesAnimation(true, {-240, 100, 99, 750}, active, true), kAnimateSlide | kAnimateHorNegative);
  EXPECT_EQ(ServicesAnimation(true, {742, 100, 1082, 750}, active, true), kAnimateBlend);
  EXPECT_EQ(ServicesAnimation(false, {740, 100, 1080, 750}, active, true), kAnimateBlend);
}

TEST(GuideRequest, HalfHoursAndOffsets) {
  // The zone's bias is in minutes from local time to UTC, so its sign is turned: 300 gives -5.
  // With daylight in effect -60 is added first, 300 - 60 = 240, which gives -4.
  struct Case {
    int hour, minute;
    ZoneInfo zone;
    const wchar_t *dateTime, *offset;
  } cases[] = {
      {10, 29, {300, 0, -60, false}, L"2026-12-15 10:00", L"-5"},
      {10, 30, {300, 0, -60, true}, L"2026-12-15 10:30", L"-4"},   // daylight in effect
      {10, 59, {300, 0, -60, false}, L"2026-12-15 10:30", L"-5"},
      {0, 0, {-330, 0, 0, false}, L"2026-12-15 00:00", L"5"},      // the half hour is dropped
      // A southern zone in its summer (December): daylight in effect.
      {23, 45, {-600, 0, -60, true}, L"2026-12-15 23:30", L"11"},
      {8, 5, {0, 0, -60, false}, L"2026-12-15 08:00", L"0"},
  };
  for (const Case& c : cases) {
    const GuideTimes t = MakeGuideTimes({2026, 12, 15, c.hour, c.minute}, c.zone);
    EXPECT_EQ(t.dateTime, c.dateTime);
    EXPECT_EQ(t.utcOffset, c.offset) << c.zone.bias;
  }
}

}  // namespace
}  // namespace ox::modes
