#include "filters/h264/cavlc.h"

#include <bit>
#include <cstring>

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

using namespace tables;

inline int ReadVlc(BitWindow& b, const VlcEntry* t, int bits) {
  const uint32_t w = b.Peek32();
  VlcEntry e = t[w >> (32 - bits)];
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
  const VlcEntry* table;
  int bits;
};

// coeff_token (Table 9-5) by nC, clause 9.2.1: nC 0..16 and -1 (chroma DC)
// at index 17.
constexpr TokenTable kTokenTables[18] = {
    {kCoeffToken0, kCoeffToken0Bits}, {kCoeffToken0, kCoeffToken0Bits}, {kCoeffToken2, kCoeffToken2Bits},
    {kCoeffToken2, kCoeffToken2Bits}, {kCoeffToken4, kCoeffToken4Bits}, {kCoeffToken4, kCoeffToken4Bits},
    {kCoeffToken4, kCoeffToken4Bits}, {kCoeffToken4, kCoeffToken4Bits}, {kCoeffToken8, kCoeffToken8Bits},
    {kCoeffToken8, kCoeffToken8Bits}, {kCoeffToken8, kCoeffToken8Bits}, {kCoeffToken8, kCoeffToken8Bits},
    {kCoeffToken8, kCoeffToken8Bits}, {kCoeffToken8, kCoeffToken8Bits}, {kCoeffToken8, kCoeffToken8Bits},
    {kCoeffToken8, kCoeffToken8Bits}, {kCoeffToken8, kCoeffToken8Bits},
    {kCoeffTokenChromaDc, kCoeffTokenChromaDcBits},
};

template <typename Out, bool kScaled>
inline int ReadBlock(BitWindow& b, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale, Out* out) {
  const TokenTable& tt = kTokenTables[nC < 0 ? 17 : (nC > 16 ? 16 : nC)];
  const int token = ReadVlc(b, tt.table, tt.bits);
  if (token < 0) return -kH264ErrCoeffToken;
  const int total = token >> 2;
  const int ones = token & 3;
  if (total == 0) return 0;
  if (total > maxNumCoeff) return -kH264ErrTotalCoeff;

  // Levels, clause 9.2.2, highest frequency first.
  int level[16];
  {
    const uint32_t signs = b.Peek32() >> (32 - 3);  // the trailing ones' signs
    b.Skip(ones);
    level[0] = 1 - int((signs >> 1) & 2);
    level[1] = 1 - int(signs & 2);
    level[2] = 1 - 2 * int(signs & 1);
  }
  int suffixLength = (total > 10 && ones < 3) ? 1 : 0;
  // The first level after fewer than three trailing ones is never +-1:
  // its code is 2 lower (clause 9.2.2.1).
  int firstBoost = ones < 3 ? 2 : 0;
  for (int i = ones; i < total; ++i) {
    // level_prefix (9.2.2.1) and level_suffix from one 32-bit look: the
    // prefix is at most 15 bits here and the suffix at most 12.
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
      if (prefix > 15) return -kH264ErrCoeffToken;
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
    level[i] = (magnitude ^ sign) - sign;
    suffixLength += suffixLength == 0;
    suffixLength += (magnitude > (3 << (suffixLength - 1))) & (suffixLength < 6);
  }

  // total_zeros, 9.2.3.
  int zerosLeft = 0;
  if (total < maxNumCoeff) {
    zerosLeft = maxNumCoeff == 4 ? ReadVlc(b, kTotalZerosDc[total], kTotalZerosDcBits[total])
                                 : ReadVlc(b, kTotalZeros[total], kTotalZerosBits[total]);
    if (zerosLeft < 0) return -kH264ErrTotalZerosCode;
    if (total + zerosLeft > maxNumCoeff) return -kH264ErrTotalZeros;
  }

  // run_before and placement, 9.2.3 and 7.4.5.3.3.
  int pos = total - 1 + zerosLeft;
  int i = 0;
  for (; i < total - 1 && zerosLeft > 0; ++i) {
    const int r = scan[pos];
    if constexpr (kScaled) {
      out[r] = Out(level[i] * scale[r]);
    } else {
      out[r] = Out(level[i]);
    }
    const int k = zerosLeft < 7 ? zerosLeft : 7;
    const int run = ReadVlc(b, kRunBefore[k], kRunBeforeBits[k]);
    if (run < 0) return -kH264ErrRunBeforeCode;
    if (run > zerosLeft) return -kH264ErrRunBefore;
    zerosLeft -= run;
    pos -= run + 1;
  }
  // No zeros left: the remaining coefficients are consecutive.
  for (; i < total; ++i, --pos) {
    const int r = scan[pos];
    if constexpr (kScaled) {
      out[r] = Out(level[i] * scale[r]);
    } else {
      out[r] = Out(level[i]);
    }
  }
  return total;
}

}  // namespace

int ReadResidualBlock(BitWindow& b, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale,
                      int16_t* out) {
  return ReadBlock<int16_t, true>(b, nC, maxNumCoeff, scan, scale, out);
}

int ReadResidualDc(BitWindow& b, int nC, int maxNumCoeff, const uint8_t* scan, int32_t* out) {
  return ReadBlock<int32_t, false>(b, nC, maxNumCoeff, scan, nullptr, out);
}

}  // namespace ox::h264
