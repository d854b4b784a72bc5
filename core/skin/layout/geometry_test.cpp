#include "core/skin/layout/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

namespace ox::skin {
namespace {

constexpr Rect kClient{0, 0, 400, 300};

// A layout of reference controls and tool sizes for anchors.
class FakeLayout : public AnchorLayout {
 public:
  std::map<uint32_t, Rect> rects;
  std::map<uint32_t, Size> foregrounds, backgrounds;
  bool FindRect(uint32_t id, Rect* out) const override {
    auto it = rects.find(id);
    if (it == rects.end()) return false;
    *out = it->second;
    return true;
  }
  bool ToolSize(uint32_t id, bool foreground, Size* out) const override {
    if (!rects.count(id)) return false;
    const auto& m = foreground ? foregrounds : backgrounds;
    auto it = m.find(id);
    if (it == m.end()) return false;
    *out = it->second;
    return true;
  }
};

EdgeAnchor Anchor(int32_t kind, double value, bool absolute = true, int32_t refId = 0) {
  EdgeAnchor a;
  a.kind = kind;
  a.value = value;
  a.absolute = absolute ? 1 : 0;
  a.refId = refId;
  return a;
}

TEST(ControlRectTest, CentreAndSize) {
  struct Case {
    int32_t x, y, cx, cy;
    Rect want;
  } cases[] = {
      {100, 50, 21, 10, {90, 45, 111, 55}},
      {100, 50, -1, -1, {100, 50, 99, 49}},  // no size: empty (right = left - 1)
      {-5, -5, 3, 3, {-6, -6, -3, -3}},      // halves toward zero
      {std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 2,
       {std::numeric_limits<int32_t>::max() / 2 + 1, -1, std::numeric_limits<int32_t>::max(), 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RectFromCentre(c.x, c.y, c.cx, c.cy), c.want);
  }
  // An empty rectangle is never hit.
  const Rect empty = RectFromCentre(100, 50, -1, -1);
  for (Point p : {Point{100, 50}, Point{99, 49}, Point{98, 48}}) EXPECT_FALSE(RectContains(empty, p));
  const Rect r = RectFromCentre(100, 50, 21, 10);
  EXPECT_TRUE(RectContains(r, {90, 45}));
  EXPECT_FALSE(RectContains(r, {111, 50}));  // right and bottom exclusive
  EXPECT_FALSE(RectContains(r, {100, 55}));
}

TEST(HitFilterTest, EachBitAddsItsCondition) {
  HitFacts button{0, 0, -1, true, true};
  HitFacts label = button;
  label.clickable = false;
  HitFacts caption = label;
  caption.hitTestCode = 2;
  HitFacts bare = button;
  bare.hasTools = false;
  HitFacts hidden = button;
  hidden.state = kStateHidden;
  HitFacts disabled = button;
  disabled.state = kStateDisabled | kStateSelected;
  HitFacts pressed = button;
  pressed.state = kStatePressed;
  HitFacts noHit = button;
  noHit.flags = kFlagNoHit;

  struct Case {
    const char* what;
    const HitFacts& facts;
    bool f0, f1, f5, f7, f8;
  } cases[] = {
      {"button", button, true, true, true, true, false},
      {"label (see-through, yet has a tool tip)", label, true, true, false, false, false},
      {"caption label", caption, true, true, false, false, true},
      {"no tools", bare, true, false, false, false, false},
      {"hidden", hidden, true, false, false, false, false},
      {"disabled", disabled, true, true, true, false, false},
      {"pressed is not disabled", pressed, true, true, true, true, false},
      {"never hit", noHit, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PassesHitFilter(c.facts, 0), c.f0);
    EXPECT_EQ(PassesHitFilter(c.facts, 1), c.f1);
    EXPECT_EQ(PassesHitFilter(c.facts, 5), c.f5);
    EXPECT_EQ(PassesHitFilter(c.facts, 7), c.f7);
    EXPECT_EQ(PassesHitFilter(c.facts, 8), c.f8);
  }
}

TEST(HitFilterTest, HitTestNames) {
  const std::pair<std::wstring_view, int32_t> names[] = {
      {L"ht.caption", 2}, {L"ht.sysmenu", 3},  {L"ht.left", 10},        {L"ht.right", 11},
      {L"ht.top", 12},    {L"ht.topleft", 13}, {L"ht.topright", 14},    {L"ht.bottom", 15},
      {L"ht.bottomleft", 16}, {L"ht.bottomright", 17}, {L"HT.CAPTION", -1}, {L"", -1}};
  for (auto [name, code] : names) EXPECT_EQ(HitTestCodeFromName(name), code);
}

// The cases of a 400 x 300 client area.
TEST(AnchorTest, EdgesAgainstTheWindow) {
  struct Case {
    const char* what;
    int edge;
    EdgeAnchor anchor;
    Rect want;
  } cases[] = {
      {"left to left + 10", kEdgeLeft, Anchor(kAnchorLeft, 10), {10, 20, 60, 40}},
      {"right to right - 10", kEdgeRight, Anchor(kAnchorRight, -10), {50, 20, 390, 40}},
      {"left at half the right", kEdgeLeft, Anchor(kAnchorRight, 0.5, false), {200, 20, 60, 40}},
      {"left at centre - 20", kEdgeLeft, Anchor(kAnchorCenterHorizontal, -20), {180, 20, 60, 40}},
      {"top at centre + 5", kEdgeTop, Anchor(kAnchorCenterVertical, 5), {50, 155, 60, 40}},
      {"bottom to bottom", kEdgeBottom, Anchor(kAnchorBottom, 0), {50, 20, 60, 300}},
      {"top relative 0.1 of top", kEdgeTop, Anchor(kAnchorTop, 0.1, false), {50, 0, 60, 40}},
      {"negative truncates toward zero", kEdgeLeft, Anchor(kAnchorLeft, -2.7), {-2, 20, 60, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnchorBlock a;
    a.edge[c.edge] = c.anchor;
    a.widthMin = std::numeric_limits<int32_t>::min();  // keep inverted results visible
    a.heightMin = std::numeric_limits<int32_t>::min();
    Rect r{50, 20, 60, 40};
    EXPECT_TRUE(EvaluateAnchors(a, &r, kClient, 7, nullptr));
    EXPECT_EQ(r, c.want);
  }
}

TEST(AnchorTest, WithoutAnchorsTheRectStaysButLimitsApply) {
  AnchorBlock a;
  Rect r{150, 10, 170, 30};
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, nullptr));
  EXPECT_EQ(r, (Rect{150, 10, 170, 30}));
  a.leftMax = 100;  // "leftmax" 100 moves a left edge at 150 to 100
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, nullptr));
  EXPECT_EQ(r, (Rect{100, 10, 170, 30}));
}

TEST(AnchorTest, LimitsInTheirOrder) {
  struct Case {
    const char* what;
    AnchorBlock limits;
    Rect in, want;
  } cases[] = {
      {"widthmin 50 with width 30 collapses", [] { AnchorBlock a; a.widthMin = 50; return a; }(),
       {10, 10, 40, 20}, {10, 10, 10, 20}},
      {"widthmax 200 with width 300 keeps the left", [] { AnchorBlock a; a.widthMax = 200; return a; }(),
       {10, 10, 310, 20}, {10, 10, 210, 20}},
      {"heightmax", [] { AnchorBlock a; a.heightMax = 5; return a; }(), {10, 10, 20, 40}, {10, 10, 20, 15}},
      {"negative size collapses by default", AnchorBlock{}, {50, 50, 40, 40}, {50, 50, 50, 50}},
      {"minimums", [] { AnchorBlock a; a.leftMin = 5; a.topMin = 6; a.rightMin = 100; a.bottomMin = 7; return a; }(),
       {0, 0, 20, 20}, {5, 6, 100, 20}},
      {"maximum after minimum", [] { AnchorBlock a; a.rightMin = 100; a.rightMax = 80; return a; }(),
       {0, 0, 20, 20}, {0, 0, 80, 20}},
      {"bottommax", [] { AnchorBlock a; a.bottomMax = 15; a.topMax = 30; return a; }(),
       {0, 0, 20, 20}, {0, 0, 20, 15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rect r = c.in;
    EvaluateAnchors(c.limits, &r, kClient, 1, nullptr);
    EXPECT_EQ(r, c.want);
  }
}

TEST(AnchorTest, ReferenceControlsAndOwnToolSizes) {
  FakeLayout layout;
  layout.rects[7] = {20, 20, 40, 40};     // the control itself
  layout.rects[9] = {100, 50, 180, 90};   // a reference
  layout.foregrounds[7] = {60, 20};       // 60-pixel frames at equal DPI
  layout.backgrounds[7] = {30, 12};

  AnchorBlock a;
  a.edge[kEdgeRight] = Anchor(kAnchorForeground, 4);
  Rect r{20, 20, 40, 40};
  EXPECT_TRUE(EvaluateAnchors(a, &r, kClient, 7, &layout));
  EXPECT_EQ(r.right, 20 + 64);

  a = {};
  a.edge[kEdgeTop] = Anchor(kAnchorBackground, 0);
  a.edge[kEdgeLeft] = Anchor(kAnchorRight, 5, true, 9);  // 5 right of control 9
  r = {20, 20, 200, 40};
  EXPECT_TRUE(EvaluateAnchors(a, &r, kClient, 7, &layout));
  EXPECT_EQ(r, (Rect{185, 28, 200, 40}));

  // A reference control that is not in the layout leaves that edge.
  a = {};
  a.edge[kEdgeLeft] = Anchor(kAnchorLeft, 5, true, 12345);
  r = {20, 20, 40, 40};
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, &layout));
  EXPECT_EQ(r, (Rect{20, 20, 40, 40}));
  // Tool sizes need the layout and the control in it.
  a = {};
  a.edge[kEdgeRight] = Anchor(kAnchorForeground, 4);
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, nullptr));
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 8, &layout));
  // Unknown kinds are skipped.
  a.edge[kEdgeRight] = Anchor(9, 4);
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, &layout));
  a.edge[kEdgeRight] = Anchor(-1, 4);
  EXPECT_FALSE(EvaluateAnchors(a, &r, kClient, 7, &layout));
}

