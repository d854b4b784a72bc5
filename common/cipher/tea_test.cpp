#include "common/cipher/tea.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ox {
namespace {

// The published TEA test vector (key words, plain words, cipher words). The
// fake peers carry an independent TEA that the protocol tests check against.
struct Vector {
  uint32_t key[4];
  uint32_t plain[2];
  uint32_t cipher[2];
};

constexpr Vector kVectors[] = {
    {{0, 0, 0, 0}, {0, 0}, {0x41EA3A0A, 0x94BAA940}},
};

TEST(TeaTest, PublishedVectors) {
  for (const Vector& v : kVectors) {
    TeaKey key{{v.key[0], v.key[1], v.key[2], v.key[3]}};
    uint32_t block[2] = {v.plain[0], v.plain[1]};
    TeaEncipherBlock(block, key);
    EXPECT_EQ(block[0], v.cipher[0]);
    EXPECT_EQ(block[1], v.cipher[1]);
    TeaDecipherBlock(block, key);
    EXPECT_EQ(block[0], v.plain[0]);
    EXPECT_EQ(block[1], v.plain[1]);
  }
}

TEST(TeaTest, BlocksAreIndependentAndLittleEndian) {
  TeaKey key = TeaKeyFromBytes(kDefaultTeaKeyBytes);
  uint8_t data[17];
  for (int i = 0; i < 17; ++i) data[i] = uint8_t(i * 7);
  uint8_t orig[17];
  std::memcpy(orig, data, sizeof data);
  TeaEncipher(data, sizeof data, key);
  // Two identical plain blocks would give identical cipher blocks: no chaining.
  uint8_t twice[16];
  std::memcpy(twice, orig, 8);
  std::memcpy(twice + 8, orig, 8);
  TeaEncipher(twice, 16, key);
  EXPECT_EQ(0, std::memcmp(twice, twice + 8, 8));
  EXPECT_EQ(0, std::memcmp(twice, data, 8));
  EXPECT_EQ(data[16], orig[16]);  // the tail that is no whole block is left
  // Word order: the first word comes from bytes 0-3.
  uint32_t v[2] = {uint32_t(orig[0]) | uint32_t(orig[1]) << 8 | uint32_t(orig[2]) << 16 | uint32_t(orig[3]) << 24,
                   uint32_t(orig[4]) | uint32_t(orig[5]) << 8 | uint32_t(orig[6]) << 16 | uint32_t(orig[7]) << 24};
  TeaEncipherBlock(v, key);
  EXPECT_EQ(v[0], uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
  TeaDecipher(data, sizeof data, key);
  EXPECT_EQ(0, std::memcmp(data, orig, sizeof data));
}

TEST(TeaTest, KeyFromHex) {
  uint8_t out[16] = {};
  EXPECT_TRUE(TeaKeyFromHex("000102030405060708090a0B0C0D0E0F", out));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], i);
  uint8_t keep[16] = {9};
  EXPECT_FALSE(TeaKeyFromHex("0001", keep));
  EXPECT_FALSE(TeaKeyFromHex("zz0102030405060708090a0B0C0D0E0F", keep));
  EXPECT_FALSE(TeaKeyFromHex(nullptr, keep));
  EXPECT_EQ(keep[0], 9);
}

}  // namespace
}  // namespace ox
