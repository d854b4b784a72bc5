#include "core/skin/storage/cabinet.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/cipher/cipher_key.h"
#include "common/log/testing/text_log.h"
#include "core/log/log.h"
#include "core/skin/storage/folder_cab.h"
#include "core/skin/storage/vx_archive.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

// The key and the password the fixture packages were made with
// (tests/packages/make_packages.py).
constexpr char kTestKeyHex[] = "00112233445566778899AABBCCDDEEFF";
constexpr wchar_t kPassword[] = L"Qp3xWv8LtR2kHy6ZbN9c";

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
std::wstring Package(const char* name) { return Wide(test::DataPath(std::string("packages\\") + name)); }

std::string ReadAll(IStream* s) {
  std::string out;
  char buf[4096];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n) out.append(buf, n);
  return out;
}

std::string ReadEntry(IVXCabinet* cab, const wchar_t* name, HRESULT* hr = nullptr) {
  ComPtr<IStream> s;
  HRESULT r = cab->OpenStream(name, s.Put(), GENERIC_READ);
  if (hr) *hr = r;
  LARGE_INTEGER zero = {};
  if (SUCCEEDED(r)) s->Seek(zero, STREAM_SEEK_SET, nullptr);  // zip streams are shared
  return SUCCEEDED(r) ? ReadAll(s.Get()) : std::string();
}

HRESULT WriteEntry(IVXCabinet* cab, const wchar_t* name, const std::string& content) {
  ComPtr<IStream> s;
  HRESULT hr = cab->OpenStream(name, s.Put(), GENERIC_WRITE);
  if (FAILED(hr)) return hr;
  ULONG n;
  return s->Write(content.data(), ULONG(content.size()), &n);
}

std::string FileBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(1 << 20, '\0');
  DWORD n = 0;
  ReadFile(f, out.data(), DWORD(out.size()), &n, nullptr);
  CloseHandle(f);
  out.resize(n);
  return out;
}

void PutFile(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &n, nullptr);
  CloseHandle(f);
}

class CabinetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    uint8_t key[16];
    ASSERT_TRUE(TeaKeyFromHex(kTestKeyHex, key));
    SetCipherKey(key);
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir_ = std::wstring(tmp) + L"cabtest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           Wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryW(dir_.c_str(), nullptr);
  }
  void TearDown() override {
    std::wstring from = dir_ + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
    ResetCipherKey();
    CoUninitialize();
  }
  std::wstring Path(const wchar_t* name) const { return dir_ + L"\\" + name; }

  std::wstring dir_;
};

// ---- Every kind over the same package ---------------------------------------

const std::map<std::wstring, std::string>& ExpectedEntries() {
  static const std::map<std::wstring, std::string> entries = [] {
    std::map<std::wstring, std::string> m;
    for (const wchar_t* name : {L"property.xml", L"Skin.xml", L"a_rather_long_picture_name_of_a_button.bmp",
                                L"images\\logo.png"}) {
      m[name] = FileBytes(Package("entries\\") + name);
    }
    return m;
  }();
  return entries;
}

// Compound-file element names hold no backslash and at most 31 characters.
std::wstring StorageName(const std::wstring& name) {
  if (name == L"images\\logo.png") return L"images_logo.png";
  if (name.size() > 31) return name.substr(name.size() - 31);
  return name;
}

// The compound file of the same entries, made with the platform's
// structured storage directly (not through the cabinet).
void MakeCompoundPackage(const std::wstring& path) {
  ComPtr<IStorage> root;
  ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   root.Put()));
  for (const auto& [name, content] : ExpectedEntries()) {
    std::wstring element = StorageName(name);
    ComPtr<IStream> s;
    ASSERT_EQ(S_OK, root->CreateStream(element.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                       0, 0, s.Put()));
    ULONG n;
    s->Write(content.data(), ULONG(content.size()), &n);
  }
  ASSERT_EQ(S_OK, root->Commit(STGC_DEFAULT));
}

TEST_F(CabinetTest, EveryKindYieldsTheSameEntries) {
  const std::wstring compound = Path(L"package.stg");
  MakeCompoundPackage(compound);
  struct Kind {
    std::wstring path;
    CabinetType sniffed;
  };
  const Kind kinds[] = {{Package("entries"), CabinetFolder},
                        {Package("package.zip"), CabinetZip},
                        {Package("protected.zip"), CabinetZip},
                        {Package("package.vxcb"), CabinetCustom},
                        {compound, CabinetStorage}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.path);
    EXPECT_EQ(k.sniffed, GetCabinetType(k.path.c_str()));
    ComPtr<IVXCabinet> cab;
    ASSERT_EQ(S_OK, OpenCabinet(k.path.c_str(), &cab, GENERIC_READ, CabinetSniff, kPassword, 1, 1, L"cd34"));
    for (const auto& [name, content] : ExpectedEntries()) {
      std::wstring entry = name;
      if (k.sniffed == CabinetZip) std::replace(entry.begin(), entry.end(), L'\\', L'/');
      if (k.sniffed == CabinetStorage) entry = StorageName(entry);
      EXPECT_TRUE(cab->Exists(entry.c_str())) << entry;
      // Names are compared without regard to case by every kind.
      std::wstring upper = entry;
      CharUpperW(upper.data());
      HRESULT hr;
      EXPECT_EQ(content, ReadEntry(cab.Get(), upper.c_str(), &hr)) << entry;
      EXPECT_EQ(S_OK, hr) << entry;
    }
    ComPtr<CVXProperty> bag;
    ASSERT_EQ(S_OK, LoadCabinetProperties(cab.Get(), &bag));
    EXPECT_EQ(L"VXSKIN", bag->GetValue(L"Type"));
    EXPECT_EQ(L"", bag->GetValue(L"Absent"));
  }
  EXPECT_EQ(CabinetSniff, GetCabinetType(Path(L"missing").c_str()));
}