// A skin's "size" is any real: huge, infinite or not a number must not be
// undefined behaviour (a conversion out of range); it is clamped.
TEST(AnchorTest, HugeSizesAreClampedBeforeTruncation) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    double value;
    bool absolute;
    int32_t want;
  } cases[] = {
      {1e300, true, kMax}, {-1e300, true, kMin}, {INFINITY, false, kMax}, {NAN, true, 0},
      {3e9, true, kMax},   {-3e9, true, kMin},   {1e10, false, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    AnchorBlock a;
    a.edge[kEdgeLeft] = Anchor(kAnchorRight, c.value, c.absolute);
    a.widthMin = kMin;
    Rect r{0, 0, 10, 10};
    EvaluateAnchors(a, &r, kClient, 1, nullptr);
    EXPECT_EQ(r.left, c.want);
  }
  // Tool-size anchors with huge sizes stay in range too.
  FakeLayout layout;
  layout.rects[1] = {0, 0, 10, 10};
  layout.foregrounds[1] = {kMax, kMax};
  AnchorBlock a;
  a.edge[kEdgeLeft] = Anchor(kAnchorForeground, 1e300);
  a.edge[kEdgeBottom] = Anchor(kAnchorForeground, 1e300);
  a.widthMax = kMax;
  Rect r{0, 0, 10, 10};
  EvaluateAnchors(a, &r, kClient, 1, &layout);
  EXPECT_EQ(r.left, kMin);
  EXPECT_EQ(r.bottom, kMax);
}

