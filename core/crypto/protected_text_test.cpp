/*
 * Exercises the two ways of storing a secret: the platform's per-user protection, and the
 * scrambler that takes its key from a process-wide setting.
 */
#include "core/crypto/protected_text.h"

#include <gtest/gtest.h>

#include "core/crypto/setting_cipher.h"
#include "common/cipher/cipher_key.h"

namespace ox {
namespace {

TEST(ProtectedTextTest, RoundTripWithoutTheClearText) {
  std::wstring stored = ProtectText(L"top secret \u00e4");
  ASSERT_TRUE(IsProtectedText(stored));
  EXPECT_EQ(stored.find(L"secret"), std::wstring::npos);
  std::wstring secret;
  ASSERT_TRUE(UnprotectText(stored, &secret));
  EXPECT_EQ(secret, L"top secret \u00e4");
  EXPECT_EQ(ProtectText(L""), L"");
}

TEST(ProtectedTextTest, PlainAndDamagedValues) {
  std::wstring secret = L"unchanged";
  EXPECT_TRUE(UnprotectText(L"plain", &secret));
  EXPECT_EQ(secret, L"plain");
  // Each text fails at a different step: no digits, an odd count, characters that are not
  // hexadecimal, and well-formed bytes that the platform refuses.
  for (const wchar_t* bad : {L"DP1:", L"DP1:ABC", L"DP1:ZZ", L"DP1:00112233"}) {
    secret = L"unchanged";
    EXPECT_FALSE(UnprotectText(bad, &secret)) << bad;
    EXPECT_EQ(secret, L"unchanged");
  }
}

TEST(SettingCipherTest, UsesTheCipherKeySetting) {
  // The key is shared state, so the test starts from the default and restores it at the end for
  // the tests that follow.
  ResetCipherKey();
  std::wstring with_default = ScrambleValue(L"password");
  EXPECT_EQ(UnscrambleValue(with_default), L"password");
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
  SetCipherKey(key);
  std::wstring with_setting = ScrambleValue(L"password");
  EXPECT_NE(with_setting, with_default);
  EXPECT_EQ(UnscrambleValue(with_setting), L"password");
  ResetCipherKey();
}

}  // namespace
}  // namespace ox
