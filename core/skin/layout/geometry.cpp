/*
 * Turns the numbers of skin controls into pixel rectangles, and pointer positions back into slider
 * values. No function keeps state between calls; results depend on the arguments, and for anchors
 * also on what the layout object answers. AlignAnchor produces the edge anchors that
 * EvaluateAnchors later replays against a parent of another size. For sliders, TrackImage::Scan
 * has to fill first and last before ThumbTopLeft can follow the drawn path; until then the thumb
 * runs on a straight axis. The click and drag functions use that straight axis in every case. Sums
 * and scalings go through Clamp32 and MulDiv64, so extreme input saturates instead of wrapping.
 */
#include "core/skin/layout/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ox::skin {

namespace {

constexpr int64_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();

// Edge numbers run left, right, top, bottom, while Rect stores left, top, right, bottom, so an
// edge number must not be used as a member offset.
int32_t EdgeOf(const Rect& r, int edge) {
  switch (edge) {
    case kEdgeLeft: return r.left;
    case kEdgeRight: return r.right;
    case kEdgeTop: return r.top;
    default: return r.bottom;
  }
}

int32_t& EdgeRef(Rect& r, int edge) {
  switch (edge) {
    case kEdgeLeft: return r.left;
    case kEdgeRight: return r.right;
    case kEdgeTop: return r.top;
    default: return r.bottom;
  }
}

// a * b / c toward zero without overflow (c is never 0 here), kept within
// the 64-bit range.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  // Two 64-bit factors need at most 127 bits, so the product always fits. The division drops the
  // fraction toward zero: -7 * 1 / 2 gives -3.
  const __int128 q = static_cast<__int128>(a) * b / c;
  constexpr __int128 lo = std::numeric_limits<int64_t>::min();
  constexpr __int128 hi = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(q < lo ? lo : q > hi ? hi : q);
}

}  // namespace

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp(v, kMin32, kMax32)); }

int32_t TruncClamp(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for a value that
  // does not fit.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(kMin32)) return static_cast<int32_t>(kMin32);
  if (v >= static_cast<double>(kMax32)) return static_cast<int32_t>(kMax32);
  return static_cast<int32_t>(v);  // truncation toward zero
}

// ---- Control rectangle and hit filters ---------------------------------------

Rect RectFromCentre(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  Rect r;
  // With x = 10 and cx = 5 the half is 2, so left is 8 and right is 13: the odd pixel goes to the
  // right.
  const int64_t left = static_cast<int64_t>(x) - cx / 2;
  const int64_t top = static_cast<int64_t>(y) - cy / 2;
  r.left = Clamp32(left);
  r.top = Clamp32(top);
  // Added to the clamped left, not to the raw one, so the width survives when left was cut at the
  // 32-bit limit.
  r.right = Clamp32(static_cast<int64_t>(r.left) + cx);
  r.bottom = Clamp32(static_cast<int64_t>(r.top) + cy);
  return r;
}

Rect OffsetEdges(const Rect& rect, const Rect& m) {
  return {Clamp32(static_cast<int64_t>(rect.left) + m.left),
          Clamp32(static_cast<int64_t>(rect.top) + m.top),
          Clamp32(static_cast<int64_t>(rect.right) + m.right),
          Clamp32(static_cast<int64_t>(rect.bottom) + m.bottom)};
}

