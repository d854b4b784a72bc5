// Test helpers for the AAC-LC core: a bit writer, a writer of small raw data
// blocks (SCE, CPE and the other elements) with ADTS and ADIF wrappers, and a
// reference filterbank (direct IMDCT in long double, windows from their
// formulas) to check decoded PCM without any other decoder.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "filters/aac/aac_decoder.h"
#include "filters/aac/aac_tables_data.h"

namespace ox::aac::test {

namespace T = ox::aac::tables;

class BitWriter {
 public:
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit(int((v >> i) & 1));
  }
  void PutBit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() = uint8_t(bytes_.back() | (0x80 >> (bits_ % 8)));
    ++bits_;
  }
  void Align() {
    while (bits_ % 8) PutBit(0);
  }
  void Append(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) Put(b, 8);
  }
  size_t bits() const { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t bits_ = 0;
};

inline void PutSfCode(BitWriter& w, int diff) {
  const T::HuffCode& c = T::kSfCodes[diff + 60];
  w.Put(c.code, c.len);
}

inline void PutSpectralCode(BitWriter& w, int cb, int index) {
  const T::HuffCode& c = T::kSpectralCodes[T::kSpectralCodeStart[cb] + index];
  w.Put(c.code, c.len);
}

// One individual channel stream, described by its syntax values.
struct Ics {
  int globalGain = 100;
  int windowSequence = 0;  // 0 long, 1 start, 2 eight short, 3 stop
  int windowShape = 0;
  int maxSfb = 0;
  int grouping = 0;        // scale_factor_grouping (7 bits) for eight short
  bool predictor = false;
  // Per group and band (numGroups x maxSfb, group-major): codebook and the
  // scale factor (or intensity position) difference written for it.
  std::vector<int> cb;
  std::vector<int> sfDiff;
  // Quantised values, 1024 per frame, window after window (128 each for
  // eight short). Only bands with codebooks 1..11 are written.
  std::vector<int> q = std::vector<int>(1024, 0);
  bool pulse = false, tns = false, gainControl = false;

  int NumGroups() const {
    if (windowSequence != 2) return 1;
    int n = 1;
    for (int i = 0; i < 7; ++i) n += (grouping & (1 << (6 - i))) ? 0 : 1;
    return n;
  }
  std::vector<int> GroupLens() const {
    if (windowSequence != 2) return {1};
    std::vector<int> g = {1};
    for (int i = 0; i < 7; ++i) {
      if (grouping & (1 << (6 - i))) {
        ++g.back();
      } else {
        g.push_back(1);
      }
    }
    return g;
  }
  // Fills cb (one codebook for every band) and zero differences.
  void SetAll(int codebook) {
    cb.assign(size_t(NumGroups() * maxSfb), codebook);
    sfDiff.assign(cb.size(), 0);
  }
};

inline const uint16_t* SwbOffsets(int sfIndex, bool shortWin) {
  return shortWin ? T::kSwbOffsetShort[sfIndex] : T::kSwbOffsetLong[sfIndex];
}

inline void WriteIcsInfo(BitWriter& w, const Ics& ics) {
  w.Put(0, 1);
  w.Put(uint32_t(ics.windowSequence), 2);
  w.Put(uint32_t(ics.windowShape), 1);
  if (ics.windowSequence == 2) {
    w.Put(uint32_t(ics.maxSfb), 4);
    w.Put(uint32_t(ics.grouping), 7);
  } else {
    w.Put(uint32_t(ics.maxSfb), 6);
    w.Put(ics.predictor ? 1 : 0, 1);
  }
}

inline void WriteEscape(BitWriter& w, int m) {
  int n = 0;
  while ((1 << (n + 5)) <= m) ++n;
  for (int i = 0; i < n; ++i) w.PutBit(1);
  w.PutBit(0);
  w.Put(uint32_t(m - (1 << (n + 4))), n + 4);
}

// Writes the values v[0..dim) with codebook cb.
inline void WriteTuple(BitWriter& w, int cb, const int* v) {
  const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
  int index = 0;
  int mags[4];
  for (int j = 0; j < book.dim; ++j) {
    int m = book.unsignedValues ? std::abs(v[j]) : v[j];
    if (cb == 11 && m >= 16) m = 16;
    mags[j] = m;
    index = index * book.mod + (m + book.off);
  }
  PutSpectralCode(w, cb, index);
  if (book.unsignedValues) {
    for (int j = 0; j < book.dim; ++j) {
      if (v[j] != 0) w.PutBit(v[j] < 0 ? 1 : 0);
    }
    if (cb == 11) {
      for (int j = 0; j < book.dim; ++j) {
        if (mags[j] == 16) WriteEscape(w, std::abs(v[j]));
      }
    }
  }
}

