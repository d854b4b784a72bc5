/*
 * Runs CConfigFile against INI files in a program folder: lookups with fallback and defaults,
 * placeholders and escapes, integers, name lists, whole-section reading, opening and writing.
 * PopulateProgramFolder writes the input files, so it has to run before the tests open them. The
 * parameterized tests repeat on an ANSI and a UTF-16 copy of the same settings, so a difference
 * between the encodings fails in one of the two runs. Expected values depend on the exact lines of
 * kSettings, including its duplicate key and its 5000-character value.
 */
#include "core/config/config_file.h"

#include <gtest/gtest.h>

#include "framework/app/testing/program_folder.h"
#include "tests/support/test_support.h"

namespace ox::test {

// The same settings written in both encodings the system reads.
const std::wstring kSettings =
    L"[first]\r\n"
    L"plain=value\r\n"
    L"empty=\r\n"
    L"sentinel=#$@%\r\n"
    L"escaped=one\\ttwo\\\\n\r\n"
    L"named=#ProductName# #SoftwareName#\r\n"
    L"number=15\r\n"
    L"word=yes\r\n"
    L"unicode=\u00e4\u00f6\u00fc \u20ac\r\n"
    L"quoted=\"in quotes\"\r\n"
    L"single='single'\r\n"
    L"half=\"open\r\n"
    L"inner=a \"b\" c\r\n"
    L"Mixed.Case = spaced \r\n"
    L"plain=a second plain is never read\r\n"
    L"long=" + std::wstring(5000, L'x') + L"\r\n"
    L"[strings]\r\n"
    L"fallback.only=from fallback\r\n"
    L"empty=fallback must not be read\r\n";

// The folder must end with a path separator, because the file names are appended to it directly.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"ansi.ini", kSettings, TextEncoding::kAnsi);
  WriteTextFile(folder + L"utf16.ini", kSettings, TextEncoding::kUtf16Bom);
  WriteTextFile(folder + L"nosections.ini", L"key=value\r\n", TextEncoding::kAnsi);
  // Section names that fill much more than a short list of names.
  std::wstring named;
  // Eight names of 200 characters, each with its zero, plus the final zero make a name list of 8 *
  // 201 + 1 = 1609 characters.
  for (wchar_t c : std::wstring(L"abcdefgh"))
    named += L"[" + std::wstring(200, c) + L"]\r\nkey=" + c + L"\r\n";
  WriteTextFile(folder + L"longnames.ini", named, TextEncoding::kAnsi);
}

}  // namespace ox::test