// The program's writers for the independent readers on the other side
// (tests/packages/check_written.py reads these with olefile and vxcab.py).
TEST_F(CabinetTest, WritesPackagesForTheIndependentReaders) {
  struct Written {
    const char* file;
    CabinetType type;
  };
  for (const Written& w : {Written{"written.stg", CabinetStorage}, Written{"written.vxcb", CabinetCustom}}) {
    const std::wstring path = Package(w.file);
    DeleteFileW(path.c_str());
    ComPtr<IVXCabinet> cab;
    ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, w.type, nullptr, 0, 0, nullptr));
    for (const auto& [name, content] : ExpectedEntries()) {
      ASSERT_EQ(S_OK, WriteEntry(cab.Get(), (w.type == CabinetStorage ? StorageName(name) : name).c_str(), content));
    }
    ASSERT_EQ(S_OK, cab->Commit());
  }
}

// ---- Factory and compatibility ----------------------------------------------

TEST(CabinetCompatibility, FormatAndProductLists) {
  struct Case {
    const wchar_t* format;
    const wchar_t* products;
    int min, max;
    const wchar_t* product;
    HRESULT expected;
  };
  const Case cases[] = {
      {L"", L" AB12 , cd34 ", 0, 0, L"ab12", S_OK},
      {L"", L" AB12 , cd34 ", 0, 0, L"CD34", S_OK},
      {L"", L" AB12 , cd34 ", 0, 0, L"ab", CAB_E_PRODUCT},
      {L"", L",", 0, 0, L"ab12", CAB_E_PRODUCT},
      {L"", L",", 0, 0, L"", S_OK},  // an empty product id is no product id
      {L"", L",", 0, 0, nullptr, S_OK},
      {L"1", L"", 1, 1, nullptr, S_OK},
      {L"2", L"", 1, 1, nullptr, CAB_E_FORMAT},
      {L"x1", L"", 1, 1, nullptr, CAB_E_FORMAT},
      {L"1beta", L"", 1, 1, nullptr, S_OK},
      {L"", L"", 1, 1, nullptr, S_OK},
      {L"9", L"", 2, 1, nullptr, S_OK},  // max below min: no format check
      {L"9", L"", 0, 5, nullptr, S_OK},  // min 0: no format check
      {L"99999999999999", L"", 1, 5, nullptr, CAB_E_FORMAT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, CheckCompatibilityValues(c.format, c.products, c.min, c.max, c.product))
        << "format '" << Wide("") << (c.format[0] ? "set" : "") << "' products " << (c.products[0] ? "set" : "")
        << " range " << c.min << ".." << c.max;
  }
}

TEST_F(CabinetTest, FactoryChecksWhatItOpens) {
  ComPtr<IVXCabinet> cab;
  // Incompatible packages are refused with their codes.
  EXPECT_EQ(CAB_E_FORMAT, OpenCabinet(Package("package.zip").c_str(), &cab, GENERIC_READ, CabinetSniff,
                                      kPassword, 2, 3, nullptr));
  EXPECT_EQ(nullptr, cab.Get());
  EXPECT_EQ(CAB_E_PRODUCT, OpenCabinet(Package("package.vxcb").c_str(), &cab, GENERIC_READ, CabinetSniff,
                                       nullptr, 0, 0, L"ab"));
  // A folder without property.xml opens without a check, not with one.
  const std::wstring folder = Path(L"bare");
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_EQ(S_OK, OpenCabinet(folder.c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 0, 0, nullptr));
  EXPECT_EQ(E_FAIL, OpenCabinet(folder.c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 1, 1, nullptr));
  EXPECT_EQ(E_FAIL, OpenCabinet(folder.c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 0, 0, L"ab12"));
  // A property.xml that is not XML fails the load, never S_OK with an empty bag.
  PutFile(folder + L"\\property.xml", "<VXProperties><VXProperty key=");
  ComPtr<CVXProperty> bag;
  EXPECT_TRUE(FAILED(OpenCabinetProperties(folder.c_str(), &bag, nullptr)));
  EXPECT_EQ(nullptr, bag.Get());
  // Missing paths: not without GENERIC_WRITE, not by sniffing, and created
  // with an explicit type.
  const std::wstring missing = Path(L"new.vxcb");
  EXPECT_EQ(E_FAIL, OpenCabinet(missing.c_str(), &cab, GENERIC_READ, CabinetCustom, nullptr, 0, 0, nullptr));
  EXPECT_EQ(E_FAIL, OpenCabinet(missing.c_str(), &cab, GENERIC_WRITE, CabinetSniff, nullptr, 0, 0, nullptr));
  EXPECT_EQ(E_FAIL, OpenCabinet(missing.c_str(), &cab, GENERIC_WRITE, CabinetType(5), nullptr, 0, 0, nullptr));
  ASSERT_EQ(S_OK, OpenCabinet(missing.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr,
                              0, 0, nullptr));
  const std::string empty("VXCB\x18\0\x01\0\0\0\0\0\x20\0\0\0\x20\0\0\0\0\0\0\0\x20\0\0\0\0\0\0\0", 32);
  EXPECT_EQ(empty, FileBytes(missing));
}

TEST_F(CabinetTest, PropertyBagRoundTripsAndLaterKeysWin) {
  const std::wstring folder = Path(L"props");
  CreateDirectoryW(folder.c_str(), nullptr);
  PutFile(folder + L"\\property.xml",
          "<VXProperties><VXProperty key=\"Name\" value=\"one\"/><VXProperty key=\"Name\" value=\"two\"/>"
          "<VXProperty key=\"NoValue\"/><VXProperty key=\"name\" value=\"lower\"/></VXProperties>");
  ComPtr<CVXProperty> bag;
  ASSERT_EQ(S_OK, OpenCabinetProperties(folder.c_str(), &bag, nullptr));
  EXPECT_EQ(L"two", bag->GetValue(L"Name"));
  EXPECT_EQ(L"lower", bag->GetValue(L"name"));
  EXPECT_EQ(0u, bag->values().count(L"NoValue"));

  // Saved into our archive and read back by a fresh cabinet.
  ComPtr<IVXCabinet> cab;
  const std::wstring archive = Path(L"props.vxcb");
  ASSERT_EQ(S_OK, OpenCabinet(archive.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr, 0,
                              0, nullptr));
  bag->SetValue(L"Author", L"A & B <\"quoted\">");
  bag->SetValue(L"Empty", nullptr);
  ASSERT_EQ(S_OK, bag->Save(cab.Get()));
  cab.Reset();
  ComPtr<CVXProperty> again;
  ASSERT_EQ(S_OK, OpenCabinetProperties(archive.c_str(), &again, nullptr));
  EXPECT_EQ(bag->values(), again->values());
}

