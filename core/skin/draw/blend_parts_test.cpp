#include "core/skin/draw/blend_parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/skin/draw/resample.h"

namespace ox {
namespace {

// A drawing of premultiplied pixels.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t& at(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A picture as the image tool draws one: a small strip frame with
// see-through corners (clear pixels) stretched far larger, its edges
// blending with the transparent beyond.
Picture ShapedButton(int32_t width, int32_t height) {
  std::vector<uint32_t> source(38 * 21, 0xFF306090u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      source[size_t(y * 38 + x)] = 0;
      source[size_t((20 - y) * 38 + 37 - x)] = 0;
    }
  Picture p{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), 0)};
  StretchBlend(PixelView{source.data(), 38, 38, 21}, SkinRect{0, 0, 38, 21}, SkinRect{0, 0, width, height},
               PixelTarget{p.pixels.data(), width, SkinRect{0, 0, width, height}});
  return p;
}

// A round button with a soft edge of half-transparent pixels; with a hole
// when inner > 0.
Picture Disc(int32_t size, double inner) {
  Picture p{size, size, std::vector<uint32_t>(size_t(size) * size_t(size), 0)};
  const double r = size / 2.0;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) {
      const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
      double a = std::clamp(r - d, 0.0, 1.0);
      if (inner > 0) a = std::min(a, std::clamp(d - inner, 0.0, 1.0));
      const uint32_t alpha = uint32_t(a * 255 + 0.5);
      p.at(x, y) = alpha << 24 | (alpha / 2) << 16 | (alpha / 3) << 8 | alpha / 4;
    }
  return p;
}

Picture Filled(int32_t width, int32_t height, uint32_t pixel) {
  return Picture{width, height, std::vector<uint32_t>(size_t(width) * size_t(height), pixel)};
}

// Rows alternately opaque and transparent: a part per row.
Picture Stripes(int32_t width, int32_t height) {
  Picture p = Filled(width, height, 0);
  for (int32_t y = 0; y < height; y += 2)
    for (int32_t x = 0; x < width; ++x) p.at(x, y) = 0xFF102030u;
  return p;
}

// A premultiplied pixel over another, as the platform blends.
uint32_t Over(uint32_t source, uint32_t under) {
  const uint32_t keep = 255 - (source >> 24);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= (((source >> shift) & 0xFF) + (((under >> shift) & 0xFF) * keep + 127) / 255) << shift;
  return out;
}

// A surface with something on it to blend over.
std::vector<uint32_t> Surface(const Picture& p) {
  std::vector<uint32_t> s(p.pixels.size());
  for (size_t i = 0; i < s.size(); ++i) s[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  return s;
}

struct Cost {
  int64_t blended = 0, copied = 0;
};

// Puts the picture's parts on surface as the image tool does, checking on
// the way that they are apart, inside the picture, and that the copied
// ones hold opaque pixels only.
Cost Put(const Picture& p, const std::vector<BlendPart>& parts, std::vector<uint32_t>* surface,
         const std::string& name) {
  Cost cost;
  std::vector<uint8_t> taken(p.pixels.size(), 0);
  for (const BlendPart& part : parts) {
    const SkinRect& r = part.rect;
    EXPECT_TRUE(!r.IsEmpty() && r.left >= 0 && r.top >= 0 && r.right <= p.width && r.bottom <= p.height)
        << name << ": part outside the picture";
    (part.copy ? cost.copied : cost.blended) += int64_t(r.Width()) * r.Height();
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        const size_t i = size_t(y) * size_t(p.width) + size_t(x);
        EXPECT_EQ(0, taken[i]++) << name << ": parts overlap at " << x << "," << y;
        if (part.copy) {
          EXPECT_EQ(0xFFu, p.pixels[i] >> 24) << name << ": copied a see-through pixel at " << x << "," << y;
          (*surface)[i] = p.pixels[i];
        } else {
          (*surface)[i] = Over(p.pixels[i], (*surface)[i]);
        }
      }
  }
  return cost;
}

// Put part by part, each picture shows on the surface exactly as blended
// whole, and costs far less: the transparent pixels left out, most of the
// opaque ones copied, in a few parts.
TEST(BlendParts, ThePartsShowThePictureAsItsBlend) {
  struct Case {
    std::string name;
    Picture picture;
    size_t maxCount;        // parts at most
    double maxBlendShare;   // pixels blended at most, as a share of all
    double minCopyShare;    // opaque pixels copied at least, as a share of them
  } cases[] = {
      {"opaque", Filled(300, 200, 0xFF405060u), 1, 0, 1},
      {"transparent", Filled(300, 200, 0), 0, 0, 1},
      {"half-transparent", Filled(300, 200, 0x80204060u), 1, 1, 1},
      {"shaped button", ShapedButton(1200, 700), 16, 0.35, 0.85},
      {"shaped button, small", ShapedButton(60, 40), 12, 1, 0},
      {"disc", Disc(600, 0), 64, 0.35, 0.6},
      {"ring", Disc(600, 200), 64, 1, 0},  // its hole blended with the rows across it
  };
  for (Case& c : cases) {
    std::vector<BlendPart> parts;
    ASSERT_TRUE(PlanBlendParts(c.picture.pixels.data(), c.picture.width, c.picture.width, c.picture.height, 256,
                               &parts))
        << c.name;
    std::vector<uint32_t> whole = Surface(c.picture), byParts = whole;
    for (size_t i = 0; i < whole.size(); ++i) whole[i] = Over(c.picture.pixels[i], whole[i]);
    const Cost cost = Put(c.picture, parts, &byParts, c.name);
    int64_t opaque = 0;
    for (uint32_t px : c.picture.pixels) opaque += (px >> 24) == 0xFF;
    EXPECT_EQ(whole, byParts) << c.name;
    EXPECT_LE(parts.size(), c.maxCount) << c.name;
    EXPECT_LE(double(cost.blended), c.maxBlendShare * double(c.picture.pixels.size())) << c.name;
    EXPECT_GE(double(cost.copied), c.minCopyShare * double(opaque)) << c.name;
  }
}

// A part of a picture: the stride longer than the width.
TEST(BlendParts, ReadsWithinTheStride) {
  Picture p = ShapedButton(500, 300);
  const SkinRect area{380, 150, 500, 300};  // the see-through corner and around it
  std::vector<BlendPart> parts;
  ASSERT_TRUE(PlanBlendParts(&p.at(area.left, area.top), p.width, area.Width(), area.Height(), 64, &parts));
  Picture cut{area.Width(), area.Height(), {}};
  for (int32_t y = area.top; y < area.bottom; ++y)
    for (int32_t x = area.left; x < area.right; ++x) cut.pixels.push_back(p.at(x, y));
  std::vector<uint32_t> whole = Surface(cut), byParts = whole;
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = Over(cut.pixels[i], whole[i]);
  Put(cut, parts, &byParts, "corner");
  EXPECT_EQ(whole, byParts);
}

// A picture that would take more parts than allowed gives none: it is
// blended whole.
TEST(BlendParts, TooManyPartsGiveNone) {
  Picture p = Stripes(100, 40);
  std::vector<BlendPart> parts;
  EXPECT_FALSE(PlanBlendParts(p.pixels.data(), p.width, p.width, p.height, 19, &parts));
  EXPECT_TRUE(parts.empty());
  ASSERT_TRUE(PlanBlendParts(p.pixels.data(), p.width, p.width, p.height, 20, &parts));
  EXPECT_EQ(20u, parts.size());
  for (const BlendPart& part : parts) EXPECT_TRUE(part.copy);
}

}  // namespace
}  // namespace ox