TEST(AnchorTest, AlignInfoKeepsTheLoadedDistance) {
  // Loaded at 300..350 in a layout whose background is 360 wide, aligned to
  // "parent" on both sides: 340..390 in a 400-wide window.
  AnchorBlock a;
  const Rect loaded{300, 10, 350, 30};
  a.edge[kEdgeLeft] = AlignAnchor(kEdgeLeft, 0, loaded, {}, {360, 200});
  a.edge[kEdgeRight] = AlignAnchor(kEdgeRight, 0, loaded, {}, {360, 200});
  a.edge[kEdgeBottom] = AlignAnchor(kEdgeBottom, 0, loaded, {}, {360, 200});
  EXPECT_EQ(a.edge[kEdgeLeft].kind, kAnchorRight);
  EXPECT_EQ(a.edge[kEdgeBottom].kind, kAnchorBottom);
  Rect r = loaded;
  EXPECT_TRUE(EvaluateAnchors(a, &r, kClient, 1, nullptr));
  EXPECT_EQ(r, (Rect{340, 10, 390, 130}));

  // Against a control: the same edge of the reference, at the same distance.
  FakeLayout layout;
  layout.rects[5] = {100, 100, 200, 120};
  AnchorBlock b;
  b.edge[kEdgeTop] = AlignAnchor(kEdgeTop, 5, {110, 130, 190, 150}, layout.rects[5], {});
  EXPECT_EQ(b.edge[kEdgeTop].kind, kAnchorTop);
  EXPECT_EQ(b.edge[kEdgeTop].value, 30);
  layout.rects[5] = {100, 200, 200, 220};  // the reference moved down by 100
  r = {110, 130, 190, 250};
  EXPECT_TRUE(EvaluateAnchors(b, &r, kClient, 1, &layout));
  EXPECT_EQ(r.top, 230);
}