TEST_F(CabinetTest, PropertyBagReadsHostileDocumentsSafely) {
  // A package's property.xml is outside input: entities never reach a file
  // or blow up, and whatever the document holds, the bag either fails or
  // holds only what the document's own VXProperty elements say.
  const std::wstring secret = Path(L"secret.txt");
  PutFile(secret, "SECRET");
  std::string secretUrl = "file:///";
  for (wchar_t c : secret) secretUrl += c == L'\\' ? '/' : char(c);
  std::string laughs = "<!DOCTYPE VXProperties [<!ENTITY a0 \"lol\">";
  for (int i = 1; i < 12; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&a" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><VXProperties><VXProperty key=\"k\" value=\"&a11;\"/></VXProperties>";
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string xml;
  } cases[] = {
      {"external entity", "<!DOCTYPE VXProperties [<!ENTITY e SYSTEM \"" + secretUrl +
                              "\">]><VXProperties><VXProperty key=\"k\" value=\"&e;\"/></VXProperties>"},
      {"external DTD", "<!DOCTYPE VXProperties SYSTEM \"" + secretUrl +
                           "\"><VXProperties><VXProperty key=\"k\" value=\"v\"/></VXProperties>"},
      {"entity expansion", laughs},
      {"deep nesting", "<VXProperties>" + deep},
      {"other root", "<Other><VXProperty key=\"k\" value=\"v\"/></Other>"},
      {"nested too deep", "<VXProperties><x><VXProperty key=\"k\" value=\"v\"/></x></VXProperties>"},
      {"binary", std::string("\0\xff\xfe<\0V\0", 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring folder = Path(L"hostile");
    CreateDirectoryW(folder.c_str(), nullptr);
    PutFile(folder + L"\\property.xml", c.xml);
    ComPtr<CVXProperty> bag;
    if (SUCCEEDED(OpenCabinetProperties(folder.c_str(), &bag, nullptr))) {
      for (const auto& [key, value] : bag->values()) {
        EXPECT_EQ(std::wstring::npos, value.find(L"SECRET"));
        EXPECT_LT(value.size(), 10000u);
      }
    } else {
      EXPECT_EQ(nullptr, bag.Get());
    }
  }
}

// ---- Our archive ------------------------------------------------------------

TEST_F(CabinetTest, ArchiveWritesReachTheFileOnlyThroughCommit) {
  const std::wstring path = Path(L"a.vxcb");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr, 0, 0,
                              nullptr));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "hello"));
  EXPECT_EQ(32u, FileBytes(path).size());
  ASSERT_EQ(S_OK, cab->Commit());
  EXPECT_EQ(80u, FileBytes(path).size());
  EXPECT_EQ("hello", ReadEntry(cab.Get(), L"A.XML"));

  // Written but not committed: a read still gives the old content.
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "changed"));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"empty", ""));
  EXPECT_EQ("hello", ReadEntry(cab.Get(), L"a.xml"));
  ASSERT_EQ(S_OK, cab->Commit());
  EXPECT_EQ("changed", ReadEntry(cab.Get(), L"a.xml"));
  HRESULT hr;
  ReadEntry(cab.Get(), L"empty", &hr);
  EXPECT_EQ(E_FAIL, hr);  // an empty entry cannot be read
  // ... but the next rewrite keeps it.
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"b.xml", "b"));
  ASSERT_EQ(S_OK, cab->Commit());
  EXPECT_TRUE(cab->Exists(L"empty"));
  std::vector<std::wstring> names;
  for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext()) names.push_back(n);
  EXPECT_EQ((std::vector<std::wstring>{L"a.xml", L"empty", L"b.xml"}), names);

  EXPECT_EQ(E_ACCESSDENIED, cab->Delete(L"absent"));
  EXPECT_EQ(S_OK, cab->Delete(L"A.xml"));
  EXPECT_FALSE(cab->Exists(L"a.xml"));
  EXPECT_EQ("b", ReadEntry(cab.Get(), L"b.xml"));

  ComPtr<IVXCabinet> reader;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &reader, GENERIC_READ, CabinetSniff, nullptr, 0, 0, nullptr));
  ComPtr<IStream> s;
  EXPECT_EQ(E_ACCESSDENIED, reader->OpenStream(L"c", s.Put(), GENERIC_WRITE));
  std::wstring out;
  EXPECT_EQ(E_FAIL, reader->CopyFile(L"b.xml", &out, GENERIC_READ));
}

TEST_F(CabinetTest, ArchiveReadTwiceIsWrittenOnce) {
  const std::wstring path = Path(L"twice.vxcb");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr, 0, 0,
                              nullptr));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"first", "1"));
  ASSERT_EQ(S_OK, cab->Commit());
  ReadEntry(cab.Get(), L"first");
  ReadEntry(cab.Get(), L"FIRST");
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"second", "2"));
  ASSERT_EQ(S_OK, cab->Commit());
  std::vector<std::wstring> names;
  for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext()) names.push_back(n);
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), names);
}

