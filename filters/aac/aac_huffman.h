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

inline constexpr int kSpectralFastBits = 11;

// |v|^(4/3) with v's sign, for v = -16..16 (index v + 16).
inline constexpr auto kPow43Small = [] {
  std::array<double, 33> a{};
  for (int v = -16; v <= 16; ++v) a[size_t(v + 16)] = v < 0 ? -tables::kPow43[-v] : tables::kPow43[v];
  return a;
}();

// The same for every pair (a, b), a and b in -16..16, side by side at pair
// index (a + 16) x 33 + b + 16, so that a pair is dequantised with one
// two-lane load and multiply.
inline constexpr int kPairCount = 33 * 33;
constexpr uint32_t PairIndex(int a, int b) { return uint32_t((a + 16) * 33 + b + 16); }
alignas(16) inline constexpr auto kPow43Pairs = [] {
  std::array<double, 2 * kPairCount> t{};
  for (int a = 0; a < 33; ++a) {
    for (int b = 0; b < 33; ++b) {
      t[size_t(2 * (a * 33 + b))] = kPow43Small[size_t(a)];
      t[size_t(2 * (a * 33 + b) + 1)] = kPow43Small[size_t(b)];
    }
  }
  return t;
}();

// Codebook 11's escapes by pair index: bit 0 (1) when the first (second)
// value is +-16, an escape follows; bit 4 (5) when that value is negative.
inline constexpr auto kPairEscapes = [] {
  std::array<uint8_t, kPairCount> t{};
  for (int a = -16; a <= 16; ++a) {
    for (int b = -16; b <= 16; ++b) {
      int f = 0;
      if (a == 16 || a == -16) f |= 1 | (a < 0 ? 0x10 : 0);
      if (b == 16 || b == -16) f |= 2 | (b < 0 ? 0x20 : 0);
      t[PairIndex(a, b)] = uint8_t(f);
    }
  }
  return t;
}();

// An entry of the fast tables, 32 bits:
//   bits 0-5    the bits of the whole entry, codewords and sign bits (at most
//               kSpectralFastBits, so a shift by the entry's low six bits is
//               a shift by this); 0: a longer codeword, see LookupSpectral
//   bits 6-9    pair codebooks: the bits of the first pair alone (equal to
//               the whole for a single pair, fewer for two); 0 for quadruples
//   bits 10-20  the pair index of values 0 and 1
//   bits 21-31  the pair index of values 2 and 3 (a quadruple's second half,
//               a second pair, or (0, 0))
// Four values are decoded unless it is a single pair (bits 6-9 equal bits 0-5).
constexpr uint32_t FastLen(uint32_t e) { return e & 63; }
constexpr uint32_t FastLen1(uint32_t e) { return (e >> 6) & 15; }
constexpr uint32_t FastPair0(uint32_t e) { return (e >> 10) & 2047; }
constexpr uint32_t FastPair1(uint32_t e) { return e >> 21; }
constexpr int FastCount(uint32_t e) { return FastLen(e) == FastLen1(e) ? 2 : 4; }

namespace huffman_detail {

namespace T = tables;
constexpr int kFastSize = 1 << kSpectralFastBits;

struct Symbol {
  uint8_t len = 0;
  int8_t v[4] = {};
};

// Every codeword of codebook cb with its sign bits that fits in the fast
// bits, at every pattern that starts with it.
constexpr void Singles(int cb, std::array<Symbol, kFastSize>& s) {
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
      }
      const uint32_t base = ((hc.code << nz) | signs) << (kSpectralFastBits - len);
      for (uint32_t p = 0; p < (1u << (kSpectralFastBits - len)); ++p) s[base + p] = sym;
    }
  }
}

constexpr std::array<uint32_t, 12 * kFastSize> BuildFast() {
  std::array<uint32_t, 12 * kFastSize> t{};
  std::array<Symbol, kFastSize> s{};
  for (int cb = 1; cb <= 11; ++cb) {
    s = {};
    Singles(cb, s);
    const bool pairs = T::kSpectralCodebooks[cb].dim == 2;
    for (int p = 0; p < kFastSize; ++p) {
      const Symbol& a = s[size_t(p)];
      if (!a.len) continue;
      uint32_t len = a.len, second = PairIndex(a.v[2], a.v[3]);
      if (pairs && !kPairEscapes[PairIndex(a.v[0], a.v[1])]) {
        // The second pair's bits, when they fit behind the first's.
        const Symbol& b = s[size_t((p << a.len) & (kFastSize - 1))];
        if (b.len && a.len + b.len <= kSpectralFastBits) {
          second = PairIndex(b.v[0], b.v[1]);
          len += b.len;
        }
      }
      t[size_t(cb * kFastSize + p)] =
          len | (pairs ? uint32_t(a.len) << 6 : 0) | PairIndex(a.v[0], a.v[1]) << 10 | second << 21;
    }
  }
  return t;
}

}  // namespace huffman_detail

// Codebook cb's fast table starts at cb * 2^kSpectralFastBits.
inline constexpr std::array<uint32_t, 12 * (1 << kSpectralFastBits)> kSpectralFast = huffman_detail::BuildFast();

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

