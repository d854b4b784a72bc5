// Huffman decoding of the AAC-LC core (internal; shared with the tests,
// which decode every codeword of every codebook and random spectra with it).
//
// Scale factors and spectra are read through a bit window of at least 57
// bits kept in a register (BitWindow). Two ways to the same spectral values:
//  * LookupSpectral, the plain two-level lookup of one codeword (9 bits, then
//    one sub-table), with the sign bits left to the caller;
//  * DecodeSpectralValues, the fast path: per codebook, a table indexed by the next
//    kSpectralFastBits bits whose entry gives the signed values of a whole
//    codeword with its sign bits, or of two successive pair codewords when
//    both fit (multi-symbol), and the bits they take. Codewords longer than
//    that fall back to the plain lookup.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "filters/aac/aac_tables_data.h"
#include "filters/codec/bit_reader.h"

namespace ox::aac {

// Looks up one spectral codeword in the 32 bits `w` at the reader's position
// (tab = kSpectralHuff + the codebook's offset); *len receives the codeword's
// length. The caller skips it together with the e->aux sign bits.
inline const tables::SpectralHuffEntry* LookupSpectral(uint32_t w, const tables::SpectralHuffEntry* tab,
                                                       int* len) {
  namespace T = tables;
  const T::SpectralHuffEntry* e = &tab[w >> (32 - T::kHuffRootBits)];
  if (e->sub) {
    e = &tab[e->aux + ((w << T::kHuffRootBits) >> (32 - e->sub))];
    *len = T::kHuffRootBits + e->len;
  } else {
    *len = e->len;
  }
  return e;
}

// ---------------------------------------------------------------------------
// Fast path.

// Reads a byte buffer MSB first through a 64-bit window: after Refill at
// least 57 bits are valid. Like BitReader it never touches a byte outside
// the buffer and reads zeros past its end.
class BitWindow {
 public:
  BitWindow(const uint8_t* data, size_t size, uint64_t pos) : data_(data), size_(size), pos_(pos) { Refill(); }

