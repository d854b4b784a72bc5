// CAVLC residual block parsing, clauses 7.3.5.3.3 and 9.2.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A window of at least 32 bits over the slice data, kept in registers while
// the residual of a macroblock is read: one bounds-checked load every 32
// bits or so instead of one per syntax element. Past the end it yields zero
// bits, as the reader does; CommitTo moves the reader on by what was
// consumed.
class BitWindow {
 public:
  explicit BitWindow(const codec::BitReader& br)
      : data_(br.Data()), size_(br.Size()), start_(br.Position()), pos_(br.Position()) {
    Fill();
  }
  void CommitTo(codec::BitReader& br) const { br.Skip(pos_ - start_); }

  uint32_t Peek32() {
    if (valid_ < 32) Fill();
    return uint32_t(win_ >> 32);
  }
  // n <= 32 bits of the last Peek32.
  void Skip(int n) {
    win_ <<= n;
    valid_ -= n;
    pos_ += size_t(n);
  }

 private:
  void Fill() {
    const size_t i = pos_ >> 3;
    uint64_t v;
    if (i + 8 <= size_) {
      std::memcpy(&v, data_ + i, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    } else {
      v = 0;
      for (size_t k = 0; k < 8; ++k) v = (v << 8) | (i + k < size_ ? data_[i + k] : 0);
    }
    win_ = v << (pos_ & 7);
    valid_ = 64 - int(pos_ & 7);
  }

  const uint8_t* data_;
  size_t size_;
  size_t start_, pos_;
  uint64_t win_ = 0;
  int valid_ = 0;
};

// residual_block_cavlc with nC (-1 for chroma DC) and maxNumCoeff (4, 15 or
// 16). Coefficient k of the block's list goes to out[scan[k]], multiplied by
// scale[scan[k]] when scale is given. out must be zero where nothing is
// written. Returns TotalCoeff, or the negated error code (0x4001..0x4006).
int ReadResidualBlock(BitWindow& b, int nC, int maxNumCoeff, const uint8_t* scan, const int32_t* scale,
                      int16_t* out);
// The same for the DC blocks, unscaled, into 32-bit values.
int ReadResidualDc(BitWindow& b, int nC, int maxNumCoeff, const uint8_t* scan, int32_t* out);

}  // namespace ox::h264