// An archive of thousands of entries, as a large favourites group is: every
// entry is found by its name in any case (the first of two entries of one
// name wins), names that only look alike are not, and a rewrite after every
// entry was read keeps each entry in its place with its content, changed,
// deleted and added ones included, in exactly the bytes the writer makes
// (of two entries of one name that was read, the first is kept).
TEST_F(CabinetTest, ArchiveOfThousandsOfEntries) {
  struct Stored {
    std::wstring name;
    std::string content;
  };
  std::vector<Stored> stored;
  for (int i = 0; i < 3000; ++i) {
    // Every 37th entry is empty: it cannot be read but is kept.
    std::string content = "content of " + std::to_string(i) + std::string(size_t(i % 37 ? i % 11 : 0), '+');
    if (i % 37 == 0) content.clear();
    stored.push_back({L"pic" + std::to_wstring(i) + L".bmp", content});
    if (i == 10) stored.push_back({L"Dup.txt", "first"});
    if (i == 2000) stored.push_back({L"DUP.TXT", "second"});
  }
  auto archiveOf = [](const std::vector<Stored>& entries) {
    VxArchiveMemorySink sink;
    VxArchiveWriter writer(sink, CurrentCipherKey());
    EXPECT_TRUE(writer.Begin());
    for (const Stored& e : entries) {
      EXPECT_TRUE(writer.Add(std::u16string(e.name.begin(), e.name.end()),
                             reinterpret_cast<const uint8_t*>(e.content.data()), e.content.size()));
    }
    EXPECT_TRUE(writer.Finish());
    return std::string(sink.bytes.begin(), sink.bytes.end());
  };
  const std::wstring path = Path(L"many.vxcb");
  PutFile(path, archiveOf(stored));

  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetSniff, nullptr, 0, 0,
                              nullptr));
  struct Lookup {
    const wchar_t* name;
    const char* content;  // nullptr: not there
  } lookups[] = {
      {L"pic1.bmp", "content of 1+"},         {L"PIC2999.BMP", "content of 2999+++++++"},
      {L"Pic1500.Bmp", "content of 1500++++"}, {L"dup.TXT", "first"},
      {L"pic3000.bmp", nullptr},              {L"pic15.bm", nullptr},
      {L"pic15.bmpx", nullptr},               {L"pic15.bmp ", nullptr},
  };
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(testing::Message() << std::string(l.name, l.name + wcslen(l.name)));
    EXPECT_EQ(l.content != nullptr, cab->Exists(l.name) != FALSE);
    HRESULT hr;
    const std::string got = ReadEntry(cab.Get(), l.name, &hr);
    EXPECT_EQ(l.content ? S_OK : E_FAIL, hr);
    if (l.content) {
      EXPECT_EQ(l.content, got);
    }
  }
  EXPECT_TRUE(cab->Exists(L"PIC37.bmp"));  // empty

  // Read every entry (but the two of one name) as a group's load does, then
  // change one, add one and delete one (a delete commits).
  for (const Stored& e : stored) {
    if (e.name.substr(0, 3) == L"pic") {
      EXPECT_EQ(e.content, ReadEntry(cab.Get(), e.name.c_str()));
    }
  }
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"PIC5.BMP", "changed"));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"new.txt", "added"));
  ASSERT_EQ(S_OK, cab->Delete(L"Pic7.BMP"));

  std::vector<Stored> expected;
  for (const Stored& e : stored) {
    if (e.name == L"pic7.bmp" || e.name == L"DUP.TXT") continue;
    expected.push_back(e);
    if (e.name == L"pic5.bmp") expected.back().content = "changed";
  }
  expected.push_back({L"new.txt", "added"});
  EXPECT_TRUE(archiveOf(expected) == FileBytes(path));
  EXPECT_EQ("changed", ReadEntry(cab.Get(), L"pic5.bmp"));
  EXPECT_EQ("first", ReadEntry(cab.Get(), L"DUP.txt"));
  EXPECT_FALSE(cab->Exists(L"pic7.bmp"));
  std::vector<std::wstring> names, expectedNames;
  for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext()) names.push_back(n);
  for (const Stored& e : expected) expectedNames.push_back(e.name);
  EXPECT_TRUE(expectedNames == names);
}

// Nothing lost: a commit whose replace fails leaves the archive as it was and
// reports the failure; a file that is there but cannot be opened, or is not
// an archive, is never replaced by a new one.
TEST_F(CabinetTest, ArchiveNothingLost) {
  const std::wstring path = Path(L"kept.vxcb");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr, 0, 0,
                              nullptr));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "kept"));
  ASSERT_EQ(S_OK, cab->Commit());
  const std::string before = FileBytes(path);

  // Another program reads the archive and lets it be deleted, but it cannot
  // be replaced while open.
  HANDLE lock = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "lost"));
  EXPECT_EQ(E_FAIL, cab->Commit());
  CloseHandle(lock);
  EXPECT_EQ("kept", ReadEntry(cab.Get(), L"a.xml"));
  cab.Reset();  // no handle left on the archive
  EXPECT_EQ(before, FileBytes(path));

  // Open for writing elsewhere: our open (which denies writers) fails, and
  // the archive is not taken for missing.
  lock = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  EXPECT_EQ(E_FAIL, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetCustom, nullptr, 0,
                                0, nullptr));
  CloseHandle(lock);
  EXPECT_EQ(before, FileBytes(path));

  // Not an archive (or a damaged one): refused for writing, left as it is.
  for (const std::string& bytes : {std::string("just some text that is no archive at all"),
                                   before.substr(0, before.size() - 4)}) {
    const std::wstring other = Path(L"other.vxcb");
    PutFile(other, bytes);
    for (CabinetType type : {CabinetCustom, CabinetStorage}) {
      EXPECT_EQ(E_FAIL, OpenCabinet(other.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, type, nullptr, 0, 0,
                                    nullptr));
      EXPECT_EQ(bytes, FileBytes(other));
    }
  }
}

// ---- Folder -----------------------------------------------------------------

TEST_F(CabinetTest, FolderKeepsEntriesInsideThePackage) {
  const std::wstring folder = Path(L"pkg");
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\sub").c_str(), nullptr);
  PutFile(Path(L"outside.txt"), "outside");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(folder.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetSniff, nullptr, 0, 0,
                              nullptr));
  std::vector<std::wstring> names;
  for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext()) names.push_back(n);
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::wstring>{L".", L"..", L"sub"}), names);

  for (const wchar_t* name : {L"sub\\a.png", L"sub/b.png", L"c.xml"}) {
    EXPECT_EQ(S_OK, WriteEntry(cab.Get(), name, "in")) << name;
    EXPECT_EQ("in", ReadEntry(cab.Get(), name)) << name;
  }
  const std::wstring outside = Path(L"outside.txt");
  const std::wstring refused[] = {L"..\\outside.txt", L"sub\\..\\..\\outside.txt", L"sub/../../outside.txt",
                                  outside, L"\\outside.txt", L"/outside.txt", L"c.xml:stream", L"..", L""};
  for (const std::wstring& name : refused) {
    SCOPED_TRACE(name);
    ComPtr<IStream> s;
    EXPECT_TRUE(FAILED(cab->OpenStream(name.c_str(), s.Put(), GENERIC_READ)));
    EXPECT_TRUE(FAILED(cab->OpenStream(name.c_str(), s.Put(), GENERIC_WRITE)));
    EXPECT_TRUE(FAILED(cab->Delete(name.c_str())));
    EXPECT_FALSE(cab->Exists(name.c_str()));
    std::wstring target = Path(L"copy.txt");
    EXPECT_TRUE(FAILED(cab->CopyFile(name.c_str(), &target, GENERIC_READ)));
  }
  EXPECT_EQ("outside", FileBytes(outside));

  std::wstring own;
  ASSERT_EQ(S_OK, cab->CopyFile(L"c.xml", &own, GENERIC_READ));
  EXPECT_EQ(folder + L"\\c.xml", own);
  std::wstring copy = Path(L"copy.txt");
  ASSERT_EQ(S_OK, cab->CopyFile(L"c.xml", &copy, GENERIC_READ));
  EXPECT_EQ("in", FileBytes(copy));
}

