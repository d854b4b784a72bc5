/*
 * Exercises message objects through the exported functions, the payload cipher, and the storage of
 * the cipher key in an INI file and in the registry. Messages are built by the exports and then
 * inspected through the interface or directly in the buffer, where the payload begins at byte 32.
 * The cipher tests share a process-wide key, which their fixture resets. The last test loads the
 * library as a DLL and reaches the same functions by ordinal, so the DLL must be where the loader
 * can find it.
 */
#include "protocol/message/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cipher/cipher_key.h"

namespace ox {
namespace {

const IID IID_Other = {0x5645E9EF, 0xE7E3, 0x498E, {0xA1, 0xDE, 0x9C, 0xA0, 0xB5, 0x5B, 0x32, 0x68}};

TEST(Message, AllocateThroughTheExport) {
  IOXIL_Message* m = nullptr;
  ASSERT_EQ(OXIL_AllocateMessage(&m, 32), S_OK);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->TotalSize(), 32u);
  EXPECT_EQ(static_cast<void*>(m->Header()), static_cast<void*>(m->Buffer()));
  EXPECT_EQ(m->Header()->marker, 0x0101);
  // The marker fills bytes 0 and 1; the rest is zero, the length included, since a 32-byte message
  // has no payload.
  for (int i = 2; i < 32; ++i) EXPECT_EQ(m->Buffer()[i], 0) << i;
  EXPECT_EQ(RefCountOf(m), 1u);

