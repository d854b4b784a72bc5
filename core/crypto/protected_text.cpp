/*
 * Converts secrets to and from a prefixed hexadecimal text around the Windows data protection
 * calls. ProtectText writes the prefix that IsProtectedText looks for, and UnprotectText uses that
 * check to choose between decoding and returning the text as it is.
 */
#include "core/crypto/protected_text.h"

#include <windows.h>
#include <dpapi.h>

#include <vector>

#include "core/util/text_helpers.h"
#include "framework/handle/handle.h"

namespace ox {

bool IsProtectedText(const std::wstring& stored) {
  return stored.compare(0, wcslen(kProtectedTextPrefix), kProtectedTextPrefix) == 0;
}

std::wstring ProtectText(const std::wstring& secret) {
  if (secret.empty()) return L"";
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(secret.data()));
  // The length is in bytes and leaves out the terminating zero; UnprotectText divides by the
  // character size to get the length back.
  in.cbData = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
  DATA_BLOB out = {};
  if (!CryptProtectData(&in, L"", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return L"";
  }
  // The system allocates the output with LocalAlloc, so it is owned here until the function
  // returns.
  const UniqueLocalMemory<BYTE> outMemory(out.pbData);
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring text = kProtectedTextPrefix;
  for (DWORD i = 0; i < out.cbData; ++i) {
    text.push_back(kHex[out.pbData[i] >> 4]);
    text.push_back(kHex[out.pbData[i] & 0xF]);
  }
  return text;
}

bool UnprotectText(const std::wstring& stored, std::wstring* secret) {
  if (!IsProtectedText(stored)) {
    *secret = stored;
    return true;
  }
  const size_t start = wcslen(kProtectedTextPrefix);
  const size_t digits = stored.size() - start;
  // Each byte takes two digits, so "DP1:ABC" fails here. The failure returns leave *secret
  // untouched.
  if (digits == 0 || digits % 2 != 0) return false;
  std::vector<BYTE> blob(digits / 2);
  for (size_t i = 0; i < blob.size(); ++i) {
    int high = HexDigitValue(stored[start + 2 * i]), low = HexDigitValue(stored[start + 2 * i + 1]);
    if (high < 0 || low < 0) return false;
    blob[i] = static_cast<BYTE>(high << 4 | low);
  }
  DATA_BLOB in = {static_cast<DWORD>(blob.size()), blob.data()};
  DATA_BLOB out = {};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return false;
  }
  const UniqueLocalMemory<BYTE> outMemory(out.pbData);
  secret->assign(reinterpret_cast<const wchar_t*>(out.pbData), out.cbData / sizeof(wchar_t));
  // Wipes the system's clear-text buffer after the copy and before outMemory releases it.
  SecureZeroMemory(out.pbData, out.cbData);
  return true;
}

}  // namespace ox
