/*
 * Checks the settings functions against a real profile file, a small language file and a shell
 * launcher that records addresses instead of opening them. PopulateProgramFolder writes the
 * language file that SetUp opens, so it has to run before the tests. Each test starts from a
 * profile with an empty [Main] section, sees the defaults first and then changes keys through Set.
 * The application, the launcher and the main window are registered by pointer to objects of the
 * fixture or the test, so they are unregistered before those objects go.
 */
#include "core/settings/app_settings.h"

#include <gtest/gtest.h>

#include "core/crypto/protected_text.h"
#include "core/lang/res_db.h"
#include "core/system/url.h"
#include "framework/app/testing/program_folder.h"

namespace ox::test {

// The tests depend on these texts: language id 0x0409 shows up as langid=1033, error.open.url has
// more placeholders than OpenUrl fills, and the stop command has an empty name and no category,
// the two ways a text can be absent.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"Language\\en.rdb",
                L"[Main]\r\nResDBVersion=1\r\nlanguage.name=English\r\nlanguage.id=0x0409\r\n"
                L"[strings]\r\n"
                L"[player.messages]\r\nerror.open.url=Cannot open %s (%d %s)\r\n"
                L"[remote.translate]\r\nid.remote.play.name=Play\r\nid.remote.play.category=Transport\r\n"
                L"id.remote.stop.name=\r\n",
                TextEncoding::kUtf16Bom);
}

}  // namespace ox::test

namespace ox {
namespace {

class AppSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Rewriting the file drops the keys an earlier test stored.
    test::WriteTextFile(test::InProgramFolder(L"OXCore.ini"), L"[Main]\r\n", test::TextEncoding::kAnsi);
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\en.rdb").c_str()));
  }
  void TearDown() override { SetApp(nullptr); }
  void Set(const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    app_.WriteProfileString(section, key, value);
  }

  // Counts restarts instead of performing them, so SetCurrentSkin can be tested with restart set.
  class RestartCounter : public CAppBase {
   public:
    void Restart() override { ++restarts; }
    int restarts = 0;
  } app_;
};

TEST_F(AppSettingsTest, FeatureSwitches) {
  struct Case {
    int id;
    int expected;
  };
  const Case nothing_set[] = {{0, 0}, {6, 0}, {9, 0}, {11, 0}, {12, 0}, {13, 0}, {15, 0}};
  for (const Case& c : nothing_set) EXPECT_EQ(IsFeatureEnabled(c.id), c.expected) << c.id;

  Set(L"Main", L"RemoteFwUpdate", L"1");
  // The 7 and the 5 tell the two kinds of switch apart: 9 must come out as 1, while 11 must keep
  // its 5.
  Set(L"Main", L"HighQualityMode", L"7");
  Set(L"Main", L"DebugRemote", L"5");
  Set(L"Main", L"DevOnlyWizardPage", L"1");
  Set(L"Main", L"OEM", L"hAlVeRn");
  const Case all_set[] = {{0, 0}, {2, 0}, {5, 0}, {6, 1}, {9, 1}, {11, 5},
                          {12, 0}, {13, 0}, {14, 1}, {15, 1}, {16, 1}};
  for (const Case& c : all_set) EXPECT_EQ(IsFeatureEnabled(c.id), c.expected) << c.id;

  // The override reaches id 0 through the default case, but not 12, which is constant, nor 11,
  // which still gives the stored 5.
  SetFeatureOverride(1);
  EXPECT_EQ(IsFeatureEnabled(0), 1);
  EXPECT_EQ(IsFeatureEnabled(12), 0);
  EXPECT_EQ(IsFeatureEnabled(11), 5);
  // The override outlives the fixture, so it has to be reset for the tests that follow.
  SetFeatureOverride(0);
  // One extra character must break the match, which rules out a comparison by prefix.
  Set(L"Main", L"OEM", L"HALVERN2");
  EXPECT_EQ(IsFeatureEnabled(15), 0);
}

