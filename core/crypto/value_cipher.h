// The value ciphers of the core: TEA blocks, the "E1:" text scrambler of
// stored secrets and the derivation of a stream's key. All take the key
// they use; the key itself comes from the CipherKey setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/cipher/tea.h"

namespace ox {

// One 8-byte block in place, the published TEA (32 rounds, 0x9E3779B9).
void TeaEncryptBlock(uint32_t block[2], const uint32_t key[4]);
void TeaDecryptBlock(uint32_t block[2], const uint32_t key[4]);

// The text's UTF-16 code units as little-endian bytes, zero-padded to whole
// 8-byte blocks, each block enciphered on its own, written as upper-case hex
// (16 digits per block). Empty gives empty.
std::u16string ScrambleValue(const TeaKey& key, std::u16string_view text);

// The reverse of ScrambleValue. Digits are read in pairs (either case); an
// odd trailing digit is ignored; whole blocks are deciphered and a trailing
// partial block is kept as it is; the text ends at the first zero unit or at
// the end of the bytes, whichever comes first. Nothing when the text holds
// a character that is not a hex digit (the value is not scrambled).
std::optional<std::u16string> TryUnscrambleValue(const TeaKey& key, std::u16string_view hex);
// The same, giving the text itself back when it is not scrambled.
std::u16string UnscrambleValue(const TeaKey& key, std::u16string_view hex);

// Rotates buffer, read as a little-endian number, right by bits: one bit
// per step, the lowest bit of byte 0 entering the top of the last byte.
void RotateBytesRight(int bits, uint8_t* buffer, int length);

// Derives the 16-byte stream key from the session's key, the 16-bit value
// the session supplies and a 16-byte nonce. The box derives the same key
// with these steps:
//
//   A = sessionKey, B = nonce, out = 16 zero bytes
//   for r = 0 .. 15:
//     if bit r of value is 0:  A[i] ^= nonce[(i + r) % 16]       (i = 0..15)
//                              RotateBytesRight(r % 8 + 1, A, 16)
//     else:                    B[i] ^= sessionKey[(i + r) % 16]
//                              RotateBytesRight(r % 8 + 9, B, 16)
//     A[0] ^= value & 0xFF; A[1] ^= value >> 8
//     B[0] ^= value & 0xFF; B[1] ^= value >> 8
//     out[i] = (out[i] + A[i]) & 0xFF                            (first pass)
//     out[i] ^= B[15 - i]                                        (second pass)
//
// The result is out; nothing of it is kept.
void MixStreamKey(const uint8_t sessionKey[16], uint16_t value, const uint8_t nonce[16],
                  uint8_t out[16]);

// The session's 16-byte key that MixStreamKey takes: both ends know the
// session id the box handed out at login and the cipher key (CipherKey), and
// the box derives the same bytes:
//
//   block = "OXSK" | sessionId (u32, little-endian) | "STRM" | ~sessionId (u32, LE)
//   sessionKey = block enciphered with TEA under key, as two 8-byte blocks
//
void SessionStreamKey(const TeaKey& key, uint32_t sessionId, uint8_t out[16]);

}  // namespace ox