// global_gain, [ics_info], section_data, scale_factor_data, the three flags,
// spectral_data.
inline void WriteIcs(BitWriter& w, const Ics& ics, bool commonWindow, int sfIndex) {
  w.Put(uint32_t(ics.globalGain), 8);
  if (!commonWindow) WriteIcsInfo(w, ics);
  const bool shortWin = ics.windowSequence == 2;
  const int bits = shortWin ? 3 : 5;
  const int esc = (1 << bits) - 1;
  const int groups = ics.NumGroups();
  for (int g = 0; g < groups; ++g) {
    int k = 0;
    while (k < ics.maxSfb) {
      const int cb = ics.cb[size_t(g * ics.maxSfb + k)];
      int end = k + 1;
      while (end < ics.maxSfb && ics.cb[size_t(g * ics.maxSfb + end)] == cb) ++end;
      w.Put(uint32_t(cb), 4);
      int len = end - k;
      while (len >= esc) {
        w.Put(uint32_t(esc), bits);
        len -= esc;
      }
      w.Put(uint32_t(len), bits);
      k = end;
    }
  }
  for (int g = 0; g < groups; ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      const size_t i = size_t(g * ics.maxSfb + b);
      if (ics.cb[i] != 0) PutSfCode(w, ics.sfDiff[i]);
    }
  }
  w.PutBit(ics.pulse);
  w.PutBit(ics.tns);
  w.PutBit(ics.gainControl);
  const uint16_t* off = SwbOffsets(sfIndex, shortWin);
  const int winLen = shortWin ? 128 : 1024;
  const std::vector<int> lens = ics.GroupLens();
  int win = 0;
  for (int g = 0; g < groups; ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      const int cb = ics.cb[size_t(g * ics.maxSfb + b)];
      if (cb == 0 || cb > 11) continue;
      const int dim = T::kSpectralCodebooks[cb].dim;
      for (int wi = 0; wi < lens[size_t(g)]; ++wi) {
        for (int i = off[b]; i < off[b + 1]; i += dim) {
          WriteTuple(w, cb, &ics.q[size_t((win + wi) * winLen + i)]);
        }
      }
    }
    win += lens[size_t(g)];
  }
}