  uint64_t Bits() const { return win_; }  // the next bits, left-aligned
  int Available() const { return avail_; }
  uint64_t Position() const { return pos_; }
  void Consume(int n) {
    win_ <<= n;
    avail_ -= n;
    pos_ += uint64_t(n);
  }
  void Ensure(int n) {
    if (avail_ < n) Refill();
  }
  void Refill() {
    const uint64_t byte = pos_ >> 3;
    uint64_t v;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    } else {
      v = 0;
      for (uint64_t k = 0; k < 8; ++k) v = (v << 8) | (byte + k < size_ ? data_[byte + k] : 0);
    }
    const int skew = int(pos_ & 7);
    win_ = v << skew;
    avail_ = 64 - skew;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t pos_;
  uint64_t win_ = 0;
  int avail_ = 0;
};

// One scale factor codeword (at most 19 bits): returns its index minus 60
// (the difference).
inline int DecodeSf(BitWindow& bits) {
  namespace T = tables;
  bits.Ensure(19);
  const uint64_t w = bits.Bits();
  const T::SfHuffEntry* e = &T::kSfHuff[w >> (64 - T::kHuffRootBits)];
  if (e->sub) {
    e = &T::kSfHuff[e->value + ((w << T::kHuffRootBits) >> (64 - e->sub))];
    bits.Consume(T::kHuffRootBits + e->len);
  } else {
    bits.Consume(e->len);  // the codebook is complete: every pattern is a codeword
  }
  return int(e->value) - 60;
}

inline constexpr int kSpectralFastBits = 10;

struct SpectralFastEntry {
  int8_t v[4];    // signed values: a quadruple, one pair (v[2], v[3] zero) or two pairs
  uint8_t len;    // bits of the whole entry (codewords and sign bits); 0: longer codeword
  uint8_t len1;   // bits of the first pair alone (pair codebooks)
  uint8_t count;  // values: 4, or 2 for a single pair
  uint8_t esc;    // codebook 11: bit k set when v[k] is +-16, an escape follows
};

namespace huffman_detail {

namespace T = tables;
constexpr int kFastSize = 1 << kSpectralFastBits;

struct Symbol {
  uint8_t len = 0;
  int8_t v[4] = {};
  uint8_t esc = 0;
};

// Every codeword of codebook cb with its sign bits that fits in the fast
// bits, at every pattern that starts with it.
constexpr std::array<Symbol, kFastSize> Singles(int cb) {
  std::array<Symbol, kFastSize> s{};
  const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
  const int first = T::kSpectralCodeStart[cb];
  const int count = T::kSpectralCodeStart[cb + 1] - first;
  for (int idx = 0; idx < count; ++idx) {
    const T::HuffCode hc = T::kSpectralCodes[first + idx];
    int vals[4] = {};
    int rest = idx;
    for (int k = book.dim - 1; k >= 0; --k) {
      vals[k] = rest % book.mod - book.off;
      rest /= book.mod;
    }
    int nz = 0;
    if (book.unsignedValues) {
      for (int k = 0; k < book.dim; ++k) nz += vals[k] != 0;
    }
    const int len = hc.len + nz;
    if (len > kSpectralFastBits) continue;
    for (uint32_t signs = 0; signs < (1u << nz); ++signs) {
      Symbol sym;
      sym.len = uint8_t(len);
      int bit = nz - 1;  // the first non-zero value takes the first sign bit
      for (int k = 0; k < book.dim; ++k) {
        int v = vals[k];
        if (book.unsignedValues && v != 0) {
          if ((signs >> bit) & 1) v = -v;
          --bit;
        }
        sym.v[k] = int8_t(v);
        if (cb == 11 && vals[k] == 16) sym.esc = uint8_t(sym.esc | (1 << k));
      }
      const uint32_t base = ((hc.code << nz) | signs) << (kSpectralFastBits - len);
      for (uint32_t p = 0; p < (1u << (kSpectralFastBits - len)); ++p) s[base + p] = sym;
    }
  }
  return s;
}

constexpr std::array<SpectralFastEntry, 12 * kFastSize> BuildFast() {
  std::array<SpectralFastEntry, 12 * kFastSize> t{};
  for (int cb = 1; cb <= 11; ++cb) {
    const std::array<Symbol, kFastSize> s = Singles(cb);
    const int dim = T::kSpectralCodebooks[cb].dim;
    for (int p = 0; p < kFastSize; ++p) {
      SpectralFastEntry& e = t[size_t(cb * kFastSize + p)];
      const Symbol& a = s[size_t(p)];
      if (!a.len) continue;
      for (int k = 0; k < 4; ++k) e.v[k] = a.v[k];
      e.len = e.len1 = a.len;
      e.count = uint8_t(dim);
      e.esc = a.esc;
      if (dim == 2 && !a.esc) {
        // The second pair's bits, when they fit behind the first's.
        const Symbol& b = s[size_t((p << a.len) & (kFastSize - 1))];
        if (b.len && a.len + b.len <= kSpectralFastBits) {
          e.v[2] = b.v[0];
          e.v[3] = b.v[1];
          e.len = uint8_t(a.len + b.len);
          e.count = 4;
          e.esc = uint8_t(b.esc << 2);
        }
      }
    }
  }
  return t;
}

}  // namespace huffman_detail

// Codebook cb's fast table starts at cb * 2^kSpectralFastBits.
inline constexpr std::array<SpectralFastEntry, 12 * (1 << kSpectralFastBits)> kSpectralFast =
    huffman_detail::BuildFast();

// |v|^(4/3) with v's sign, for v = -16..16 (index v + 16).
inline constexpr auto kPow43Small = [] {
  std::array<double, 33> a{};
  for (int v = -16; v <= 16; ++v) a[size_t(v + 16)] = v < 0 ? -tables::kPow43[-v] : tables::kPow43[v];
  return a;
}();

// The escape sequence of codebook 11: N ones, a zero, then N + 4 bits giving
// 2^(N+4) + those bits. Returns false when N > 8 (a magnitude above 8191).
inline bool ReadEscape(BitWindow& bits, int* magnitude) {
  bits.Ensure(21);
  const uint64_t w = bits.Bits();
  const int n = std::countl_one(w);
  if (n > 8) return false;
  const int len = n + 4;
  *magnitude = (1 << len) + int((w << (n + 1)) >> (64 - len));
  bits.Consume(n + 1 + len);
  return true;
}

// The escapes of the values marked in `esc` (bit k: v[k]), in order; each
// replaces dst[k]. False for an escape above 8191.
inline bool ReadEscapes(BitWindow& bits, int esc, const int8_t* v, double gain, double* dst, uint64_t* escapes) {
  for (int k = 0; k < 4; ++k) {
    if (!((esc >> k) & 1)) continue;
    int m;
    if (!ReadEscape(bits, &m)) return false;
    ++*escapes;
    dst[k] = (v[k] < 0 ? -tables::kPow43[m] : tables::kPow43[m]) * gain;
  }
  return true;
}

// Decodes `width` (a multiple of 4) values of codebook cb (1..11) and writes
// sign(q) |q|^(4/3) x gain for each. Escapes met are added to *escapes.
// Returns false for an escape above 8191. Kept out of line so that its loop
// has the registers to itself (the window stays in registers throughout).
[[gnu::noinline]] inline bool DecodeSpectralValues(BitWindow& bits, int cb, double gain, double* __restrict dst,
                                                   int width, uint64_t* escapes) {
  namespace T = tables;
  const SpectralFastEntry* __restrict tab = kSpectralFast.data() + cb * (1 << kSpectralFastBits);
  const double* __restrict pow = kPow43Small.data() + 16;
  BitWindow b = bits;
  double* p = dst;
  double* const end = dst + width;
  bool ok = true;
  while (p < end) {
    b.Ensure(kSpectralFastBits);
    const SpectralFastEntry& e = tab[b.Bits() >> (64 - kSpectralFastBits)];
    if (e.len && end - p >= 4) [[likely]] {
      // Four values fit in the band: a single pair's zero v[2], v[3] are
      // overwritten by the next codeword.
      p[0] = pow[e.v[0]] * gain;
      p[1] = pow[e.v[1]] * gain;
      p[2] = pow[e.v[2]] * gain;
      p[3] = pow[e.v[3]] * gain;
      b.Consume(e.len);
      if (e.esc) [[unlikely]] {
        bits = b;
        ok = ReadEscapes(bits, e.esc, e.v, gain, p, escapes);
        b = bits;
        if (!ok) break;
      }
      p += e.count;
      continue;
    }
    int8_t v[4] = {e.v[0], e.v[1], e.v[2], e.v[3]};
    int n, esc;
    if (e.len) {  // one pair left in the band: the first pair alone
      n = 2;
      esc = e.esc & 3;
      b.Consume(e.len1);
    } else {  // a codeword (with its sign bits) longer than the fast bits
      const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
      b.Ensure(32);
      const uint32_t w = uint32_t(b.Bits() >> 32);
      int len;
      const T::SpectralHuffEntry* h = LookupSpectral(w, T::kSpectralHuff + book.offset, &len);
      n = book.dim;
      esc = 0;
      uint32_t signs = w << len;  // left-aligned sign bits
      for (int k = 0; k < n; ++k) {
        int m = h->v[k];
        if (book.unsignedValues && m != 0) {
          if (signs >> 31) m = -m;
          signs <<= 1;
        }
        if (cb == 11 && h->v[k] == 16) esc |= 1 << k;
        v[k] = int8_t(m);
      }
      b.Consume(len + h->aux);
    }
    for (int k = 0; k < n; ++k) p[k] = pow[v[k]] * gain;
    if (esc) {
      bits = b;
      ok = ReadEscapes(bits, esc, v, gain, p, escapes);
      b = bits;
      if (!ok) break;
    }
    p += n;
  }
  bits = b;
  return ok;
}

}  // namespace ox::aac
