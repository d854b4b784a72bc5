/*
 * Does pure integer arithmetic on frame rectangles: a caller passes in the current geometry and
 * applies the result itself, as nothing is kept between calls. Results come back by value, except
 * in AspectAdjust and FitToVideo, which change their argument and return whether they did. Snap
 * holds the attachment rule, and ClearOfParent reuses it so that both agree on what lies beside a
 * parent. Rectangles are half-open, so two that merely touch do not overlap.
 */
#include "core/ui/frame_geometry.h"

#include <algorithm>
#include <cstdlib>

namespace ox::frames {

SnapResult Snap(const Rect& parent, const Pos& pos, int side, Point cursor) {
  // sameHeight is filled in for every side, but only a frame that stays attached takes the
  // parent's height. One that snaps in this call keeps its own height.
  SnapResult r{pos, side, std::abs(parent.Height() - pos.cy) < kSameHeightBelow, cursor};
  const int leftOf = parent.left - pos.cx;
  auto near = [&](int x) {
    return std::abs(pos.x - x) <= kSnapDistance && std::abs(pos.y - parent.top) <= kSnapVertical;
  };
  auto glue = [&](int x, int newSide) {
    // With the snap position at 200, 100 and the frame at 175, 103, the cursor moves by +25, -3
    // and so keeps its place on the frame.
    r.cursor.x += x - pos.x;
    r.cursor.y += parent.top - pos.y;
    r.pos.x = x;
    r.pos.y = parent.top;
    r.side = newSide;
  };
  switch (side) {
    case kSideFree:
      if (near(leftOf))
        glue(leftOf, kSideLeft);
      else if (near(parent.right))
        glue(parent.right, kSideRight);
      break;
    case kSideLeft:
    case kSideRight: {
      const int x = side == kSideLeft ? leftOf : parent.right;
      if (!near(x)) {
        r.side = kSideFree;
        break;
      }
      r.pos.x = x;
      r.pos.y = parent.top;
      if (r.sameHeight) r.pos.cy = parent.Height();
      break;
    }
    default:
      break;
  }
  return r;
}

Pos ClampSize(const Pos& current, const Pos& requested, const SizeLimits& limits) {
  // A pure move skips the limits, even when the current size breaks them.
  if (current.cx == requested.cx && current.cy == requested.cy) return requested;
  Size size{requested.cx, requested.cy};
  if (limits.maximum.cx > 0) size.cx = std::min(size.cx, limits.maximum.cx);
  if (limits.maximum.cy > 0) size.cy = std::min(size.cy, limits.maximum.cy);
  const Size wanted{limits.children.cx > 0 ? limits.children.cx : size.cx,
                    limits.children.cy > 0 ? limits.children.cy : size.cy};
  // In both modes the children may exceed the maximum; an axis they ask nothing for keeps its
  // capped size.
  if (limits.exact) {
    size = wanted;
  } else {
    size.cx = std::max(size.cx, wanted.cx);
    size.cy = std::max(size.cy, wanted.cy);
  }
  // The minimum comes last, so it wins over the maximum and the children.
  size.cx = std::max(size.cx, limits.minimum.cx);
  size.cy = std::max(size.cy, limits.minimum.cy);
  Pos out = requested;
  out.cx = size.cx;
  out.cy = size.cy;
  // For x 90 and width 300 raised to 340, the right edge stays at 390 and x becomes 50. With an
  // unmoved left edge the frame grows to the right instead.
  if (requested.x != current.x) out.x = requested.x + requested.cx - size.cx;
  if (requested.y != current.y) out.y = requested.y + requested.cy - size.cy;
  return out;
}

Rect FitToMonitor(const Rect& frame, const Rect& work, Size minimum) {
  Rect r = frame;
  auto shift = [&](int dx, int dy) {
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  };
  if (r.bottom > work.bottom) shift(0, work.bottom - r.bottom);
  if (r.right > work.right) shift(work.right - r.right, 0);
  // Correcting the near edges last leaves the top-left corner of an oversized frame in the work
  // area. Growing to the minimum afterwards can push the far edges out again.
  if (r.top < work.top) shift(0, work.top - r.top);
  if (r.left < work.left) shift(work.left - r.left, 0);
  r.right = r.left + std::max(r.Width(), minimum.cx);
  r.bottom = r.top + std::max(r.Height(), minimum.cy);
  return r;
}

int RemapHitTest(int code, int side) {
  if (side == kSideLeft) {
    switch (code) {
      case kHitRight: case kHitTop: case kHitTopLeft: case kHitTopRight: case kHitBottomRight:
        return kHitClient;
    }
  } else if (side == kSideRight) {
    switch (code) {
      case kHitLeft: case kHitTop: case kHitTopLeft: case kHitTopRight: case kHitBottomLeft:
        return kHitClient;
    }
  }
  return code;
}

int SizingZone(const Rect& p, Point pt) {
  const int z = kZoneWidth;
  auto in = [&](int l, int t, int r, int b) { return Rect{l, t, r, b}.Contains(pt); };
  if (in(p.left, p.top + z, p.left + z, p.bottom - z)) return 1;
  if (in(p.right - z, p.top + z, p.right, p.bottom - z)) return 2;
  // The top edge, the top corners and the bottom edge move the frame.
  if (in(p.left, p.top, p.right, p.top + z)) return 0;
  if (in(p.left + z, p.bottom - z, p.right - z, p.bottom)) return 0;
  if (in(p.left, p.bottom - z, p.left + z, p.bottom)) return 7;
  if (in(p.right - z, p.bottom - z, p.right, p.bottom)) return 8;
  return 0;
}

// The travel is added to the start rectangle, so it must be the total since the drag began, not
// the last step.
Rect SizeByZone(const Rect& start, int zone, Point travel) {
  Rect r = start;
  if (zone == 1 || zone == 7) r.left += travel.x;
  if (zone == 2 || zone == 8) r.right += travel.x;
  if (zone == 7 || zone == 8) r.bottom += travel.y;
  return r;
}

bool AspectAdjust(Pos* pos, int edge, Size margins, Size video) {
  if (video.cx <= 0 || video.cy <= 0) return false;
  switch (edge) {
    case kEdgeRight:
    case kEdgeBottomRight:
      // The product is formed in 64 bits so that it cannot overflow. Width 660, margins 20 and 100
      // and a 16:9 video give 640 * 9 / 16 = 360, so height 460.
      pos->cy = margins.cy + static_cast<int>(static_cast<long long>(video.cy) *
                                              (pos->cx - margins.cx) / video.cx);
      return true;
    case kEdgeBottom:
      pos->cx = margins.cx + static_cast<int>(static_cast<long long>(video.cx) *
                                              (pos->cy - margins.cy) / video.cy);
      return true;
    default:
      return false;
  }
}

bool FitToVideo(Rect* frame, Size player, Size display) {
  if (display.cx >= player.cx && display.cy >= player.cy) return false;
  frame->right += display.cx - player.cx;
  frame->bottom += display.cy - player.cy;
  return true;
}

Pos AttachedChildTarget(const Pos& parent, int side, Size child, int height) {
  const int x = side == kSideLeft ? parent.x - child.cx : parent.x + parent.cx;
  return {x, parent.y, child.cx, height};
}

DockResult DockExtent(const Rect& frame, const Rect& parent, int side, int band, int margins) {
  const int width = band + margins;
  DockResult r{frame.left, frame.right, side};
  // An attached frame keeps its own edge on the parent's side and moves the other. A free one is
  // placed on the parent's edge, and a tie in distance goes left.
  if (side == kSideLeft) {
    r.left = frame.right - width;
  } else if (side == kSideRight) {
    r.right = frame.left + width;
  } else if (std::abs(frame.left - parent.right) < std::abs(frame.right - parent.left)) {
    r = {parent.right, parent.right + width, kSideRight};
  } else {
    r = {parent.left - width, parent.left, kSideLeft};
  }
  return r;
}

Size CapToWorkArea(Size size, const Rect& work) {
  return {std::min(size.cx, work.Width()), std::min(size.cy, work.Height())};
}

bool ClearOfParent(const Rect& frame, const Rect& parent) {
  const bool overlap = frame.left < parent.right && parent.left < frame.right && frame.top < parent.bottom &&
                       parent.top < frame.bottom;
  if (overlap) return false;
  const Pos pos{frame.left, frame.top, frame.Width(), frame.Height()};
  return Snap(parent, pos, kSideFree, {}).side == kSideFree;
}

bool PlacementUsable(size_t bytes, uint32_t lengthMember, const Rect& normal,
                     const std::vector<Rect>& monitors) {
  // An empty monitor list, or a rectangle that merely touches a monitor, also gives false.
  if (bytes != kPlacementSize || lengthMember != kPlacementSize || normal.Empty()) return false;
  for (const Rect& m : monitors)
    if (normal.left < m.right && m.left < normal.right && normal.top < m.bottom &&
        m.top < normal.bottom)
      return true;
  return false;
}

}  // namespace ox::frames
