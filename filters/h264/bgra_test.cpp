// The BGRA conversion: its plain kernel against the formula's known
// values, every optimized kernel against the plain one (every luma and
// chroma value, then random rows of every width and alignment), and the
// picture conversion in both row orders.
#include "filters/h264/bgra.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

struct Kernel {
  const char* name;
  BgraRow row;
};

std::vector<Kernel> OptimizedKernels() {
  std::vector<Kernel> out;
  if (BgraRow k = BgraRowSse2()) out.push_back({"SSE2", k});
  if (BgraRow k = BgraRowAvx2()) out.push_back({"AVX2", k});
  return out;
}

TEST(BgraTest, KnownColours) {
  struct Case {
    uint8_t y, cb, cr;
    uint8_t bgr[3];
  } cases[] = {
      {16, 128, 128, {0, 0, 0}},          // black
      {235, 128, 128, {255, 255, 255}},   // white
      {126, 128, 128, {128, 128, 128}},   // grey: (298 * 110 + 128) >> 8
      {81, 90, 240, {0, 0, 255}},         // red, clipped
      {41, 240, 110, {255, 0, 0}},        // blue, clipped
      {0, 0, 0, {0, 135, 0}},             // the corners of the range
      {255, 255, 255, {255, 125, 255}},
  };
  for (const Case& c : cases) {
    uint8_t out[8];
    BgraRowReference(&c.y, &c.cb, &c.cr, 1, out);
    EXPECT_EQ(out[0], c.bgr[0]) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    EXPECT_EQ(out[1], c.bgr[1]) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    EXPECT_EQ(out[2], c.bgr[2]) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
    EXPECT_EQ(out[3], 255);
  }
}

TEST(BgraTest, OptimizedKernelsGiveThePlainBytesForEveryValue) {
  const std::vector<Kernel> kernels = OptimizedKernels();
#if defined(__SSE2__)
  ASSERT_FALSE(kernels.empty());
  EXPECT_NE(BestBgraRow(), BgraRowReference);
#endif
  // Each row: every luma value over one chroma pair, the chroma varying
  // along the row for the next rows' pairs, so that every (y, cb, cr) and
  // every chroma lane is met.
  constexpr int kWidth = 512;
  std::vector<uint8_t> y(kWidth), cb(kWidth / 2), cr(kWidth / 2);
  std::vector<uint8_t> want(4 * kWidth), got(4 * kWidth);
  for (int x = 0; x < kWidth; ++x) y[x] = static_cast<uint8_t>(x / 2 + (x & 1) * 128);
  for (const Kernel& k : kernels) {
    int mismatches = 0;
    for (int u = 0; u < 256; ++u)
      for (int v = 0; v < 256; ++v) {
        for (int i = 0; i < kWidth / 2; ++i) {
          cb[i] = static_cast<uint8_t>(u + i);
          cr[i] = static_cast<uint8_t>(v + 3 * i);
        }
        BgraRowReference(y.data(), cb.data(), cr.data(), kWidth, want.data());
        k.row(y.data(), cb.data(), cr.data(), kWidth, got.data());
        mismatches += want != got;
      }
    EXPECT_EQ(mismatches, 0) << k.name;
  }
}

TEST(BgraTest, OptimizedKernelsGiveThePlainBytesForEveryWidthAndAlignment) {
  std::mt19937 rng(41);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const Kernel& k : OptimizedKernels())
    for (int width : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 100, 352, 640, 720, 1023, 1024})
      for (int offset = 0; offset < 3; ++offset) {
        // Guard bytes after each row: nothing is read past the chroma or
        // written past the row.
        std::vector<uint8_t> y(width + offset + 64), cb(width / 2 + 1 + offset + 64), cr(cb.size());
        for (auto* plane : {&y, &cb, &cr})
          for (uint8_t& b : *plane) b = static_cast<uint8_t>(byte(rng));
        std::vector<uint8_t> want(4 * width + offset + 64, 0xA5), got(want);
        BgraRowReference(y.data() + offset, cb.data() + offset, cr.data() + offset, width, want.data() + offset);
        k.row(y.data() + offset, cb.data() + offset, cr.data() + offset, width, got.data() + offset);
        EXPECT_EQ(want, got) << k.name << " width " << width << " offset " << offset;
      }
}

TEST(BgraTest, PictureRowsTopDownAndBottomUp) {
  // A 48x32 coded picture of which 40x30 is shown; every row differs.
  constexpr int kCodedW = 48, kCodedH = 32, kW = 40, kH = 30;
  std::vector<uint8_t> picture(kCodedW * kCodedH * 3 / 2);
  std::mt19937 rng(44);
  for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
  const uint8_t* cb = picture.data() + kCodedW * kCodedH;
  const uint8_t* cr = cb + kCodedW * kCodedH / 4;
  std::vector<uint8_t> topDown(kW * 4 * kH), bottomUp(topDown.size()), row(kW * 4);
  H264ConvertToBgra(picture.data(), kCodedW, kCodedH, kW, kH, topDown.data(), kW * 4);
  H264ConvertToBgra(picture.data(), kCodedW, kCodedH, kW, kH, bottomUp.data() + (kH - 1) * kW * 4, -kW * 4);
  for (int r = 0; r < kH; ++r) {
    BgraRowReference(picture.data() + r * kCodedW, cb + (r / 2) * (kCodedW / 2), cr + (r / 2) * (kCodedW / 2), kW,
                     row.data());
    EXPECT_TRUE(std::equal(row.begin(), row.end(), topDown.begin() + r * kW * 4)) << "row " << r;
    EXPECT_TRUE(std::equal(row.begin(), row.end(), bottomUp.begin() + (kH - 1 - r) * kW * 4)) << "row " << r;
  }
}

}  // namespace
}  // namespace ox::h264
