// The key of the payload cipher (and of the core's archive and value
// ciphers): the setting "CipherKey", 32 hexadecimal digits for 16 bytes, in
// section "OXIL" of OXCore.ini or as a value of the OXIL registry key
// ("Software\Ostrel Media\OXIL" under HKEY_LOCAL_MACHINE). Without the
// setting the key is ox::kDefaultTeaKeyBytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/cipher/tea.h"

namespace ox {

inline constexpr wchar_t kCipherKeyValueName[] = L"CipherKey";
inline constexpr wchar_t kCipherKeyDefaultSection[] = L"OXIL";
inline constexpr wchar_t kCipherKeyRegistryPath[] = L"Software\\Ostrel Media\\OXIL";

// The key this module uses now (the default until SetCipherKey).
TeaKey CurrentCipherKey();
void GetCipherKey(uint8_t out[16]);
void SetCipherKey(const uint8_t key[16]);
void ResetCipherKey();

// 32 upper-case hexadecimal digits.
std::wstring CipherKeyToHex(const uint8_t key[16]);

// Reads CipherKey from an INI file (section null means "OXIL"). TRUE when a
// valid value was read into out; otherwise out holds the default key (an
// absent, empty or malformed value is never a half-read key).
bool IniLoadCipherKey(const wchar_t* iniPath, const wchar_t* section, uint8_t out[16]);
bool IniSaveCipherKey(const uint8_t key[16], const wchar_t* iniPath, const wchar_t* section);

// The same with a registry key; null means the OXIL key under
// HKEY_LOCAL_MACHINE (opened for reading; created for saving).
bool RegLoadCipherKey(HKEY key, uint8_t out[16]);
bool RegSaveCipherKey(const uint8_t bytes[16], HKEY key);

}  // namespace ox
