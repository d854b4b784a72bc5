#include "filters/h264/cavlc.h"

#include <bit>

#include "filters/h264/h264_decoder.h"

namespace ox::h264 {
namespace {

using namespace tables;

// coeff_token (Table 9-5) by nC, clause 9.2.1.
inline int ReadCoeffToken(codec::BitReader& br, int nC) {
  if (nC < 0) return ReadVlc(br, kCoeffTokenChromaDc, kCoeffTokenChromaDcBits);
  if (nC < 2) return ReadVlc(br, kCoeffToken0, kCoeffToken0Bits);
  if (nC < 4) return ReadVlc(br, kCoeffToken2, kCoeffToken2Bits);
  if (nC < 8) return ReadVlc(br, kCoeffToken4, kCoeffToken4Bits);
  return ReadVlc(br, kCoeffToken8, kCoeffToken8Bits);
}

template <typename Out, bool kScaled>
inline int ReadBlock(codec::BitReader& br, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale,
                     Out* out) {
  const int token = ReadCoeffToken(br, nC);
  if (token < 0) return -kH264ErrCoeffToken;
  const int total = token >> 2;
  const int ones = token & 3;
  if (total == 0) return 0;
  if (total > maxNumCoeff) return -kH264ErrTotalCoeff;

  // Levels, clause 9.2.2, highest frequency first.
  int level[16];
  {
    const uint32_t signs = br.Read(ones);
    for (int i = 0; i < ones; ++i) level[i] = 1 - 2 * int((signs >> (ones - 1 - i)) & 1);
  }
  int suffixLength = (total > 10 && ones < 3) ? 1 : 0;
  for (int i = ones; i < total; ++i) {
    // level_prefix (9.2.2.1) and level_suffix from one 32-bit look: the
    // prefix is at most 15 bits here and the suffix at most 12.
    const uint32_t w = br.Peek(32);
    const int prefix = std::countl_zero(w);
    // level_prefix above 15 is not allowed in the Baseline profile.
    if (prefix > 15) return -kH264ErrCoeffToken;
    int levelCode = prefix << suffixLength;
    int used = prefix + 1;
    if (suffixLength > 0 || prefix >= 14) {
      const int size = (prefix == 14 && suffixLength == 0) ? 4 : (prefix == 15 ? 12 : suffixLength);
      levelCode += int((w << used) >> (32 - size));
      used += size;
    }
    br.Skip(size_t(used));
    if (prefix == 15 && suffixLength == 0) levelCode += 15;
    if (i == ones && ones < 3) levelCode += 2;
    const int v = (levelCode & 1) ? -((levelCode + 1) >> 1) : (levelCode + 2) >> 1;
    level[i] = v;
    if (suffixLength == 0) suffixLength = 1;
    if ((v < 0 ? -v : v) > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }

  // total_zeros, 9.2.3.
  int zerosLeft = 0;
  if (total < maxNumCoeff) {
    if (maxNumCoeff == 4) {
      zerosLeft = ReadVlc(br, kTotalZerosDc[total], kTotalZerosDcBits[total]);
    } else {
      zerosLeft = ReadVlc(br, kTotalZeros[total], kTotalZerosBits[total]);
    }
    if (zerosLeft < 0) return -kH264ErrTotalZerosCode;
    if (total + zerosLeft > maxNumCoeff) return -kH264ErrTotalZeros;
  }

  // run_before and placement, 9.2.3 and 7.4.5.3.3.
  int pos = total - 1 + zerosLeft;
  for (int i = 0; i < total; ++i) {
    const int r = scan[pos];
    if constexpr (kScaled) {
      out[r] = Out(level[i] * scale[r]);
    } else {
      out[r] = Out(level[i]);
    }
    if (i == total - 1) break;
    int run = 0;
    if (zerosLeft > 0) {
      run = ReadVlc(br, kRunBefore[zerosLeft < 7 ? zerosLeft : 7], kRunBeforeBits[zerosLeft < 7 ? zerosLeft : 7]);
      if (run < 0) return -kH264ErrRunBeforeCode;
      if (run > zerosLeft) return -kH264ErrRunBefore;
      zerosLeft -= run;
    }
    pos -= run + 1;
  }
  return total;
}

}  // namespace

int ReadResidualBlock(codec::BitReader& br, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale,
                      int16_t* out) {
  return ReadBlock<int16_t, true>(br, nC, maxNumCoeff, scan, scale, out);
}

int ReadResidualDc(codec::BitReader& br, int nC, int maxNumCoeff, const uint8_t* scan, int32_t* out) {
  return ReadBlock<int32_t, false>(br, nC, maxNumCoeff, scan, nullptr, out);
}

}  // namespace ox::h264
