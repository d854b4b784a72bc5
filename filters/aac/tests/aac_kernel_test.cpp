// AAC-LC core: the optimised kernels against plain references on random
// input: the fast Huffman decoding against the codebooks' own codewords,
// the FFT-based IMDCT against a direct transform, the 16-bit writers
// against the plain clip-and-truncate and M/S against the plain sums, for
// every filterbank build.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "filters/aac/aac_filterbank.h"
#include "filters/aac/aac_huffman.h"
#include "filters/aac/aac_tables_data.h"
#include "filters/aac/tests/aac_test_util.h"

namespace ox::aac::test {
namespace {

std::vector<const FilterbankOps*> Builds() {
  std::vector<const FilterbankOps*> b = {&BaselineFilterbank()};
  if (&SelectFilterbank() != &BaselineFilterbank()) b.push_back(&SelectFilterbank());
  return b;
}

// A random value codebook cb can carry: mostly small magnitudes (the
// entries that take the multi-symbol path), some up to the largest, and in
// codebook 11 escapes up to 8191.
int RandomValue(std::mt19937& rng, int cb) {
  const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
  const int lav = book.lav;
  int m;
  switch (rng() % 4) {
    case 0: m = 0; break;
    case 1: m = 1; break;
    case 2: m = int(rng() % uint32_t(lav + 1)); break;
    default: m = cb == 11 && rng() % 2 ? 16 + int(rng() % 8176) : int(rng() % uint32_t(lav + 1)); break;
  }
  if (!book.unsignedValues) m = std::min(m, lav);
  return rng() % 2 ? -m : m;
}

TEST(AacKernelTest, FastHuffmanDecodingMatchesTheCodewords) {
  std::mt19937 rng(22);
  for (int cb = 1; cb <= 11; ++cb) {
    const int dim = T::kSpectralCodebooks[cb].dim;
    for (int trial = 0; trial < 40; ++trial) {
      // A few bands of random widths (multiples of 4) one after the other,
      // the way the spectral data of one section lies in the stream.
      std::vector<int> widths, q;
      BitWriter w;
      w.Put(rng() & 0x7F, int(rng() % 8));  // any bit alignment
      const size_t start = w.bits();
      for (int b = 0; b < 6; ++b) {
        const int width = 4 * (1 + int(rng() % 8));
        widths.push_back(width);
        for (int i = 0; i < width; i += dim) {
          int v[4];
          for (int k = 0; k < dim; ++k) q.push_back(v[k] = RandomValue(rng, cb));
          WriteTuple(w, cb, v);
        }
      }
      const size_t end = w.bits();
      for (int k = 0; k < 64; ++k) w.PutBit(int(rng() % 2));
      BitWindow bits(w.bytes().data(), w.bytes().size(), start);
      const double gain = T::kGain[rng() % 256];
      std::vector<double> out(q.size(), -1.0);
      uint64_t escapes = 0, expectedEscapes = 0;
      size_t at = 0;
      for (int width : widths) {
        ASSERT_TRUE(DecodeSpectralValues(bits, cb, gain, out.data() + at, width, &escapes));
        at += size_t(width);
      }
      EXPECT_EQ(bits.Position(), end) << "codebook " << cb << " trial " << trial;
      for (size_t i = 0; i < q.size(); ++i) {
        const double mag = T::kPow43[std::abs(q[i])];
        ASSERT_EQ(out[i], (q[i] < 0 ? -mag : mag) * gain) << "codebook " << cb << " value " << i;
        expectedEscapes += std::abs(q[i]) >= 16 && cb == 11;
      }
      EXPECT_EQ(escapes, expectedEscapes);
    }
  }
}

TEST(AacKernelTest, EscapeAbove8191IsRefused) {
  BitWriter w;
  PutSpectralCode(w, 11, 16 * 17);  // the pair (16, 0)
  w.PutBit(0);  // sign of the 16
  for (int k = 0; k < 9; ++k) w.PutBit(1);
  for (int k = 0; k < 40; ++k) w.PutBit(0);
  BitWindow bits(w.bytes().data(), w.bytes().size(), 0);
  double out[4];
  uint64_t escapes = 0;
  EXPECT_FALSE(DecodeSpectralValues(bits, 11, 1.0, out, 4, &escapes));
}

TEST(AacKernelTest, ImdctMatchesTheDirectTransform) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> d(-40000.0, 40000.0);
  auto* work = new FbWork;
  for (const FilterbankOps* fb : Builds()) {
    for (int m : {1024, 128}) {
      for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> coefs(static_cast<size_t>(m));
        std::vector<Real> ref(static_cast<size_t>(m));
        for (int k = 0; k < m; ++k) ref[size_t(k)] = coefs[size_t(k)] = d(rng);
        std::vector<double> out(static_cast<size_t>(2 * m));
        fb->imdct(*work, coefs.data(), m, out.data());
        const std::vector<Real> x = DirectImdct(ref.data(), 2 * m);
        double worst = 0;
        for (int n = 0; n < 2 * m; ++n) worst = std::max(worst, double(std::fabs(x[size_t(n)] - out[size_t(n)])));
        // The samples reach some thousands; double rounding stays far
        // below a thousandth of an LSB.
        EXPECT_LT(worst, 1e-7) << fb->name << " m " << m;
      }
    }
  }
  delete work;
}

