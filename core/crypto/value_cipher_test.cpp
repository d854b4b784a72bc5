/*
 * Holds the ciphers and key derivations to fixed byte vectors, which catches a change that still
 * round-trips but alters the bytes. The scrambler tests carry no expected hex: they share one key
 * and compare lengths, digits and recovered text. The rotation has its own test because
 * MixStreamKey relies on it in its rounds, so when both fail, begin with the rotation.
 */
#include "core/crypto/value_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// The cast keeps the low byte: i = 14 gives 0xF1, but i = 15 gives 0x102 and is stored as 0x02.
// The sixteen bytes all differ, so swapped key bytes would show.
const TeaKey kKey = [] {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0x11 * i + 3);
  return TeaKeyFromBytes(bytes);
}();

TEST(TeaBlockTest, PublishedVectorAndRoundTrip) {
  const uint32_t zero_key[4] = {0, 0, 0, 0};
  uint32_t block[2] = {0, 0};
  TeaEncryptBlock(block, zero_key);
  EXPECT_EQ(block[0], 0x41EA3A0Au);
  EXPECT_EQ(block[1], 0x94BAA940u);
  TeaDecryptBlock(block, zero_key);
  EXPECT_EQ(block[0], 0u);
  EXPECT_EQ(block[1], 0u);
}

TEST(ScrambleValueTest, LengthsAndRoundTrip) {
  EXPECT_EQ(ScrambleValue(kKey, u""), u"");
  EXPECT_EQ(ScrambleValue(kKey, u"abcd").size(), 16u);
  EXPECT_EQ(ScrambleValue(kKey, u"abcde").size(), 32u);
  // "a" leaves six padding bytes, and their zero units end the text; the others fill one, two and
  // three blocks exactly and end with the bytes.
  for (std::u16string text : {u"a", u"pass", u"password", u"p\u00e4ssw\u00f6rd \u4e2d\u6587!"}) {
    std::u16string hex = ScrambleValue(kKey, text);
    for (char16_t c : hex) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    EXPECT_EQ(UnscrambleValue(kKey, hex), text);
  }
}

TEST(UnscrambleValueTest, StaysInsideItsBytes) {
  // "pass" fills its single block exactly: there is no zero unit to stop at.
  std::u16string hex = ScrambleValue(kKey, u"pass");
  ASSERT_EQ(hex.size(), 16u);
  EXPECT_EQ(UnscrambleValue(kKey, hex), u"pass");
  // Lower-case digits read the same.
  std::u16string lower = hex;
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c + 32);
  }
  EXPECT_EQ(UnscrambleValue(kKey, lower), u"pass");
  // An odd trailing digit is ignored.
  EXPECT_EQ(UnscrambleValue(kKey, hex + u"7"), u"pass");
  // A trailing partial block is kept undeciphered (and read as text).
  EXPECT_EQ(UnscrambleValue(kKey, hex + u"4100"), u"passA");
  // Not hex: not scrambled, the value is the text itself.
  EXPECT_FALSE(TryUnscrambleValue(kKey, u"plain password"));
  EXPECT_EQ(UnscrambleValue(kKey, u"plain password"), u"plain password");
  EXPECT_EQ(UnscrambleValue(kKey, u""), u"");
}

TEST(RotateBytesRightTest, LittleEndianBitOrder) {
  // In the second case the bytes form 0x00001234. Twelve steps right leave 0x1 and carry the low
  // bits 0x234 to the top: 0x23400001, stored as 01 00 40 23. Rotating three bytes by 24 gives the
  // input back.
  struct Case {
    int bits;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {1, {0x01, 0x00, 0x80}, {0x00, 0x00, 0xC0}},
      {12, {0x34, 0x12, 0x00, 0x00}, {0x01, 0x00, 0x40, 0x23}},
      {24, {0xAA, 0xBB, 0xCC}, {0xAA, 0xBB, 0xCC}},
      {0, {0x12}, {0x12}},
  };
  for (Case& c : cases) {
    RotateBytesRight(c.bits, c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_EQ(c.in, c.out) << c.bits;
  }
}

TEST(MixStreamKeyTest, MatchesTheDocumentedDerivation) {
  uint8_t session[16], nonce[16], out[16];
  for (int i = 0; i < 16; ++i) {
    session[i] = static_cast<uint8_t>(i);
    nonce[i] = static_cast<uint8_t>(0xF0 + i);
  }
  // Computed independently from the steps in value_cipher.h.
  const uint8_t expected_1234[16] = {0x37, 0xfe, 0x9c, 0x1d, 0xe4, 0xc8, 0xe4, 0x3d,
                                     0x8c, 0x90, 0x6e, 0x70, 0xa4, 0x75, 0xaf, 0x8a};
  const uint8_t expected_0[16] = {0x15, 0x59, 0xd6, 0xb0, 0xae, 0x0b, 0xf4, 0x17,
                                  0x25, 0xff, 0x24, 0xda, 0xb0, 0x3f, 0xbe, 0xe9};
  // 0x1234 has bits 2, 4, 5, 9 and 12 set, so five rounds change B and eleven change A.
  MixStreamKey(session, 0x1234, nonce, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(expected_1234, expected_1234 + 16));
  // With 0 every round takes the A branch and B stays the nonce. out still holds the first result,
  // so a derivation that did not start from zeros would fail here.
  MixStreamKey(session, 0, nonce, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), std::vector<uint8_t>(expected_0, expected_0 + 16));
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

std::string HexOf(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += {digits[p[i] >> 4], digits[p[i] & 15]};
  return s;
}

// The same bytes as the fake box's session_stream_key (tests/peers/boxstream.py).
TEST(SessionStreamKeyTest, MatchesTheBoxsDerivation) {
  const TeaKey key = TeaKeyFromBytes(kDefaultTeaKeyBytes);
  uint8_t out[16];
  // The id is laid out as 01 12 00 00 in the first cipher block and its complement as FE ED FF FF
  // in the second, so both halves of the key depend on it.
  SessionStreamKey(key, 0x1201, out);
  EXPECT_EQ(HexOf(out, 16), "3253e92b2bc4ff129a27a5863fdb4e6f");
  SessionStreamKey(key, 0, out);
  EXPECT_EQ(HexOf(out, 16), "7c92d0d36db12d3bb73b65937e6e9b29");
}

}  // namespace
}  // namespace ox
