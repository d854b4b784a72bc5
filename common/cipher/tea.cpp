/*
 * Enciphers and deciphers buffers in place, 8 bytes at a time, and builds keys from raw bytes or
 * hexadecimal text. The buffer functions load each block as two little-endian words, run the block
 * function and store the words back, so the result does not depend on the machine's byte order.
 * The two block functions must stay exact mirrors, or enciphered data cannot be recovered.
 */
#include "common/cipher/tea.h"

#include <cstring>

namespace ox {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

uint32_t LoadLe32(const uint8_t* p) {
  // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int. Bytes 01 02 03 04 give 0x04030201.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The shipped default; a setting (CipherKey, 32 hex digits) may replace it.
const uint8_t kDefaultTeaKeyBytes[16] = {
    0x4F, 0x73, 0x74, 0x72, 0x65, 0x6C, 0x62, 0x6F,
    0x78, 0x2D, 0x54, 0x45, 0x41, 0x2D, 0x31, 0x36,
};

TeaKey TeaKeyFromBytes(const uint8_t bytes[16]) {
  TeaKey key;
  for (int i = 0; i < 4; ++i) key.k[i] = LoadLe32(bytes + 4 * i);
  return key;
}

void TeaEncipherBlock(uint32_t v[2], const TeaKey& key) {
  uint32_t v0 = v[0], v1 = v[1], sum = 0;
  const uint32_t k0 = key.k[0], k1 = key.k[1], k2 = key.k[2], k3 = key.k[3];
  for (int i = 0; i < 32; ++i) {
    sum += kDelta;
    // The added term depends only on v1, the key and sum, so deciphering can compute it again and
    // subtract it.
    v0 += ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    v1 += ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
  }
  v[0] = v0;
  v[1] = v1;
}

void TeaDecipherBlock(uint32_t v[2], const TeaKey& key) {
  // This is 32 times kDelta modulo 2^32, the value sum has after the last enciphering round.
  uint32_t v0 = v[0], v1 = v[1], sum = 0xC6EF3720u;
  const uint32_t k0 = key.k[0], k1 = key.k[1], k2 = key.k[2], k3 = key.k[3];
  for (int i = 0; i < 32; ++i) {
    // v1 was changed last in a round, so it is undone first, while v0 still has the value that was
    // used.
    v1 -= ((v0 << 4) + k2) ^ (v0 + sum) ^ ((v0 >> 5) + k3);
    v0 -= ((v1 << 4) + k0) ^ (v1 + sum) ^ ((v1 >> 5) + k1);
    sum -= kDelta;
  }
  v[0] = v0;
  v[1] = v1;
}

void TeaEncipher(uint8_t* data, size_t size, const TeaKey& key) {
  // For size 17 the blocks start at 0 and 8, and byte 16 stays as it is. Adding to off, not
  // subtracting from size, keeps sizes below 8 from wrapping.
  for (size_t off = 0; off + 8 <= size; off += 8) {
    uint32_t v[2] = {LoadLe32(data + off), LoadLe32(data + off + 4)};
    TeaEncipherBlock(v, key);
    StoreLe32(data + off, v[0]);
    StoreLe32(data + off + 4, v[1]);
  }
}

void TeaDecipher(uint8_t* data, size_t size, const TeaKey& key) {
  for (size_t off = 0; off + 8 <= size; off += 8) {
    uint32_t v[2] = {LoadLe32(data + off), LoadLe32(data + off + 4)};
    TeaDecipherBlock(v, key);
    StoreLe32(data + off, v[0]);
    StoreLe32(data + off + 4, v[1]);
  }
}

bool TeaKeyFromHex(const char* hex, uint8_t out[16]) {
  if (!hex || std::strlen(hex) != 32) return false;
  // Collects the bytes here so that a bad digit near the end leaves out untouched.
  uint8_t tmp[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "a7" gives 10 and 7, so 0xA7.
    tmp[i] = uint8_t(hi << 4 | lo);
  }
  std::memcpy(out, tmp, 16);
  return true;
}

}  // namespace ox