TEST_F(AppSettingsTest, BuiltInSecretsAreSettings) {
  EXPECT_EQ(GetFactoryPassword(L"Admin"), L"vorpl");
  EXPECT_EQ(GetFactoryPassword(L"guest"), L"mabir");
  EXPECT_EQ(GetFactoryPassword(nullptr), L"mabir");
  EXPECT_EQ(GetBuiltInSecret(BuiltInSecret::kPackagePassword), L"Qp6iTc6UkE4hYa5IgR2g");
  EXPECT_EQ(GetBuiltInSecret(BuiltInSecret::kPlaceholderPassword), L"Kw4$pT9zQe2Lx7");
  // One password is stored plain and the next one protected, and both forms must be readable.
  Set(L"Defaults", L"AdminPassword", L"plain-admin");
  EXPECT_EQ(GetFactoryPassword(L"ADMIN"), L"plain-admin");
  std::wstring protectedText = ProtectText(L"s3cret");
  // An empty text would read like a missing key, and the check below would then see the fallback.
  ASSERT_FALSE(protectedText.empty());
  Set(L"Defaults", L"GuestPassword", protectedText.c_str());
  EXPECT_EQ(GetFactoryPassword(L"guest"), L"s3cret");
}

TEST_F(AppSettingsTest, SmallSettings) {
  std::wstring text;
  GetEpgZipId(&text);
  EXPECT_EQ(text.size(), 5u);
  SetEpgLineupId(L"LINEUP-7");
  GetEpgLineupId(&text);
  EXPECT_EQ(text, L"LINEUP-7");
  EXPECT_FALSE(GetAttachFrameVideoPanels());
  SetAttachFrameVideoPanels(TRUE);
  EXPECT_TRUE(GetAttachFrameVideoPanels());
  // Read back as text to show that TRUE is stored as 1.
  EXPECT_EQ(app_.GetProfileString(L"Main", L"AttachFrameVideoPanels"), L"1");

  // The folder given here is dropped when storing, and the Plugins folder takes its place when
  // reading.
  SetVisualizationDll(L"C:\\x\\vis_milk.dll");
  GetVisualizationDllPath(&text);
  EXPECT_EQ(text, test::InProgramFolder(L"Plugins\\vis_milk.dll"));

  GetSkinPath(&text);
  EXPECT_EQ(text, test::InProgramFolder(L"Skin\\Redline.tqs"));
  // No skin has been stored yet, so the edition alone changes the result.
  Set(L"Main", L"OEM", L"Halvern");
  GetSkinPath(&text);
  EXPECT_EQ(text, test::InProgramFolder(L"Skin\\GrayExplorer.tqs"));
  SetCurrentSkin(L"D:\\skins\\Blue.tqs", FALSE);
  EXPECT_EQ(app_.GetProfileString(L"Skins", L"Current"), L"Blue.tqs");
  EXPECT_EQ(app_.restarts, 0);
  // The empty path returns before restart is looked at, so the count stays 0 despite TRUE.
  SetCurrentSkin(L"", TRUE);
  EXPECT_EQ(app_.restarts, 0);
  SetCurrentSkin(L"Green.tqs", TRUE);
  EXPECT_EQ(app_.restarts, 1);
  GetSkinPath(&text);
  EXPECT_EQ(text, test::InProgramFolder(L"Skin\\Green.tqs"));

  EXPECT_FALSE(MatchProductId(1));
  // Lower case on purpose; the id belongs to list 1 only.
  Set(L"Main", L"ProductID", L"oxp-2010");
  EXPECT_TRUE(MatchProductId(1));
  EXPECT_FALSE(MatchProductId(0));

  EXPECT_EQ(GetPackageEntryLimit(), uint64_t(64) << 20);
  Set(L"Main", L"MaxPackageEntryMB", L"8");
  EXPECT_EQ(GetPackageEntryLimit(), uint64_t(8) << 20);
  // A stored 0 is not a missing key, so the 64 has to come from the check in GetPackageEntryLimit
  // rather than from the profile default.
  Set(L"Main", L"MaxPackageEntryMB", L"0");
  EXPECT_EQ(GetPackageEntryLimit(), uint64_t(64) << 20);

  EXPECT_EQ(GetPictureBudget(), 0);
  Set(L"Main", L"MaxPictureMegapixels", L"40");
  EXPECT_EQ(GetPictureBudget(), 40000000);
  Set(L"Main", L"MaxPictureMegapixels", L"-3");
  EXPECT_EQ(GetPictureBudget(), 0);
}

