/*
 * Checks the bit reader against hand-packed bytes and against streams built by a small MSB-first
 * writer, whose output the Exp-Golomb tests read back. Beyond the plain values, the tests pin
 * where the position ends up, since each read starts where the last one stopped. The rest cover
 * the bounds: reads past the end give zeros, and the overrun flag appears only once the position
 * is beyond the last bit.
 */
#include "filters/codec/bit_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace ox::codec {
namespace {

TEST(BitReaderTest, ReadsMsbFirst) {
  const uint8_t data[] = {0xA5, 0x0F, 0xFF, 0x00, 0x12, 0x34};
  BitReader r(data, sizeof data);
  EXPECT_EQ(r.Position(), 0u);
  EXPECT_EQ(r.Peek(4), 0xAu);
  EXPECT_EQ(r.Read(4), 0xAu);
  EXPECT_EQ(r.Read(4), 0x5u);
  EXPECT_EQ(r.Read(12), 0x0FFu);
  EXPECT_EQ(r.Position(), 20u);
  EXPECT_EQ(r.Read(28), 0xF001234u);
  EXPECT_EQ(r.BitsLeft(), 0u);
  EXPECT_FALSE(r.Overrun());
}

TEST(BitReaderTest, Reads32BitsAtEveryOffset) {
  std::vector<uint8_t> data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x55};
  uint64_t all = 0x0123456789ABCDEFull;
  // The nine bytes make both load paths run: offsets 0 to 15 start at byte 0 or 1, where eight
  // bytes remain, and from 16 on the reader gathers single bytes. At offset 32 the read ends at
  // bit 64, so 0x55 never enters the expected value.
  for (int off = 0; off <= 32; ++off) {
    BitReader r(data.data(), data.size());
    r.Skip(off);
    uint32_t expected = uint32_t((all << off) >> 32);
    EXPECT_EQ(r.Peek(32), expected) << off;
    EXPECT_EQ(r.Read(32), expected) << off;
    EXPECT_EQ(r.Position(), size_t(off) + 32);
  }
}

TEST(BitReaderTest, ReadZeroBits) {
  const uint8_t data[] = {0xFF};
  BitReader r(data, 1);
  EXPECT_EQ(r.Read(0), 0u);
  EXPECT_EQ(r.Peek(0), 0u);
  EXPECT_EQ(r.Position(), 0u);
}

TEST(BitReaderTest, PastTheEndYieldsZerosAndOverrun) {
  // Three bytes: not a multiple of 4; nothing past them may be read (ASan).
  std::vector<uint8_t> data = {0xFF, 0xFF, 0xFF};
  BitReader r(data.data(), data.size());
  EXPECT_EQ(r.Read(20), 0xFFFFFu);
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.Read(8), 0xF0u);  // 4 real bits, then zeros
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Read(32), 0u);
  EXPECT_EQ(r.BitsLeft(), 0u);
  EXPECT_FALSE(r.ReadBit());
}

TEST(BitReaderTest, ExactEndIsNotOverrun) {
  std::vector<uint8_t> data = {0x80};
  BitReader r(data.data(), data.size());
  EXPECT_TRUE(r.ReadBit());
  r.Skip(7);
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.BitsLeft(), 0u);
  // The bit past the end comes back as zero but still moves the position to 9 of 8 bits, which is
  // what sets the overrun.
  r.ReadBit();
  EXPECT_TRUE(r.Overrun());
}

TEST(BitReaderTest, EmptyBuffer) {
  // A null pointer is fine with size 0, because the byte-wise load checks each index against the
  // size before it dereferences.
  BitReader r(nullptr, 0);
  EXPECT_EQ(r.Peek(32), 0u);
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.Read(1), 0u);
  EXPECT_TRUE(r.Overrun());
}

TEST(BitReaderTest, HugeSkipSaturates) {
  const uint8_t data[] = {0xFF};
  BitReader r(data, 1);
  r.Skip(~size_t(0));
  EXPECT_TRUE(r.Overrun());
  // With a 64-bit size_t the first skip pins the position at the reader's limit, so a second one
  // must stay there and not wrap back into the data.
  r.Skip(~size_t(0));
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Read(32), 0u);
}

TEST(BitReaderTest, ByteAlign) {
  const uint8_t data[] = {0xFF, 0x81};
  BitReader r(data, 2);
  r.ByteAlign();
  EXPECT_EQ(r.Position(), 0u);
  r.Read(3);
  r.ByteAlign();
  EXPECT_EQ(r.Position(), 8u);
  EXPECT_EQ(r.Read(8), 0x81u);
  r.ByteAlign();
  EXPECT_EQ(r.Position(), 16u);
  EXPECT_FALSE(r.Overrun());
}