namespace ox {
namespace {

class ConfigFileTest : public testing::TestWithParam<const wchar_t*> {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may change the fallback section or
  // the names without affecting the next. When the file does not open, the assertion ends the
  // set-up and the test body is skipped.
  void SetUp() override {
    ASSERT_TRUE(file_.Open(test::InProgramFolder(GetParam()).c_str()));
    file_.SetFallbackSection(L"strings");
  }
  CConfigFile file_;
};

TEST_P(ConfigFileTest, SectionFallbackAndDefaults) {
  EXPECT_EQ(file_.GetString(L"first", L"plain"), L"value");
  EXPECT_EQ(file_.GetString(L"first", L"empty", L"dflt"), L"");  // present but empty
  EXPECT_EQ(file_.GetString(L"first", L"fallback.only"), L"from fallback");
  EXPECT_EQ(file_.GetString(nullptr, L"fallback.only"), L"from fallback");
  EXPECT_EQ(file_.GetString(L"first", L"sentinel", L"dflt"), L"dflt");  // taken as missing
  EXPECT_EQ(file_.GetString(L"first", L"nowhere", L"dflt"), L"dflt");
  EXPECT_EQ(file_.GetString(L"first", L"unicode"), L"\u00e4\u00f6\u00fc \u20ac");
  // Null clears the fallback, so the key that was found above now gives the caller's default.
  file_.SetFallbackSection(nullptr);
  EXPECT_EQ(file_.GetString(L"first", L"fallback.only", L"dflt"), L"dflt");
}

TEST_P(ConfigFileTest, PlaceholdersThenEscapes) {
  EXPECT_EQ(file_.GetString(L"first", L"escaped"), L"one\ttwo\\n");
  EXPECT_EQ(file_.GetString(L"first", L"named"), L"#ProductName# #SoftwareName#");
  // The name holds a backslash and a t, not a tab. The tab expected below appears only because
  // decoding runs after the replacement.
  file_.SetProductName(L"Box\\tOne");
  file_.SetSoftwareName(L"Player");
  EXPECT_EQ(file_.GetString(L"first", L"named"), L"Box\tOne Player");
  // Placeholders in a default are replaced too.
  EXPECT_EQ(file_.GetString(L"first", L"nowhere", L"[#SoftwareName#]"), L"[Player]");
}

TEST_P(ConfigFileTest, Integers) {
  // A max below min turns the clamping off, so 15 comes back unchanged.
  EXPECT_EQ(file_.GetInt(L"first", L"number", 0, 1, -1), 15);
  EXPECT_EQ(file_.GetInt(L"first", L"number", 0, 0, 10), 10);
  // The default is clamped like a value that was read: 20 becomes 10.
  EXPECT_EQ(file_.GetInt(L"first", L"nowhere", 20, 0, 10), 10);
  EXPECT_EQ(file_.GetInt(L"first", L"word", 0, 1, -1), 1);
  // The text "value" is neither a number nor part of a yes/no word, so the default is returned.
  EXPECT_EQ(file_.GetInt(L"first", L"plain", -3, 1, -1), -3);
}

TEST_P(ConfigFileTest, NameLists) {
  std::vector<std::wstring> sections = SplitNameList(file_.GetSectionNames(1024));
  EXPECT_EQ(sections, (std::vector<std::wstring>{L"first", L"strings"}));
  std::wstring keys = file_.GetKeyNames(L"strings", 1024);
  // The length is given because the literal contains zeros: 13 + 1 for the first name, 5 + 1 for
  // the second and 1 for the final zero make 21.
  EXPECT_EQ(keys, std::wstring(L"fallback.only\0empty\0\0", 21));
}

// A file read a section at a time answers every key as the key-by-key
// read does: the test files, and every key of the shipped language file.
TEST_P(ConfigFileTest, WholeSectionsReadAsKeyByKey) {
  const std::string english = test::SourcePath("core/lang/data/English.rdb");
  for (const std::wstring& path : {test::InProgramFolder(GetParam()),
                                   std::wstring(english.begin(), english.end())}) {
    SCOPED_TRACE(testing::Message() << std::string(path.begin(), path.end()));
    CConfigFile byKey, whole;
    whole.ReadWholeSections(true);
    ASSERT_TRUE(byKey.Open(path.c_str()));
    ASSERT_TRUE(whole.Open(path.c_str()));
    // Counts the comparisons, so that empty name lists cannot let the loops pass without checking
    // anything.
    int keys = 0;
    for (const std::wstring& section : SplitNameList(byKey.GetSectionNames(0xFFFFF))) {
      for (const std::wstring& key : SplitNameList(byKey.GetKeyNames(section.c_str(), 0xFFFFF))) {
        ++keys;
        // ReadString is compared rather than GetString, which leaves the fallback section and the
        // escape decoding out of the comparison.
        ASSERT_EQ(whole.ReadString(section.c_str(), key.c_str(), L"dflt"),
                  byKey.ReadString(section.c_str(), key.c_str(), L"dflt"))
            << std::string(section.begin(), section.end()) << "/" << std::string(key.begin(), key.end());
      }
      EXPECT_EQ(whole.ReadString(section.c_str(), L"no.such.key", L"dflt"), L"dflt");
    }
    EXPECT_GT(keys, 10);
    EXPECT_EQ(whole.ReadString(L"no.such.section", L"plain", L"dflt"), L"dflt");
  }
  CConfigFile whole;
  whole.ReadWholeSections(true);
  ASSERT_TRUE(whole.Open(test::InProgramFolder(GetParam()).c_str()));
  EXPECT_EQ(whole.GetString(L"first", L"quoted"), L"in quotes");
  EXPECT_EQ(whole.GetString(L"first", L"single"), L"single");
  // Quotes are removed only as a matching pair around the whole value; a lone opening quote stays.
  EXPECT_EQ(whole.GetString(L"first", L"half"), L"\"open");
  EXPECT_EQ(whole.GetString(L"first", L"inner"), L"a \"b\" c");
  // Section and key are matched without regard to case, and the blanks around the key and the
  // value are dropped.
  EXPECT_EQ(whole.GetString(L"FIRST", L"mixed.case"), L"spaced");
  EXPECT_EQ(whole.GetString(L"first", L"plain"), L"value");
  EXPECT_EQ(whole.GetString(L"first", L"long").size(), 4095u);
  // This must come before the fallback section is set: the same key gives the default here and the
  // fallback's value afterwards.
  EXPECT_EQ(whole.GetString(L"first", L"fallback.only", L"dflt"), L"dflt");
  whole.SetFallbackSection(L"strings");
  EXPECT_EQ(whole.GetString(L"first", L"fallback.only"), L"from fallback");
}

// Each TEST_P above runs once per file name; GetParam returns that name.
INSTANTIATE_TEST_SUITE_P(Encodings, ConfigFileTest, testing::Values(L"ansi.ini", L"utf16.ini"));

TEST(ConfigFileOpenTest, NeedsAPathAndASection) {
  CConfigFile file;
  EXPECT_FALSE(file.Open(nullptr));
  EXPECT_FALSE(file.Open(L""));
  EXPECT_FALSE(file.Open(test::InProgramFolder(L"nosections.ini").c_str()));
  EXPECT_FALSE(file.Open(test::InProgramFolder(L"missing.ini").c_str()));
  // A file of long section names opens, and its sections read.
  ASSERT_TRUE(file.Open(test::InProgramFolder(L"longnames.ini").c_str()));
  // The last section is read, which shows that the long names before it do not hide it.
  EXPECT_EQ(file.GetString(std::wstring(200, L'h').c_str(), L"key"), L"h");
  // Without a file every read gives its default; nothing reads win.ini.
  CConfigFile none;
  EXPECT_EQ(none.GetString(L"Mail", L"MAPI", L"dflt"), L"dflt");
  EXPECT_EQ(none.GetInt(L"x", L"y", 4, 1, -1), 4);
}

TEST(ConfigFileWriteTest, LongValuesAreCutAndSectionsCopy) {
  CConfigFile target;
  // The result is not checked, since a file yet to be written has no section. Open stores the path
  // even then, and the writes below need only the path.
  target.Open(test::InProgramFolder(L"written.ini").c_str());
  std::wstring long_value(5000, L'v');
  EXPECT_TRUE(target.WriteString(L"w", L"long", long_value.c_str()));
  EXPECT_TRUE(target.WriteInt(L"w", L"int", -12));
  // 5000 characters were written, but a read gives at most 4095.
  EXPECT_EQ(target.GetString(L"w", L"long").size(), 4095u);
  EXPECT_EQ(target.GetInt(L"w", L"int", 0, 1, -1), -12);

  CConfigFile source(test::InProgramFolder(L"ansi.ini").c_str());
  target.CopySection(source, L"strings");
  EXPECT_EQ(target.GetString(L"strings", L"fallback.only"), L"from fallback");
  // The target has no fallback section, so this value can only come from its own copied section.
  EXPECT_EQ(target.GetString(L"strings", L"empty"), L"fallback must not be read");
}

}  // namespace
}  // namespace ox