// ---- Zip ----------------------------------------------------------------------

TEST_F(CabinetTest, ZipPasswordsAndChecksums) {
  ComPtr<IVXCabinet> cab;
  // A wrong password does not open a protected package.
  EXPECT_EQ(E_FAIL, OpenCabinet(Package("protected.zip").c_str(), &cab, GENERIC_READ, CabinetZip, L"wrong", 0,
                                0, nullptr));
  // Mixed entries: the password goes to the protected entry only.
  ASSERT_EQ(S_OK, OpenCabinet(Package("mixed.zip").c_str(), &cab, GENERIC_READ, CabinetZip, kPassword, 1, 1,
                              nullptr));
  EXPECT_EQ(ExpectedEntries().at(L"Skin.xml"), ReadEntry(cab.Get(), L"Skin.xml"));
  EXPECT_EQ(ExpectedEntries().at(L"property.xml"), ReadEntry(cab.Get(), L"property.xml"));
  // Without a password a protected entry fails instead of reading garbage.
  ASSERT_EQ(S_OK, OpenCabinet(Package("mixed.zip").c_str(), &cab, GENERIC_READ, CabinetZip, nullptr, 0, 0,
                              nullptr));
  HRESULT hr;
  ReadEntry(cab.Get(), L"Skin.xml", &hr);
  EXPECT_EQ(E_FAIL, hr);
  // Data that no longer matches its checksum is an error.
  ASSERT_EQ(S_OK, OpenCabinet(Package("badcrc.zip").c_str(), &cab, GENERIC_READ, CabinetZip, kPassword, 0, 0,
                              nullptr));
  ReadEntry(cab.Get(), L"Skin.xml", &hr);
  EXPECT_EQ(E_FAIL, hr);
  // Recorded sizes that the data does not match fail, whether the record
  // claims gigabytes or a byte too few.
  ASSERT_EQ(S_OK, OpenCabinet(Package("badsize.zip").c_str(), &cab, GENERIC_READ, CabinetZip, nullptr, 0, 0,
                              nullptr));
  ReadEntry(cab.Get(), L"Skin.xml", &hr);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);  // 3 GB: past the limit
  ReadEntry(cab.Get(), L"property.xml", &hr);
  EXPECT_EQ(E_FAIL, hr);
  // Without property.xml: opens without a password, not with one.
  EXPECT_EQ(S_OK, OpenCabinet(Package("noprops.zip").c_str(), &cab, GENERIC_READ, CabinetZip, nullptr, 0, 0,
                              nullptr));
  EXPECT_EQ(E_FAIL, OpenCabinet(Package("noprops.zip").c_str(), &cab, GENERIC_READ, CabinetZip, kPassword, 0,
                                0, nullptr));
}

TEST_F(CabinetTest, ZipSharesExtractedStreamsAndExportsToItsOwnFiles) {
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(Package("package.zip").c_str(), &cab, GENERIC_READ, CabinetSniff, kPassword, 0,
                              0, nullptr));
  ComPtr<IStream> a, b;
  ASSERT_EQ(S_OK, cab->OpenStream(L"Skin.xml", a.Put(), GENERIC_READ));
  ASSERT_EQ(S_OK, cab->OpenStream(L"skin.xml", b.Put(), GENERIC_READ));
  EXPECT_EQ(a.Get(), b.Get());
  ComPtr<IStream> w;
  EXPECT_EQ(E_NOTIMPL, cab->OpenStream(L"new", w.Put(), GENERIC_WRITE));
  EXPECT_EQ(E_INVALIDARG, cab->OpenStream(L"Skin.xml", w.Put(), 0));
  EXPECT_EQ(E_NOTIMPL, cab->Delete(L"Skin.xml"));
  std::vector<std::wstring> names;
  for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext()) names.push_back(n);
  EXPECT_EQ(5u, names.size());

  // An export to a path of the caller stays; one to a path of its own goes
  // with the cabinet.
  const std::wstring mine = Path(L"mine.xml");
  PutFile(mine, "old");
  std::wstring path = mine;
  ASSERT_EQ(S_OK, cab->CopyFile(L"Skin.xml", &path, GENERIC_READ));
  EXPECT_EQ(mine, path);
  std::wstring temp = Path(L"does-not-exist.xml");
  ASSERT_EQ(S_OK, cab->CopyFile(L"a_rather_long_picture_name_of_a_button.bmp", &temp, GENERIC_READ));
  EXPECT_NE(Path(L"does-not-exist.xml"), temp);
  EXPECT_EQ(ExpectedEntries().at(L"a_rather_long_picture_name_of_a_button.bmp"), FileBytes(temp));
  EXPECT_TRUE(cab->Close());
  EXPECT_EQ(ExpectedEntries().at(L"Skin.xml"), FileBytes(mine));
  EXPECT_EQ("<missing>", FileBytes(temp));
}

