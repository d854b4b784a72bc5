// Intra prediction, clauses 8.3.1.2 (Intra_4x4), 8.3.3 (Intra_16x16) and
// 8.3.4 (chroma). The kernels predict in place from the neighbour samples
// around dst: the row above at dst - stride (the above-left corner at
// dst - stride - 1) and the column left at dst - 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::h264 {

// Intra4x4PredMode 0..8, then the DC variants for missing neighbours.
enum : int {
  kPred4x4LeftDc = 9,  // DC from the left samples only
  kPred4x4TopDc = 10,  // DC from the above samples only
  kPred4x4Dc128 = 11,  // neither
  kPred4x4Count = 12,
};
// topright points at the four samples p[4..7, -1] (real or substituted).
using Pred4x4Fn = void (*)(uint8_t* dst, ptrdiff_t stride, const uint8_t* topright);
extern const Pred4x4Fn kPred4x4[kPred4x4Count];

// Intra16x16PredMode 0..3 (vertical, horizontal, DC, plane), then DC variants.
enum : int { kPred16LeftDc = 4, kPred16TopDc = 5, kPred16Dc128 = 6, kPred16Count = 7 };
using Pred16Fn = void (*)(uint8_t* dst, ptrdiff_t stride);
extern const Pred16Fn kPred16x16[kPred16Count];

// intra_chroma_pred_mode 0..3 (DC, horizontal, vertical, plane) on an 8x8
// block; the DC rule of clause 8.3.4.1-3 needs the neighbour availability,
// so DC is one kernel taking it.
using PredChromaFn = void (*)(uint8_t* dst, ptrdiff_t stride);
extern const PredChromaFn kPredChroma[4];
void PredChromaDc(uint8_t* dst, ptrdiff_t stride, bool left, bool top);

}  // namespace ox::h264