TEST(ProgressTest, FillWithinTheRectangle) {
  const Rect r{10, 0, 110, 10};
  struct Case {
    int32_t min, max, pos, want;
  } cases[] = {
      {0, 100, 0, 10},    {0, 100, 100, 110}, {0, 100, 25, 35}, {0, 100, 150, 110},
      {0, 100, -5, 10},   {5, 5, 5, 10},      {5, 5, 9, 10},    {100, 0, 25, 85},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(ProgressFillRight(r, c.min, c.max, c.pos), c.want);
  }
  EXPECT_EQ(ProgressFillRight({10, 0, 10, 10}, 0, 100, 50), 10);  // zero width
}

TEST(SliderTest, StraightAxes) {
  SliderGeometry h{{10, 0, 110, 20}, false, nullptr};
  // The thumb is the control's size centred on the thumb position.
  EXPECT_EQ(ThumbRect(h, 0, 100, 25), (Rect{-15, 0, 85, 20}));
  EXPECT_EQ(ThumbTopLeft(h, 0, 100, 0), (Point{-40, 0}));
  EXPECT_EQ(ThumbTopLeft(h, 0, 100, 250), ThumbTopLeft(h, 0, 100, 100));  // clamped

  // A vertical slider puts the maximum at the top edge and the minimum at
  // the bottom edge.
  SliderGeometry v{{0, 100, 20, 200}, true, nullptr};
  const Rect top = ThumbRect(v, 0, 10, 10);
  EXPECT_EQ((top.top + top.bottom) / 2, 100);
  const Rect bottom = ThumbRect(v, 0, 10, 0);
  EXPECT_EQ((bottom.top + bottom.bottom) / 2, 200);

  // A click at x = 35 on 10..110 over 0..100 is 25.
  EXPECT_EQ(SliderValueAtClick(h, 0, 100, 0, {35, 5}), 25);
  EXPECT_EQ(SliderValueAtClick(v, 0, 10, 0, {5, 150}), 5);
  // Dragging: the thumb centre follows the pointer at its kept offset.
  const Point tl = ThumbTopLeft(h, 0, 100, 25);
  const Point grab{tl.x + 60, 10};
  const Point offset{tl.x - grab.x, tl.y - grab.y};
  EXPECT_EQ(SliderValueAtDrag(h, 0, 100, 25, grab, offset), 25);
  EXPECT_EQ(SliderValueAtDrag(h, 0, 100, 25, {grab.x + 30, 999}, offset), 55);
  const Point vtl = ThumbTopLeft(v, 0, 10, 5);
  EXPECT_EQ(SliderValueAtDrag(v, 0, 10, 5, {3, 130}, {vtl.x - 3, vtl.y - 150}), 7);
}

// An empty range and an empty rectangle never divide by zero: the thumb
// stays at the minimum's place and a pointer changes nothing.
TEST(SliderTest, EmptyRangeAndSize) {
  SliderGeometry h{{10, 0, 110, 20}, false, nullptr};
  EXPECT_EQ(ThumbTopLeft(h, 40, 40, 99), ThumbTopLeft(h, 0, 100, 0));
  EXPECT_EQ(SliderValueAtClick(h, 40, 40, 40, {80, 5}), 40);
  SliderGeometry flat{{10, 10, 10, 10}, false, nullptr};
  EXPECT_EQ(SliderValueAtClick(flat, 0, 100, 33, {80, 5}), 33);
  EXPECT_EQ(SliderValueAtDrag(flat, 0, 100, 33, {80, 5}, {}), 33);
  SliderGeometry flatV{{10, 10, 30, 10}, true, nullptr};
  EXPECT_EQ(SliderValueAtClick(flatV, 0, 100, 33, {80, 5}), 33);
  EXPECT_EQ(SliderValueAtDrag(flatV, 0, 100, 33, {80, 5}, {}), 33);
  EXPECT_EQ(ThumbRect(flat, 0, 100, 50), (Rect{10, 10, 10, 10}));
  // Extreme ranges and points stay in range.
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  SliderGeometry wide{{kMin, 0, kMax, 10}, false, nullptr};
  EXPECT_EQ(SliderValueAtClick(wide, kMin, kMax, 0, {kMax, 0}), kMax);
  EXPECT_EQ(SliderValueAtDrag(wide, kMin, kMax, 0, {kMax, 0}, {kMax, 0}), kMax);
  ThumbTopLeft(wide, kMin, kMax, 7);
  EXPECT_EQ(ClampToRange(5, 10, 0), 5);
  EXPECT_EQ(ClampToRange(15, 10, 0), 10);
}

