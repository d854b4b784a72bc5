// The IR code database over the packages of tests/packages/make_oxav.py,
// with the program's settings (the package password) and its log.
#include "core/wizard/avdb/av_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/util/wide.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
}
}  // namespace ox::test

namespace ox {
namespace {

// The passwords the packages were made with (make_oxav.py).
constexpr wchar_t kPackagePassword[] = L"Qp3xWv8LtR2kHy6ZbN9c";
constexpr wchar_t kOtherPassword[] = L"Other-Pw-7";

std::wstring Case(const char* name) {
  std::string path = test::DataPath(std::string("oxav\\") + name);
  return std::wstring(path.begin(), path.end());
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

std::vector<std::string> Narrow(const std::vector<std::wstring>& list) {
  std::vector<std::string> out;
  for (const std::wstring& w : list) out.push_back(Narrow(w));
  return out;
}

std::vector<std::string> Texts(std::vector<CAVIRCode> codes) {
  std::vector<std::string> out;
  for (CAVIRCode& c : codes) out.push_back(Narrow(ToWide(c.ToString())));
  return out;
}

std::vector<uint8_t> Pattern(size_t size, int seed) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

// A blob of the database, read; "<none>" when it does not open, "<refused>"
// when it does not read.
std::string Blob(const CAVDatabase& db, int board, const char16_t* code, std::wstring* name = nullptr) {
  CAVIRCode c;
  EXPECT_TRUE(c.Parse(code));
  std::wstring n;
  ComPtr<IStream> stream;
  if (!db.OpenIrBlob(board, c, &n, &stream)) return "<none>";
  if (name) *name = n;
  std::vector<uint8_t> bytes = {1};
  if (!ReadIrBlob(stream.Get(), &bytes)) {
    EXPECT_TRUE(bytes.empty());
    return "<refused>";
  }
  return std::string(bytes.begin(), bytes.end());
}

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

class AvDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"), L"[Main]\r\n", test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    db_.Close();
    SetApp(nullptr);
    CoUninitialize();
  }

