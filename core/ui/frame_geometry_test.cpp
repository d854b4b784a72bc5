/*
 * Checks the frame arithmetic with literal coordinates, mostly in tables whose rows sit on both
 * sides of a threshold. The snapping and docking tests share one parent rectangle; the others set
 * up their own. No window is created, so a failure points at a rule in the arithmetic and not at
 * message handling. Changing a constant such as the snap distance or the zone width means working
 * out the affected rows again.
 */
#include "core/ui/frame_geometry.h"

#include <gtest/gtest.h>

namespace ox::frames {
namespace {

// The parent (the video frame) at (400, 100), 340 x 424.
const Rect kParent{400, 100, 740, 524};

// The parent's right edge is at 740 and the left snap position at 200 for a frame 200 wide. Both
// limits are inclusive: 30 px across and 5 px down still snap, 31 or 6 do not. The height rule is
// strict: 420 against 424 differs by 4 and is adopted, 419 differs by 5 and is kept. The last row
// detaches through its vertical distance of 10 alone.
TEST(FrameSnapTest, ThresholdsOfSnappingDetachingAndSameHeight) {
  struct Case {
    Pos pos;
    int side;
    int wantSide;
    Pos wantPos;
    bool sameHeight;
  } cases[] = {
      // Free, 30 px from the left snap position (L = 400 - 200) and 5 px
      // below the top: snaps at side 1.
      {{170, 105, 200, 300}, kSideFree, kSideLeft, {200, 100, 200, 300}, false},
      // 31 px, or 6 px vertically: stays free.
      {{169, 100, 200, 300}, kSideFree, kSideFree, {169, 100, 200, 300}, false},
      {{200, 106, 200, 300}, kSideFree, kSideFree, {200, 106, 200, 300}, false},
      // The right edge.
      {{770, 96, 200, 300}, kSideFree, kSideRight, {740, 100, 200, 300}, false},
      {{771, 100, 200, 300}, kSideFree, kSideFree, {771, 100, 200, 300}, false},
      // Attached at the left: glued while near; takes the parent's height
      // when within 4 px of it.
      {{210, 102, 200, 420}, kSideLeft, kSideLeft, {200, 100, 200, 424}, true},
      {{210, 102, 200, 419}, kSideLeft, kSideLeft, {200, 100, 200, 419}, false},
      // Dragged 31 px away: detached, where it was dragged.
      {{231, 100, 200, 300}, kSideLeft, kSideFree, {231, 100, 200, 300}, false},
      {{740, 90, 200, 300}, kSideRight, kSideFree, {740, 90, 200, 300}, false},
  };
  for (const Case& c : cases) {
    SnapResult r = Snap(kParent, c.pos, c.side, {0, 0});
    EXPECT_EQ(r.side, c.wantSide) << c.pos.x << "," << c.pos.y;
    EXPECT_EQ(r.pos, c.wantPos) << c.pos.x << "," << c.pos.y;
    EXPECT_EQ(r.sameHeight, c.sameHeight) << c.pos.x << "," << c.pos.y;
  }
  // The cursor moves with a frame that snaps.
  SnapResult r = Snap(kParent, {175, 103, 200, 300}, kSideFree, {180, 110});
  // The frame goes from 175, 103 to 200, 100, so the cursor at 180, 110 gains 25 and loses 3.
  EXPECT_EQ(r.cursor, (Point{205, 107}));
}

TEST(FrameClampTest, LimitsChildrenAndTheEdgeThatStays) {
  const Pos current{100, 100, 340, 424};
  SizeLimits limits{{340, 424}, {0, 0}, {0, 0}, false};
  // Same size: untouched.
  EXPECT_EQ(ClampSize(current, {150, 120, 340, 424}, limits), (Pos{150, 120, 340, 424}));
  // Raised to the minimum; the left edge moved, so the right edge stays
  // where it was asked for (90 + 300).
  EXPECT_EQ(ClampSize(current, {90, 100, 300, 500}, limits), (Pos{50, 100, 340, 500}));
  // A maximum caps.
  limits.maximum = {600, 0};
  // Only the width is capped, since a 0 in the maximum's height means no limit there. The left
  // edge did not move, so the right edge gives way.
  EXPECT_EQ(ClampSize(current, {100, 100, 900, 500}, limits), (Pos{100, 100, 600, 500}));
  // Children: a lower bound, or imposed with the exact flag.
  limits = {{180, 300}, {0, 0}, {260, 0}, false};
  // The children ask for 260 in width and nothing in height, so 200 is raised to 260 while the
  // height stays at 400.
  EXPECT_EQ(ClampSize(current, {100, 100, 200, 400}, limits), (Pos{100, 100, 260, 400}));
  EXPECT_EQ(ClampSize(current, {100, 100, 300, 400}, limits), (Pos{100, 100, 300, 400}));
  limits.exact = true;
  // The same request kept its width of 300 as a lower bound; with exact set it shrinks to 260.
  EXPECT_EQ(ClampSize(current, {100, 100, 300, 400}, limits), (Pos{100, 100, 260, 400}));
}

// The second row overshoots by 216 and 186 and is shifted back by that much. The 1200 x 800 frame
// is first pushed left and up, then returned to 0, 0, so it comes out unchanged. The last row is
// 90 x 90 and grows to 340 x 424 from its own corner.
TEST(FrameFitTest, IntoTheWorkAreaAndUpToTheMinimum) {
  const Rect work{0, 0, 1024, 738};
  struct Case {
    Rect frame, want;
  } cases[] = {
      {{100, 100, 440, 524}, {100, 100, 440, 524}},
      {{900, 500, 1240, 924}, {684, 314, 1024, 738}},
      {{-50, -20, 290, 404}, {0, 0, 340, 424}},
      // Larger than the work area: the near edges win.
      {{0, 0, 1200, 800}, {0, 0, 1200, 800}},
      {{10, 10, 100, 100}, {10, 10, 350, 434}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitToMonitor(c.frame, work, {340, 424}), c.want) << c.frame.left;
}

TEST(FrameHitTestTest, AttachedFramesAreNotSizedAtTheParentsEdges) {
  // These nine codes are split completely between the kept and the gone list of each side, so a
  // code added here belongs in one list per side too.
  const int all[] = {kHitLeft, kHitRight, kHitTop, kHitTopLeft, kHitTopRight,
                     kHitBottom, kHitBottomLeft, kHitBottomRight, kHitCaption};
  for (int code : all) EXPECT_EQ(RemapHitTest(code, kSideFree), code);
  const int keptLeft[] = {kHitLeft, kHitBottom, kHitBottomLeft, kHitCaption};
  const int goneLeft[] = {kHitRight, kHitTop, kHitTopLeft, kHitTopRight, kHitBottomRight};
  for (int code : keptLeft) EXPECT_EQ(RemapHitTest(code, kSideLeft), code);
  for (int code : goneLeft) EXPECT_EQ(RemapHitTest(code, kSideLeft), kHitClient);
  const int keptRight[] = {kHitRight, kHitBottom, kHitBottomRight, kHitCaption};
  const int goneRight[] = {kHitLeft, kHitTop, kHitTopLeft, kHitTopRight, kHitBottomLeft};
  for (int code : keptRight) EXPECT_EQ(RemapHitTest(code, kSideRight), code);
  for (int code : goneRight) EXPECT_EQ(RemapHitTest(code, kSideRight), kHitClient);
}

// With a zone width of 8, the left strip covers x 0 to 7, the right one 312 to 319, and the bottom
// corners begin at y 172. The points at 7 and 8 and at 311 and 312 pin the half-open edges.
TEST(FrameSizingZoneTest, OnlyTheSidesAndTheBottomCornersSize) {
  const Rect player{0, 0, 320, 180};
  struct Case {
    Point pt;
    int zone;
  } cases[] = {
      {{0, 8}, 1},    {{7, 100}, 1},   {{8, 100}, 0},   {{319, 100}, 2}, {{312, 8}, 2},
      {{311, 100}, 0}, {{3, 3}, 0},    {{316, 3}, 0},   {{160, 2}, 0},   {{160, 176}, 0},
      {{3, 176}, 7},  {{7, 172}, 7},   {{316, 176}, 8}, {{312, 179}, 8}, {{160, 90}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SizingZone(player, c.pt), c.zone) << c.pt.x << "," << c.pt.y;
  const Rect start{100, 100, 420, 280};
  // Zones 1 and 2 must ignore the vertical travel of 5, which moves the bottom edge in zones 7 and
  // 8 below.
  EXPECT_EQ(SizeByZone(start, 1, {-10, 5}), (Rect{90, 100, 420, 280}));
  EXPECT_EQ(SizeByZone(start, 2, {10, 5}), (Rect{100, 100, 430, 280}));
  EXPECT_EQ(SizeByZone(start, 7, {-10, 5}), (Rect{90, 100, 420, 285}));
  EXPECT_EQ(SizeByZone(start, 8, {10, 5}), (Rect{100, 100, 430, 285}));
}

// Margins are taken off before the ratio is applied and the other axis's margin is added
// afterwards: 340 - 20 = 320, times 3 / 4 is 240, plus 100 gives 340.
TEST(FrameAspectTest, TheHeightFollowsTheWidthAndTheOtherWayRound) {
  const Size margins{20, 100}, video{16, 9};
  Pos pos{0, 0, 660, 0};
  EXPECT_TRUE(AspectAdjust(&pos, kEdgeRight, margins, video));
  EXPECT_EQ(pos.cy, 100 + 360);
  pos = {0, 0, 340, 0};
  EXPECT_TRUE(AspectAdjust(&pos, kEdgeBottomRight, margins, {4, 3}));
  EXPECT_EQ(pos.cy, 100 + 240);
  pos = {0, 0, 0, 460};
  EXPECT_TRUE(AspectAdjust(&pos, kEdgeBottom, margins, video));
  EXPECT_EQ(pos.cx, 20 + 640);
  pos = {5, 5, 300, 300};
  EXPECT_FALSE(AspectAdjust(&pos, kEdgeNone, margins, video));
  EXPECT_FALSE(AspectAdjust(&pos, 1, margins, video));
  EXPECT_FALSE(AspectAdjust(&pos, kEdgeRight, margins, {0, 0}));
  // One check after the three refusals is enough, because any of them changing the position would
  // show here.
  EXPECT_EQ(pos, (Pos{5, 5, 300, 300}));
}

TEST(FrameFitToVideoTest, OnlyWhenThePlayerIsLargerThanTheVideoSomewhere) {
  Rect frame{10, 10, 350, 434};
  EXPECT_FALSE(FitToVideo(&frame, {320, 240}, {640, 480}));
  EXPECT_EQ(frame, (Rect{10, 10, 350, 434}));
  // The player is too wide by 60 but 60 short in height, so one call shrinks the width and grows
  // the height. The frame is still the one the refused call left alone.
  EXPECT_TRUE(FitToVideo(&frame, {700, 300}, {640, 360}));
  EXPECT_EQ(frame, (Rect{10, 10, 290, 494}));
  // The height comes from the last argument, not from the child's own 300.
  EXPECT_EQ(AttachedChildTarget({400, 100, 340, 424}, kSideLeft, {200, 300}, 424),
            (Pos{200, 100, 200, 424}));
  EXPECT_EQ(AttachedChildTarget({400, 100, 340, 424}, kSideRight, {200, 300}, 300),
            (Pos{740, 100, 200, 300}));
}

TEST(RemoteDockTest, SideWidthAndChoice) {
  // Band 180 wide, margins 2 x 8.
  EXPECT_EQ(DockExtent({100, 50, 300, 400}, kParent, kSideLeft, 180, 16).left, 300 - 196);
  EXPECT_EQ(DockExtent({740, 50, 900, 400}, kParent, kSideRight, 180, 16).right, 740 + 196);
  // Free, nearer to the parent's right edge: goes right.
  DockResult r = DockExtent({800, 50, 1000, 400}, kParent, kSideFree, 180, 16);
  // The left edge is 60 from the parent's right edge, against 600 for the opposite pair, so the
  // extent starts at 740 and ends at 740 + 196.
  EXPECT_EQ(r.side, kSideRight);
  EXPECT_EQ(r.left, 740);
  EXPECT_EQ(r.right, 936);
  r = DockExtent({100, 50, 300, 400}, kParent, kSideFree, 180, 16);
  // Here the gaps are 640 and 100, so the frame docks left and its extent ends at 400.
  EXPECT_EQ(r.side, kSideLeft);
  EXPECT_EQ(r.left, 204);
  EXPECT_EQ(r.right, 400);
  // Never larger than the work area.
  EXPECT_EQ(CapToWorkArea({900, 1200}, {0, 0, 800, 600}), (Size{800, 600}));
  EXPECT_EQ(CapToWorkArea({300, 500}, {0, 0, 800, 600}), (Size{300, 500}));
}

// A remote frame's stored place beside the video frame (180, 0, 820, 480)
// is kept only when it lies clear of it.
TEST(RemotePlaceTest, OnlyAPlaceClearOfTheParentIsKept) {
  const Rect video = {180, 0, 820, 480};
  const struct {
    const char* what;
    Rect remote;
    bool clear;
  } cases[] = {
      {"against the left edge, as an attached frame is stored", {0, 0, 180, 430}, false},
      {"against the right edge", {820, 0, 1000, 480}, false},
      {"wider than it was (its band emptied at the close): overlapping", {0, 0, 340, 500}, false},
      {"both where a run without a display left them", {180, 0, 520, 500}, false},
      {"near the left edge, within the snapping distance", {-20, 3, 160, 433}, false},
      {"left of it, out of the snapping distance", {0, 0, 140, 430}, true},
      {"against its edge but far lower", {0, 200, 180, 630}, true},
      {"below it", {180, 500, 360, 900}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ClearOfParent(c.remote, video), c.clear) << c.what;
}

// The refusals cover a record too short, one too long, a wrong length member, a place off the
// monitor and a rectangle of zero width.
TEST(PlacementTest, OnlyTheWholeRecordOnAMonitorIsUsed) {
  const std::vector<Rect> monitors = {{0, 0, 1024, 768}};
  EXPECT_TRUE(PlacementUsable(44, 44, {100, 100, 440, 524}, monitors));
  EXPECT_TRUE(PlacementUsable(44, 44, {-300, -200, 10, 10}, monitors));  // a corner shows
  EXPECT_FALSE(PlacementUsable(43, 44, {100, 100, 440, 524}, monitors));
  EXPECT_FALSE(PlacementUsable(48, 44, {100, 100, 440, 524}, monitors));
  EXPECT_FALSE(PlacementUsable(44, 40, {100, 100, 440, 524}, monitors));
  EXPECT_FALSE(PlacementUsable(44, 44, {3000, 100, 3340, 524}, monitors));
  EXPECT_FALSE(PlacementUsable(44, 44, {100, 100, 100, 524}, monitors));
}

}  // namespace
}  // namespace ox::frames
