/*
 * Tests the language layer on real files, windows and resource libraries. PopulateProgramFolder
 * lays out the folder and must have run before the LangTest fixture, whose SetUp asserts that
 * en.rdb opens. For each test the fixture registers its own app object, an empty profile and the
 * macro callback, then reopens the shared language database. The tests go from the choice of a
 * file through text lookup and formatting to message boxes and window texts.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/resource_modules.h"
#include "core/lang/text_format.h"
#include "framework/app/testing/program_folder.h"

namespace ox::test {

// Builds the text of one .rdb file. A null name leaves out the language.name line, and version "0"
// makes CResDB::Open refuse the file. The strings come last, so they may themselves open further
// sections, as en.rdb does with [dlg.test].
std::wstring LanguageFile(const wchar_t* name, const wchar_t* id, const wchar_t* version = L"1",
                          const wchar_t* strings = L"") {
  std::wstring text = L"[Main]\r\nResDBVersion=";
  text += version;
  if (name) text += std::wstring(L"\r\nlanguage.name=") + name;
  text += std::wstring(L"\r\nlanguage.id=") + id + L"\r\n[strings]\r\n" + strings;
  return text;
}

// The folder must end in a backslash, because the names are appended to it directly. The files
// differ in encoding and in how they write the id, so a search that reads them all also covers
// those forms.
void PopulateProgramFolder(const std::wstring& folder) {
  const std::wstring lang = folder + L"Language\\";
  const auto ansi = TextEncoding::kAnsi;
  const auto utf16 = TextEncoding::kUtf16Bom;
  // Four German files: the search keeps the last of the listing sorted by
  // name ignoring case (a case-sensitive order would end with c_lu.rdb).
  WriteTextFile(lang + L"a_de.rdb", LanguageFile(L"Deutsch", L"0x0407"), ansi);
  WriteTextFile(lang + L"B_ch.rdb", LanguageFile(L"Schweiz", L"0x0807"), utf16);
  WriteTextFile(lang + L"c_lu.rdb", LanguageFile(L"Luxemburg", L"#1007"), ansi);
  // 5127 is 0x1407, and its low 10 bits are 7 as in 0x0407, so this file counts as German too.
  WriteTextFile(lang + L"D_li.rdb", LanguageFile(L"Liechtenstein", L"5127"), utf16);
  WriteTextFile(lang + L"uk.rdb", LanguageFile(L"English (UK)", L"2057"), ansi);
  WriteTextFile(lang + L"bad.rdb", LanguageFile(L"Fran\u00e7ais", L"0x040C", L"0"), ansi);
  WriteTextFile(lang + L"noname.rdb", LanguageFile(nullptr, L"0x0410"), ansi);
  WriteTextFile(lang + L".hidden.rdb", LanguageFile(L"Nederlands", L"0x0413"), ansi);
  // These texts serve particular tests: the password text has more conversions than its call has
  // arguments, and the transfer text has conversions although it is used without parts. There is
  // no format.error.unable.connect, which the case of 0x93200005 relies on.
  WriteTextFile(lang + L"en.rdb",
                LanguageFile(L"English (US)", L"1033", L"1",
                             L"format.error=%s(Error 0x%08X)\r\n"
                             L"format.error.operation.failed=The operation failed.\r\n"
                             L"format.error.unable.watch=Cannot watch %s on %s.\r\n"
                             L"format.error.stream.not.avail=The stream is not available.\r\n"
                             L"format.error.incorrect.password=Wrong password %s %d %n.\r\n"
                             L"format.stream.transfer=Transfer %s %d\r\n"
                             L"greeting=Hello from #ProductName#\r\n"
                             L"[dlg.test]\r\ntitle=Dialog title\r\n"),
                utf16);
  CopyFileW((BuildFolder() + L"test_lr_base.lr").c_str(), (folder + L"OXCore.lr").c_str(), FALSE);
  // The language library has the same file name as the base one and sits in a folder named by the
  // language id in four hex digits, here 0409 for the 0x0409 that the tests pass to Load.
  CreateFolders(folder + L"Res\\0409");
  CopyFileW((BuildFolder() + L"test_lr_0409.lr").c_str(), (folder + L"Res\\0409\\OXCore.lr").c_str(),
            FALSE);
}

}  // namespace ox::test

namespace ox {
namespace {

using test::MessageBoxAnswers;

class LangTest : public testing::Test {
 protected:
  // The profile is written anew so that keys stored by one test do not reach the next. The
  // language database is one object for the whole process and may still hold another test's file,
  // hence the Open at the end.
  void SetUp() override {
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"), L"[Main]\r\n", test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    app_.SetAppTitle(L"Ostrel Player");
    SetApp(&app_);
    SetStrAppCallback(GetAppNameMacros());
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
  }
  // app_ ends with the fixture, so the global pointer to it has to be cleared here.
  void TearDown() override {
    SetStrAppCallback(nullptr);
    SetApp(nullptr);
  }
  std::wstring Profile(const wchar_t* key) { return app_.GetProfileString(L"Languages", key, L"<none>"); }

  CAppBase app_;
};

TEST_F(LangTest, FindLanguageFileRules) {
  struct Case {
    LANGID wanted;
    const wchar_t* file;
  } cases[] = {
      {0x0C07, L"D_li.rdb"},  // primary-language match: last of the sorted listing
      {0x0807, L"B_ch.rdb"},  // exact
      {0x0809, L"uk.rdb"},
      {0x040C, L"en.rdb"},    // ResDBVersion 0 is no language file
      {0x0410, L"en.rdb"},    // nor is a file without language.name
      {0x0413, L"en.rdb"},    // nor a name beginning with a dot
  };
  for (const Case& c : cases) {
    std::wstring name;
    // en.rdb matches the fallback 0x0409 exactly, so getting it for another id shows that no file
    // of the wanted language was accepted.
    ASSERT_TRUE(FindLanguageFile(&name, c.wanted, 0x0409)) << c.wanted;
    EXPECT_EQ(name, c.file) << std::hex << c.wanted;
  }
}

TEST_F(LangTest, InstallLanguageIsUsedOnce) {
  app_.WriteProfileString(L"Languages", L"Current", L"uk.rdb");
  app_.WriteProfileInt(L"Languages", L"InstallLanguageId", 0x0411);  // no Japanese file
  // ApplyInstallLanguage passes the same id as wanted and fallback, so en.rdb is not offered in
  // place of Japanese. The key is removed even so, and Current keeps its value.
  EXPECT_FALSE(ApplyInstallLanguage());
  EXPECT_EQ(Profile(L"InstallLanguageId"), L"<none>");
  EXPECT_EQ(Profile(L"Current"), L"uk.rdb");

  app_.WriteProfileInt(L"Languages", L"InstallLanguageId", 0x0807);
  EXPECT_TRUE(ApplyInstallLanguage());
  EXPECT_EQ(Profile(L"InstallLanguageId"), L"<none>");
  EXPECT_EQ(Profile(L"Current"), L"B_ch.rdb");
  EXPECT_EQ(GetLanguageFilePath(), test::InProgramFolder(L"Language\\B_ch.rdb"));
}

TEST_F(LangTest, CurrentLanguageAndDefault) {
  EXPECT_EQ(GetLanguageFilePath(), L"");
  app_.WriteProfileString(L"Languages", L"Default", L"uk.rdb");
  // Current is not set yet, so Default decides.
  EXPECT_EQ(GetLanguageFilePath(), test::InProgramFolder(L"Language\\uk.rdb"));
  // Only the file name is stored. The folder C:\somewhere is dropped, and the name is later looked
  // up in the program's Language folder.
  SetCurrentLanguage(L"C:\\somewhere\\a_de.rdb", FALSE);
  EXPECT_EQ(Profile(L"Current"), L"a_de.rdb");
  ASSERT_TRUE(LoadLanguageDB());
  EXPECT_EQ(GetLanguageDB().GetPath(), test::InProgramFolder(L"Language\\a_de.rdb"));
  // A current file that does not load: the user's language or US English.
  SetCurrentLanguage(L"missing.rdb", FALSE);
  ASSERT_TRUE(LoadLanguageDB());
  // Which file is loaded depends on the user language of the machine running the test, so only a
  // non-empty path can be expected.
  EXPECT_FALSE(GetLanguageDB().GetPath().empty());
}

TEST_F(LangTest, NoLanguageFileShowsResourceString6) {
  ResourceModules& modules = GetResourceModules();
  ASSERT_TRUE(modules.Load(nullptr, L"OXCore.lr", 0x0409));
  std::wstring folder = test::InProgramFolder(L"Language");
  // With the folder renamed, both the stored file name and the folder search find nothing. It is
  // renamed back straight after the call, before any check that could end the test, because the
  // other tests need it.
  ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + L".away").c_str()));
  MessageBoxAnswers answers;
  BOOL loaded = LoadLanguageDB();
  MoveFileW((folder + L".away").c_str(), folder.c_str());
  EXPECT_FALSE(loaded);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text,
            L"Unable to load localized resource.\n\nPlease reinstall the product.");
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(LangTest, ResDBLookups) {
  const CResDB& db = GetLanguageDB();
  EXPECT_EQ(db.GetText(L"title", L"dlg.test"), L"Dialog title");
  // The key is not in dlg.test and comes from the fallback section that Open sets. The database
  // hands out #ProductName# unreplaced.
  EXPECT_EQ(db.GetText(L"greeting", L"dlg.test"), L"Hello from #ProductName#");  // from strings
  EXPECT_EQ(db.GetText(L"missing", nullptr, L"dflt"), L"dflt");
  CResDB invalid;
  EXPECT_FALSE(invalid.Open(test::InProgramFolder(L"Language\\bad.rdb").c_str()));
  // A refused file leaves no path behind, so an empty path means that no language file is open.
  EXPECT_EQ(invalid.GetPath(), L"");
}

TEST_F(LangTest, ResourceLibrariesAreDataFilesWithFallThrough) {
  ResourceModules modules;
  ASSERT_TRUE(modules.Load(nullptr, L"OXCore.lr", 0x0409));
  // Data-file handles carry a tag in their low bits; no code of theirs ran.
  EXPECT_NE(reinterpret_cast<uintptr_t>(modules.GetLanguageLibrary()) & 3, 0u);
  EXPECT_NE(reinterpret_cast<uintptr_t>(modules.GetBaseLibrary()) & 3, 0u);
  // GetHandle gives the language library when there is one and the base library otherwise, as the
  // second Load below shows.
  EXPECT_EQ(modules.GetHandle(), modules.GetLanguageLibrary());
  wchar_t text[64];
  EXPECT_GT(modules.LoadString(7, text, 64), 0);
  EXPECT_STREQ(text, L"english seven");
  EXPECT_GT(modules.LoadString(8, text, 64), 0);  // only in the base library
  EXPECT_STREQ(text, L"$(AppName) base eight");
  EXPECT_EQ(modules.LoadString(999, text, 64), 0);
  EXPECT_STREQ(text, L"");

  // FALSE here means only that the language library is absent. The base library is loaded all the
  // same and answers the lookups, and the English library of the first Load is no longer asked.
  EXPECT_FALSE(modules.Load(nullptr, L"OXCore.lr", 0x0407));  // no German library
  EXPECT_EQ(modules.GetHandle(), modules.GetBaseLibrary());
  modules.LoadString(7, text, 64);
  EXPECT_STREQ(text, L"base seven");

  GetResourceModules().Load(nullptr, L"OXCore.lr", 0x0409);
  // LoadResString reads from the shared modules and expands macros, while LoadString above gave
  // $(AppName) as it is stored.
  EXPECT_STREQ(LoadResString(8), L"Ostrel Player base eight");
}

TEST_F(LangTest, FileVersion) {
  std::wstring version;
  ASSERT_TRUE(GetFileVersionString(test::InProgramFolder(L"OXCore.lr").c_str(), L"FileVersion", &version));
  EXPECT_EQ(version, L"1.5.1.338 (test build)");
  EXPECT_FALSE(GetFileVersionString(test::InProgramFolder(L"missing.dll").c_str(), L"FileVersion", &version));
}

// A text from FormatText lives in one of sixteen buffers of the calling thread. It holds for 15
// further uses on that thread, so a caller who needs it longer must copy it. The 40 calls of the
// other thread go round a ring of sixteen more than twice, so a shared ring would have overwritten
// the first text.
TEST_F(LangTest, RingOfSixteenPerThread) {
  const wchar_t* first = FormatText(L"first %d", 1);
  EXPECT_STREQ(first, L"first 1");
  // Another thread formatting does not touch this thread's texts.
  std::thread other([] {
    for (int i = 0; i < 40; ++i) FormatText(L"other thread %d", i);
  });
  other.join();
  EXPECT_STREQ(first, L"first 1");
  for (int i = 2; i <= 16; ++i) FormatText(L"text %d", i);
  EXPECT_STREQ(first, L"first 1");  // 15 further uses: still there
  FormatText(L"seventeenth");
  EXPECT_STREQ(first, L"seventeenth");  // the 17th use overwrites the 1st
}

TEST_F(LangTest, FormattingIsCheckedAndExpandsMacros) {
  EXPECT_STREQ(FormatText(L"$(AppName): %s=%d", L"key", 5), L"Ostrel Player: key=5");
  // A language text asking for more than the call gives.
  std::wstring format = GetLanguageDB().GetText(L"format.error.incorrect.password");
  // The one argument goes to %s. %d finds none left and %n is not supported, so both are copied as
  // they stand.
  EXPECT_STREQ(FormatText(format.c_str(), L"only"), L"Wrong password only %d %n.");
  EXPECT_STREQ(FormatText(L"%s"), L"%s");
  std::wstring long_text(5000, L'x');
  // A text of 5000 characters comes back as 4095: longer results are cut, not refused.
  EXPECT_EQ(wcslen(FormatText(L"%s", long_text)), 4095u);
  EXPECT_STREQ(ExpandMacros(L"$(Nothing)"), L"$(Nothing)");
  const wchar_t* plain = L"no macro";
  // This compares pointers, not texts. Without a macro the caller's own string comes back, so the
  // result lives only as long as that string.
  EXPECT_EQ(ExpandMacros(plain), plain);  // handed back as it is
}

TEST_F(LangTest, CopyStringN) {
  wchar_t buffer[8];
  // The filler makes a missing terminator or a stray write visible.
  wmemset(buffer, L'#', 8);
  EXPECT_EQ(CopyStringN(buffer, L"", 8), 0);
  EXPECT_STREQ(buffer, L"");  // terminated even for an empty source
  wmemset(buffer, L'#', 8);
  // The size counts the terminator and the result does not: size 4 gives three characters and
  // returns 3.
  EXPECT_EQ(CopyStringN(buffer, L"abcdefghij", 4), 3);
  EXPECT_STREQ(buffer, L"abc");
  EXPECT_EQ(CopyStringN(buffer, L"abc", 0), 0);
  EXPECT_EQ(buffer[0], L'a');  // size 0: untouched
  EXPECT_EQ(CopyStringN(buffer, nullptr, 1), 0);
  EXPECT_EQ(buffer[0], L'\0');
}

// The arguments are split at '|', so "News|Box 1" fills both %s of the watch text, while null and
// "" both count as no parts. Without a usable key text, the cases show three outcomes: a symbolic
// name for 0x93200005, the bare hex digits for 0x932000AB and the general failure text for
// 0x9FFF1234. The result then goes through format.error, which adds the code.
TEST_F(LangTest, FormatErrorMessageChoices) {
  struct Case {
    uint32_t code;
    const wchar_t* arguments;
    const wchar_t* expected;
  } cases[] = {
      {0x93260013, L"News|Box 1", L"Cannot watch News on Box 1.\r\n(Error 0x93260013)"},
      {0x93260013, nullptr, L"The stream is not available.\r\n(Error 0x93260013)"},
      {0x93260013, L"", L"The stream is not available.\r\n(Error 0x93260013)"},
      // More parts than conversions, and more than ten parts.
      {0x93260013, L"1|2|3|4|5|6|7|8|9|10|11|12", L"Cannot watch 1 on 2.\r\n(Error 0x93260013)"},
      // A key text with conversions and no parts: written as it stands.
      {0x93260400, nullptr, L"Transfer %s %d\r\n(Error 0x93260400)"},
      {0x932000AB, nullptr, L"932000ab\r\n(Error 0x932000AB)"},
      {0x93200005, nullptr, L"VXST_E_CONNECT\r\n(Error 0x93200005)"},  // its key is empty here
      {0x9FFF1234, nullptr, L"The operation failed.\r\n(Error 0x9FFF1234)"},
  };
  for (const Case& c : cases) {
    std::wstring text;
    FormatErrorMessage(&text, static_cast<HRESULT>(c.code), c.arguments);
    EXPECT_EQ(text, c.expected) << std::hex << c.code;
  }
  EXPECT_EQ(FormatErrorMessage(static_cast<HRESULT>(0x9FFF1234)),
            L"The operation failed.\r\n(Error 0x9FFF1234)");
  std::wstring custom;
  FormatErrorMessage(&custom, static_cast<HRESULT>(0x9FFF1234), nullptr, L"[%d|%s]");
  // The message text is the first argument. %d does not fit a text, so it is copied and uses up
  // nothing, and %s then takes the message.
  EXPECT_EQ(custom, L"[%d|The operation failed.\r\n]");  // each conversion by its type
}

// Stands in for the main window: it records what it is asked to show and answers IDRETRY without
// opening anything. The text is copied because the pointer need not outlive the call.
class ScriptedMainWindow : public IMainWindow {
 public:
  HWND GetHwnd() const override { return nullptr; }
  int ShowMessage(const wchar_t* text, UINT type, UINT) override {
    last_text = text;
    last_type = type;
    return IDRETRY;
  }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }
  std::wstring last_text;
  UINT last_type = 0;
};

TEST_F(LangTest, AppMessageBoxUsesTheMainWindowWhenThereIsOne) {
  MessageBoxAnswers answers({IDNO});
  EXPECT_EQ(AppMessageBox(L"plain", MB_YESNO), IDNO);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].caption, L"Ostrel Player");

  ScriptedMainWindow main;
  SetThreadMainWindow(&main);
  EXPECT_EQ(AppMessageBox(L"through main", MB_RETRYCANCEL), IDRETRY);
  // main is a local object, so it must be unregistered before the test ends.
  SetThreadMainWindow(nullptr);
  EXPECT_EQ(main.last_text, L"through main");
  EXPECT_EQ(main.last_type, static_cast<UINT>(MB_RETRYCANCEL));
  // The count is still 1, so the second message went to the main window alone and opened no
  // message box.
  EXPECT_EQ(answers.requests().size(), 1u);
}

// With TRUE the window and its direct children are expanded. The grandchild keeps its macro, so
// deeper windows need a call on their own parent.
TEST_F(LangTest, ExpandWindowMacrosOneLevel) {
  HWND parent = CreateWindowExW(0, L"STATIC", L"$(AppName) window", WS_POPUP, 0, 0, 10, 10,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);
  HWND child = CreateWindowExW(0, L"STATIC", L"child of $(AppName)", WS_CHILD, 0, 0, 5, 5, parent,
                               nullptr, nullptr, nullptr);
  HWND grandchild = CreateWindowExW(0, L"STATIC", L"$(AppName)", WS_CHILD, 0, 0, 5, 5, child,
                                    nullptr, nullptr, nullptr);
  EXPECT_TRUE(ExpandWindowMacros(parent, TRUE));
  wchar_t text[64];
  GetWindowTextW(parent, text, 64);
  EXPECT_STREQ(text, L"Ostrel Player window");
  GetWindowTextW(child, text, 64);
  EXPECT_STREQ(text, L"child of Ostrel Player");
  GetWindowTextW(grandchild, text, 64);
  EXPECT_STREQ(text, L"$(AppName)");
  // Destroying the parent destroys its child windows as well.
  DestroyWindow(parent);
}

}  // namespace
}  // namespace ox