TEST_F(AppSettingsTest, UrlSettingGetsItsParameters) {
  Set(L"URL", L"Support", L"HTTP://Example.COM/Help/Page.aspx");
  Set(L"URL", L"Local", L".\\readme.htm");
  Set(L"Main", L"ProductID", L"A B C");
  std::wstring url;
  GetUrlSetting(&url, L"Support", L"URL");
  // The whole address turns to lower case and the product id loses its blanks. The version comes
  // from the module's version resource, so this text has to change along with it.
  EXPECT_EQ(url, L"http://example.com/help/page.aspx?prodid=abc&version=1.5.1.338&langid=1033");
  Set(L"URL", L"Support", L"https://h/p?prodid=old&x=1");
  GetUrlSetting(&url, L"Support", L"URL");
  // The old prodid is replaced where it stood, before x, while the parameters that were not there
  // yet go to the end.
  EXPECT_EQ(url, L"https://h/p?prodid=abc&x=1&version=1.5.1.338&langid=1033");
  GetUrlSetting(&url, L"Local", L"URL");
  EXPECT_EQ(url, L".\\readme.htm");
  GetUrlSetting(&url, L"Missing", L"URL");
  EXPECT_EQ(url, L"");
}

TEST_F(AppSettingsTest, OpenUrlThroughTheShellAndItsFailureMessage) {
  std::vector<std::wstring> opened;
  bool succeed = true;
  ShellLauncher launcher;
  // Captured by reference, so clearing succeed later turns this same launcher into a failing one.
  launcher.shellOpen = [&](const std::wstring& url, int) {
    opened.push_back(url);
    return succeed;
  };
  launcher.run = [](const std::string&, int) { return false; };
  SetShellLauncher(&launcher);
  Set(L"URL", L"Home", L"http://Home.Example/");
  EXPECT_TRUE(OpenUrlSetting(L"Home", FALSE, SW_SHOWNORMAL));
  EXPECT_FALSE(OpenUrlSetting(L"Nothing", FALSE, SW_SHOWNORMAL));
  EXPECT_FALSE(OpenUrlSetting(L"", FALSE, SW_SHOWNORMAL));
  // Three calls but one address: the missing setting and the empty key must stop before the shell
  // is asked.
  ASSERT_EQ(opened.size(), 1u);
  // Compares the 20 characters up to the slash, because the added parameters follow it.
  EXPECT_EQ(opened[0].compare(0, 20, L"http://home.example/"), 0);

  succeed = false;
  // Has to exist before the failing call, as it answers the message box that the call brings up.
  test::MessageBoxAnswers answers;
  EXPECT_FALSE(OpenUrl(L"http://fails.example/", FALSE, SW_SHOWNORMAL));
  SetShellLauncher(nullptr);
  ASSERT_EQ(answers.requests().size(), 1u);
  // The language text asks for more than the call gives: written as it is.
  EXPECT_EQ(answers.requests()[0].text, L"Cannot open http://fails.example/ (%d %s)");
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(AppSettingsTest, LocalHelpPagesAreTheOnlyFilesOpened) {
  std::vector<std::wstring> opened;
  std::vector<std::string> run;
  ShellLauncher launcher;
  launcher.shellOpen = [&](const std::wstring& url, int) {
    opened.push_back(url);
    return true;
  };
  launcher.run = [&](const std::string& command, int) {
    run.push_back(command);
    return false;
  };
  SetShellLauncher(&launcher);
  // The ".." here stays inside the program folder, so the path comes down to Manual.CHM and is
  // opened.
  Set(L"URL", L"Help", L".\\Help\\..\\Manual.CHM");
  EXPECT_TRUE(OpenUrl(L".\\Help\\index.htm", FALSE, SW_SHOWNORMAL));
  EXPECT_TRUE(OpenUrlSetting(L"Help", TRUE, SW_SHOWNORMAL));
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], test::InProgramFolder(L"Help\\index.htm"));
  EXPECT_EQ(opened[1], test::InProgramFolder(L"Manual.CHM"));

  opened.clear();
  run.clear();  // the registered viewer of help files may have been asked
  const std::wstring outside = test::InProgramFolder(L"..\\elsewhere.htm");
  // Each entry is refused for a different reason, among them a program, a path that climbs out of
  // the folder, a colon in the file name, a text file and a full path elsewhere.
  const wchar_t* refused[] = {L".\\OstrelPlayer.exe", L".\\..\\outside.htm",
                              L".\\Help\\..\\..\\x.html", L".\\run.exe:a.htm",
                              L".\\notes.txt", outside.c_str()};
  for (const wchar_t* url : refused) {
    // Created anew for each address, so the count of 1 belongs to that address alone.
    test::MessageBoxAnswers answers;
    EXPECT_FALSE(OpenUrl(url, TRUE, SW_SHOWNORMAL)) << url;
    EXPECT_EQ(answers.requests().size(), 1u) << url;  // the user is told
  }
  SetShellLauncher(nullptr);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(run.empty());
}