bool RectContains(const Rect& r, Point pt) {
  return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// The strict comparisons mean that rectangles which only share an edge do not intersect, and an
// empty one intersects nothing.
bool RectsIntersect(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

Rect UnionRect(const Rect& a, const Rect& b) {
  // Empty rectangles are left out of the union; otherwise a default one at the origin would
  // stretch the result to (0, 0).
  const bool aEmpty = a.right <= a.left || a.bottom <= a.top;
  const bool bEmpty = b.right <= b.left || b.bottom <= b.top;
  if (aEmpty) return bEmpty ? Rect{} : b;
  if (bEmpty) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool PassesHitFilter(const HitFacts& f, uint32_t filter) {
  if (f.flags & kFlagNoHit) return false;
  if ((filter & kHitNeedsHitCode) && f.hitTestCode == -1) return false;
  // Only this filter bit looks at the hidden state; a filter without it lets hidden controls
  // through.
  if ((filter & kHitNeedsTools) && ((f.state & kStateHidden) || !f.hasTools)) return false;
  // Base states are numbers, not bits: Pressed (3) contains the bit of Disabled (1), so the masked
  // value is compared whole.
  if ((filter & kHitNeedsEnabled) && (f.state & kStateBaseMask) == kStateDisabled) return false;
  if ((filter & kHitNeedsClickable) && !f.clickable) return false;
  return true;
}

// Matches the whole name, case included. The codes are the HT* values of Windows, and -1 is what
// kHitNeedsHitCode rejects.
int32_t HitTestCodeFromName(std::wstring_view name) {
  static constexpr struct {
    std::wstring_view name;
    int32_t code;
  } kCodes[] = {
      {L"ht.caption", 2},      {L"ht.sysmenu", 3},     {L"ht.left", 10},
      {L"ht.right", 11},       {L"ht.top", 12},        {L"ht.topleft", 13},
      {L"ht.topright", 14},    {L"ht.bottom", 15},     {L"ht.bottomleft", 16},
      {L"ht.bottomright", 17},
  };
  for (const auto& c : kCodes)
    if (c.name == name) return c.code;
  return -1;
}

// ---- Anchors and limits ------------------------------------------------------------

bool EvaluateAnchors(const AnchorBlock& a, Rect* rect, const Rect& parent, uint32_t ownId,
                     const AnchorLayout* layout) {
  bool applied = false;
  Rect& r = *rect;

  // 1. Edges placed against a reference rectangle.
  for (int e = 0; e < 4; ++e) {
    const EdgeAnchor& an = a.edge[e];
    // Tool kinds wait for the second pass; unknown kinds and kAnchorNone leave the edge as the
    // caller passed it in.
    if (an.kind < 0 || an.kind > kAnchorCenterHorizontal || an.kind == kAnchorNone ||
        an.kind == kAnchorForeground || an.kind == kAnchorBackground)
      continue;
    // The parent serves when refId is 0 or there is no layout. An id that the layout cannot find
    // skips the edge without setting applied.
    Rect ref = parent;
    if (layout && an.refId != 0 && !layout->FindRect(static_cast<uint32_t>(an.refId), &ref))
      continue;
    int64_t x = 0;
    switch (an.kind) {
      case kAnchorLeft: x = ref.left; break;
      case kAnchorRight: x = ref.right; break;
      case kAnchorTop: x = ref.top; break;
      case kAnchorBottom: x = ref.bottom; break;
      case kAnchorCenterVertical:
        x = ref.top + (static_cast<int64_t>(ref.bottom) - ref.top) / 2;
        break;
      default:
        x = ref.left + (static_cast<int64_t>(ref.right) - ref.left) / 2;
        break;
    }
    const double xd = static_cast<double>(x);
    // The factor scales the coordinate itself, not the reference's extent. With x = 200, an
    // absolute -20 gives 180 and a relative 0.5 gives 100.
    EdgeRef(r, e) = TruncClamp(an.absolute ? xd + an.value : xd * an.value);
    applied = true;
  }

  // 2. Edges placed by the size of the control's own tools.
  if (layout) {
    // Runs after the first pass because each edge is measured from the opposite one, which may
    // just have moved. With right = 300, value 10 and a tool 40 wide, left becomes 250. If both
    // edges of an axis use tools, left or top is set first and the other builds on it.
    for (int e = 0; e < 4; ++e) {
      const EdgeAnchor& an = a.edge[e];
      if (an.kind != kAnchorForeground && an.kind != kAnchorBackground) continue;
      Size size;
      if (!layout->ToolSize(ownId, an.kind == kAnchorForeground, &size)) continue;
      // Always an offset in whole pixels here; the absolute flag is not consulted.
      const int64_t v = TruncClamp(an.value);
      switch (e) {
        case kEdgeLeft: r.left = Clamp32(r.right - v - size.cx); break;
        case kEdgeRight: r.right = Clamp32(r.left + v + size.cx); break;
        case kEdgeTop: r.top = Clamp32(r.bottom - v - size.cy); break;
        default: r.bottom = Clamp32(r.top + v + size.cy); break;
      }
      applied = true;
    }
  }

  // 3. Minimums, 4. maximums (a negative limit is none).
  const int32_t mins[4] = {a.leftMin, a.rightMin, a.topMin, a.bottomMin};
  // Both tables are in Edge order, which differs from the member order in AnchorBlock. The limits
  // apply to edge coordinates, not to distances from the parent.
  const int32_t maxs[4] = {a.leftMax, a.rightMax, a.topMax, a.bottomMax};
  for (int e = 0; e < 4; ++e)
    if (mins[e] >= 0 && EdgeOf(r, e) < mins[e]) EdgeRef(r, e) = mins[e];
  // Runs after the minimums, so the maximum wins a conflict: minimum 50 with maximum 30 ends at
  // 30.
  for (int e = 0; e < 4; ++e)
    if (maxs[e] >= 0 && EdgeOf(r, e) > maxs[e]) EdgeRef(r, e) = maxs[e];

  // 5. Too small collapses (the default 0 collapses negative sizes).
  if (static_cast<int64_t>(r.right) - r.left < a.widthMin) r.right = r.left;
  // A size under the minimum drops to zero instead of growing: height 80 with heightMin 100 leaves
  // bottom equal to top.
  if (static_cast<int64_t>(r.bottom) - r.top < a.heightMin) r.bottom = r.top;
  // 6. Largest sizes.
  if (a.widthMax != 0 && static_cast<int64_t>(r.right) - r.left > a.widthMax)
    r.right = Clamp32(static_cast<int64_t>(r.left) + a.widthMax);
  // Zero means no limit. The top stays put and the bottom moves up.
  if (a.heightMax != 0 && static_cast<int64_t>(r.bottom) - r.top > a.heightMax)
    r.bottom = Clamp32(static_cast<int64_t>(r.top) + a.heightMax);
  // Reports the two anchor passes only; the limits may have changed the rectangle even when this
  // is false.
  return applied;
}

EdgeAnchor AlignAnchor(Edge edge, int32_t refId, const Rect& own, const Rect& refRect,
                       Size design) {
  EdgeAnchor an;
  an.refId = refId;
  an.absolute = 1;
  const bool horizontal = edge == kEdgeLeft || edge == kEdgeRight;
  int64_t refCoord;
  if (refId > 0) {
    // Works because the Edge values equal the first four AnchorKind values.
    an.kind = edge;  // the same edge of the reference control
    refCoord = EdgeOf(refRect, edge);
  } else {
    // Left and top edges are tied to the far border as well, so the control moves with it. Own
    // left 30 in a design 400 wide gives -370; in a parent whose right is 500, EvaluateAnchors
    // then puts left at 130.
    an.kind = horizontal ? kAnchorRight : kAnchorBottom;
    refCoord = horizontal ? design.cx : design.cy;
  }
  an.value = static_cast<double>(EdgeOf(own, edge) - refCoord);
  return an;
}

// ---- Progress bar -------------------------------------------------------------------

int32_t ProgressFillRight(const Rect& rect, int32_t min, int32_t max, int32_t pos) {
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  // Also keeps a zero divisor away from MulDiv64.
  if (max == min || width <= 0) return rect.left;
  // A reversed range works because both signs cancel: min 100, max 0, pos 25 gives -75 / -100,
  // three quarters of the width.
  const int64_t fill = std::clamp<int64_t>(
      MulDiv64(width, static_cast<int64_t>(pos) - min, static_cast<int64_t>(max) - min), 0, width);
  return Clamp32(rect.left + fill);
}

// ---- Slider -----------------------------------------------------------------------------

namespace {
// Compared with all four channels, so a transparent white pixel counts as part of the path.
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
}

void TrackImage::Scan(bool vertical) {
  first = last = -1;
  // At does not check bounds, so a pixel buffer shorter than width * height is treated as having
  // no path.
  if (Empty() || argb.size() < static_cast<size_t>(width) * height) return;
  const int32_t lines = vertical ? height : width;
  const int32_t along = vertical ? width : height;
  for (int32_t t = 0; t < lines; ++t) {
    bool counts = false;
    for (int32_t i = 0; i < along && !counts; ++i)
      counts = (vertical ? At(i, t) : At(t, i)) != kOpaqueWhite;
    if (!counts) continue;
    // The first hit sets only first, and later hits move last. The vertical argument must match
    // the slider's direction, since both fields are rows in one case and columns in the other.
    if (first < 0)
      first = t;
    else
      last = t;
  }
}

int32_t TrackImage::PathAt(int32_t t, bool vertical) const {
  if (Empty() || argb.size() < static_cast<size_t>(width) * height) return -1;
  const int32_t lines = vertical ? height : width;
  const int32_t along = vertical ? width : height;
  // Into first..last, and always onto the image.
  if (last >= first) t = std::clamp(t, first, last);
  t = std::clamp(t, 0, lines - 1);
  // Returns the first path pixel from the left or top, so a thick path is followed along that side
  // and not along its middle.
  for (int32_t i = 0; i < along; ++i)
    if ((vertical ? At(i, t) : At(t, i)) != kOpaqueWhite) return i;
  return 0;
}

int32_t ClampToRange(int32_t pos, int32_t min, int32_t max) {
  // std::clamp requires its low bound not to exceed the high one, hence the sorting for reversed
  // ranges.
  return std::clamp(pos, std::min(min, max), std::max(min, max));
}

Point ThumbTopLeft(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos) {
  const int64_t w = static_cast<int64_t>(g.rect.right) - g.rect.left;
  const int64_t h = static_cast<int64_t>(g.rect.bottom) - g.rect.top;
  pos = ClampToRange(pos, min, max);
  // An empty range keeps the thumb at the minimum's place.
  const int64_t span = max == min ? 1 : static_cast<int64_t>(max) - min;
  const int64_t num = max == min ? 0 : static_cast<int64_t>(pos) - min;
  int64_t ox, oy;
  const TrackImage* t = g.track;
  // Requiring first < last also rejects a scan that found a single line, where last is still -1.
  if (t && !t->Empty() && t->first >= 0 && t->first < t->last) {
    // With first 5, last 105 and pos 3 in 0..10, gpos is 35; the vertical case mirrors it to row
    // 75.
    const int64_t gpos = t->first + MulDiv64(t->last - t->first, num, span);
    int64_t x, y;
    if (g.vertical) {
      const int64_t d = t->first + t->last - gpos;  // the maximum is at the top
      x = t->PathAt(static_cast<int32_t>(d), true);
      y = d;
    } else {
      x = gpos;
      y = t->PathAt(static_cast<int32_t>(gpos), false);
    }
    // Scales image pixels to control pixels: column 35 of a 110-pixel image in a control 220 wide
    // gives 70.
    ox = MulDiv64(w, x, t->width);
    oy = MulDiv64(h, y, t->height);
  } else if (g.vertical) {
    ox = w / 2;
    oy = h - MulDiv64(h, num, span);
  } else {
    ox = MulDiv64(w, num, span);
    oy = h / 2;
  }
  // Centring lets the rectangle reach half its size past the control: at the minimum of a
  // horizontal straight axis, x is left - w / 2.
  return {Clamp32(g.rect.left + ox - w / 2), Clamp32(g.rect.top + oy - h / 2)};
}

Rect ThumbRect(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos) {
  const Point p = ThumbTopLeft(g, min, max, pos);
  const int64_t w = static_cast<int64_t>(g.rect.right) - g.rect.left;
  const int64_t h = static_cast<int64_t>(g.rect.bottom) - g.rect.top;
  return {p.x, p.y, Clamp32(p.x + w), Clamp32(p.y + h)};
}

int32_t SliderValueAtClick(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos,
                           Point pt) {
  const int64_t range = static_cast<int64_t>(max) - min;
  if (g.vertical) {
    const int64_t h = static_cast<int64_t>(g.rect.bottom) - g.rect.top;
    if (h <= 0) return pos;
    // Distance is taken from the bottom, where the minimum lies. With bottom and h at 100, y = 75
    // in 0..10 gives 2, the half being dropped.
    return Clamp32(min + MulDiv64(range, static_cast<int64_t>(g.rect.bottom) - pt.y, h));
  }
  const int64_t w = static_cast<int64_t>(g.rect.right) - g.rect.left;
  if (w <= 0) return pos;
  return Clamp32(min + MulDiv64(range, static_cast<int64_t>(pt.x) - g.rect.left, w));
}

int32_t SliderValueAtDrag(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos,
                          Point pt, Point dragOffset) {
  if (g.vertical) {
    const int64_t h = static_cast<int64_t>(g.rect.bottom) - g.rect.top;
    if (h <= 0) return pos;
    // Pointer plus offset restores the thumb's top, and half the height leads to its centre,
    // undoing the shift made in ThumbTopLeft.
    const int64_t cy = static_cast<int64_t>(dragOffset.y) + pt.y + h / 2;
    // Both factors are negated, so the product equals (bottom - cy) * (max - min), as for a click.
    return Clamp32(min + MulDiv64(cy - g.rect.bottom, static_cast<int64_t>(min) - max, h));
  }
  const int64_t w = static_cast<int64_t>(g.rect.right) - g.rect.left;
  if (w <= 0) return pos;
  const int64_t cx = static_cast<int64_t>(dragOffset.x) + pt.x + w / 2;
  // With left 0, w 100, offset -50 and the pointer at 30, the centre is 30, which gives 3 in
  // 0..10. A centre beyond the track gives a value outside the range.
  return Clamp32(min + MulDiv64(static_cast<int64_t>(max) - min, cx - g.rect.left, w));
}

}  // namespace ox::skin
