// The Tiny Encryption Algorithm in its published form (Wheeler and Needham):
// 32 rounds, delta 0x9E3779B9. Blocks are two 32-bit words read little-endian
// from 8 bytes; the 128-bit key is four little-endian words from 16 bytes.
// Used for control-message payloads and by the core's own archive cipher and
// the stream's protected samples, all with the same key setting.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ox {

struct TeaKey {
  uint32_t k[4];
};

// The key's words from 16 bytes, little-endian.
TeaKey TeaKeyFromBytes(const uint8_t bytes[16]);

// The default key, used when no setting gives another one. Its 16 bytes.
extern const uint8_t kDefaultTeaKeyBytes[16];

void TeaEncipherBlock(uint32_t v[2], const TeaKey& key);
void TeaDecipherBlock(uint32_t v[2], const TeaKey& key);

// In place over whole 8-byte blocks, each independently (no chaining), from
// offset 0 upward. size must be a multiple of 8 (trailing bytes are left).
void TeaEncipher(uint8_t* data, size_t size, const TeaKey& key);
void TeaDecipher(uint8_t* data, size_t size, const TeaKey& key);

// Parses 32 hex digits into 16 key bytes; false (bytes untouched) otherwise.
bool TeaKeyFromHex(const char* hex, uint8_t out[16]);

}  // namespace ox