// Writes bits MSB-first, for building Exp-Golomb codes.
struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;
  // Takes the low n bits of v, highest first. A zero byte is appended whenever the count reaches a
  // byte boundary, so only the one bits need setting and the last byte is zero-padded.
  void Put(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
      ++bits;
    }
  }
  // Writes len zeros and then v + 1 in len + 1 bits, where len is the index of its top set bit.
  // For v = 3, v + 1 is binary 100 and len is 2, giving 00100.
  void PutUE(uint64_t v) {
    uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) ++len;
    Put(0, len);
    Put(x, len + 1);
  }
};

TEST(BitReaderTest, ExpGolombTableNine) {
  // Table 9-2: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3 ... 0001000 -> 7.
  const uint8_t data[] = {0b10100110, 0b01000010, 0b00000000};
  BitReader r(data, sizeof data);
  EXPECT_EQ(r.ReadUE(), 0u);
  EXPECT_EQ(r.ReadUE(), 1u);
  EXPECT_EQ(r.ReadUE(), 2u);
  EXPECT_EQ(r.ReadUE(), 3u);
  // The four codes take 1 + 3 + 3 + 5 = 12 bits.
  EXPECT_EQ(r.Position(), 12u);
}

TEST(BitReaderTest, ExpGolombRoundTrip) {
  // 65534 has 15 leading zeros and is the last value on the fast path; 65535 has 16 and takes the
  // slow one. 0xFFFFFFFE needs the longest valid code, 63 bits.
  std::vector<uint64_t> values = {0, 1, 2, 3, 14, 15, 254, 255, 65534, 65535, 65536,
                                  1u << 20, 0x7FFFFFFFu, 0xFFFFFFFEu};
  BitWriter w;
  for (uint64_t v : values) w.PutUE(v);
  // The closing one bit lets the position check below show that the codes were consumed exactly,
  // with just this bit left.
  w.Put(1, 1);
  BitReader r(w.bytes.data(), w.bytes.size());
  for (uint64_t v : values) EXPECT_EQ(r.ReadUE(), v);
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.Position(), w.bits - 1);
}

TEST(BitReaderTest, SignedExpGolomb) {
  // Table 9-3: codeNum 0, 1, 2, 3, 4 -> 0, 1, -1, 2, -2.
  BitWriter w;
  // The last two are the extremes: even 0xFFFFFFFE maps to -(2^31 - 1) and odd 0xFFFFFFFD to 2^31
  // - 1.
  for (uint64_t k : {0ull, 1ull, 2ull, 3ull, 4ull, 0xFFFFFFFEull, 0xFFFFFFFDull}) w.PutUE(k);
  BitReader r(w.bytes.data(), w.bytes.size());
  EXPECT_EQ(r.ReadSE(), 0);
  EXPECT_EQ(r.ReadSE(), 1);
  EXPECT_EQ(r.ReadSE(), -1);
  EXPECT_EQ(r.ReadSE(), 2);
  EXPECT_EQ(r.ReadSE(), -2);
  EXPECT_EQ(r.ReadSE(), -2147483647);
  EXPECT_EQ(r.ReadSE(), 2147483647);
  EXPECT_FALSE(r.Overrun());
}

TEST(BitReaderTest, ExpGolombLongerThan32BitsIsAnError) {
  BitWriter w;
  w.Put(0, 32);  // 32 leading zeros: codeNum >= 2^32 - 1
  w.Put(1, 1);
  w.Put(0, 32);
  w.Put(0xFF, 8);
  BitReader r(w.bytes.data(), w.bytes.size());
  EXPECT_EQ(r.ReadUE(), 0u);
  EXPECT_TRUE(r.Overrun());
  EXPECT_EQ(r.Read(8), 0u);  // poisoned: zeros from now on
}

TEST(BitReaderTest, ExpGolombTruncated) {
  const uint8_t data[] = {0x00, 0x01};  // 15 zeros, 1, then the suffix is missing
  BitReader r(data, sizeof data);
  // The zero-padded peek is 0x00010000, so the fast path consumes 31 bits of a 16-bit buffer. Only
  // the overrun tells the caller that the value is unusable.
  r.ReadUE();
  EXPECT_TRUE(r.Overrun());
}

TEST(BitReaderTest, TruncatedExpGolombOfAllZerosIsOverrun) {
  const uint8_t data[] = {0x00};
  BitReader r(data, 1);
  EXPECT_EQ(r.ReadUE(), 0u);
  EXPECT_TRUE(r.Overrun());
}

}  // namespace
}  // namespace ox::codec
