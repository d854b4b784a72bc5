// The settings exports, used as the core uses them: through OXIL.dll.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/log/debug_log.h"
#include "protocol/oxil.h"
#include "tests/support/test_support.h"

namespace {

class TempIni {
 public:
  explicit TempIni(const std::string& text) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"oxs", 0, path_);
    HANDLE f = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(f);
  }
  ~TempIni() { DeleteFileW(path_); }
  const wchar_t* path() const { return path_; }

 private:
  wchar_t path_[MAX_PATH];
};

OXILSettings Filled(uint8_t fill) {
  OXILSettings s;
  std::memset(&s, fill, sizeof(s));
  return s;
}

void ExpectDefaults(const OXILSettings& s) {
  EXPECT_EQ(s.PingTimeout, 30000);
  EXPECT_EQ(s.ServerAddress[0], 0);
  for (wchar_t c : s.ServerAddress) EXPECT_EQ(c, 0);
  EXPECT_EQ(s.ServerPort, 443);
  EXPECT_EQ(s.ServerPortHTTP, 80);
  EXPECT_EQ(s.QModemAddress, 0xFFFFFFFFu);
}

TEST(Exports, NamesAndOrdinals) {
  HMODULE dll = LoadLibraryW(L"OXIL.dll");
  ASSERT_NE(dll, nullptr);
  const char* names[] = {"OXIL_AllocateMessage", "OXIL_CopyMessage",     "OXIL_CreateDevice",
                         "OXIL_CreateDiscovery", "OXIL_GetSettings",     "OXIL_IniLoadSettings",
                         "OXIL_IniSaveSettings", "OXIL_RegLoadSettings", "OXIL_RegSaveSettings",
                         "OXIL_SetDebugLog",     "OXIL_SetSettings",     "OXIL_IniApplySettings",
                         "OXIL_RegApplySettings"};
  for (int ordinal = 1; ordinal <= 13; ++ordinal) {
    FARPROC byName = GetProcAddress(dll, names[ordinal - 1]);
    EXPECT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(ordinal)), byName) << ordinal;
  }
  EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(14)), nullptr);
  FreeLibrary(dll);
}

TEST(Settings, LibraryRecordStartsAtDefaultsAndIsCopiedWhole) {
  OXILSettings s = Filled(0xCC);
  ASSERT_EQ(OXIL_GetSettings(&s), S_OK);
  ExpectDefaults(s);
  EXPECT_EQ(OXIL_GetSettings(nullptr), E_POINTER);
  EXPECT_EQ(OXIL_SetSettings(nullptr), E_POINTER);

  OXILSettings in = Filled(0x5A);
  wcscpy(in.ServerAddress, L"lookup.example");
  ASSERT_EQ(OXIL_SetSettings(&in), S_OK);
  OXILSettings out = Filled(0);
  ASSERT_EQ(OXIL_GetSettings(&out), S_OK);
  EXPECT_EQ(0, memcmp(&in, &out, sizeof(in)));  // reserved included
}

TEST(Settings, IniLoadWithoutSectionGivesDefaults) {
  TempIni ini("[Other]\nServerAddress=x\n");
  OXILSettings s = Filled(0x77);
  EXPECT_FALSE(OXIL_IniLoadSettings(&s, ini.path(), nullptr));
  ExpectDefaults(s);
  // Reset leaves the reserved bytes alone.
  for (BYTE b : s.reserved) EXPECT_EQ(b, 0x77);
}

TEST(Settings, IniValues) {
  TempIni ini(
      "[OXIL]\nPingTimeout=1500\nServerAddress=lookup.example\nServerPort=70000\n"
      "ServerPortHTTP=8080\n[Custom]\nServerAddress=10.0.0.1\n");
  OXILSettings s;
  EXPECT_TRUE(OXIL_IniLoadSettings(&s, ini.path(), nullptr));
  EXPECT_EQ(s.PingTimeout, 1500);
  EXPECT_STREQ(s.ServerAddress, L"lookup.example");
  EXPECT_EQ(s.ServerPort, 70000 & 0xFFFF);  // low 16 bits
  EXPECT_EQ(s.ServerPortHTTP, 8080);
  EXPECT_TRUE(OXIL_IniLoadSettings(&s, ini.path(), L"Custom"));
  EXPECT_STREQ(s.ServerAddress, L"10.0.0.1");
  EXPECT_EQ(s.PingTimeout, 30000);
}

