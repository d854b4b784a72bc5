// Every optimized DSP pointer against its reference on random input (the
// checkasm idea, style note (d)).
#include "filters/h264/dsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ox::h264 {
namespace {

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDspReference(&ref_);
    InitDsp(&opt_);
    InitDspReference(&sse2_);
    InitDspSse2(&sse2_);
  }
  Dsp ref_{}, opt_{};
  Dsp sse2_{};  // the SSE2 kernels alone (where AVX2 replaces some)
  std::mt19937 rng_{1234};

 public:
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
};

TEST_F(DspTest, Sse2IsUsedOnX86) {
#if defined(__SSE2__)
  EXPECT_TRUE(DspHasSse2());
  EXPECT_NE(opt_.lumaH, ref_.lumaH);
  // The luma interpolation and the deblocking filters are AVX2 where the CPU has it.
  EXPECT_EQ(opt_.lumaMc[10] != sse2_.lumaMc[10], DspHasAvx2());
  EXPECT_EQ(opt_.lumaV != sse2_.lumaV, DspHasAvx2());
#else
  GTEST_SKIP() << "no SSE2 in this build";
#endif
}

TEST_F(DspTest, LumaMc) {
  constexpr int kStride = 48;
  std::vector<uint8_t> src(kStride * 40);
  for (const Dsp* d : {&opt_, &sse2_}) {
    for (int iter = 0; iter < 300; ++iter) {
      for (auto& v : src) v = uint8_t(iter % 3 == 0 ? Rand(0, 255) : Rand(100, 140));
      for (int f = 0; f < 16; ++f) {
        uint8_t a[16 * 24], b[16 * 24];
        std::memset(a, 0, sizeof a);
        std::memset(b, 0, sizeof b);
        const uint8_t* s = src.data() + 4 * kStride + 4;
        ref_.lumaMc[f](a, 24, s, kStride);
        d->lumaMc[f](b, 24, s, kStride);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "position " << f << " iteration " << iter;
      }
    }
  }
}

// Each luma kernel reads only its footprint (columns -2..18 with a
// horizontal fraction, else 0..15; rows likewise), which the caller relies
// on at the picture's edges: the source here ends exactly there, so a read
// past it is caught by the sanitizer build.
TEST_F(DspTest, LumaMcFootprint) {
  for (const Dsp* d : {&ref_, &opt_, &sse2_}) {
    for (int f = 0; f < 16; ++f) {
      const int fx = f & 3, fy = f >> 2;
      const int cols = fx ? 21 : 16, rows = fy ? 21 : 16;
      constexpr int kStride = 24;
      std::vector<uint8_t> src(size_t((rows - 1) * kStride + cols));
      for (auto& v : src) v = uint8_t(Rand(0, 255));
      const uint8_t* s = src.data() + (fy ? 2 * kStride : 0) + (fx ? 2 : 0);
      std::vector<uint8_t> out(size_t(15 * kStride + 16));
      d->lumaMc[f](out.data(), kStride, s, kStride);
      uint8_t a[16 * 24];
      ref_.lumaMc[f](a, 24, s, kStride);
      for (int y = 0; y < 16; ++y) ASSERT_EQ(std::memcmp(a + 24 * y, out.data() + kStride * y, 16), 0) << f;
    }
  }
}

TEST_F(DspTest, ChromaMc) {
  // Cb and Cr side by side in one source and one destination.
  std::vector<uint8_t> src(24 * 12);
  for (int iter = 0; iter < 200; ++iter) {
    for (auto& v : src) v = uint8_t(Rand(0, 255));
    for (const Dsp* d : {&opt_, &sse2_}) {
      for (int fy = 0; fy < 8; ++fy) {
        for (int fx = 0; fx < 8; ++fx) {
          uint8_t a[8 * 24] = {}, b[8 * 24] = {};
          ref_.chromaMc(a, a + 12, 24, src.data() + 1, src.data() + 12, 24, fx, fy);
          d->chromaMc(b, b + 12, 24, src.data() + 1, src.data() + 12, 24, fx, fy);
          ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << fx << "," << fy;
        }
      }
    }
  }
}

// Runs kernel(dsp, samples, coefficients) with the reference and the
// optimised kernels on copies of the same random samples and coefficients:
// the samples must come out equal and the coefficients cleared.
template <typename K>
void SameResult(DspTest& t, const Dsp& ref, const Dsp& opt, K kernel, const std::vector<int16_t>& coef, int bytes,
                int iter) {
  std::vector<uint8_t> pa(size_t(bytes), 0);
  for (auto& v : pa) v = uint8_t(t.Rand(0, 255));
  std::vector<uint8_t> pb = pa;
  std::vector<int16_t> ca = coef, cb = coef;
  kernel(ref, pa.data(), ca.data());
  kernel(opt, pb.data(), cb.data());
  ASSERT_EQ(pa, pb) << iter;
  for (int16_t v : cb) ASSERT_EQ(v, 0) << iter;
}