int16_t PlainPcm(double v) {
  if (!(v > -32768.0)) return -32768;
  if (v >= 32767.0) return 32767;
  return int16_t(std::trunc(v));
}

TEST(AacKernelTest, PcmWritersClipAndTruncate) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(-40000.0, 40000.0);
  std::vector<double> a(1024), b(1024);
  const double edges[] = {100.7, -100.7, 0.999, -0.999, 32766.99, 32767.0, 32767.5, -32768.0, -32768.5, -32767.99};
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = i < 10 ? edges[i] : d(rng) / (rng() % 2 ? 1 : 64);
    b[i] = i < 10 ? edges[9 - i] : d(rng) / (rng() % 2 ? 1 : 64);
  }
  a[100] = std::nan("");
  for (const FilterbankOps* fb : Builds()) {
    std::vector<int16_t> mono(1024), stereo(2048);
    fb->writePcm(a.data(), mono.data());
    fb->writePcmStereo(a.data(), b.data(), stereo.data());
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(mono[i], PlainPcm(a[i])) << fb->name << " " << a[i];
      ASSERT_EQ(stereo[2 * i], PlainPcm(a[i])) << fb->name << " " << a[i];
      ASSERT_EQ(stereo[2 * i + 1], PlainPcm(b[i])) << fb->name << " " << b[i];
    }
  }
}

// M/S over runs of every length a band gives (4 to 96 values, some not a
// multiple of the vector width) at any offset: the plain sum and difference
// of each pair, and nothing outside the run touched.
TEST(AacKernelTest, MidSideGivesThePlainSums) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  for (const FilterbankOps* fb : Builds()) {
    for (const auto& [offset, n] : std::vector<std::pair<int, int>>{
             {0, 0}, {0, 1}, {3, 3}, {0, 4}, {5, 5}, {1, 7}, {8, 96}, {13, 49}, {0, 1024}}) {
      std::vector<double> l(1040), r(1040);
      for (size_t i = 0; i < l.size(); ++i) {
        l[i] = d(rng);
        r[i] = d(rng);
      }
      const std::vector<double> l0 = l, r0 = r;
      fb->midSide(l.data() + offset, r.data() + offset, n);
      for (int i = 0; i < int(l.size()); ++i) {
        const bool in = i >= offset && i < offset + n;
        ASSERT_EQ(l[size_t(i)], in ? l0[size_t(i)] + r0[size_t(i)] : l0[size_t(i)]) << fb->name << " at " << i;
        ASSERT_EQ(r[size_t(i)], in ? l0[size_t(i)] - r0[size_t(i)] : r0[size_t(i)]) << fb->name << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace ox::aac::test