// The stored size an entry records is only a claim: the ratio holds against
// the stored bytes actually read, so 60 MiB of zeros recorded as
// 0x7FFFFFF0 stored bytes stop after a few MiB; the same data recorded as
// 1,000 bytes fails too, and every refusal names the entry. A true entry
// of the same archive reads whole.
TEST_F(CabinetTest, ZipEntriesAreBoundedByTheStoredBytesActuallyRead) {
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(Package("liar.zip").c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 0, 0,
                              nullptr));
  EXPECT_LT(FileBytes(Package("liar.zip")).size(), 200000u);
  const test::MemoryUse before = test::StartMemoryMeasure();
  HRESULT hr;
  ReadEntry(cab.Get(), L"claims.bin", &hr);
  const size_t peak = test::PeakGrowth(before, test::ProcessMemory());
  std::printf("an entry recording 0x7FFFFFF0 stored bytes: %.1f MB at most\n", double(peak) / 1e6);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);
  EXPECT_LT(peak, size_t(24) << 20);
  ReadEntry(cab.Get(), L"short.bin", &hr);
  EXPECT_EQ(E_FAIL, hr);
  EXPECT_NE(std::string::npos, ReadEntry(cab.Get(), L"property.xml", &hr).find("VXProperties"));
  EXPECT_EQ(S_OK, hr);
  SetDebugLog(nullptr);
  const std::string text = log->Text();
  EXPECT_NE(std::string::npos, text.find("entry \"claims.bin\" inflated ")) << text;
  EXPECT_NE(std::string::npos, text.find("(it records 2147483632), past 200 times what was read")) << text;
  EXPECT_NE(std::string::npos, text.find("entry \"short.bin\" does not match its checksum; refused")) << text;
}

// The bounded-memory tests read the peak the machine sees: memory taken and
// given back again before the second reading still counts, and a reset
// starts the peak again from what is held.
TEST(MemoryFigureTest, ThePeakSeesMemoryAlreadyGivenBack) {
  const test::MemoryUse before = test::StartMemoryMeasure();
  ASSERT_GT(before.now, size_t(0));
  constexpr size_t kBytes = size_t(128) << 20;
  {
    std::vector<char> block(kBytes, 1);
    ASSERT_EQ(1, block[kBytes / 2]);
  }
  const test::MemoryUse after = test::ProcessMemory();
  EXPECT_GT(test::PeakGrowth(before, after), kBytes - (size_t(16) << 20));
  ASSERT_TRUE(test::ResetPeakMemory());
  EXPECT_LT(test::ProcessMemory().peak, after.peak - kBytes / 2);
}

// Memory bounded by what the package is worth: an entry that would inflate
// past the entry limit, or to more than 200 times its stored size beyond its
// first MiB, is refused before it is inflated, with a log line naming it.
TEST_F(CabinetTest, ZipEntriesAreBoundedByTheLimitAndTheRatio) {
  ComPtr<test::TextLog> log = make_com<test::TextLog>();
  SetDebugLog(log.Get());
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(Package("bomb.zip").c_str(), &cab, GENERIC_READ, CabinetSniff, kPassword, 0, 0,
                              nullptr));
  EXPECT_LT(FileBytes(Package("bomb.zip")).size(), 1500000u);
  const test::MemoryUse before = test::StartMemoryMeasure();
  HRESULT hr;
  ReadEntry(cab.Get(), L"big.png", &hr);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);
  EXPECT_LT(test::PeakGrowth(before, test::ProcessMemory()), size_t(64) << 20);
  EXPECT_NE(std::string::npos, log->Text().find("entry \"big.png\" inflates to 1073741824 bytes"))
      << log->Text();

  ASSERT_EQ(S_OK, OpenCabinet(Package("ratio.zip").c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 0, 0,
                              nullptr));
  EXPECT_EQ(std::string(1 << 20, '\0'), ReadEntry(cab.Get(), L"one.bin", &hr));
  EXPECT_EQ(S_OK, hr);
  ReadEntry(cab.Get(), L"three.bin", &hr);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);
  EXPECT_NE(std::string::npos, log->Text().find("\"three.bin\" inflates to 3145728 bytes")) << log->Text();
  EXPECT_EQ(size_t(2) << 20, ReadEntry(cab.Get(), L"stored.bin", &hr).size());  // stored: no ratio
  // The limit is the setting's (applied at start-up).
  SetZipEntryLimit(uint64_t(1) << 20);
  ReadEntry(cab.Get(), L"stored.bin", &hr);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), hr);
  EXPECT_EQ(std::string(1 << 20, '\0'), ReadEntry(cab.Get(), L"one.bin", &hr));
  SetZipEntryLimit(0);
  EXPECT_EQ(kDefaultZipEntryLimit, ZipEntryLimit());
  SetDebugLog(nullptr);
}

// ---- Compound file ------------------------------------------------------------

TEST_F(CabinetTest, CompoundFileWritesThroughCommit) {
  const std::wstring path = Path(L"group.stg");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetStorage, nullptr, 0, 0,
                              nullptr));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "first"));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"A.XML", "second"));  // replaces
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"b.png", "b"));
  ASSERT_EQ(S_OK, cab->Commit());
  EXPECT_EQ(L"", cab->FindFirst());
  EXPECT_EQ(S_OK, cab->Delete(L"b.png"));
  std::wstring path2;
  ASSERT_EQ(S_OK, cab->CopyFile(L"a.xml", &path2, GENERIC_READ));
  EXPECT_EQ("second", FileBytes(path2));
  cab.Reset();
  EXPECT_EQ("<missing>", FileBytes(path2));

  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ, CabinetSniff, nullptr, 0, 0, nullptr));
  EXPECT_EQ("second", ReadEntry(cab.Get(), L"a.xml"));
  EXPECT_FALSE(cab->Exists(L"b.png"));
  ComPtr<IStream> s;
  EXPECT_TRUE(FAILED(cab->OpenStream(L"c", s.Put(), GENERIC_WRITE)));
}


