// 32-bit BGRA pictures from the core's 4:2:0 pictures, for a renderer that
// draws RGB only: studio-range BT.601 in 8.8 fixed point, each chroma
// sample shared by the two pixels beside it and the two rows of its pair.
// The row kernels are chosen once for the machine (plain C++, SSE2, AVX2);
// every optimized one gives the bytes of the plain one (bgra_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox::h264 {

// One row of width pixels as blue, green, red and 255: luma y[x] with the
// chroma cb[x / 2], cr[x / 2].
using BgraRow = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* out);

void BgraRowReference(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* out);
// nullptr where the build or the CPU lacks the instructions.
BgraRow BgraRowSse2();
BgraRow BgraRowAvx2();
// The fastest of them on this machine.
BgraRow BestBgraRow();

}  // namespace ox::h264
