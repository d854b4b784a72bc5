// The arithmetic of the player's frames, apart from their windows: snapping
// an attachable frame to its parent frame's edge, clamping a size to the
// frame's limits, fitting a frame into its monitor, the hit-test codes of an
// attached frame, the sizing zones of the video-only layout, keeping the
// video's aspect while sizing, docking the remote frame against the video
// frame and checking a stored placement. Portable (no Windows header), so
// the rules are tested natively with tables; the frames convert their
// RECTs and POINTs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ox::frames {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  int cx = 0, cy = 0;
  bool operator==(const Size&) const = default;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};
// A window position with its size (what WINDOWPOS carries).
struct Pos {
  int x = 0, y = 0, cx = 0, cy = 0;
  Rect ToRect() const { return {x, y, x + cx, y + cy}; }
  bool operator==(const Pos&) const = default;
};

// Sides of an attached frame.
enum : int { kSideFree = 0, kSideLeft = 1, kSideRight = 3 };

// How close a free frame must come to snap (horizontally, and to the
// parent's top), and the height difference under which it takes the
// parent's height.
inline constexpr int kSnapDistance = 30;
inline constexpr int kSnapVertical = 5;
inline constexpr int kSameHeightBelow = 5;

// Hit-test codes (the platform's values).
enum : int {
  kHitTransparent = -1,
  kHitClient = 1,
  kHitCaption = 2,
  kHitLeft = 10,
  kHitRight = 11,
  kHitTop = 12,
  kHitTopLeft = 13,
  kHitTopRight = 14,
  kHitBottom = 15,
  kHitBottomLeft = 16,
  kHitBottomRight = 17,
};

// Sizing edges (the platform's WMSZ_ values) the aspect rule knows.
enum : int { kEdgeNone = 0, kEdgeRight = 2, kEdgeBottom = 6, kEdgeBottomRight = 8 };

struct SnapResult {
  Pos pos;
  int side = kSideFree;
  bool sameHeight = false;
  Point cursor;
};
// Snapping a frame at side to parent while it moves to pos; the cursor
// moves with a frame that snaps.
SnapResult Snap(const Rect& parent, const Pos& pos, int side, Point cursor);

// The size limits of a frame, for ClampSize: max components of 0 are no
// limit; children is the size the child windows ask for (none: 0, 0).
struct SizeLimits {
  Size minimum;
  Size maximum;
  Size children;
  bool exact = false;  // the children's size is imposed, not a lower bound
};
// The requested position clamped: capped, fitted to the children, raised
// to the minimum; a moved left (top) edge keeps the requested right
// (bottom) edge where it was asked for.
Pos ClampSize(const Pos& current, const Pos& requested, const SizeLimits& limits);

// The frame moved into the work area (the far edges first, then the near
// ones) and raised to its minimum size.
Rect FitToMonitor(const Rect& frame, const Rect& work, Size minimum);

// The hit-test code a frame attached at side answers for code: the edges
// that touch or align with the parent are not sizing edges.
int RemapHitTest(int code, int side);

// Sizing zones of the video-only layout around the player rectangle: 1 left
// edge, 2 right edge, 7 bottom-left corner, 8 bottom-right corner; the top
// and bottom edges and the top corners never size (0).
inline constexpr int kZoneWidth = 8;
int SizingZone(const Rect& player, Point pt);
// The frame rectangle of a sizing drag: the start rectangle with the
// zone's edges moved by the cursor's travel.
Rect SizeByZone(const Rect& start, int zone, Point travel);

// Keeping the video's display aspect (vw : vh) while sizing: margins are
// the frame's size minus the player window's. Edges 2 and 8 derive the
// height from the width, edge 6 the width from the height; other edges
// leave pos alone (false).
bool AspectAdjust(Pos* pos, int edge, Size margins, Size video);

// Fit-to-video: the frame keeps its top-left corner and grows or shrinks by
// the difference between the display size and the player window's size;
// nothing when the display size is at least the player's in both.
bool FitToVideo(Rect* frame, Size player, Size display);

// The target of a child attached at side when its parent moves to pos.
Pos AttachedChildTarget(const Pos& parent, int side, Size child, int height);

// Docking the remote frame against its parent: the horizontal extent for a
// band of width band plus the skin margins; side is the frame's side (0:
// free, chosen by which parent edge is nearer and returned).
struct DockResult {
  int left = 0, right = 0;
  int side = kSideFree;
};
DockResult DockExtent(const Rect& frame, const Rect& parent, int side, int band, int margins);

// Whether a free attachable frame lies clear of its parent: it neither
// overlaps it nor lies where snapping would attach it (against its left or
// right edge). A stored place that is not clear is one an earlier run left
// beside the parent, or one that would cover it.
bool ClearOfParent(const Rect& frame, const Rect& parent);

// A size capped to the work area (FitToBand).
Size CapToWorkArea(Size size, const Rect& work);

// A stored placement is used only when it has exactly the record's size,
// its own length member says so, and its normal rectangle meets one of the
// monitors.
inline constexpr size_t kPlacementSize = 44;
bool PlacementUsable(size_t bytes, uint32_t lengthMember, const Rect& normal,
                     const std::vector<Rect>& monitors);

}  // namespace ox::frames