enum : int { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

inline void WriteSce(BitWriter& w, const Ics& ics, int sfIndex) {
  w.Put(kSce, 3);
  w.Put(0, 4);
  WriteIcs(w, ics, false, sfIndex);
}

// A CPE; with a common window the left channel's ics_info is the shared one.
inline void WriteCpe(BitWriter& w, const Ics& l, const Ics& r, bool common, int msMask,
                     const std::vector<int>& msUsed, int sfIndex) {
  w.Put(kCpe, 3);
  w.Put(0, 4);
  w.PutBit(common);
  if (common) {
    WriteIcsInfo(w, l);
    w.Put(uint32_t(msMask), 2);
    if (msMask == 1) {
      for (int u : msUsed) w.PutBit(u);
    }
  }
  WriteIcs(w, l, common, sfIndex);
  WriteIcs(w, r, common, sfIndex);
}

inline void WriteEndAndAlign(BitWriter& w) {
  w.Put(kEnd, 3);
  w.Align();
}

inline std::vector<uint8_t> SceBlock(const Ics& ics, int sfIndex) {
  BitWriter w;
  WriteSce(w, ics, sfIndex);
  WriteEndAndAlign(w);
  return w.bytes();
}

inline std::vector<uint8_t> CpeBlock(const Ics& l, const Ics& r, bool common, int msMask,
                                     const std::vector<int>& msUsed, int sfIndex) {
  BitWriter w;
  WriteCpe(w, l, r, common, msMask, msUsed, sfIndex);
  WriteEndAndAlign(w);
  return w.bytes();
}

// An ADTS frame around raw data blocks (1 to 4); with crc the frame carries
// (zero) CRC words where the syntax has them.
inline std::vector<uint8_t> Adts(const std::vector<std::vector<uint8_t>>& blocks, int sfIndex, bool crc = false,
                                 int channelConfig = 2) {
  const int extra = int(blocks.size()) - 1;
  size_t payload = 0;
  for (const auto& b : blocks) payload += b.size();
  size_t header = 7;
  if (crc) header += extra ? 2 * size_t(extra) + 2 : 2;
  const size_t perBlockCrc = (crc && extra) ? 2 : 0;
  const size_t length = header + payload + perBlockCrc * blocks.size();
  BitWriter w;
  w.Put(0xFFF, 12);
  w.Put(0, 1);  // MPEG-4
  w.Put(0, 2);
  w.Put(crc ? 0 : 1, 1);
  w.Put(1, 2);  // profile LC (object type - 1)
  w.Put(uint32_t(sfIndex), 4);
  w.Put(0, 1);
  w.Put(uint32_t(channelConfig), 3);
  w.Put(0, 4);
  w.Put(uint32_t(length), 13);
  w.Put(0x7FF, 11);
  w.Put(uint32_t(extra), 2);
  if (crc) {
    for (int i = 0; i < extra; ++i) w.Put(0, 16);  // raw_data_block_position
    w.Put(0, 16);
  }
  for (const auto& b : blocks) {
    w.Append(b);
    if (perBlockCrc) w.Put(0, 16);
  }
  return w.bytes();
}

// A program_config_element with one front channel element.
inline void WritePce(BitWriter& w, int sfIndex, const std::string& comment = "") {
  w.Put(0, 4);  // element_instance_tag
  w.Put(1, 2);  // object_type LC
  w.Put(uint32_t(sfIndex), 4);
  w.Put(1, 4);  // front
  w.Put(0, 4);
  w.Put(0, 4);
  w.Put(0, 2);
  w.Put(0, 3);
  w.Put(0, 4);
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(0, 1);
  w.Put(1, 1);  // front element: CPE
  w.Put(0, 4);
  w.Align();
  w.Put(comment.size(), 8);
  for (char c : comment) w.Put(uint8_t(c), 8);
}

inline std::vector<uint8_t> AdifHeader(int sfIndex, bool copyright = true) {
  BitWriter w;
  for (char c : std::string("ADIF")) w.Put(uint8_t(c), 8);
  w.PutBit(copyright);
  if (copyright) {
    w.Put(0x123456789ull, 36);
    w.Put(0x987654321ull, 36);
  }
  w.Put(0, 2);
  w.Put(0, 1);  // constant rate: adif_buffer_fullness follows
  w.Put(128000, 23);
  w.Put(0, 4);  // one PCE
  w.Put(0, 20);
  WritePce(w, sfIndex, "test");
  w.Align();
  return w.bytes();
}

// ----- Reference filterbank ---------------------------------------------------

using Real = long double;
constexpr Real kPi = 3.141592653589793238462643383279502884L;

inline Real BesselI0(Real x) {
  Real s = 1, term = 1;
  for (int k = 1; k < 200; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    s += term;
    if (term < s * 1e-22L) break;
  }
  return s;
}

// The window of length n (2048 or 256), shape 0 sine or 1 KBD, full length.
inline std::vector<Real> Window(int n, int shape) {
  std::vector<Real> w(static_cast<size_t>(n));
  if (shape == 0) {
    for (int i = 0; i < n; ++i) w[size_t(i)] = std::sin(kPi / n * (i + 0.5L));
    return w;
  }
  const Real alpha = n == 2048 ? 4 : 6;
  const int half = n / 2;
  std::vector<Real> wk(size_t(half) + 1);
  for (int p = 0; p <= half; ++p) {
    const Real t = (p - n / 4.0L) / (n / 4.0L);
    wk[size_t(p)] = BesselI0(kPi * alpha * std::sqrt(std::max<Real>(0, 1 - t * t)));
  }
  Real total = 0;
  for (Real v : wk) total += v;
  Real acc = 0;
  for (int i = 0; i < half; ++i) {
    acc += wk[size_t(i)];
    w[size_t(i)] = std::sqrt(acc / total);
    w[size_t(n - 1 - i)] = w[size_t(i)];
  }
  return w;
}

// Direct IMDCT of n/2 coefficients into n samples, with the 2/N scale:
// x[i] = 2/N sum_k coefs[k] cos(2 pi / N (i + n0)(k + 1/2)), n0 = (N/2 + 1)/2.
// The angle is pi m / 2N with the integer m = (2i + N/2 + 1)(2k + 1), so the
// cosines come from a table of 4N values (period 4N in m).
inline std::vector<Real> DirectImdct(const Real* coefs, int n) {
  static std::vector<Real> cosLong, cosShort;
  std::vector<Real>& table = n == 2048 ? cosLong : cosShort;
  if (table.empty()) {
    table.resize(size_t(4 * n));
    for (int m = 0; m < 4 * n; ++m) table[size_t(m)] = std::cos(kPi * m / (2.0L * n));
  }
  std::vector<Real> x(static_cast<size_t>(n));
  const int64_t period = 4 * int64_t(n);
  for (int i = 0; i < n; ++i) {
    Real s = 0;
    const int64_t a = 2 * int64_t(i) + n / 2 + 1;
    for (int k = 0; k < n / 2; ++k) {
      if (coefs[k] != 0) s += coefs[k] * table[size_t(a * (2 * k + 1) % period)];
    }
    x[size_t(i)] = 2 * s / n;
  }
  return x;
}

// The standard's windowing, block switching and overlap-add, one channel.
struct RefChannel {
  std::vector<Real> overlap = std::vector<Real>(1024, 0);
  int prevShape = 0;