  // Only IUnknown is answered, with the same object.
  IUnknown* unk = nullptr;
  ASSERT_EQ(m->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(m), unk);
  unk->Release();
  // Starts non-null to show that a refused query clears the pointer.
  void* other = m;
  EXPECT_EQ(m->QueryInterface(IID_Other, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(m->Release(), 0u);

  // The slots as a caller in another module reaches them.
  ASSERT_EQ(OXIL_AllocateMessage(&m, 40), S_OK);
  // IUnknown takes slots 0 to 2; 4 is Allocate, 5 Header, 6 Buffer and 7 TotalSize. Callers in
  // another module rely on these positions, so reordering the interface's methods breaks them.
  // Slot 6 can go through HeaderSlot because both methods return the same address.
  void** vtable = *reinterpret_cast<void***>(m);
  using TotalSizeSlot = UINT(STDMETHODCALLTYPE*)(IOXIL_Message*);
  using HeaderSlot = MessageHeader*(STDMETHODCALLTYPE*)(IOXIL_Message*);
  using AllocateSlot = HRESULT(STDMETHODCALLTYPE*)(IOXIL_Message*, UINT);
  EXPECT_EQ(reinterpret_cast<TotalSizeSlot>(vtable[7])(m), 40u);
  EXPECT_EQ(reinterpret_cast<HeaderSlot>(vtable[5])(m), m->Header());
  EXPECT_EQ(reinterpret_cast<HeaderSlot>(vtable[6])(m), m->Header());
  EXPECT_EQ(reinterpret_cast<AllocateSlot>(vtable[4])(m, 64), S_OK);
  EXPECT_EQ(m->TotalSize(), 64u);
  m->Release();

  // A marker value that is never dereferenced. 31 is one byte short of a header, and the failed
  // call must leave the variable alone.
  IOXIL_Message* untouched = reinterpret_cast<IOXIL_Message*>(0x10);
  EXPECT_EQ(OXIL_AllocateMessage(&untouched, 31), E_INVALIDARG);
  EXPECT_EQ(untouched, reinterpret_cast<IOXIL_Message*>(0x10));
  EXPECT_EQ(OXIL_AllocateMessage(nullptr, 64), E_POINTER);
}

TEST(Message, CopyThroughTheExport) {
  std::vector<BYTE> raw(32 + 8 + 4, 0xAB);  // four bytes beyond the message
  MessageHeader h{};
  h.marker = 0x0101;
  h.code = 120;
  h.sequence = 0x80000001u;
  // Flags and length share this field: only the 8 counts towards the size, so 32 + 8 = 40 of the
  // 44 bytes are copied.
  h.lengthAndFlags = MSG_FLAG_CONTROL | 8;
  std::memcpy(raw.data(), &h, 32);
  ComPtr<IOXIL_Message> m;
  ASSERT_EQ(OXIL_CopyMessage(m.Put(), raw.data()), S_OK);
  EXPECT_EQ(m->TotalSize(), 40u);
  EXPECT_EQ(std::memcmp(m->Buffer(), raw.data(), 40), 0);
  EXPECT_EQ(m->Header()->sequence, 0x80000001u);
  // A new Allocate replaces the copy; a failed one leaves no buffer.
  EXPECT_EQ(m->Allocate(10), E_INVALIDARG);
  EXPECT_EQ(m->Header(), nullptr);
  EXPECT_EQ(m->TotalSize(), 0u);
  EXPECT_EQ(OXIL_CopyMessage(m.Put(), nullptr), E_INVALIDARG);
}

class PayloadCipherTest : public ::testing::Test {
 protected:
  // The key is shared by the whole process; without the reset, one test's key would carry over
  // into the next.
  void TearDown() override { ResetCipherKey(); }
  static ComPtr<IOXIL_Message> Make(uint32_t payload) {
    ComPtr<IOXIL_Message> m;
    EXPECT_EQ(OXIL_AllocateMessage(m.Put(), 32 + payload), S_OK);
    for (uint32_t i = 0; i < payload; ++i) m->Buffer()[32 + i] = BYTE(i * 7);
    return m;
  }
};

TEST_F(PayloadCipherTest, UsesTheKeySetting) {
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = uint8_t(0xF0 + i);
  SetCipherKey(key);
  ComPtr<IOXIL_Message> m = Make(16);
  std::vector<BYTE> plain(m->Buffer() + 32, m->Buffer() + 48);
  ASSERT_EQ(EncryptPayload(m.Get()), S_OK);
  EXPECT_TRUE(m->Header()->HasFlag(MSG_FLAG_ENCRYPTED));
  std::vector<BYTE> expected = plain;
  // Ciphers a copy directly, so the check does not rest on EncryptPayload and DecryptPayload
  // merely undoing each other.
  TeaEncipher(expected.data(), 16, TeaKeyFromBytes(key));
  EXPECT_EQ(std::memcmp(m->Buffer() + 32, expected.data(), 16), 0);
  ASSERT_EQ(DecryptPayload(m.Get()), S_OK);
  EXPECT_EQ(std::memcmp(m->Buffer() + 32, plain.data(), 16), 0);
  EXPECT_EQ(m->Header()->lengthAndFlags, 16u);
}

TEST_F(PayloadCipherTest, ResultsWithoutChange) {
  ComPtr<IOXIL_Message> twelve = Make(12);
  EXPECT_EQ(EncryptPayload(twelve.Get()), E_INVALIDARG);
  EXPECT_EQ(twelve->Header()->lengthAndFlags, 12u);
  ComPtr<IOXIL_Message> empty = Make(0);
  EXPECT_EQ(EncryptPayload(empty.Get()), S_OK);
  EXPECT_EQ(empty->Header()->lengthAndFlags, 0u);
  ComPtr<IOXIL_Message> clear = Make(16);
  std::vector<BYTE> before(clear->Buffer(), clear->Buffer() + 48);
  EXPECT_EQ(DecryptPayload(clear.Get()), S_OK);  // no bit 29: delivered as is
  EXPECT_EQ(std::memcmp(clear->Buffer(), before.data(), 48), 0);
  // A header length raised past the buffer is refused, not ciphered.
  clear->Header()->SetPayloadLength(4096);
  // 4096 is a multiple of 8, so only the comparison with the 48-byte buffer can refuse it.
  EXPECT_EQ(EncryptPayload(clear.Get()), E_INVALIDARG);
  EXPECT_EQ(EncryptPayload(nullptr), E_POINTER);
}

std::wstring TempIni() {
  wchar_t dir[MAX_PATH], path[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With 0 as its number, GetTempFileNameW picks a unique name and also creates the empty file, so
  // the caller has to delete it.
  GetTempFileNameW(dir, L"oxk", 0, path);
  return path;
}

TEST(CipherKeySetting, IniValues) {
  const std::wstring ini = TempIni();
  uint8_t key[16];
  EXPECT_FALSE(IniLoadCipherKey(ini.c_str(), nullptr, key));  // no section
  EXPECT_EQ(std::memcmp(key, kDefaultTeaKeyBytes, 16), 0);

  uint8_t mine[16];
  for (int i = 0; i < 16; ++i) mine[i] = uint8_t(i * 17);
  ASSERT_TRUE(IniSaveCipherKey(mine, ini.c_str(), nullptr));
  // Saved under a null section and read back under OXIL: null selects that section.
  ASSERT_TRUE(IniLoadCipherKey(ini.c_str(), L"OXIL", key));
  EXPECT_EQ(std::memcmp(key, mine, 16), 0);

  const wchar_t* bad[] = {
      L"00112233445566778899AABBCCDDEEF",    // 31 digits
      L"00112233445566778899AABBCCDDEEFF0",  // 33 digits
      L"00112233445566778899AABBCCDDEEFG",   // not hex
      L"",
  };
  for (const wchar_t* value : bad) {
    WritePrivateProfileStringW(L"OXIL", L"CipherKey", value, ini.c_str());
    // On the first pass key still holds mine, so the comparison below proves that a refused value
    // overwrites it with the default.
    EXPECT_FALSE(IniLoadCipherKey(ini.c_str(), nullptr, key)) << value;
    EXPECT_EQ(std::memcmp(key, kDefaultTeaKeyBytes, 16), 0);
  }
  DeleteFileW(ini.c_str());
}

TEST(CipherKeySetting, RegistryValues) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\OxTest\\CipherKey", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // RegCreateKeyExW opens the key if an earlier run left it behind, so an old value has to go
  // first.
  RegDeleteValueW(key, L"CipherKey");
  uint8_t out[16];
  EXPECT_FALSE(RegLoadCipherKey(key, out));
  uint8_t mine[16];
  for (int i = 0; i < 16; ++i) mine[i] = uint8_t(255 - i);
  ASSERT_TRUE(RegSaveCipherKey(mine, key));
  ASSERT_TRUE(RegLoadCipherKey(key, out));
  EXPECT_EQ(std::memcmp(out, mine, 16), 0);
  DWORD number = 5;
  // The right name with the wrong type: a REG_DWORD is refused even though a good value was
  // readable just before.
  RegSetValueExW(key, L"CipherKey", 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4);
  EXPECT_FALSE(RegLoadCipherKey(key, out));
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OxTest\\CipherKey");
}

// The library as a program sees it: loaded by name, exports found by ordinal.
TEST(OxilLibrary, MessageExportsByOrdinal) {
  HMODULE lib = LoadLibraryW(L"OXIL.dll");
  ASSERT_NE(lib, nullptr) << GetLastError();
  using AllocateFn = HRESULT(__cdecl*)(IOXIL_Message**, UINT);
  using CopyFn = HRESULT(__cdecl*)(IOXIL_Message**, const BYTE*);
  // Through void (*)() so that the compiler accepts the change of type.
  using AnyFn = void (*)();
  // Programs that import by number depend on 1 and 2 staying tied to these two functions.
  FARPROC by_ordinal_1 = GetProcAddress(lib, MAKEINTRESOURCEA(1));
  FARPROC by_ordinal_2 = GetProcAddress(lib, MAKEINTRESOURCEA(2));
  ASSERT_NE(by_ordinal_1, nullptr);
  ASSERT_NE(by_ordinal_2, nullptr);
  EXPECT_EQ(by_ordinal_1, GetProcAddress(lib, "OXIL_AllocateMessage"));
  EXPECT_EQ(by_ordinal_2, GetProcAddress(lib, "OXIL_CopyMessage"));
  auto allocate = reinterpret_cast<AllocateFn>(reinterpret_cast<AnyFn>(by_ordinal_1));
  auto copy = reinterpret_cast<CopyFn>(reinterpret_cast<AnyFn>(by_ordinal_2));

  IOXIL_Message* m = nullptr;
  ASSERT_EQ(allocate(&m, 48), S_OK);
  m->Header()->code = 102;
  // Byte 40 lies 8 bytes into the 16-byte payload, so its arrival shows that the copy went past
  // the header.
  m->Buffer()[40] = 0x5A;
  IOXIL_Message* c = nullptr;
  ASSERT_EQ(copy(&c, m->Buffer()), S_OK);
  EXPECT_EQ(c->TotalSize(), 48u);
  EXPECT_EQ(c->Header()->code, 102u);
  EXPECT_EQ(c->Buffer()[40], 0x5A);
  // Both objects go before FreeLibrary, because their code and vtables lie in the library.
  EXPECT_EQ(c->Release(), 0u);
  EXPECT_EQ(m->Release(), 0u);
  FreeLibrary(lib);
}

}  // namespace
}  // namespace ox
