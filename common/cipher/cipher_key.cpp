/*
 * Holds the cipher key in use for the whole module and converts keys to and from the hexadecimal
 * text kept in an INI file or the registry. g_lock guards g_key and g_set together, so a reader
 * gets a whole key, either the one set or the default. Loading only fills the caller's buffer; the
 * key in use changes when that buffer is passed to SetCipherKey.
 */
#include "common/cipher/cipher_key.h"

#include <cstring>

#include "framework/handle/handle.h"

namespace ox {
namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
uint8_t g_key[16] = {};
bool g_set = false;

bool KeyFromWideHex(const wchar_t* text, uint8_t out[16]) {
  char narrow[33];
  for (int i = 0; i < 32; ++i) {
    // The zero test stops at the end of a short text before reading past it. The range test
    // matters because narrowing U+0130 would otherwise give 0x30, the digit 0.
    if (text[i] == 0 || text[i] > 0x7F) return false;
    narrow[i] = char(text[i]);
  }
  // A 33rd character means the value is too long, and it is refused rather than cut.
  if (text[32] != 0) return false;
  narrow[32] = 0;
  return TeaKeyFromHex(narrow, out);
}

void DefaultKey(uint8_t out[16]) { std::memcpy(out, kDefaultTeaKeyBytes, 16); }

}  // namespace

void GetCipherKey(uint8_t out[16]) {
  AcquireSRWLockShared(&g_lock);
  if (g_set) {
    std::memcpy(out, g_key, 16);
  } else {
    DefaultKey(out);
  }
  ReleaseSRWLockShared(&g_lock);
}

TeaKey CurrentCipherKey() {
  // Works on a private copy, so the conversion runs after the lock is released.
  uint8_t bytes[16];
  GetCipherKey(bytes);
  return TeaKeyFromBytes(bytes);
}

void SetCipherKey(const uint8_t key[16]) {
  AcquireSRWLockExclusive(&g_lock);
  std::memcpy(g_key, key, 16);
  g_set = true;
  ReleaseSRWLockExclusive(&g_lock);
}

void ResetCipherKey() {
  AcquireSRWLockExclusive(&g_lock);
  // Clearing the flag is enough, as GetCipherKey reads g_key only while it is set.
  g_set = false;
  ReleaseSRWLockExclusive(&g_lock);
}

std::wstring CipherKeyToHex(const uint8_t key[16]) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring hex;
  for (int i = 0; i < 16; ++i) {
    hex += kDigits[key[i] >> 4];
    hex += kDigits[key[i] & 15];
  }
  return hex;
}

bool IniLoadCipherKey(const wchar_t* iniPath, const wchar_t* section, uint8_t out[16]) {
  // Filled before anything can fail, and a failed parse leaves out alone, so each false return
  // leaves the default key there.
  DefaultKey(out);
  if (!iniPath) return false;
  // Larger than the 33 characters needed, so a 40-digit value arrives with its extra digits and is
  // refused instead of being cut to a valid length.
  wchar_t text[64] = {};
  GetPrivateProfileStringW(section ? section : kCipherKeyDefaultSection, kCipherKeyValueName,
                           L"", text, 64, iniPath);
  return KeyFromWideHex(text, out);
}

bool IniSaveCipherKey(const uint8_t key[16], const wchar_t* iniPath, const wchar_t* section) {
  if (!iniPath) return false;
  return WritePrivateProfileStringW(section ? section : kCipherKeyDefaultSection,
                                    kCipherKeyValueName, CipherKeyToHex(key).c_str(),
                                    iniPath) != FALSE;
}

bool RegLoadCipherKey(HKEY key, uint8_t out[16]) {
  DefaultKey(out);
  // Declared outside the branch because key, taken from it, is still used for the query below.
  UniqueRegKey opened;
  if (!key) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCipherKeyRegistryPath, 0, KEY_READ, opened.Put()) !=
        ERROR_SUCCESS) {
      return false;
    }
    key = opened;
  }
  wchar_t text[40] = {};
  // Registry strings may be stored without a terminator. Of the 80 bytes only 78 are offered, so
  // the last zeroed character always ends the text.
  DWORD type = 0, size = sizeof(text) - sizeof(wchar_t);  // room for a terminator
  LONG err = RegQueryValueExW(key, kCipherKeyValueName, nullptr, &type,
                              reinterpret_cast<BYTE*>(text), &size);
  if (err != ERROR_SUCCESS || type != REG_SZ) return false;
  return KeyFromWideHex(text, out);
}

bool RegSaveCipherKey(const uint8_t bytes[16], HKEY key_handle) {
  UniqueRegKey opened;
  if (!key_handle) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kCipherKeyRegistryPath, 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, opened.Put(), nullptr) != ERROR_SUCCESS) {
      return false;
    }
    key_handle = opened;
  }
  std::wstring hex = CipherKeyToHex(bytes);
  // The size is in bytes and includes the terminator: 33 characters of 2 bytes make 66.
  LONG err = RegSetValueExW(key_handle, kCipherKeyValueName, 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(hex.c_str()),
                            DWORD((hex.size() + 1) * sizeof(wchar_t)));
  return err == ERROR_SUCCESS;
}

}  // namespace ox