  CAppBase app_;
  CAVDatabase db_;
};

// The same content as a password zip and as a folder package.
class AvDatabaseContentTest : public AvDatabaseTest, public testing::WithParamInterface<const char*> {};

TEST_P(AvDatabaseContentTest, AnswersEveryLookup) {
  ASSERT_TRUE(db_.Open(Case(GetParam()).c_str(), 2));
  EXPECT_TRUE(db_.IsOpen());
  EXPECT_EQ(db_.GetConfigEntry(), L"config.cfg");

  std::vector<std::wstring> list;
  ASSERT_TRUE(db_.GetDeviceTypes(&list));
  EXPECT_EQ(Narrow(list), (std::vector<std::string>{"CABLEBOX", "VCR", "DVDP", "PVR", "ANTENNA"}));
  ASSERT_TRUE(db_.GetBrands(L"CABLEBOX", &list));
  EXPECT_EQ(Narrow(list),
            (std::vector<std::string>{"Acme", "Zenit", "L?we", "x\"] | //n[@k=\"Acme", "NotAnN"}));
  EXPECT_EQ(list[2], L"L\u00F6we");
  EXPECT_FALSE(db_.GetBrands(L"DVDP", &list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(db_.GetBrands(L"", &list));

  // Codes: duplicates, long tokens and blanks left out; the array is
  // appended to, never cleared.
  std::vector<CAVIRCode> codes;
  EXPECT_TRUE(db_.GetBrandCodes(L"CABLEBOX", L"Acme", codes));
  EXPECT_EQ(Texts(codes), (std::vector<std::string>{"C0123", "S0001", "C0124"}));
  EXPECT_FALSE(db_.GetBrandCodes(L"CABLEBOX", L"Acme", codes));
  EXPECT_FALSE(db_.GetBrandCodes(L"CABLEBOX", L"", codes));
  EXPECT_FALSE(db_.GetBrandCodes(L"", L"Acme", codes));
  codes.assign(1, CAVIRCode(200, 1));
  EXPECT_TRUE(db_.GetCodes(L"CABLEBOX", L"Acme", codes));
  EXPECT_EQ(Texts(codes), (std::vector<std::string>{"C0200", "C0123", "S0001", "C0124"}));
  codes.clear();
  EXPECT_TRUE(db_.GetCodes(L"CABLEBOX", L"", codes));  // every brand
  EXPECT_EQ(Texts(codes),
            (std::vector<std::string>{"C0123", "S0001", "C0124", "C0200", "C0300", "C0999"}));
  codes.clear();
  EXPECT_FALSE(db_.GetCodes(L"DVDP", nullptr, codes));

  // Models: one per name part, invalid records left out, the brand filter
  // ignoring case, an empty filter matching none.
  std::vector<CAVModel> models = {CAVModel()};
  ASSERT_TRUE(db_.GetModels(L"CABLEBOX", nullptr, models));
  std::vector<std::string> ids;
  for (const CAVModel& m : models) ids.push_back(Narrow(ToWide(m.id)));
  EXPECT_EQ(ids, (std::vector<std::string>{"m1.A", "m1.B", "m5.Z1", "m7.Lower"}));
  const CAVModel& b = models[1];
  EXPECT_EQ(ToWide(b.brand), L"Acme");
  EXPECT_EQ(ToWide(b.name), L"B");
  EXPECT_EQ(ToWide(b.deviceType), L"CABLEBOX");
  EXPECT_EQ(ToWide(b.picture), L"m1.png");
  EXPECT_EQ(b.code.Word(), CAVIRCode(123, 1).Word());
  EXPECT_EQ(b.digits, 3);
  EXPECT_EQ(b.delay, 500);
  EXPECT_EQ(b.enter, 1);
  EXPECT_EQ(b.testCommand, 12);
  EXPECT_EQ(models[2].code.Word(), 0u);  // no code in the record
  ASSERT_TRUE(db_.GetModels(L"CABLEBOX", L"ACME", models));
  EXPECT_EQ(models.size(), 3u);
  EXPECT_FALSE(db_.GetModels(L"CABLEBOX", L"", models));
  EXPECT_TRUE(models.empty());
  EXPECT_FALSE(db_.GetModels(L"VCR", nullptr, models));
  EXPECT_FALSE(db_.GetModels(L"", nullptr, models));

  EXPECT_EQ(db_.GetString(L"VCR.Codes", L"Acme"), L"V0012");
  EXPECT_EQ(db_.GetString(L"VCR.Codes", L"Nobody", L"none"), L"none");
  EXPECT_EQ(db_.GetString(L"VCR.Codes", L"", L"none"), L"none");
  EXPECT_EQ(db_.GetString(L"", L"Acme", L"none"), L"none");  // no default section
  EXPECT_EQ(db_.GetString(L"CABLEBOX.Codes", L"NotAnN", L"none"), L"none");  // not an "n"
  EXPECT_TRUE(db_.GetSectionKeys(L"Empty", 100).empty());
  EXPECT_TRUE(db_.GetSectionKeys(L"Missing", 100).empty());

  // Blobs: the board's suffix, at most 456 bytes.
  std::wstring name;
  EXPECT_EQ(Blob(db_, 2, u"C0123", &name), Text(Pattern(456, 1)));
  EXPECT_EQ(name, L"C0123_XB.bin");
  EXPECT_EQ(Blob(db_, 5, u"c0123"), Text(Pattern(456, 1)));
  EXPECT_EQ(Blob(db_, 2, u"C0124"), "<refused>");  // 457 bytes
  EXPECT_EQ(Blob(db_, 1, u"S0001"), Text(Pattern(40, 3)));
  EXPECT_EQ(Blob(db_, 2, u"S0001"), "<none>");
  EXPECT_EQ(Blob(db_, 7, u"C0123"), "<none>");  // board 7 has no blobs
}

INSTANTIATE_TEST_SUITE_P(Forms, AvDatabaseContentTest, testing::Values("good", "folder"));

TEST_F(AvDatabaseTest, SectionsAndKeysAreComparedNeverQueried) {
  ASSERT_TRUE(db_.Open(Case("good").c_str(), 3));
  // A brand whose name reads as a query finds its own value only.
  EXPECT_EQ(db_.GetString(L"CABLEBOX.Codes", L"x\"] | //n[@k=\"Acme"), L"C0999");
  EXPECT_EQ(db_.GetString(L"CABLEBOX.Codes", L"Acme\" or @k=\"Zenit", L"none"), L"none");
  // Section names that are queries find nothing.
  EXPECT_EQ(db_.GetString(L"*", L"Acme", L"none"), L"none");
  EXPECT_EQ(db_.GetString(L"VCR.Codes/..//CABLEBOX.Codes", L"Acme", L"none"), L"none");
  EXPECT_TRUE(db_.GetSectionKeys(L"*", 0xFFFFF).empty());
  EXPECT_TRUE(db_.GetSectionKeys(L"..", 0xFFFFF).empty());
  std::vector<std::wstring> list;
  EXPECT_FALSE(db_.GetBrands(L"*", &list));
  std::vector<CAVModel> models;
  EXPECT_FALSE(db_.GetModels(L"*", nullptr, models));
}

TEST_F(AvDatabaseTest, SectionKeysStopAtTheLastWholeKeyThatFits) {
  ASSERT_TRUE(db_.Open(Case("good").c_str(), 2));
  // "CABLEBOX\0VCR\0" and the end: 14 characters.
  EXPECT_EQ(Narrow(db_.GetSectionKeys(L"DeviceTypes", 14)), (std::vector<std::string>{"CABLEBOX", "VCR"}));
  EXPECT_EQ(Narrow(db_.GetSectionKeys(L"DeviceTypes", 13)), (std::vector<std::string>{"CABLEBOX"}));
  EXPECT_TRUE(db_.GetSectionKeys(L"DeviceTypes", 9).empty());
  EXPECT_EQ(db_.GetSectionKeys(L"DeviceTypes", kTypeKeysCapacity).size(), 5u);
}

TEST_F(AvDatabaseTest, WhichConfigurationOpens) {
  struct Expect {
    const char* folder;
    int board;
    const char* firstType;  // null: does not open
  } cases[] = {
      {"good", 0, nullptr},  // no board, even with "*"
      {"good", 255, "CABLEBOX"},
      {"twocfg", 3, "VCR"},
      {"twocfg", 2, "DVDR"},
      {"twocfg", 5, "DVDR"},
      {"twocfg", 4, nullptr},  // "x.CFG" and "b.cfg.bak" are no configurations
      {"wrongtype", 2, nullptr},
      {"broken", 2, "SATELLITE"},  // after a file that is no package and a broken entry
      {"order", 2, "CD"},  // a.oxav before B.oxav, whatever the file system's order
      {"empty", 2, nullptr},
      {"missing", 2, nullptr},
      {"password", 2, nullptr},  // made with another password
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " board " + std::to_string(c.board));
    EXPECT_EQ(db_.Open(Case(c.folder).c_str(), c.board), c.firstType != nullptr);
    EXPECT_EQ(db_.IsOpen(), c.firstType != nullptr);
    std::vector<std::wstring> types;
    EXPECT_EQ(db_.GetDeviceTypes(&types), c.firstType != nullptr);
    if (c.firstType) {
      EXPECT_EQ(Narrow(types.at(0)), c.firstType);
    } else {
      EXPECT_EQ(db_.GetString(L"DeviceTypes", L"VCR", L"none"), L"none");
    }
  }
  // A board-0 open keeps the folder of the open before.
  ASSERT_TRUE(db_.Open(Case("loose").c_str(), 2));
  EXPECT_FALSE(db_.Open(Case("good").c_str(), 0));
  EXPECT_EQ(db_.GetFolder(), Case("loose"));
}

TEST_F(AvDatabaseTest, LooseBlobsComeFirstAndStayAfterAFailedOpen) {
  ASSERT_TRUE(db_.Open(Case("loose").c_str(), 2));
  EXPECT_EQ(Blob(db_, 2, u"C0123"), "loose blob");
  EXPECT_EQ(Blob(db_, 2, u"C0124"), "<refused>");  // the package's
  // The package does not open with another password, the folder's blob is
  // still found.
  app_.WriteProfileString(L"Defaults", L"PackagePassword", kOtherPassword);
  EXPECT_FALSE(db_.Open(Case("loose").c_str(), 2));
  EXPECT_EQ(Blob(db_, 2, u"C0123"), "loose blob");
  EXPECT_EQ(Blob(db_, 2, u"C0124"), "<none>");
}

TEST_F(AvDatabaseTest, PackagePasswordIsTheSettingAndNeverLogged) {
  ComPtr<CLog> log = make_com<CLog>();
  const std::wstring logPath = test::InProgramFolder(L"avdb-log.txt");
  ASSERT_EQ(log->Open(logPath.c_str(), L"w"), S_OK);
  log->SetLevelAndFilter(3, nullptr);
  SetDebugLog(log.Get());

  EXPECT_FALSE(db_.Open(Case("password").c_str(), 2));
  EXPECT_TRUE(db_.Open(Case("good").c_str(), 2));
  app_.WriteProfileString(L"Defaults", L"PackagePassword", kOtherPassword);
  std::vector<std::wstring> types;
  ASSERT_TRUE(db_.Open(Case("password").c_str(), 2));
  ASSERT_TRUE(db_.GetDeviceTypes(&types));
  EXPECT_EQ(types.at(0), L"PVR");
  EXPECT_FALSE(db_.Open(Case("good").c_str(), 2));
  EXPECT_FALSE(db_.Open(Case("broken").c_str(), 2));

  SetDebugLog(nullptr);
  log->Close();
  std::string text = test::ReadFileOrMissing(logPath);
  EXPECT_NE(text.find("IR database"), std::string::npos) << text;
  for (const wchar_t* secret : {kPackagePassword, kOtherPassword}) {
    std::string narrow = Narrow(secret);
    EXPECT_EQ(text.find(narrow), std::string::npos) << narrow;
  }
}

TEST_F(AvDatabaseTest, IniReadsAndEscapesOfTheConfigurationShape) {
  CXmlConfigFile config;
  EXPECT_EQ(config.ReadString(L"Main", L"Key", L"default"), L"default");  // no file named
  const std::wstring ini = test::InProgramFolder(L"xmlconfig.ini");
  test::WriteTextFile(ini, L"[Main]\r\nKey=value\r\n", test::TextEncoding::kAnsi);
  config.SetFileName(ini.c_str());
  EXPECT_EQ(config.ReadString(L"Main", L"Key", L"default"), L"value");
  EXPECT_EQ(config.ReadString(L"Main", L"Other", L"default"), L"default");
  std::wstring text = L"a\\nb\\tc\\\\d\\qe";
  config.DecodeValue(text);
  EXPECT_EQ(text, L"a\nb\tc\\d\\qe");
  EXPECT_FALSE(config.LoadFromStream(nullptr));
  EXPECT_FALSE(config.HasDocument());
}

TEST_F(AvDatabaseTest, DocumentTypeDefinitionsAreNotFollowed) {
  // A document with a type definition does not load where the parser can
  // refuse it (Wine's parser takes the property but not the refusal);
  // where it loads, the external entity stays unread. (Under Wine the
  // document with an external entity does not load at all.)
  if (db_.Open(Case("dtd").c_str(), 2)) {
    std::vector<std::wstring> types;
    db_.GetDeviceTypes(&types);
    for (const std::wstring& t : types) EXPECT_EQ(t.find(L"SECRET"), std::wstring::npos);
  }
}

}  // namespace
}  // namespace ox
