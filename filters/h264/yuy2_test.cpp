// The packed YUY2 conversion: its own edge cases and the formula.
#include <gtest/gtest.h>

#include <vector>

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

std::vector<uint8_t> Picture(int w, int h, auto fy, auto fcb, auto fcr) {
  std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = uint8_t(fy(x, y));
  uint8_t* cb = p.data() + size_t(w) * h;
  uint8_t* cr = cb + size_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      cb[y * (w / 2) + x] = uint8_t(fcb(x, y));
      cr[y * (w / 2) + x] = uint8_t(fcr(x, y));
    }
  return p;
}

TEST(Yuy2Test, RisingChromaColumn) {
  // C[k] = 8k gives 38 on luma row 10 and 42 on row 11 (k = 5).
  const int w = 16, h = 32;
  auto p = Picture(w, h, [](int, int) { return 77; }, [](int, int y) { return 8 * y; }, [](int, int) { return 128; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  EXPECT_EQ(out[10 * 2 * w + 1], 38);
  EXPECT_EQ(out[11 * 2 * w + 1], 42);
  EXPECT_EQ(out[10 * 2 * w + 0], 77);
  EXPECT_EQ(out[10 * 2 * w + 3], 128);
  // The first and last six luma rows repeat their chroma row.
  for (int row : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(out[row * 2 * w + 1], 8 * (row / 2)) << row;
  for (int row = h - 6; row < h; ++row) EXPECT_EQ(out[row * 2 * w + 1], 8 * (row / 2)) << row;
}

TEST(Yuy2Test, ConstantStaysConstantAndLayout) {
  const int w = 32, h = 48;
  auto p = Picture(w, h, [](int x, int y) { return (x * 7 + y) & 255; }, [](int, int) { return 90; },
                   [](int, int) { return 200; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t* q = out.data() + y * 2 * w + 4 * x;
      ASSERT_EQ(q[0], (2 * x * 7 + y) & 255);
      ASSERT_EQ(q[1], 90);
      ASSERT_EQ(q[2], ((2 * x + 1) * 7 + y) & 255);
      ASSERT_EQ(q[3], 200);
    }
  }
}

TEST(Yuy2Test, ClippedFilter) {
  // A single bright chroma row in the middle overshoots: the result clips.
  const int w = 16, h = 32;
  auto p = Picture(w, h, [](int, int) { return 0; }, [](int, int y) { return y == 8 ? 255 : 0; },
                   [](int, int y) { return y == 8 ? 0 : 255; });
  std::vector<uint8_t> out(size_t(w) * h * 2);
  H264ConvertToYuy2(p.data(), w, h, out.data());
  // Row 18 (k = 9, even): 67 * C[8] / 256 -> (67 * 255 + 128) >> 8 = 67.
  EXPECT_EQ(out[18 * 2 * w + 1], (67 * 255 + 128) >> 8);
  // Row 16 (k = 8): 227 * 255.
  EXPECT_EQ(out[16 * 2 * w + 1], (227 * 255 + 128) >> 8);
  // Row 20 (k = 10): -16 * 255 < 0 clips to 0; Cr is the complement: clips to 255.
  EXPECT_EQ(out[20 * 2 * w + 1], 0);
  EXPECT_EQ(out[20 * 2 * w + 3], 255);
}

}  // namespace
}  // namespace ox::h264