// The escapes of the values marked in `esc` (bit k: value k, bit 4 + k its
// sign), in order; each replaces dst[k]. False for an escape above 8191.
inline bool ReadEscapes(BitWindow& bits, int esc, double gain, double* dst, uint64_t* escapes) {
  for (int k = 0; k < 4; ++k) {
    if (!((esc >> k) & 1)) continue;
    int m;
    if (!ReadEscape(bits, &m)) return false;
    ++*escapes;
    dst[k] = ((esc >> (4 + k)) & 1 ? -tables::kPow43[m] : tables::kPow43[m]) * gain;
  }
  return true;
}

namespace huffman_detail {

typedef double V2 __attribute__((vector_size(16)));
[[gnu::always_inline]] inline void PutPair(double* dst, uint32_t pair, V2 gain) {
  V2 v;
  __builtin_memcpy(&v, kPow43Pairs.data() + 2 * pair, sizeof v);
  v *= gain;
  __builtin_memcpy(dst, &v, sizeof v);
}

// The loop of DecodeSpectralValues, with (Escapes) or without the escape
// checks of codebook 11, on a window the caller keeps in registers.
template <bool Escapes>
[[gnu::always_inline]] inline bool DecodeRun(BitWindow& bits, int cb, double gain, double* __restrict dst,
                                             int width, uint64_t* escapes) {
  const uint32_t* __restrict tab = kSpectralFast.data() + cb * kFastSize;
#if defined(__GNUC__)
  // The table's address in one register: the chain from one codeword to the
  // next is then a shift, a load and a shift.
  asm("" : "+r"(tab));
#endif
  const V2 g2 = {gain, gain};
  BitWindow& b = bits;
  double* p = dst;
  double* const end = dst + width;
  bool ok = true;
  while (p < end) {
    b.Ensure(kSpectralFastBits);
    const uint32_t e = tab[b.Bits() >> (64 - kSpectralFastBits)];
    // (A fast entry is never 0, so e != 0 tests its length without masking.)
    if (e != 0 && end - p >= 4) [[likely]] {
      // Four values fit in the band: a single pair's zero second pair is
      // overwritten by the next codeword.
      PutPair(p, FastPair0(e), g2);
      PutPair(p + 2, FastPair1(e), g2);
      b.Consume(int(FastLen(e)));
      if constexpr (Escapes) {
        const int esc = kPairEscapes[FastPair0(e)] | kPairEscapes[FastPair1(e)] << 2;
        if (esc) [[unlikely]] {
          BitWindow t = b;  // (a copy: the window itself never has its address taken)
          ok = ReadEscapes(t, esc, gain, p, escapes);
          b = t;
          if (!ok) break;
        }
      }
      p += FastCount(e);
      continue;
    }
    int n, esc = 0;
    if (e != 0) {  // one pair left in the band: the first pair alone
      PutPair(p, FastPair0(e), g2);
      n = 2;
      if constexpr (Escapes) esc = kPairEscapes[FastPair0(e)];
      b.Consume(int(FastLen1(e)));
    } else {  // a codeword (with its sign bits) longer than the fast bits
      const T::SpectralCodebook& book = T::kSpectralCodebooks[cb];
      b.Ensure(32);
      const uint32_t w = uint32_t(b.Bits() >> 32);
      int len;
      const T::SpectralHuffEntry* h = LookupSpectral(w, T::kSpectralHuff + book.offset, &len);
      n = book.dim;
      uint32_t signs = w << len;  // left-aligned sign bits
      for (int k = 0; k < n; ++k) {
        int m = h->v[k];
        if (book.unsignedValues && m != 0) {
          if (signs >> 31) m = -m;
          signs <<= 1;
        }
        if (Escapes && h->v[k] == 16) esc |= (1 << k) | (m < 0 ? 0x10 << k : 0);
        p[k] = kPow43Small[size_t(m + 16)] * gain;
      }
      b.Consume(len + h->aux);
    }
    if (esc) {
      BitWindow t = b;
      ok = ReadEscapes(t, esc, gain, p, escapes);
      b = t;
      if (!ok) break;
    }
    p += n;
  }
  return ok;
}

// DecodeRun out of line, so that the loop has the registers to itself.
template <bool Escapes>
[[gnu::noinline]] bool DecodeValues(BitWindow& bits, int cb, double gain, double* __restrict dst, int width,
                                    uint64_t* escapes) {
  BitWindow b = bits;
  const bool ok = DecodeRun<Escapes>(b, cb, gain, dst, width, escapes);
  bits = b;
  return ok;
}

}  // namespace huffman_detail

// Decodes `width` (a multiple of 4) values of codebook cb (1..11) and writes
// sign(q) |q|^(4/3) x gain for each. Escapes met are added to *escapes.
// Returns false for an escape above 8191. The loop is kept out of line so
// that it has the registers to itself (the window stays in registers).
inline bool DecodeSpectralValues(BitWindow& bits, int cb, double gain, double* dst, int width, uint64_t* escapes) {
  return cb == 11 ? huffman_detail::DecodeValues<true>(bits, cb, gain, dst, width, escapes)
                  : huffman_detail::DecodeValues<false>(bits, cb, gain, dst, width, escapes);
}

}  // namespace ox::aac
