// BitReader: reads a byte buffer most-significant bit first, as H.264
// (ITU-T H.264 clause 7.2) and AAC (ISO/IEC 14496-3 clause 1.5) lay out
// their syntax. Shared by the H.264 core and the AAC
// core.
//
// The design is a reader over big-endian 32-bit words with a one-word
// lookahead. This one keeps the stream order and the MSB-first rule but is
// bounded: it never touches a byte outside [data, data + size), whatever the
// size (not only multiples of 4). Reading past the end yields zero bits and
// makes Overrun() true; the position still advances, so a caller can see
// how far it read.
//
// Exp-Golomb (ITU-T H.264 clause 9.1): ReadUE decodes codeNum up to
// 2^32 - 2 (at most 31 leading zero bits, a 63-bit code). A code with 32 or
// more leading zeros has no 32-bit value: it is treated as a read past the
// end (the reader moves past the end, Overrun() becomes true, the value is
// 0), so every later read returns zero bits too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ox::codec {

class BitReader {
 public:
  BitReader() = default;
  BitReader(const uint8_t* data, size_t size)
      : data_(data), size_(size), sizeBits_(uint64_t(size) * 8) {}

  // The next n bits (0..32) as an unsigned value; the reader does not move.
  uint32_t Peek(int n) const {
    if (n <= 0) return 0;
    uint64_t w = Load64(pos_ >> 3) << (pos_ & 7);
    return uint32_t((w >> 32) >> (32 - n));
  }

  // Reads n bits (0..32).
  uint32_t Read(int n) {
    uint32_t v = Peek(n);
    pos_ += unsigned(n > 0 ? n : 0);
    return v;
  }

  bool ReadBit() {
    bool b = pos_ < sizeBits_ && ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    ++pos_;
    return b;
  }

  void Skip(size_t n) {
    // Saturate so that a huge skip cannot wrap the position.
    if (n > kLimit - pos_) {
      pos_ = kLimit;
    } else {
      pos_ += n;
    }
  }

  // Skips to the next multiple of 8 bits (nothing when already aligned).
  void ByteAlign() { pos_ = (pos_ + 7) & ~uint64_t(7); }
  bool IsByteAligned() const { return (pos_ & 7) == 0; }

  // Bits consumed since the start (may exceed the size after an overrun).
  size_t Position() const { return size_t(pos_); }
  size_t BitsLeft() const { return pos_ >= sizeBits_ ? 0 : size_t(sizeBits_ - pos_); }
  bool Overrun() const { return pos_ > sizeBits_; }
  size_t SizeBits() const { return size_t(sizeBits_); }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

  // ue(v), ITU-T H.264 clause 9.1.
  uint32_t ReadUE() {
    uint32_t w = Peek(32);
    if (w >= (1u << 16)) {  // at most 15 leading zeros: the code fits in 31 bits
      int lz = std::countl_zero(w);
      int len = 2 * lz + 1;
      pos_ += unsigned(len);
      return (w >> (32 - len)) - 1;
    }
    return ReadUESlow(w);
  }

  // se(v), clause 9.1.1: codeNum k maps to (-1)^(k+1) * Ceil(k / 2).
  int32_t ReadSE() {
    uint32_t k = ReadUE();
    int32_t half = int32_t((k >> 1) + (k & 1));  // Ceil(k/2) <= 2^31 - 1
    return (k & 1) ? half : -half;
  }

  // te(v) with range 1 (clause 9.1): one inverted bit; range > 1 is ue(v).
  uint32_t ReadTE(uint32_t range) { return range > 1 ? ReadUE() : uint32_t(!ReadBit()); }

  // Puts the reader past its end: every later read yields zeros and
  // Overrun() is true. Used for codes that have no valid value.
  void Invalidate() { pos_ = sizeBits_ + 1 > pos_ ? sizeBits_ + 1 : pos_; }

 private:
  static constexpr uint64_t kLimit = ~uint64_t(0) >> 4;

  // Eight bytes from byte index i, big-endian, zeros past the end.
  uint64_t Load64(uint64_t i) const {
    if (i + 8 <= size_) {
      uint64_t v;
      std::memcpy(&v, data_ + i, 8);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      return v;
    }
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) {
      v <<= 8;
      if (i + uint64_t(k) < size_) v |= data_[i + uint64_t(k)];
    }
    return v;
  }

  uint32_t ReadUESlow(uint32_t w) {
    if (w == 0) {  // 32 or more leading zeros (or the end of the data)
      Invalidate();
      return 0;
    }
    int lz = std::countl_zero(w);  // 16..31
    pos_ += unsigned(lz) + 1;
    uint64_t suffix = Read(lz);
    return uint32_t((uint64_t(1) << lz) - 1 + suffix);
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t sizeBits_ = 0;
  uint64_t pos_ = 0;
};

}  // namespace ox::codec