  std::vector<Real> Synth(int seq, int shape, const std::vector<Real>& coefs) {
    std::vector<Real> y(2048, 0);
    if (seq != 2) {
      std::vector<Real> x = DirectImdct(coefs.data(), 2048);
      const std::vector<Real> lp = Window(2048, prevShape), lc = Window(2048, shape);
      const std::vector<Real> sp = Window(256, prevShape), sc = Window(256, shape);
      for (int n = 0; n < 2048; ++n) {
        Real wv;
        if (n < 1024) {
          if (seq == 3) {
            wv = n < 448 ? 0 : n < 576 ? sp[size_t(n - 448)] : 1;
          } else {
            wv = lp[size_t(n)];
          }
        } else {
          if (seq == 1) {
            wv = n < 1472 ? 1 : n < 1600 ? sc[size_t(n - 1472 + 128)] : 0;
          } else {
            wv = lc[size_t(n)];
          }
        }
        y[size_t(n)] = x[size_t(n)] * wv;
      }
    } else {
      const std::vector<Real> sp = Window(256, prevShape), sc = Window(256, shape);
      for (int w = 0; w < 8; ++w) {
        std::vector<Real> x = DirectImdct(coefs.data() + 128 * w, 256);
        for (int n = 0; n < 256; ++n) {
          const Real wv = n < 128 ? (w == 0 ? sp : sc)[size_t(n)] : sc[size_t(n)];
          y[size_t(448 + 128 * w + n)] += x[size_t(n)] * wv;
        }
      }
    }
    std::vector<Real> out(1024);
    for (int n = 0; n < 1024; ++n) {
      out[size_t(n)] = overlap[size_t(n)] + y[size_t(n)];
      overlap[size_t(n)] = y[size_t(1024 + n)];
    }
    prevShape = shape;
    return out;
  }
};

// Dequantised spectrum of an Ics as the standard defines it.
inline std::vector<Real> Dequantise(const Ics& ics, int sfIndex) {
  std::vector<Real> coefs(1024, 0);
  const bool shortWin = ics.windowSequence == 2;
  const uint16_t* off = SwbOffsets(sfIndex, shortWin);
  const int winLen = shortWin ? 128 : 1024;
  const std::vector<int> lens = ics.GroupLens();
  int sf = ics.globalGain;
  int win = 0;
  for (size_t g = 0; g < lens.size(); ++g) {
    for (int b = 0; b < ics.maxSfb; ++b) {
      const size_t i = g * size_t(ics.maxSfb) + size_t(b);
      if (ics.cb[i] == 0 || ics.cb[i] > 11) continue;
      sf += ics.sfDiff[i];
      const Real gain = std::pow(2.0L, 0.25L * (sf - 100));
      for (int wi = 0; wi < lens[g]; ++wi) {
        for (int k = off[b]; k < off[b + 1]; ++k) {
          const size_t at = size_t((win + wi) * winLen + k);
          const int q = ics.q[at];
          coefs[at] = (q < 0 ? -1 : 1) * std::pow(Real(std::abs(q)), 4.0L / 3) * gain;
        }
      }
    }
    win += lens[g];
  }
  return coefs;
}

// Clipped and truncated toward zero, as the core outputs.
inline int ToPcm(Real v) {
  if (v >= 32767) return 32767;
  if (v <= -32768) return -32768;
  return int(v);
}

}  // namespace ox::aac::test