TEST_F(DspTest, Idct) {
  using Blocks = int16_t(*)[16];
  for (int iter = 0; iter < 5000; ++iter) {
    // Conforming streams keep every intermediate value within 16 bits.
    const int range = iter % 4 == 0 ? 511 : 64;
    std::vector<int16_t> c(16), dc(16, 0), quad(64, 0), dcs(64, 0);
    for (auto& v : c) v = int16_t(Rand(0, 3) ? Rand(-range, range) : 0);
    dc[0] = int16_t(Rand(-2000, 2000));
    // Four blocks of an 8x8 area, some of them empty; and four DC values.
    for (int k = 0; k < 4; ++k) {
      dcs[size_t(16 * k)] = int16_t(Rand(-2000, 2000));
      if (Rand(0, 3) == 0) continue;
      for (int i = 0; i < 16; ++i) quad[size_t(16 * k + i)] = int16_t(Rand(0, 3) ? Rand(-range, range) : 0);
    }
    SameResult(*this, ref_, opt_, [](const Dsp& d, uint8_t* p, int16_t* k) { d.idctAdd(p, 8, k); }, c, 32, iter);
    SameResult(*this, ref_, opt_, [](const Dsp& d, uint8_t* p, int16_t* k) { d.idctDcAdd(p, 8, k); }, dc, 32, iter);
    for (const Dsp* d : {&opt_, &sse2_}) {
      SameResult(*this, ref_, *d, [](const Dsp& x, uint8_t* p, int16_t* k) { x.idctAdd8x8(p, 12, Blocks(k)); },
                 quad, 96, iter);
    }
    SameResult(*this, ref_, opt_, [](const Dsp& d, uint8_t* p, int16_t* k) { d.dcAdd8x8(p, 12, Blocks(k)); }, dcs,
               96, iter);
  }
}

// A smooth area with a step at the edge, so that all filter branches occur.
void FillEdge(std::mt19937& rng, uint8_t* p, size_t n) {
  std::uniform_int_distribution<int> base(0, 255), step(-30, 30), noise(-4, 4), pick(0, 9);
  const int b = base(rng), s = step(rng);
  for (size_t i = 0; i < n; ++i) {
    int v = b + ((i % 32) >= 16 ? s : 0) + noise(rng);
    if (pick(rng) == 0) v = base(rng);
    p[i] = Clip1(v);
  }
}

TEST_F(DspTest, Deblock) {
  constexpr int kS = 32;
  for (int iter = 0; iter < 8000; ++iter) {
    const Dsp& opt = iter & 8 ? sse2_ : opt_;
    uint8_t a[kS * 32], b[kS * 32];
    // Rows: the edge between rows 16/15; columns: between columns 16/15.
    for (int y = 0; y < 32; ++y) FillEdge(rng_, a + y * kS, kS);
    if (iter & 1) {  // make the horizontal edge the interesting one
      for (int x = 0; x < kS; ++x) {
        int v = Rand(0, 255), s = Rand(-30, 30);
        for (int y = 0; y < 32; ++y) a[y * kS + x] = Clip1(v + (y >= 16 ? s : 0) + Rand(-3, 3));
      }
    }
    std::memcpy(b, a, sizeof a);
    const int alpha = Rand(1, 255), beta = Rand(1, 18);
    int8_t tc0[4], tcc[4];
    for (int i = 0; i < 4; ++i) {
      tc0[i] = int8_t(Rand(-1, 25));
      tcc[i] = int8_t(Rand(0, 26));
    }
    uint8_t* pa = a + 8 * kS + 16;
    uint8_t* pb = b + 8 * kS + 16;
    uint8_t* qa = a + 16 * kS + 8;
    uint8_t* qb = b + 16 * kS + 8;
    switch (iter % 8) {
      case 0: ref_.lumaV(pa, kS, alpha, beta, tc0); opt.lumaV(pb, kS, alpha, beta, tc0); break;
      case 1: ref_.lumaH(qa, kS, alpha, beta, tc0); opt.lumaH(qb, kS, alpha, beta, tc0); break;
      case 2: ref_.lumaVIntra(pa, kS, alpha, beta); opt.lumaVIntra(pb, kS, alpha, beta); break;
      case 3: ref_.lumaHIntra(qa, kS, alpha, beta); opt.lumaHIntra(qb, kS, alpha, beta); break;
      case 4: ref_.chromaV(pa, pa + 8 * kS, kS, alpha, beta, tcc);
              opt.chromaV(pb, pb + 8 * kS, kS, alpha, beta, tcc); break;
      case 5: ref_.chromaH(qa, qa + 8, kS, alpha, beta, tcc); opt.chromaH(qb, qb + 8, kS, alpha, beta, tcc); break;
      case 6: ref_.chromaVIntra(pa, pa + 8 * kS, kS, alpha, beta);
              opt.chromaVIntra(pb, pb + 8 * kS, kS, alpha, beta); break;
      case 7: ref_.chromaHIntra(qa, qa + 8, kS, alpha, beta); opt.chromaHIntra(qb, qb + 8, kS, alpha, beta); break;
    }
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "kernel " << iter % 8 << (iter & 8 ? " (SSE2)" : "") << " iteration " << iter;
  }
}

}  // namespace
}  // namespace ox::h264