// Nothing lost: what is written reaches the compound file only at Commit,
// an import checks its source before it touches the entry, and a commit
// that cannot replace the file leaves it as it was (the changes stay
// pending for the next one).
TEST_F(CabinetTest, CompoundFileChangesWaitForCommit) {
  const std::wstring path = Path(L"group.stg");
  auto open = [&](DWORD flags) {
    ComPtr<IVXCabinet> cab;
    EXPECT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, flags, CabinetStorage, nullptr, 0, 0, nullptr));
    return cab;
  };
  auto committed = [&](const wchar_t* name) {
    ComPtr<IVXCabinet> reader = open(GENERIC_READ);
    return reader ? ReadEntry(reader.Get(), name) : std::string("<no cabinet>");
  };
  {
    ComPtr<IVXCabinet> cab = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "old content"));
    ASSERT_EQ(S_OK, cab->Commit());
  }
  ASSERT_EQ("old content", committed(L"a.xml"));

  // An entry opened for writing and dropped, a write and a deletion without
  // Commit: the file does not change.
  {
    ComPtr<IVXCabinet> cab = open(GENERIC_READ | GENERIC_WRITE);
    ComPtr<IStream> s;
    ASSERT_EQ(S_OK, cab->OpenStream(L"a.xml", s.Put(), GENERIC_WRITE));
    s.Reset();
    EXPECT_EQ("old content", committed(L"a.xml"));
    ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"b.xml", "new"));
    EXPECT_FALSE(open(GENERIC_READ)->Exists(L"b.xml"));
  }
  EXPECT_EQ("old content", committed(L"a.xml"));

  // An import from a file that is missing or cannot be read fails before
  // the entry is touched; a later Commit writes nothing empty.
  {
    ComPtr<IVXCabinet> cab = open(GENERIC_READ | GENERIC_WRITE);
    std::wstring missing = Path(L"missing.xml");
    EXPECT_TRUE(FAILED(cab->CopyFile(L"a.xml", &missing, GENERIC_WRITE)));
    const std::wstring locked = Path(L"locked.xml");
    PutFile(locked, "locked");
    HANDLE lock = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    std::wstring source = locked;
    EXPECT_TRUE(FAILED(cab->CopyFile(L"a.xml", &source, GENERIC_WRITE)));
    CloseHandle(lock);
    EXPECT_EQ("old content", ReadEntry(cab.Get(), L"a.xml"));
    ASSERT_EQ(S_OK, cab->Commit());
  }
  EXPECT_EQ("old content", committed(L"a.xml"));

  // Another program holds the file (sharing reads and writes, not its
  // replacement): the commit fails and the file stays as it was; once it
  // lets go, the next commit writes the changes.
  const std::string before = FileBytes(path);
  {
    ComPtr<IVXCabinet> cab = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "changed"));
    ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"c.xml", "added"));
    HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    EXPECT_TRUE(FAILED(cab->Commit()));
    CloseHandle(other);
    EXPECT_EQ(before, FileBytes(path));
    EXPECT_TRUE(cab->IsOpen());
    EXPECT_EQ("changed", ReadEntry(cab.Get(), L"a.xml"));
    ASSERT_EQ(S_OK, cab->Commit());
  }
  EXPECT_EQ("changed", committed(L"a.xml"));
  EXPECT_EQ("added", committed(L"c.xml"));
  EXPECT_EQ("<missing>", FileBytes(path + L"_tmp"));
}

// Two cabinets on one compound file: readers open beside a writer (a group
// is read while its own cabinet is open) in either order and see what is
// committed; one writer at a time; a commit cannot replace the file while a
// reader holds it and leaves it as it was; a commit with nothing changed
// leaves the file alone.
TEST_F(CabinetTest, CompoundFileCabinetsShareTheFile) {
  const std::wstring path = Path(L"group.stg");
  auto open = [&](DWORD flags) {
    ComPtr<IVXCabinet> cab;
    return SUCCEEDED(OpenCabinet(path.c_str(), &cab, flags, CabinetStorage, nullptr, 0, 0, nullptr)) ? cab
                                                                                                   : nullptr;
  };
  {
    ComPtr<IVXCabinet> cab = open(GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(cab);
    ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "old content"));
    ASSERT_EQ(S_OK, cab->Commit());
  }
  ComPtr<IVXCabinet> early = open(GENERIC_READ);
  ASSERT_TRUE(early);
  ComPtr<IVXCabinet> writer = open(GENERIC_READ | GENERIC_WRITE);
  ASSERT_TRUE(writer);
  ComPtr<IVXCabinet> late = open(GENERIC_READ);
  ASSERT_TRUE(late);
  EXPECT_FALSE(open(GENERIC_READ | GENERIC_WRITE));
  ASSERT_EQ(S_OK, WriteEntry(writer.Get(), L"a.xml", "new content"));
  EXPECT_EQ("new content", ReadEntry(writer.Get(), L"a.xml"));
  for (IVXCabinet* reader : {early.Get(), late.Get()}) {
    EXPECT_EQ("old content", ReadEntry(reader, L"a.xml"));
    ComPtr<IStream> s;
    EXPECT_TRUE(FAILED(reader->OpenStream(L"b.xml", s.Put(), GENERIC_WRITE)));
    EXPECT_TRUE(FAILED(reader->Delete(L"a.xml")));
  }
  const std::string before = FileBytes(path);
  EXPECT_TRUE(FAILED(writer->Commit()));
  EXPECT_EQ(before, FileBytes(path));
  EXPECT_EQ("old content", ReadEntry(late.Get(), L"a.xml"));
  EXPECT_EQ("new content", ReadEntry(writer.Get(), L"a.xml"));
  early.Reset();
  late.Reset();
  ASSERT_EQ(S_OK, writer->Commit());
  EXPECT_EQ("new content", ReadEntry(open(GENERIC_READ).Get(), L"a.xml"));

  // Nothing changed since: the commit neither needs nor touches the file
  // (which a reader holds).
  late = open(GENERIC_READ);
  ASSERT_TRUE(late);
  EXPECT_EQ(S_OK, writer->Commit());
  late.Reset();

  // A commit puts right only what was touched, whatever the order: written
  // and then deleted, deleted and then written again.
  ASSERT_EQ(S_OK, WriteEntry(writer.Get(), L"b.xml", "short-lived"));
  ASSERT_EQ(S_OK, writer->Delete(L"b.xml"));
  ASSERT_EQ(S_OK, writer->Delete(L"a.xml"));
  ASSERT_EQ(S_OK, WriteEntry(writer.Get(), L"a.xml", "written again"));
  ASSERT_EQ(S_OK, WriteEntry(writer.Get(), L"c.xml", "added"));
  ASSERT_EQ(S_OK, writer->Commit());
  writer.Reset();
  ComPtr<IVXCabinet> reader = open(GENERIC_READ);
  ASSERT_TRUE(reader);
  EXPECT_EQ("written again", ReadEntry(reader.Get(), L"a.xml"));
  EXPECT_FALSE(reader->Exists(L"b.xml"));
  EXPECT_EQ("added", ReadEntry(reader.Get(), L"c.xml"));
  EXPECT_EQ("<missing>", FileBytes(path + L"_tmp"));
}