// Supplies the video player window to LaunchTuningWizard; the other methods return neutral values
// to complete the interface.
class VideoMainWindow : public IMainWindow {
 public:
  explicit VideoMainWindow(HWND player) : player_(player) {}
  HWND GetHwnd() const override { return nullptr; }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDOK; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return player_; }

 private:
  HWND player_;
};

TEST_F(AppSettingsTest, LaunchTuningWizard) {
  EXPECT_FALSE(LaunchTuningWizard());  // no program set
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  // A harmless program of the system stands in for the wizard.
  Set(L"TQTuning", L"TuningWizard", (std::wstring(system) + L"\\hostname.exe").c_str());
  Set(L"TQTuning", L"TuningFirstTime", L"1");
  EXPECT_FALSE(LaunchTuningWizard());  // no main window with a player
  // Created without WS_VISIBLE, so nothing appears on the screen, yet GetWindowRect still gives
  // its rectangle.
  HWND player = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(player);
  VideoMainWindow main(player);
  SetThreadMainWindow(&main);
  EXPECT_TRUE(LaunchTuningWizard());
  EXPECT_EQ(app_.GetProfileString(L"TQTuning", L"TuningFirstTime"), L"0");
  // A bare name is resolved against the program folder, where this file does not exist, so the
  // start itself fails although the player is there.
  Set(L"TQTuning", L"TuningWizard", L"missing-wizard.exe");
  EXPECT_FALSE(LaunchTuningWizard());
  SetThreadMainWindow(nullptr);
  DestroyWindow(player);
}

TEST_F(AppSettingsTest, RemoteCommandTexts) {
  // The marker text shows whether a call replaced it.
  std::wstring name = L"keep", category = L"keep";
  EXPECT_EQ(GetRemoteCommandTexts()->GetRemoteCommandText(L"id.remote.play", &name, &category), 0);
  EXPECT_EQ(name, L"Play");
  EXPECT_EQ(category, L"Transport");
  name = category = L"keep";
  GetRemoteCommandTexts()->GetRemoteCommandText(L"id.remote.stop", &name, &category);
  EXPECT_EQ(name, L"keep");  // an empty text replaces nothing
  // This command has no category key at all, and that must act like the empty name.
  EXPECT_EQ(category, L"keep");
}

}  // namespace
}  // namespace ox
