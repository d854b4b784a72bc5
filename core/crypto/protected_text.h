// Secrets kept in settings files: protected with the platform's per-user
// data protection (CryptProtectData) and stored as text in the form
//   "DP1:" followed by the protected blob in upper-case hexadecimal
// (two digits per byte). The clear text never reaches the file.
#pragma once

#include <string>

namespace ox {

inline constexpr wchar_t kProtectedTextPrefix[] = L"DP1:";

// The stored form of secret; empty for an empty secret, and empty when the
// platform cannot protect it (a secret is never stored in the clear).
std::wstring ProtectText(const std::wstring& secret);

// The secret of a stored text: a "DP1:" text is unprotected (false when
// that fails: another user's or a damaged value); any other text is a plain
// value and taken as it is.
bool UnprotectText(const std::wstring& stored, std::wstring* secret);

bool IsProtectedText(const std::wstring& stored);

}  // namespace ox
