#include "protocol/settings/settings.h"

#include <cstring>
#include <string>
#include <utility>

#include "common/log/debug_log.h"
#include "common/com/com_ptr.h"
#include "framework/handle/handle.h"
#include "protocol/lookup/lookup_codec.h"
#include "common/cipher/cipher_key.h"
#include "protocol/proxy/connect_through_proxy.h"

namespace ox {
namespace {

constexpr wchar_t kDefaultSection[] = L"OXIL";
constexpr wchar_t kRegistryPath[] = L"Software\\Ostrel Media\\OXIL";
constexpr wchar_t kSocketTimeoutName[] = L"SocketTimeout";
constexpr size_t kAddressChars = 128;  // with the terminator

struct LibrarySettings {
  LibrarySettings() {
    std::memset(&record, 0, sizeof(record));
    ResetSettings(&record);
  }
  SRWLOCK lock = SRWLOCK_INIT;
  OXILSettings record;
};

// Reset when the library is loaded into a process.
LibrarySettings g_settings;

const wchar_t* SectionOrDefault(const wchar_t* section) {
  return section ? section : kDefaultSection;
}

UINT32 ParseModemAddress(const wchar_t* text) {
  std::string ascii;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p > 0x7F) return kNoModemAddress;
    ascii.push_back(char(*p));
  }
  const auto value = lookup::ParseDottedQuad(ascii);
  return value ? *value : kNoModemAddress;
}

DWORD TimeoutOrDefault(LONGLONG ms) {
  return ms > 0 && ms <= 0x7FFFFFFF ? DWORD(ms) : kDefaultSocketTimeoutMs;
}

bool WriteInt(const wchar_t* ini, const wchar_t* section, const wchar_t* name, long value) {
  wchar_t text[24];
  _snwprintf(text, 24, L"%ld", value);
  text[23] = 0;
  return WritePrivateProfileStringW(section, name, text, ini) != FALSE;
}

}  // namespace

void ResetSettings(OXILSettings* s) {
  s->PingTimeout = kDefaultPingTimeout;
  std::memset(s->ServerAddress, 0, sizeof(s->ServerAddress));
  s->ServerPort = kDefaultServerPort;
  s->ServerPortHTTP = kDefaultServerPortHttp;
  s->QModemAddress = kNoModemAddress;
}

OXILSettings CurrentSettings() {
  AcquireSRWLockShared(&g_settings.lock);
  OXILSettings copy = g_settings.record;
  ReleaseSRWLockShared(&g_settings.lock);
  return copy;
}

}  // namespace ox

using namespace ox;

extern "C" HRESULT __cdecl OXIL_GetSettings(OXILSettings* out) {
  if (!out) return E_POINTER;
  *out = CurrentSettings();
  return S_OK;
}

extern "C" HRESULT __cdecl OXIL_SetSettings(const OXILSettings* in) {
  if (!in) return E_POINTER;
  const OXILSettings copy = *in;
  AcquireSRWLockExclusive(&g_settings.lock);
  g_settings.record = copy;
  ReleaseSRWLockExclusive(&g_settings.lock);
  return S_OK;
}

extern "C" BOOL __cdecl OXIL_IniLoadSettings(OXILSettings* s, const wchar_t* iniPath,
                                             const wchar_t* section) {
  if (!s) return FALSE;
  ResetSettings(s);
  if (!iniPath) return FALSE;
  section = SectionOrDefault(section);
  s->PingTimeout = INT32(GetPrivateProfileIntW(section, L"PingTimeout", kDefaultPingTimeout, iniPath));
  s->ServerPort = UINT16(GetPrivateProfileIntW(section, L"ServerPort", kDefaultServerPort, iniPath));
  s->ServerPortHTTP =
      UINT16(GetPrivateProfileIntW(section, L"ServerPortHTTP", kDefaultServerPortHttp, iniPath));

  // A longer address than the field holds is ignored rather than cut (a cut
  // host name would name another host).
  wchar_t address[kAddressChars + 2] = {};
  const DWORD n = GetPrivateProfileStringW(section, L"ServerAddress", L"", address,
                                           DWORD(std::size(address)), iniPath);
  if (n < kAddressChars) std::memcpy(s->ServerAddress, address, (n + 1) * sizeof(wchar_t));

  wchar_t modem[30] = {};
  GetPrivateProfileStringW(section, L"QModemAddress", L"", modem, 30, iniPath);
  if (modem[0]) s->QModemAddress = ParseModemAddress(modem);
  return s->ServerAddress[0] != 0;
}

extern "C" BOOL __cdecl OXIL_IniApplySettings(const wchar_t* iniPath, const wchar_t* section) {
  if (!iniPath) return FALSE;
  section = SectionOrDefault(section);
  uint8_t key[16];
  IniLoadCipherKey(iniPath, section, key);
  SetCipherKey(key);
  SecureZeroMemory(key, sizeof(key));
  SetSocketTimeoutMs(TimeoutOrDefault(
      INT(GetPrivateProfileIntW(section, kSocketTimeoutName, kDefaultSocketTimeoutMs, iniPath))));
  return TRUE;
}