TEST(Settings, ModemAddressTexts) {
  const struct {
    const char* text;
    UINT32 value;
  } cases[] = {
      {"192.168.1.254", 0xC0A801FEu}, {"10.0.0.1", 0x0A000001u}, {"1.2.3.256", 0xFFFFFFFFu},
      {"1.2.3", 0xFFFFFFFFu},         {"modem", 0xFFFFFFFFu},    {"", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    TempIni ini(std::string("[OXIL]\nServerAddress=a\nQModemAddress=") + c.text + "\n");
    OXILSettings s;
    OXIL_IniLoadSettings(&s, ini.path(), nullptr);
    EXPECT_EQ(s.QModemAddress, c.value) << c.text;
  }
}

TEST(Settings, OverlongServerAddressIsIgnoredNotCut) {
  TempIni ini("[OXIL]\nServerAddress=" + std::string(128, 'a') + "\n");
  OXILSettings s;
  EXPECT_FALSE(OXIL_IniLoadSettings(&s, ini.path(), nullptr));
  EXPECT_EQ(s.ServerAddress[0], 0);
  TempIni fits("[OXIL]\nServerAddress=" + std::string(127, 'a') + "\n");
  EXPECT_TRUE(OXIL_IniLoadSettings(&s, fits.path(), nullptr));
  EXPECT_EQ(wcslen(s.ServerAddress), 127u);
}

TEST(Settings, IniSaveThenLoadKeepsAllButModemAddress) {
  TempIni ini("");
  OXILSettings s = Filled(0);
  s.PingTimeout = 4321;
  wcscpy(s.ServerAddress, L"boxes.example.net");
  s.ServerPort = 5000;
  s.ServerPortHTTP = 8081;
  s.QModemAddress = 0xC0A80001u;
  EXPECT_TRUE(OXIL_IniSaveSettings(&s, ini.path(), nullptr));
  OXILSettings back;
  EXPECT_TRUE(OXIL_IniLoadSettings(&back, ini.path(), L"OXIL"));
  EXPECT_EQ(back.PingTimeout, 4321);
  EXPECT_STREQ(back.ServerAddress, L"boxes.example.net");
  EXPECT_EQ(back.ServerPort, 5000);
  EXPECT_EQ(back.ServerPortHTTP, 8081);
  EXPECT_EQ(back.QModemAddress, 0xFFFFFFFFu);
}

TEST(Settings, RegistrySaveThenLoad) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILSettings", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  OXILSettings s = Filled(0);
  s.PingTimeout = 900;
  wcscpy(s.ServerAddress, L"127.0.0.1");
  s.ServerPort = 1234;
  s.ServerPortHTTP = 4321;
  s.QModemAddress = 0x01020304u;
  EXPECT_TRUE(OXIL_RegSaveSettings(&s, key));
  OXILSettings back = Filled(0x11);
  EXPECT_TRUE(OXIL_RegLoadSettings(&back, key));
  EXPECT_EQ(back.PingTimeout, 900);
  EXPECT_STREQ(back.ServerAddress, L"127.0.0.1");
  EXPECT_EQ(back.ServerPort, 1234);
  EXPECT_EQ(back.ServerPortHTTP, 4321);
  EXPECT_EQ(back.QModemAddress, 0xFFFFFFFFu);

  // A longer address than the field holds is ignored; a value of another
  // type too.
  const std::wstring longText(200, L'x');
  RegSetValueExW(key, L"ServerAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(longText.c_str()),
                 DWORD((longText.size() + 1) * 2));
  EXPECT_TRUE(OXIL_RegLoadSettings(&back, key));
  EXPECT_EQ(back.ServerAddress[0], 0);
  const DWORD number = 5;
  RegSetValueExW(key, L"ServerAddress", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  EXPECT_TRUE(OXIL_RegLoadSettings(&back, key));
  EXPECT_EQ(back.ServerAddress[0], 0);
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OstrelTest\\OXILSettings");
}

class CountedLog : public IDebugLog {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODVCALLTYPE Print(int, const char*, const char*, ...) override {
    ++lines;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE VPrint(int, const char*, const char*, va_list) override {
    ++lines;
    return S_OK;
  }
  void STDMETHODCALLTYPE Indent(int) override {}
  ULONG refs = 1;
  int lines = 0;
};

TEST(Settings, DebugLogIsHeldWithAReference) {
  CountedLog a, b;
  EXPECT_EQ(OXIL_SetDebugLog(&a), S_OK);
  EXPECT_EQ(a.refs, 2u);
  EXPECT_EQ(OXIL_SetDebugLog(&b), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(b.refs, 2u);
  EXPECT_EQ(OXIL_SetDebugLog(nullptr), S_OK);
  EXPECT_EQ(b.refs, 1u);
  EXPECT_EQ(a.lines + b.lines, 0);
}

TEST(Library, WindowsSocketsEndWithTheLastObject) {
  // This program starts no Windows Sockets of its own: what the library
  // started for a device's connection ends with it, not at process end.
  IOXIL_Device* device = nullptr;
  ASSERT_EQ(OXIL_CreateDevice(&device), S_OK);
  DWORD address = htonl(INADDR_LOOPBACK);
  ConnectParams p = {nullptr, nullptr, &address, 1, nullptr};  // nothing listens there
  ASSERT_EQ(device->Connect(&p), S_OK);
  for (int i = 0; i < 500 && !device->IsDisconnected(); ++i) Sleep(10);
  EXPECT_TRUE(device->IsDisconnected());
  EXPECT_EQ(device->Release(), 0u);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ended = s == INVALID_SOCKET && WSAGetLastError() == WSANOTINITIALISED;
    if (s != INVALID_SOCKET) closesocket(s);
    if (!ended) Sleep(10);
  }
  EXPECT_TRUE(ended);
}

}  // namespace
