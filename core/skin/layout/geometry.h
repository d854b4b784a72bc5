// The arithmetic of skin controls, apart from windows and drawing: control
// rectangles from a skin's centre and size, hit filters, edge anchors and
// limits, progress bars and slider thumbs. Every value here may come from a
// skin file (outside input), so nothing divides by a zero range or size and
// every sum is taken in 64 bits and clamped to the 32-bit range.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ox::skin {

// Same layout as the Windows RECT, POINT and SIZE (32-bit members).
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A 64-bit value clamped into the 32-bit range.
int32_t Clamp32(int64_t v);
// A real truncated toward zero after clamping into the 32-bit range (NaN
// gives 0): skin reals such as an anchor's "size" can hold anything.
int32_t TruncClamp(double v);

// ---- Control rectangle and hit filters ---------------------------------------

// The rectangle of a control centred on (x, y) with size (cx, cy): left =
// x - cx/2, top = y - cy/2 (halves toward zero), right = left + cx, bottom =
// top + cy. Without a size (-1) the rectangle is empty and never hit.
Rect RectFromCentre(int32_t x, int32_t y, int32_t cx, int32_t cy);
// rect + margins edge by edge (margins as offsets: negative right and
// bottom shrink it).
Rect OffsetEdges(const Rect& rect, const Rect& margins);
// Whether pt lies in rect (right and bottom exclusive).
bool RectContains(const Rect& rect, Point pt);
bool RectsIntersect(const Rect& a, const Rect& b);
Rect UnionRect(const Rect& a, const Rect& b);

// State word of a control.
inline constexpr uint32_t kStateNormal = 0;
inline constexpr uint32_t kStateDisabled = 1;
inline constexpr uint32_t kStateFocused = 2;
inline constexpr uint32_t kStatePressed = 3;
inline constexpr uint32_t kStateBaseMask = 3;
inline constexpr uint32_t kStateSelected = 0x4;
inline constexpr uint32_t kStateHot = 0x8;
inline constexpr uint32_t kStateHidden = 0x100;

// Control flags ("flags" of a skin control).
inline constexpr uint32_t kFlagArrangeLeft = 0x1;
inline constexpr uint32_t kFlagArrangeRight = 0x2;
inline constexpr uint32_t kFlagArrangeStretch = 0x4;
inline constexpr uint32_t kFlagNoHit = 0x10;

// Hit filters: each bit adds a condition.
inline constexpr uint32_t kHitNeedsTools = 0x1;      // visible, with some tool
inline constexpr uint32_t kHitNeedsEnabled = 0x2;    // base state not Disabled
inline constexpr uint32_t kHitNeedsClickable = 0x4;  // not a label
inline constexpr uint32_t kHitNeedsHitCode = 0x8;    // has a window hit-test code

// What a hit filter looks at in a control.
struct HitFacts {
  uint32_t flags = 0;
  uint32_t state = 0;
  int32_t hitTestCode = -1;
  bool hasTools = false;  // a background, a foreground or an overlay entry
  bool clickable = true;
};
// Whether the control may be hit at all under filter (the position test
// comes after).
bool PassesHitFilter(const HitFacts& facts, uint32_t filter);

// The window hit-test code a skin's "hittestID" names, or -1.
int32_t HitTestCodeFromName(std::wstring_view name);

// ---- Anchors and limits ------------------------------------------------------------

// Reference positions of an edge anchor.
enum AnchorKind : int32_t {
  kAnchorLeft = 0,
  kAnchorRight = 1,
  kAnchorTop = 2,
  kAnchorBottom = 3,
  kAnchorNone = 4,
  kAnchorForeground = 5,   // the size of the control's own foreground tool
  kAnchorBackground = 6,   // the size of its background tool
  kAnchorCenterVertical = 7,
  kAnchorCenterHorizontal = 8,
};

// Edges in the order anchors keep them.
enum Edge : int { kEdgeLeft = 0, kEdgeRight = 1, kEdgeTop = 2, kEdgeBottom = 3 };