extern "C" BOOL __cdecl OXIL_IniSaveSettings(const OXILSettings* s, const wchar_t* iniPath,
                                             const wchar_t* section) {
  if (!s || !iniPath) return FALSE;
  section = SectionOrDefault(section);
  WriteInt(iniPath, section, L"PingTimeout", s->PingTimeout);
  WriteInt(iniPath, section, L"ServerPort", s->ServerPort);
  WriteInt(iniPath, section, L"ServerPortHTTP", s->ServerPortHTTP);
  wchar_t address[kAddressChars];
  std::memcpy(address, s->ServerAddress, sizeof(address));
  address[kAddressChars - 1] = 0;
  return WritePrivateProfileStringW(section, L"ServerAddress", address, iniPath);
}

namespace {

bool QueryDword(HKEY key, const wchar_t* name, DWORD* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return false;
  *out = value;
  return true;
}

}  // namespace

extern "C" BOOL __cdecl OXIL_RegLoadSettings(OXILSettings* s, HKEY key) {
  if (!s) return FALSE;
  ResetSettings(s);
  UniqueRegKey opened;
  if (!key) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryPath, 0, KEY_READ, opened.Put()) !=
        ERROR_SUCCESS)
      return FALSE;
    key = opened;
  }
  DWORD v = 0;
  if (QueryDword(key, L"PingTimeout", &v)) s->PingTimeout = INT32(v);
  if (QueryDword(key, L"ServerPort", &v)) s->ServerPort = UINT16(v);
  if (QueryDword(key, L"ServerPortHTTP", &v)) s->ServerPortHTTP = UINT16(v);

  wchar_t address[kAddressChars + 1] = {};
  DWORD type = 0, size = sizeof(address) - sizeof(wchar_t);
  if (RegQueryValueExW(key, L"ServerAddress", nullptr, &type, reinterpret_cast<BYTE*>(address),
                       &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    size_t chars = size / sizeof(wchar_t);
    while (chars > 0 && address[chars - 1] == 0) --chars;
    if (chars < kAddressChars && wcsnlen(address, chars) == chars) {
      std::memset(s->ServerAddress, 0, sizeof(s->ServerAddress));
      std::memcpy(s->ServerAddress, address, chars * sizeof(wchar_t));
    }
  }
  return TRUE;
}

extern "C" BOOL __cdecl OXIL_RegApplySettings(HKEY key) {
  UniqueRegKey opened;
  if (!key) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRegistryPath, 0, KEY_READ, opened.Put()) !=
        ERROR_SUCCESS)
      return FALSE;
    key = opened;
  }
  uint8_t cipher[16];
  RegLoadCipherKey(key, cipher);
  SetCipherKey(cipher);
  SecureZeroMemory(cipher, sizeof(cipher));
  DWORD timeout = kDefaultSocketTimeoutMs;
  QueryDword(key, kSocketTimeoutName, &timeout);
  SetSocketTimeoutMs(TimeoutOrDefault(LONG(timeout)));
  return TRUE;
}

extern "C" BOOL __cdecl OXIL_RegSaveSettings(const OXILSettings* s, HKEY key) {
  if (!s) return FALSE;
  UniqueRegKey opened;
  if (!key) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        opened.Put(), nullptr) != ERROR_SUCCESS)
      return FALSE;
    key = opened;
  }
  const DWORD ping = DWORD(s->PingTimeout), port = s->ServerPort, http = s->ServerPortHTTP;
  RegSetValueExW(key, L"PingTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ping), 4);
  RegSetValueExW(key, L"ServerPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4);
  RegSetValueExW(key, L"ServerPortHTTP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&http), 4);
  const size_t chars = wcsnlen(s->ServerAddress, kAddressChars - 1);
  wchar_t address[kAddressChars] = {};
  std::memcpy(address, s->ServerAddress, chars * sizeof(wchar_t));
  RegSetValueExW(key, L"ServerAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(address),
                 DWORD((chars + 1) * sizeof(wchar_t)));
  return TRUE;
}

namespace {

// The core's log: held (one reference) so that it outlives our use (a raw
// slot: no static destructor may release it at exit); the
// library writes nothing to it.
SRWLOCK g_log_lock = SRWLOCK_INIT;
IDebugLog* g_log = nullptr;

}  // namespace

extern "C" HRESULT __cdecl OXIL_SetDebugLog(IDebugLog* log) {
  IDebugLog* added = RetainRaw(log);
  AcquireSRWLockExclusive(&g_log_lock);
  IDebugLog* old = std::exchange(g_log, added);
  ReleaseSRWLockExclusive(&g_log_lock);
  ReleaseRaw(old);
  return S_OK;
}
