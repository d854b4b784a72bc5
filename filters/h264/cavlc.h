// CAVLC residual block parsing, clauses 7.3.5.3.3 and 9.2.
#pragma once

#include <cstdint>

#include "filters/codec/bit_reader.h"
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

// residual_block_cavlc with nC (-1 for chroma DC) and maxNumCoeff (4, 15 or
// 16). Coefficient k of the block's list goes to out[scan[k]], multiplied by
// scale[scan[k]] when scale is given. out must be zero where nothing is
// written. Returns TotalCoeff, or the negated error code (0x4001..0x4006).
int ReadResidualBlock(codec::BitReader& br, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale,
                      int16_t* out);
// The same for the DC blocks, unscaled, into 32-bit values.
int ReadResidualDc(codec::BitReader& br, int nC, int maxNumCoeff, const uint8_t* scan, int32_t* out);

}  // namespace ox::h264
