/*
 * Holds the TEA-based value scrambler and the derivation of 16-byte stream keys. ScrambleValue
 * packs text into padded 8-byte blocks, enciphers them and writes hexadecimal; TryUnscrambleValue
 * reverses those steps. The stream key functions work on byte arrays supplied by the caller and
 * keep no state between calls.
 */
#include "core/crypto/value_cipher.h"

#include <cstring>
#include <vector>

#include "core/util/text_helpers.h"

namespace ox {
namespace {

TeaKey KeyOf(const uint32_t key[4]) {
  TeaKey k;
  for (int i = 0; i < 4; ++i) k.k[i] = key[i];
  return k;
}

}  // namespace

void TeaEncryptBlock(uint32_t block[2], const uint32_t key[4]) {
  TeaEncipherBlock(block, KeyOf(key));
}

void TeaDecryptBlock(uint32_t block[2], const uint32_t key[4]) {
  TeaDecipherBlock(block, KeyOf(key));
}

std::u16string ScrambleValue(const TeaKey& key, std::u16string_view text) {
  if (text.empty()) return {};
  // Rounds up to whole 8-byte blocks, with zeros as padding: 3 characters take 6 bytes, (6 + 7) /
  // 8 * 8 = 8, which gives 16 digits.
  std::vector<uint8_t> bytes((text.size() * 2 + 7) / 8 * 8, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    // The low byte goes first whatever the machine's byte order, and the unscrambler joins the
    // bytes the same way.
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  TeaEncipher(bytes.data(), bytes.size(), key);
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

std::optional<std::u16string> TryUnscrambleValue(const TeaKey& key, std::u16string_view hex) {
  if (hex.empty()) return std::u16string();
  for (char16_t c : hex) {
    if (HexDigitValue(c) < 0) return std::nullopt;
  }
  // An odd last digit is dropped by the division.
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(HexDigitValue(hex[2 * i]) << 4 | HexDigitValue(hex[2 * i + 1]));
  }
  // Only whole blocks are deciphered: of 10 bytes the first 8 are, and the last 2 stay as they
  // were.
  TeaDecipher(bytes.data(), bytes.size() / 8 * 8, key);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    // The first zero unit is taken as the start of the padding and ends the text.
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::u16string UnscrambleValue(const TeaKey& key, std::u16string_view hex) {
  std::optional<std::u16string> text = TryUnscrambleValue(key, hex);
  return text ? *text : std::u16string(hex);
}

void RotateBytesRight(int bits, uint8_t* buffer, int length) {
  if (!buffer || length <= 0 || bits <= 0) return;
  bits %= length * 8;
  for (int step = 0; step < bits; ++step) {
    // The buffer is one little-endian number, so the lowest bit of byte 0 wraps to the top of the
    // last byte. It is saved first because the loop starts at that end. One step turns 01 00 into
    // 00 80.
    uint8_t carry = buffer[0] & 1;
    for (int i = length - 1; i >= 0; --i) {
      uint8_t low = buffer[i] & 1;
      buffer[i] = static_cast<uint8_t>((buffer[i] >> 1) | (carry << 7));
      carry = low;
    }
  }
}

void MixStreamKey(const uint8_t sessionKey[16], uint16_t value, const uint8_t nonce[16],
                  uint8_t out[16]) {
  uint8_t a[16], b[16], result[16] = {};
  std::memcpy(a, sessionKey, 16);
  std::memcpy(b, nonce, 16);
  for (int r = 0; r < 16; ++r) {
    // Bit r of value decides which copy this round changes. For value 5, rounds 0 and 2 change b
    // and the other fourteen change a.
    if (((value >> r) & 1) == 0) {
      // Reads the caller's nonce, not the changing copy b, from an offset that moves by one byte
      // each round.
      for (int i = 0; i < 16; ++i) a[i] ^= nonce[(i + r) % 16];
      RotateBytesRight(r % 8 + 1, a, 16);
    } else {
      for (int i = 0; i < 16; ++i) b[i] ^= sessionKey[(i + r) % 16];
      RotateBytesRight(r % 8 + 9, b, 16);
    }
    a[0] ^= static_cast<uint8_t>(value & 0xFF);
    a[1] ^= static_cast<uint8_t>(value >> 8);
    b[0] ^= static_cast<uint8_t>(value & 0xFF);
    b[1] ^= static_cast<uint8_t>(value >> 8);
    for (int i = 0; i < 16; ++i) result[i] = static_cast<uint8_t>(result[i] + a[i]);
    for (int i = 0; i < 16; ++i) result[i] ^= b[15 - i];
  }
  // The inputs are no longer needed here, so out may be the same array as sessionKey or nonce.
  std::memcpy(out, result, 16);
  std::memset(a, 0, sizeof a);
  std::memset(b, 0, sizeof b);
}

void SessionStreamKey(const TeaKey& key, uint32_t sessionId, uint8_t out[16]) {
  const uint32_t inverse = ~sessionId;
  std::memcpy(out, "OXSK", 4);
  // The identifier is stored low byte first and its complement likewise: 1 gives 01 00 00 00 here
  // and FE FF FF FF in the last four bytes.
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(sessionId >> (8 * i));
  std::memcpy(out + 8, "STRM", 4);
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(inverse >> (8 * i));
  TeaEncipher(out, 16, key);
}

}  // namespace ox
