// CAVLC residual block parsing, clauses 7.3.5.3.3 and 9.2.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filters/codec/bit_reader.h"
#include "filters/h264/h264_decoder.h"
#include "filters/h264/tables.h"

namespace ox::h264 {

// Reads one code of a multi-level table built by tools/gen_tables.py.
// Returns the symbol, or -1 for a bit pattern that starts no code (nothing
// is consumed then). Codes are at most 16 bits.
inline int ReadVlc(codec::BitReader& br, const tables::VlcEntry* t, int bits) {
  const uint32_t w = br.Peek(32);
  int used = 0;
  tables::VlcEntry e = t[w >> (32 - bits)];
  while (e.len < 0) {
    used += bits;
    bits = -e.len;
    e = t[e.sym + ((w << used) >> (32 - bits))];
  }
  if (e.len == 0) return -1;
  br.Skip(size_t(used + e.len));
  return e.sym;
}

// The slice data is read from the core's RBSP buffer, which has this many
// zero bytes after every unit, so that the window loads without a bounds
// test.
inline constexpr size_t kBitWindowPadding = 8;

// A window of at least 57 bits over the slice data, kept in registers while
// the residual of a macroblock is read. Refill is one unaligned load, no
// branch: the data must be followed by kBitWindowPadding zero bytes (past
// the end it yields zero bits, as the reader does). The caller refills
// before it could need more bits than are left: at the start of a
// coefficient block and after each level (see ReadBlock). CommitTo moves
// the reader on by what was consumed.
class BitWindow {
 public:
  explicit BitWindow(const codec::BitReader& br)
      : data_(br.Data()), size_(br.Size()), start_(br.Position()), pos_(br.Position()) {
    Refill();
  }
  void CommitTo(codec::BitReader& br) const { br.Skip(pos_ - start_); }