TrackImage Diagonal(int32_t w, int32_t h) {
  TrackImage t;
  t.width = w;
  t.height = h;
  t.argb.assign(static_cast<size_t>(w) * h, 0xFFFFFFFFu);
  for (int32_t i = 0; i < std::min(w, h); ++i) t.argb[static_cast<size_t>(i) * w + i] = 0xFF000000u;
  return t;
}

TEST(SliderTest, TrackScanAndPath) {
  TrackImage t = Diagonal(50, 50);
  // Columns 5..44 only: the first and last columns are blank.
  for (int32_t i = 0; i < 5; ++i) t.argb[static_cast<size_t>(i) * 50 + i] = 0xFFFFFFFFu;
  for (int32_t i = 45; i < 50; ++i) t.argb[static_cast<size_t>(i) * 50 + i] = 0xFFFFFFFFu;
  t.Scan(false);
  EXPECT_EQ(t.first, 5);
  EXPECT_EQ(t.last, 44);
  EXPECT_EQ(t.PathAt(20, false), 20);
  EXPECT_EQ(t.PathAt(0, false), 5);    // clamped into first..last
  EXPECT_EQ(t.PathAt(99, false), 44);
  t.Scan(true);
  EXPECT_EQ(t.first, 5);
  EXPECT_EQ(t.last, 44);

  // A semi-transparent white pixel counts (only opaque white is blank).
  TrackImage one;
  one.width = 4;
  one.height = 3;
  one.argb.assign(12, 0xFFFFFFFFu);
  one.argb[1 * 4 + 2] = 0x00FFFFFFu;
  one.Scan(true);
  EXPECT_EQ(one.first, 1);
  EXPECT_EQ(one.last, -1);  // a single counting row leaves last at -1
  EXPECT_EQ(one.PathAt(1, true), 2);
  TrackImage none;
  EXPECT_EQ(none.PathAt(3, true), -1);
  none.Scan(true);
  EXPECT_EQ(none.first, -1);
}

// A track image painted as a diagonal line moves the thumb diagonally.
TEST(SliderTest, DiagonalTrackMovesTheThumbDiagonally) {
  TrackImage t = Diagonal(100, 100);
  t.Scan(false);
  SliderGeometry h{{0, 0, 100, 100}, false, &t};
  EXPECT_EQ(ThumbTopLeft(h, 0, 100, 0), (Point{-50, -50}));
  EXPECT_EQ(ThumbTopLeft(h, 0, 100, 50), (Point{-1, -1}));  // 49.5 rounds down
  EXPECT_EQ(ThumbTopLeft(h, 0, 100, 100), (Point{49, 49}));
  // Vertical: the maximum is at the top.
  TrackImage tv = Diagonal(100, 100);
  tv.Scan(true);
  SliderGeometry v{{0, 0, 100, 100}, true, &tv};
  EXPECT_EQ(ThumbTopLeft(v, 0, 100, 100), (Point{-50, -50}));
  EXPECT_EQ(ThumbTopLeft(v, 0, 100, 0), (Point{49, 49}));
  // A track scaled into a smaller control.
  SliderGeometry small{{10, 10, 60, 60}, false, &t};
  EXPECT_EQ(ThumbTopLeft(small, 0, 100, 100), (Point{10 + 49 - 25, 10 + 49 - 25}));
  // A track with max = min still never divides by zero.
  EXPECT_EQ(ThumbTopLeft(h, 3, 3, 3), ThumbTopLeft(h, 0, 100, 0));
}

}  // namespace
}  // namespace ox::skin