// The folder cabinet writes an entry beside its file and replaces the file
// when the stream is committed, or let go after writes that all succeeded: a
// save that fails or is given up leaves the old file.
TEST_F(CabinetTest, FolderReplacesAnEntryOnlyAfterACompleteWrite) {
  const std::wstring folder = Path(L"pkg");
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring file = folder + L"\\a.xml";
  PutFile(file, "old content");
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(folder.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetFolder, nullptr, 0, 0,
                              nullptr));
  auto listing = [&] {
    std::vector<std::wstring> names;
    for (std::wstring n = cab->FindFirst(); !n.empty(); n = cab->FindNext())
      if (n != L"." && n != L"..") names.push_back(n);
    return names;
  };
  ULONG n = 0;
  {
    ComPtr<IStream> s;
    ASSERT_EQ(S_OK, cab->OpenStream(L"a.xml", s.Put(), GENERIC_WRITE));
    EXPECT_EQ("old content", FileBytes(file));  // opening truncates nothing
    ASSERT_EQ(S_OK, s->Write("half", 4, &n));
    EXPECT_EQ("old content", FileBytes(file));
    EXPECT_TRUE(FAILED(s->Write(nullptr, 8, &n)));  // the save fails
  }
  EXPECT_EQ("old content", FileBytes(file));
  {
    ComPtr<IStream> s;
    ASSERT_EQ(S_OK, cab->OpenStream(L"a.xml", s.Put(), GENERIC_WRITE));
    ASSERT_EQ(S_OK, s->Write("given up", 8, &n));
    ASSERT_EQ(S_OK, s->Revert());
  }
  EXPECT_EQ("old content", FileBytes(file));
  EXPECT_EQ((std::vector<std::wstring>{L"a.xml"}), listing());  // nothing left beside it
  {
    ComPtr<IStream> s;
    ASSERT_EQ(S_OK, cab->OpenStream(L"a.xml", s.Put(), GENERIC_WRITE));
    ASSERT_EQ(S_OK, s->Write("committed", 9, &n));
    ASSERT_EQ(S_OK, s->Commit(STGC_DEFAULT));
    EXPECT_EQ("committed", FileBytes(file));
  }
  EXPECT_EQ("committed", FileBytes(file));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"a.xml", "let go"));
  EXPECT_EQ("let go", FileBytes(file));
  ASSERT_EQ(S_OK, WriteEntry(cab.Get(), L"b.xml", "new"));
  EXPECT_EQ("new", FileBytes(folder + L"\\b.xml"));

  // The property bag's save goes the same way.
  ComPtr<CVXProperty> bag = make_com<CVXProperty>();
  bag->SetValue(L"Name", L"saved");
  ASSERT_EQ(S_OK, bag->Save(cab.Get()));
  ComPtr<CVXProperty> again;
  ASSERT_EQ(S_OK, LoadCabinetProperties(cab.Get(), &again));
  EXPECT_EQ(L"saved", again->GetValue(L"Name"));

  // An import reads its source before it touches the entry.
  std::wstring missing = Path(L"missing.xml");
  EXPECT_TRUE(FAILED(cab->CopyFile(L"a.xml", &missing, GENERIC_WRITE)));
  EXPECT_EQ("let go", FileBytes(file));
  std::wstring source = Path(L"source.xml");
  PutFile(source, "imported");
  ASSERT_EQ(S_OK, cab->CopyFile(L"a.xml", &source, GENERIC_WRITE));
  EXPECT_EQ("imported", FileBytes(file));
  EXPECT_EQ((std::vector<std::wstring>{L"a.xml", L"b.xml", L"property.xml"}), [&] {
    auto names = listing();
    std::sort(names.begin(), names.end());
    return names;
  }());
}

// A cabinet opened for reading keeps nothing of what it handed out: once the
// reader lets go of a stream, its copy is gone (a theme reads every image of
// its package and never commits).
TEST_F(CabinetTest, ReadingCabinetsKeepNothingPending) {
  struct Kind {
    std::wstring path;
    const wchar_t* entry;
  };
  for (const Kind& k : {Kind{Package("package.vxcb"), L"Skin.xml"}, Kind{Package("package.zip"), L"Skin.xml"}}) {
    SCOPED_TRACE(k.path);
    ComPtr<IVXCabinet> cab;
    ASSERT_EQ(S_OK, OpenCabinet(k.path.c_str(), &cab, GENERIC_READ, CabinetSniff, kPassword, 0, 0, nullptr));
    for (int i = 0; i < 3; ++i) {
      ComPtr<IStream> s;
      ASSERT_EQ(S_OK, cab->OpenStream(k.entry, s.Put(), GENERIC_READ));
      EXPECT_EQ(1u, RefCountOf(s.Get()));  // only the reader's reference
      EXPECT_EQ(ExpectedEntries().at(k.entry), ReadAll(s.Get()));
    }
  }
  // One that writes keeps what it read for the rewrite, as before.
  const std::wstring path = Path(L"rw.vxcb");
  ASSERT_TRUE(CopyFileW(Package("package.vxcb").c_str(), path.c_str(), FALSE));
  ComPtr<IVXCabinet> cab;
  ASSERT_EQ(S_OK, OpenCabinet(path.c_str(), &cab, GENERIC_READ | GENERIC_WRITE, CabinetSniff, nullptr, 0, 0, nullptr));
  ComPtr<IStream> s;
  ASSERT_EQ(S_OK, cab->OpenStream(L"Skin.xml", s.Put(), GENERIC_READ));
  EXPECT_EQ(2u, RefCountOf(s.Get()));
}

}  // namespace
}  // namespace ox