struct EdgeAnchor {
  int32_t kind = kAnchorNone;
  int32_t refId = 0;  // command id of the reference control; 0 the window
  double value = 0;   // offset (absolute) or factor (relative)
  uint8_t absolute = 1;
};

struct AnchorBlock {
  EdgeAnchor edge[4];  // left, right, top, bottom
  int32_t leftMin = -1, rightMin = -1, bottomMin = -1, topMin = -1;
  int32_t widthMin = 0, heightMin = 0;
  int32_t leftMax = -1, rightMax = -1, bottomMax = -1, topMax = -1;
  int32_t widthMax = 0, heightMax = 0;
};

// What anchors ask of the layout a control lives in.
class AnchorLayout {
 public:
  virtual ~AnchorLayout() = default;
  // The rectangle of the control with that command id (the one entered
  // last), false when the layout has none.
  virtual bool FindRect(uint32_t id, Rect* out) const = 0;
  // The size of the foreground (or background) tool of the control with
  // that command id, measured without text; false without such a control
  // or tool.
  virtual bool ToolSize(uint32_t id, bool foreground, Size* out) const = 0;
};

// Recomputes rect from the anchors (steps: reference edges, own tool
// sizes, minimums, maximums, minimum sizes, maximum sizes); true when some
// edge anchor applied. layout may be null (no reference controls and no
// tool sizes).
bool EvaluateAnchors(const AnchorBlock& anchors, Rect* rect, const Rect& parent,
                     uint32_t ownId, const AnchorLayout* layout);

// Turns an "AlignInfo" reference of one edge into an absolute anchor that
// keeps the edge's present distance: from the same edge of a reference
// control (refId > 0, refRect its rectangle), or from the right or bottom
// border of the design size (refId 0, design the background's size).
EdgeAnchor AlignAnchor(Edge edge, int32_t refId, const Rect& own, const Rect& refRect,
                       Size design);

// ---- Progress bar -------------------------------------------------------------------

// The right edge of the filled part of a progress bar over rect: left +
// width * (pos - min) / (max - min), kept within the rectangle. An empty
// range (max = min) fills nothing.
int32_t ProgressFillRight(const Rect& rect, int32_t min, int32_t max, int32_t pos);

// ---- Slider -----------------------------------------------------------------------------

// The track image of a slider: its pixels as 32-bit ARGB, row by row.
struct TrackImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> argb;
  // The first and last row (vertical) or column (horizontal) holding a
  // pixel other than opaque white; -1 when none (with a single such line
  // the last stays -1).
  int32_t first = -1;
  int32_t last = -1;

  bool Empty() const { return width <= 0 || height <= 0; }
  uint32_t At(int32_t x, int32_t y) const { return argb[static_cast<size_t>(y) * width + x]; }
  // Finds first and last for a vertical or horizontal slider.
  void Scan(bool vertical);
  // Vertical: the x of the path in row t; horizontal: the y of the path in
  // column t (t clamped into first..last); 0 for a blank line, -1 without
  // an image.
  int32_t PathAt(int32_t t, bool vertical) const;
};

struct SliderGeometry {
  Rect rect;
  bool vertical = false;
  const TrackImage* track = nullptr;  // null or empty: a straight axis
};

// pos clamped into the range (min and max in either order).
int32_t ClampToRange(int32_t pos, int32_t min, int32_t max);
// The top-left of the thumb rectangle (the control's size, centred on the
// thumb position) for pos clamped into min..max. An empty range puts the
// thumb at the minimum's place.
Point ThumbTopLeft(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos);
Rect ThumbRect(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos);
// The value under a click on the track at pt (before clamping); the
// current pos when the control has no extent along its axis.
int32_t SliderValueAtClick(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos,
                           Point pt);
// The value while dragging: the thumb centre follows the pointer kept at
// dragOffset (thumb top-left minus pointer) from the thumb.
int32_t SliderValueAtDrag(const SliderGeometry& g, int32_t min, int32_t max, int32_t pos,
                          Point pt, Point dragOffset);

}  // namespace ox::skin