  // Makes at least 57 bits valid.
  void Refill() {
    const size_t byte = pos_ >> 3;
    const size_t i = byte < size_ ? byte : size_;
    uint64_t v;
    std::memcpy(&v, data_ + i, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    win_ = v << (pos_ & 7);
  }
  uint32_t Peek32() const { return uint32_t(win_ >> 32); }
  // n <= 32 bits of the last Peek32.
  void Skip(int n) {
    win_ <<= n;
    pos_ += size_t(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t start_, pos_;
  uint64_t win_ = 0;
};

namespace cavlc_detail {

// run_before by zerosLeft (0..15) and the next 3 bits: run | length << 4;
// kRunBeforeLong where the code is longer (zerosLeft above 6, next bits 000).
inline constexpr uint8_t kRunBeforeLong = 0xFF;
extern const std::array<std::array<uint8_t, 8>, 16> kRunBeforeShort;

// suffixLength after a level, clause 9.2.2.1, as max(suffixLength, 1),
// plus one where the magnitude is above the threshold of that.
inline constexpr int8_t kSuffixLengthAtLeast1[7] = {1, 1, 2, 3, 4, 5, 6};
inline constexpr int32_t kSuffixLengthThreshold[7] = {3, 3, 6, 12, 24, 48, INT32_MAX};

// The first three levels by the next three bits, as trailing ones (a 1 bit
// is -1); one copy instead of three.
alignas(16) inline constexpr int32_t kTrailingOnes[8][4] = {
    {1, 1, 1, 0},  {1, 1, -1, 0},  {1, -1, 1, 0},  {1, -1, -1, 0},
    {-1, 1, 1, 0}, {-1, 1, -1, 0}, {-1, -1, 1, 0}, {-1, -1, -1, 0},
};

[[gnu::always_inline]] inline int ReadVlc(BitWindow& b, const tables::VlcEntry* t, int bits) {
  const uint32_t w = b.Peek32();
  tables::VlcEntry e = t[w >> (32 - bits)];
  if (e.len > 0) {
    b.Skip(e.len);
    return e.sym;
  }
  int used = 0;
  while (e.len < 0) {
    used += bits;
    bits = -e.len;
    e = t[e.sym + ((w << used) >> (32 - bits))];
  }
  if (e.len == 0) return -1;
  b.Skip(used + e.len);
  return e.sym;
}

struct TokenTable {
  const tables::VlcEntry* table;
  int bits;
};

// coeff_token (Table 9-5) by nC, clause 9.2.1: nC 0..16 and -1 (chroma DC)
// at index 17.
inline constexpr TokenTable kTokenTables[18] = {
    {tables::kCoeffToken0, tables::kCoeffToken0Bits}, {tables::kCoeffToken0, tables::kCoeffToken0Bits}, {tables::kCoeffToken2, tables::kCoeffToken2Bits},
    {tables::kCoeffToken2, tables::kCoeffToken2Bits}, {tables::kCoeffToken4, tables::kCoeffToken4Bits}, {tables::kCoeffToken4, tables::kCoeffToken4Bits},
    {tables::kCoeffToken4, tables::kCoeffToken4Bits}, {tables::kCoeffToken4, tables::kCoeffToken4Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits},
    {tables::kCoeffToken8, tables::kCoeffToken8Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits},
    {tables::kCoeffToken8, tables::kCoeffToken8Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits},
    {tables::kCoeffToken8, tables::kCoeffToken8Bits}, {tables::kCoeffToken8, tables::kCoeffToken8Bits},
    {tables::kCoeffTokenChromaDc, tables::kCoeffTokenChromaDcBits},
};

// The coeff_token table by the sum of the two neighbours' counts as the
// macroblock layer keeps them (64 for "not available"): nC is (nA + nB +
// 1) >> 1 for two, the one count for one (sum 64..80), 0 for none (128).
inline constexpr std::array<TokenTable, 129> kTokenTablesBySum = [] {
  std::array<TokenTable, 129> t{};
  for (int sum = 0; sum <= 128; ++sum) {
    const int nC = sum < 64 ? (sum + 1) >> 1 : (sum & 31);
    t[size_t(sum)] = kTokenTables[nC > 16 ? 16 : nC];
  }
  return t;
}();

template <typename Out, bool kScaled>
[[gnu::always_inline]] inline int ReadBlock(BitWindow& b, const TokenTable& tt, int maxNumCoeff, const uint8_t* scan,
                                            const int32_t* scale, Out* out) {
  // The window's 57 bits cover coeff_token (16), the trailing ones' signs
  // (3) and the first level (28), or those and total_zeros with every
  // run_before (30 at most together); below, a refill covers two levels,
  // and one more total_zeros and the runs.
  b.Refill();
  const int token = ReadVlc(b, tt.table, tt.bits);
  if (token < 0) return -kH264ErrCoeffToken;
  const int total = token >> 2;
  const int ones = token & 3;
  if (total == 0) return 0;
  if (total > maxNumCoeff) return -kH264ErrTotalCoeff;

  // Levels, clause 9.2.2, highest frequency first.
  alignas(16) int level[16];
  {
    const uint32_t signs = b.Peek32() >> (32 - 3);  // the trailing ones' signs
    b.Skip(ones);
    std::memcpy(level, kTrailingOnes[signs], sizeof kTrailingOnes[0]);
  }
  int suffixLength = (total > 10 && ones < 3) ? 1 : 0;
  // The first level after fewer than three trailing ones is never +-1:
  // its code is 2 lower (clause 9.2.2.1).
  int firstBoost = ones < 3 ? 2 : 0;
  // level_prefix (9.2.2.1) and level_suffix from one 32-bit look: the
  // prefix is at most 15 bits here and the suffix at most 12, 28 bits in
  // all; false for a prefix above 15.
  int i = ones;
  auto readLevel = [&]() {
    const uint32_t w = b.Peek32();
    const int prefix = std::countl_zero(w);
    int levelCode;
    if (prefix < 14) [[likely]] {
      // suffixLength bits of suffix (none at 0), without a branch.
      const uint32_t suffix = uint32_t((uint64_t(w << (prefix + 1)) << suffixLength) >> 32);
      levelCode = (prefix << suffixLength) + int(suffix);
      b.Skip(prefix + 1 + suffixLength);
    } else {
      // level_prefix above 15 is not allowed in the Baseline profile.
      if (prefix > 15) return false;
      const int size = (prefix == 14 && suffixLength == 0) ? 4 : (prefix == 15 ? 12 : suffixLength);
      levelCode = (prefix << suffixLength) + int((uint64_t(w << (prefix + 1)) << size) >> 32);
      if (prefix == 15 && suffixLength == 0) levelCode += 15;
      b.Skip(prefix + 1 + size);
    }
    levelCode += firstBoost;
    firstBoost = 0;
    // levelVal: even codes positive, odd negative.
    const int magnitude = (levelCode + 2) >> 1;
    const int sign = -(levelCode & 1);
    level[i++] = (magnitude ^ sign) - sign;
    suffixLength = kSuffixLengthAtLeast1[suffixLength] + (magnitude > kSuffixLengthThreshold[suffixLength]);
    return true;
  };
  // The first level after the start's refill, then two after each refill
  // (56 bits), so that the load is on the level chain every other level.
  while (i < total) {
    if (!readLevel()) return -kH264ErrCoeffToken;
    b.Refill();
    if (i == total) break;
    if (!readLevel()) return -kH264ErrCoeffToken;
  }

  // total_zeros, 9.2.3.
  int zerosLeft = 0;
  if (total < maxNumCoeff) {
    b.Refill();
    zerosLeft = (!kScaled && maxNumCoeff == 4) ? ReadVlc(b, tables::kTotalZerosDc[total], tables::kTotalZerosDcBits[total])
                                 : ReadVlc(b, tables::kTotalZeros[total], tables::kTotalZerosBits[total]);
    if (zerosLeft < 0) return -kH264ErrTotalZerosCode;
    if (total + zerosLeft > maxNumCoeff) return -kH264ErrTotalZeros;
  }

  // run_before and placement, 9.2.3 and 7.4.5.3.3. Every coefficient but
  // the last reads a run_before (an empty one once no zeros are left, row 0
  // of the table), so the loop runs as often as the level loop.
  int pos = total - 1 + zerosLeft;
  auto place = [&](int i) {
    const int r = scan[pos];
    if constexpr (kScaled) {
      out[r] = Out(level[i] * scale[r]);
    } else {
      out[r] = Out(level[i]);
    }
  };
  for (int i = 0; i < total - 1; ++i) {
    place(i);
    // run_before (Table 9-10): one lookup by the next 3 bits; only the
    // codes of 4 to 11 bits (zerosLeft above 6) take the escape.
    const uint32_t w = b.Peek32();
    const int e = kRunBeforeShort[size_t(zerosLeft)][w >> 29];
    int run = e & 15, len = e >> 4;
    if (e == kRunBeforeLong) [[unlikely]] {
      const int lz = std::countl_zero(w);
      if (lz > 10) return -kH264ErrRunBeforeCode;
      run = lz + 4;
      len = lz + 1;
      if (run > zerosLeft) return -kH264ErrRunBefore;
    }
    b.Skip(len);
    zerosLeft -= run;
    pos -= run + 1;
  }
  place(total - 1);
  return total;
}

}  // namespace cavlc_detail

// residual_block_cavlc with the coeff_token table (kTokenTablesBySum, or
// kTokenTables[17] for chroma DC) and maxNumCoeff (4, 15 or 16).
// Coefficient k of the block's list goes to out[scan[k]], multiplied by
// scale[scan[k]]. out must be zero where nothing is written. Returns
// TotalCoeff, or the negated error code (0x4001..0x4006). Inlined into the
// macroblock's residual loop, so that the window stays in registers.
[[gnu::always_inline]] inline int ReadResidualBlock(BitWindow& b, const cavlc_detail::TokenTable& tt, int maxNumCoeff,
                                                    const uint8_t* scan, const int32_t* scale, int16_t* out) {
  return cavlc_detail::ReadBlock<int16_t, true>(b, tt, maxNumCoeff, scan, scale, out);
}
// The same for the DC blocks, unscaled, into 32-bit values.
[[gnu::always_inline]] inline int ReadResidualDc(BitWindow& b, const cavlc_detail::TokenTable& tt, int maxNumCoeff,
                                                 const uint8_t* scan, int32_t* out) {
  return cavlc_detail::ReadBlock<int32_t, false>(b, tt, maxNumCoeff, scan, nullptr, out);
}

}  // namespace ox::h264
