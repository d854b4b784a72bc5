#include "core/skin/draw/blend_parts.h"

#include <algorithm>

namespace ox {
namespace {

// Opaque runs narrower than this are blended with the rest of their rows.
constexpr int32_t kMinCopyWidth = 32;
// A copy that adds blends beside it is worth its calls from this many
// pixels on.
constexpr int64_t kMinCopyPixels = 4096;
// Columns a row may differ from the others of its group by, on each side
// of its visible pixels and of its opaque run.
constexpr int32_t kSlack = 32;

// Columns [left, right); empty when right <= left.
struct Span {
  int32_t left = 0, right = 0;
  int32_t Width() const { return right - left; }
  bool IsEmpty() const { return right <= left; }
};

// What a row holds: the columns from its first visible pixel to its last,
// and its longest run of opaque pixels (empty when shorter than
// kMinCopyWidth).
void ScanRow(const uint32_t* row, int32_t width, Span* visible, Span* opaque) {
  *visible = Span{};
  *opaque = Span{};
  // Stretches of transparent pixels, then of opaque ones, then of others,
  // in one pass, four pixels at a time through the long ones: most rows
  // are opaque throughout, or have a few long stretches.
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < width;) {
    while (x + 4 <= width && (row[x] | row[x + 1] | row[x + 2] | row[x + 3]) < 0x01000000u) x += 4;
    while (x < width && row[x] < 0x01000000u) ++x;
    if (x == width) break;
    if (first < 0) first = x;
    const int32_t start = x;
    while (x + 4 <= width && (row[x] & row[x + 1] & row[x + 2] & row[x + 3]) >= 0xFF000000u) x += 4;
    while (x < width && row[x] >= 0xFF000000u) ++x;
    if (x - start > opaque->Width()) *opaque = Span{start, x};
    while (x < width && row[x] >= 0x01000000u && row[x] < 0xFF000000u) ++x;
    last = x;
  }
  if (first >= 0) *visible = Span{first, last};
  if (opaque->Width() < kMinCopyWidth) *opaque = Span{};
}

}  // namespace

bool PlanBlendParts(const uint32_t* bits, int32_t stride, int32_t width, int32_t height, size_t maxParts,
                    std::vector<BlendPart>* parts) {
  parts->clear();
  if (!bits || width <= 0 || height <= 0) return true;
  // The group of rows being gathered: rows top..bottom, the union of their
  // visible columns and the columns opaque in all of them, with the
  // narrowest visible part and the widest opaque run of a row of them.
  bool open = false;
  int32_t top = 0;
  Span visible, opaque;
  int32_t narrowest = 0, widest = 0;
  auto close = [&](int32_t bottom) {
    if (!open) return true;
    open = false;
    auto add = [&](int32_t left, int32_t right, bool copy) {
      if (right > left) parts->push_back(BlendPart{SkinRect{left, top, right, bottom}, copy});
    };
    const bool sides = opaque.left > visible.left || opaque.right < visible.right;
    if (opaque.IsEmpty() || (sides && int64_t(opaque.Width()) * (bottom - top) < kMinCopyPixels)) {
      add(visible.left, visible.right, false);
    } else {
      add(visible.left, opaque.left, false);
      add(opaque.left, opaque.right, true);
      add(opaque.right, visible.right, false);
    }
    return parts->size() <= maxParts;
  };
  for (int32_t y = 0; y < height; ++y) {
    Span rowVisible, rowOpaque;
    ScanRow(bits + ptrdiff_t(y) * stride, width, &rowVisible, &rowOpaque);
    if (rowVisible.IsEmpty()) {  // transparent throughout: left out
      if (!close(y)) break;
      continue;
    }
    if (open) {
      // The row joins the group when the group's parts stay about its own:
      // few of its pixels blended that it shows as transparent or opaque.
      const Span both{std::min(visible.left, rowVisible.left), std::max(visible.right, rowVisible.right)};
      const int32_t narrow = std::min(narrowest, rowVisible.Width());
      bool joins = both.Width() - narrow <= kSlack;
      if (joins && (opaque.IsEmpty() || rowOpaque.IsEmpty())) {
        joins = opaque.IsEmpty() && rowOpaque.IsEmpty();
      } else if (joins) {
        const Span shared{std::max(opaque.left, rowOpaque.left), std::min(opaque.right, rowOpaque.right)};
        const int32_t wide = std::max(widest, rowOpaque.Width());
        joins = shared.Width() >= kMinCopyWidth && wide - shared.Width() <= kSlack;
        if (joins) opaque = shared, widest = wide;
      }
      if (joins) {
        visible = both;
        narrowest = narrow;
        continue;
      }
      if (!close(y)) break;
    }
    open = true;
    top = y;
    visible = rowVisible;
    opaque = rowOpaque;
    narrowest = rowVisible.Width();
    widest = rowOpaque.Width();
  }
  if (!close(height) || parts->size() > maxParts) {
    parts->clear();
    return false;
  }
  return true;
}

}  // namespace ox
