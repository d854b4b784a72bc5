// The run of the application inside a test program folder, with stand-ins
// for the parts that later bind the real ones (main window, wizard), and the
// run's own skin loading.
#include "core/app/ostrel_app.h"
#include "core/app/testing/stand_in_main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "core/log/log.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ids.h"
#include "core/skin/layout/layout.h"
#include "core/skin/storage/cabinet.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/testing/test_images.h"
#include "core/skin/theme/skin_theme.h"
#include "core/update/async_update.h"
#include "core/usage/usage_reporting.h"
#include "framework/app/testing/program_folder.h"
#include "framework/handle/handle.h"
#include "framework/window/window.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Prepares the folder that the tests run the program from. File names are appended straight to the
// argument, so folder has to end with a backslash. The settings file gets an empty [Main] section,
// which leaves the settings to the code's defaults until a test writes one.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
  // The deliverable itself, to load it as the launcher does.
  CreateDirectoryW((folder + L"dll").c_str(), nullptr);
  // FALSE lets the copy replace a library left by an earlier run. The result is not looked at:
  // when no library has been built, the dll folder stays empty and the loading test further down
  // skips itself.
  CopyFileW((BuildFolder() + L"OXCore.dll").c_str(), (folder + L"dll\\OXCore.dll").c_str(), FALSE);
  InstallEnglishLanguage(folder);
  InstallDefaultSkin(folder);
}
}  // namespace ox::test

namespace ox {
namespace {

// The calls that reached the collaborators and the discovery, in the order they came. SetUp
// empties it, and a test that makes several runs empties it again before counting events of the
// next run.
std::vector<std::string> g_events;
// What the command map answered while the player's window was made.
std::vector<uint32_t> g_commandIds;

// A discovery that only counts (no datagram leaves the test).
class FakeDiscovery final : public IOXIL_Discovery {
 public:
  // Grants IUnknown alone. The out pointer is cleared before the check, so a refused caller holds
  // null and not a stale value, and a granted one owns a reference of its own.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The new count is kept in a local because the member is gone once the object has deleted
  // itself.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetNotify(IOXIL_Notify** out) override { return E_NOINTERFACE; }
  // Records which kind of search was asked for: a true oneShot gives "discovery.once", a false one
  // "discovery.start". The player runs below expect the second.
  HRESULT STDMETHODCALLTYPE Start(BOOL oneShot, DWORD, WORD) override {
    g_events.push_back(oneShot ? "discovery.once" : "discovery.start");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }

 private:
  // Starts at 1, the reference that CreateFakeDiscovery hands to its caller; that caller's Release
  // is what deletes the object.
  ULONG refs_ = 1;
};

HRESULT __cdecl CreateFakeDiscovery(IOXIL_Discovery** out) {
  *out = new FakeDiscovery();
  return S_OK;
}

// Once the player's loop runs, asks for a restart (while restarts are
// left) or closes the main window, as a user would.
int* g_restarts = nullptr;
// A timer procedure without a window, so it is called when the running message loop dispatches
// WM_TIMER on its thread. With one restart left, the first run lowers the count to 0 and restarts;
// the second run finds 0 and closes the window, which ends the loop.
void CALLBACK CloseOrRestart(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer set with SetTimer repeats until it is killed. Without this line a later tick could ask
  // for another restart or close a window of the next run.
  KillTimer(nullptr, id);
  if (g_restarts && *g_restarts > 0) {
    --*g_restarts;
    EnsureCoreLoaded().app->Restart();  // posts WM_CLOSE to the main window
  } else if (IMainWindow* window = GetThreadMainWindow()) {
    // Posted, not sent, so the window closes from the loop itself after this callback has
    // returned.
    PostMessageW(window->GetHwnd(), WM_CLOSE, 0, 0);
  }
}

// The application's outside parts as the tests need them: calls are recorded in g_events, answers
// are fixed by the constructor, and real_, when set, takes over just the loading and closing of
// the skin. The application owns the object, while the restart counter stays with the test.
class Collaborators final : public IAppCollaborators {
 public:
  // The wizard argument is what RunWizard returns, and wizardStartsPlayer is what it reports
  // through its out parameter. The restarts pointer is kept as it is, so the integer has to
  // outlive every run that uses this object.
  explicit Collaborators(int* restarts, HRESULT wizard = S_OK, bool wizardStartsPlayer = false)
      : restarts_(restarts), wizard_(wizard), startPlayer_(wizardStartsPlayer) {}
  // The program's own skin loading instead of the stand-in; seen (when
  // given) is called as the main window is made.
  Collaborators& WithRealSkin(std::function<void()> seen) {
    real_ = MakeDefaultCollaborators();
    return WhenWindowMade(std::move(seen));
  }
  // Called as the main window is made, with the stand-in skin.
  Collaborators& WhenWindowMade(std::function<void()> seen) {
    seen_ = std::move(seen);
    return *this;
  }
  bool LoadLanguage() override { return true; }
  std::wstring GetString(const char* key) override {
    // Gives the key back as its own text, so that a message box shows which keys were used. The
    // one real format string lets the second-instance test see two names filled in. Widening
    // character by character is right for these plain ASCII keys.
    std::string k = key;
    if (k == "error.another.instance.running") return L"Already running: %s / %s";
    return std::wstring(k.begin(), k.end());
  }
  bool IsFeatureEnabled(int) override { return false; }
  HRESULT CheckSystemRequirements() override {
    g_events.push_back("requirements");
    return S_OK;
  }
  HRESULT LoadSkinAndCommands() override {
    g_events.push_back("skin");
    return real_ ? real_->LoadSkinAndCommands() : S_OK;
  }
  void CloseSkinAndCommands() override {
    if (real_) real_->CloseSkinAndCommands();
  }
  std::unique_ptr<IPlayerMainWindow> CreateMainWindow() override {
    g_events.push_back("window");
    // Runs after the skin has been loaded and before the main window exists. An empty function is
    // skipped, which lets WithRealSkin(nullptr) ask for the real skin without a callback.
    if (seen_) seen_();
    // The second argument tells the map whether an unknown name may be given a new id. The
    // built-in name is looked up without that, the skin's own name with it, so the pair shows both
    // a fixed id and the first one handed out.
    g_commandIds = {GetCommandIdMap().Lookup(u"id.remote.pad.5", false),
                    GetCommandIdMap().Lookup(u"id.skin.own.button", true)};
    g_restarts = restarts_;
    // The timer belongs to this thread and not to the window being made. Its 50 ms tick can reach
    // the callback only when messages are dispatched, so the close request arrives with the player
    // already in its loop.
    SetTimer(nullptr, 0, 50, &CloseOrRestart);
    return MakeStandInMainWindow();
  }
  // The mode is part of the event's name, so a test can tell the wizard's variants apart:
  // "wizard.0" for plain /wizard, "wizard.1" with /choice, "wizard.2" with /mfgtest.
  HRESULT RunWizard(int mode, bool* startPlayer) override {
    g_events.push_back("wizard." + std::to_string(mode));
    *startPlayer = startPlayer_;
    return wizard_;
  }
  void StartUsageReporting() override {}
  void StopUsageReporting() override {}
  void StartUpdate() override { g_events.push_back("update.start"); }
  void StopUpdate() override { g_events.push_back("update.stop"); }

 private:
  int* restarts_;
  HRESULT wizard_;
  bool startPlayer_;
  std::unique_ptr<IAppCollaborators> real_;
  std::function<void()> seen_;
};

// A file another handle may hold open for writing (the program's log).
std::string ReadShared(const std::wstring& path) {
  // Sharing for writing is needed while the program has its log open; without it this open would
  // fail with a sharing violation. OPEN_EXISTING keeps the read from creating the log, whose
  // absence is part of what one test compares.
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  // A marker that differs from the empty string, so a missing file and an empty one do not compare
  // equal.
  if (!file) return "<none>";
  // Reads at most the first 65536 bytes; text further on in a longer file is not seen. If the read
  // fails, got stays 0 and the result is empty.
  std::string data(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  data.resize(got);
  return data;
}

// Common ground for the run tests: no profile file, the counting discovery in place of the
// network, test collaborators installed and a second copy refused. A test that wants the player to
// start without a question writes a skeleton profile first.
class AppRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    SetDiscoveryFactory(&CreateFakeDiscovery);
    profile_ = GetProgramFolder() + L"OXProfile.xml";
    DeleteFileW(profile_.c_str());
    app_ = EnsureCoreLoaded().app;
    // The collaborators hold the address of restarts_, so a test can still set the number after
    // SetUp. TearDown takes them away from the application before the fixture and its counter are
    // destroyed.
    app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_));
    // Written each time because the second-instance test sets it to 1 in the same settings.
    app_->WriteProfileInt(L"Main", L"MultiInstance", 0);
  }
  void TearDown() override {
    app_->SetCollaborators(nullptr);
    SetDiscoveryFactory(nullptr);
    DeleteFileW(profile_.c_str());
  }
  // Read as binary, so line ends are not translated and the damaged-profile test compares the
  // exact bytes.
  std::string ReadProfile() {
    std::ifstream in(std::filesystem::path(profile_), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What must hold after a run, whether it went through or ended early: no box manager, no window
  // of the application's thread context, and a profile store that has let go of its data.
  void CheckCoreStopped() {
    EXPECT_EQ(g_pBoxManager, nullptr);
    EXPECT_EQ(GetAppThreadContext()->GetHwnd(), nullptr);
    EXPECT_FALSE(EnsureCoreLoaded().profile->IsLoaded());
  }

  COstrelApp* app_ = nullptr;
  std::wstring profile_;
  int restarts_ = 0;
};

// With no profile, the one question is answered Yes, and the player goes through its normal
// course. The full event list is compared, so the order counts: requirements and discovery come
// before the skin, the skin before the window, and the update starts only once there is a window.
TEST_F(AppRunTest, MissingProfileIsCreatedOnYesAndThePlayerRuns) {
  test::MessageBoxAnswers answers({IDYES});
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_YESNO | MB_ICONERROR));
  EXPECT_EQ(g_events, (std::vector<std::string>{"requirements", "discovery.start", "skin",
                                                "window", "update.start", "update.stop"}));
  std::string profile = ReadProfile();
  EXPECT_NE(profile.find("<DeviceDB"), std::string::npos);
  EXPECT_NE(profile.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""),
            std::string::npos);
  CheckCoreStopped();
}

// Declining leaves no file behind and never gets as far as the main window. The run reports
// E_FAIL, unlike the damaged profile below, which gives 1.
TEST_F(AppRunTest, MissingProfileAndNoEndsTheRun) {
  test::MessageBoxAnswers answers({IDNO});
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), E_FAIL);
  EXPECT_EQ(GetFileAttributesW(profile_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);
  CheckCoreStopped();
}

TEST_F(AppRunTest, DamagedProfileIsKeptAndTheUserIsTold) {
  // Cut off in the middle of an attribute, so the text cannot be parsed as XML. The same bytes are
  // expected back after the run, which shows that the file was not replaced by a new skeleton.
  const std::string damaged = "<?xml version=\"1.0\"?><OXProfile><DeviceDB><Device dbid=";
  std::ofstream(std::filesystem::path(profile_), std::ios::binary) << damaged;
  test::MessageBoxAnswers answers({IDOK});
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 1);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_NE(answers.requests()[0].type & MB_ICONERROR, 0u);
  EXPECT_EQ(ReadProfile(), damaged);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);
  CheckCoreStopped();
}

// A window handler's exception, caught at its window procedure, is told in
// the program's log (a window whose creation failed that way said nothing).
TEST_F(AppRunTest, AnExceptionInAWindowHandlerIsLogged) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  std::string logged;
  bool created = false;
  auto collaborators = std::make_unique<Collaborators>(&restarts_);
  // Capturing by reference is sound because the callback is called inside RunLoop, while the
  // locals of this test still exist.
  collaborators->WhenWindowMade([&] {
    struct Throwing : CWnd {
      OptResult OnTimer(UINT_PTR) override { throw std::runtime_error("the timer's own failure"); }
    } window;
    created = window.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr) != FALSE;
    // Sent on the window's own thread, the message runs the handler before SendMessage returns.
    // The exception has therefore been caught and logged by the time the file is read on the next
    // line.
    window.SendMessage(WM_TIMER, 1);
    logged = ReadShared(GetProgramFolder() + L"OstrelPlayerLog.txt");
  });
  app_->SetCollaborators(std::move(collaborators));
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  EXPECT_TRUE(created);
  EXPECT_NE(logged.find("A window's handler failed: the timer's own failure"), std::string::npos) << logged;
}

TEST_F(AppRunTest, RestartRunsAgain) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  // One restart makes two passes within a single RunLoop call, so the window and the discovery are
  // each counted twice, and the result is that of the last pass.
  restarts_ = 1;
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 2);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "discovery.start"), 2);
  CheckCoreStopped();
}

TEST_F(AppRunTest, ThreeRunsInOneProcessEachStartRunTimeIdsAt43000) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  CommandIdMap& map = GetCommandIdMap();
  // Repeating the run in one process is the point: ids left from a previous run would make the
  // skin's name get 43001 or later the next time.
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
    // While the player ran: the built-in pairs, and a skin's own name got
    // the first run-time id, whatever the runs before gave out.
    EXPECT_EQ(g_commandIds, (std::vector<uint32_t>{41125, 43000})) << run;
    // At the end of the run both maps are empty and the range starts again.
    EXPECT_EQ(map.Lookup(u"id.remote.pad.5", false), 0u);
    // The reverse direction is checked too, because emptying just the map from name to id would
    // leave the old name attached to 41125.
    EXPECT_EQ(map.GetName(41125), u"");
    EXPECT_EQ(map.NextFreeId(), 43000u);
  }
}

TEST_F(AppRunTest, SecondInstanceIsRefusedUnlessAllowed) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  // A fresh load, as a second copy starts: its log is not open yet.
  app_->SetCollaborators(nullptr);
  // This destroys the application that SetUp used, so app_ has to be fetched again on the next
  // line and the collaborators installed anew.
  DestroyCoreObjects();
  app_ = EnsureCoreLoaded().app;
  app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_));
  const std::wstring logPath = GetProgramFolder() + L"OstrelPlayerLog.txt";
  const std::string runningLog = "the running copy's log\n";
  // Known text in the place of the log. If the refused copy opened and restarted the log, these
  // bytes would be gone.
  std::ofstream(std::filesystem::path(logPath), std::ios::binary) << runningLog;
  auto readLog = [&] { return ReadShared(logPath); };
  // Plays the running copy. The mutex is created unowned, so it is the existence of the name that
  // counts, and the handle has to stay open through both runs below.
  HANDLE other = CreateMutexW(nullptr, FALSE, L"OstrelAppMutex");
  {
    test::MessageBoxAnswers answers({IDOK});
    // A refused start returns 1 after a single message. The two names in it are the language keys,
    // since GetString gives keys back as text.
    EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 1);
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text,
              L"Already running: ids.app.name.wizard / ids.app.name.player");
    // Empty even of "requirements": the check for another copy comes before any work that the
    // collaborators do.
    EXPECT_TRUE(g_events.empty());
    // The refused copy never opened the log.
    EXPECT_EQ(GetDebugLog(), nullptr);
    EXPECT_EQ(readLog(), runningLog);
  }
  // The other handle is still open, so this run gets through because of the setting and not
  // because the name has become free.
  app_->WriteProfileInt(L"Main", L"MultiInstance", 1);
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);
  // A copy that runs has its log.
  EXPECT_NE(GetDebugLog(), nullptr);
  EXPECT_NE(readLog().find("Log started"), std::string::npos);
  CloseHandle(other);
}

TEST_F(AppRunTest, CommandLineSwitches) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  // The value 7 is a result that nothing else here produces, so finding it as the run's result
  // shows that it came from the wizard. With false for the player, no window may follow.
  app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_, HRESULT(7), false));
  // Upper-case switches are used here and lower-case ones below; both are expected to be
  // recognised.
  EXPECT_EQ(app_->RunLoop(L"OstrelPlayer.exe /WIZARD /CHOICE", SW_HIDE), 7);
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "wizard.1"), g_events.end());
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);

  g_events.clear();
  EXPECT_EQ(app_->RunLoop(L"x /wizard /MfgTest", SW_HIDE), 7);  // the manufacturing test
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "wizard.2"), g_events.end());
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);

  g_events.clear();
  // /mfgtest only chooses a wizard mode. Without /wizard it changes nothing, and the run opens the
  // player once.
  EXPECT_EQ(app_->RunLoop(L"x /mfgtest", SW_HIDE), 0);  // no /wizard: the player
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);

  // Now the wizard asks for the player, so a single run passes through both: the "wizard.0" event
  // and one window.
  app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_, S_OK, true));
  g_events.clear();
  // The finder's id ends at the space and is stored in lower case, so "/finder:ABC more" yields
  // "abc".
  EXPECT_EQ(app_->RunLoop(L"/wizard /finder:ABC more", SW_HIDE), 0);
  EXPECT_EQ(app_->finderId(), L"abc");
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "wizard.0"), g_events.end());
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);
  // An empty id after the colon replaces the "abc" kept from the run before.
  EXPECT_EQ(app_->RunLoop(L"/finder:", SW_HIDE), 0);
  EXPECT_EQ(app_->finderId(), L"");
}

// Feeds made-up system facts to the requirements check and compares both the result and the
// message keys, in order. The last step asks the machine the test runs on.
TEST(SystemRequirementsTest, VersionsParserAndDirectX) {
  // Builds a DirectX query that gives a fixed version and result. The values are captured by copy,
  // as the returned function is called long after dx has returned.
  auto dx = [](DWORD major, DWORD minor, wchar_t letter, HRESULT hr = S_OK) {
    return [=](DWORD* a, DWORD* b, wchar_t* c) {
      *a = major, *b = minor, *c = letter;
      return hr;
    };
  };
  const HRESULT noParser = REGDB_E_CLASSNOTREG;
  struct Case {
    bool nt;
    DWORD version;
    HRESULT parser;
    // Left null where the check is expected to decide without asking. For version 0x0500 the rows
    // 9.0 'C' and 9.0 'b' show that the letter's case must not matter: as plain codes 'b' (0x62)
    // lies above 'C' (0x43), so an at-least comparison of the raw characters would get one of the
    // two wrong.
    std::function<HRESULT(DWORD*, DWORD*, wchar_t*)> directX;
    HRESULT result;
    std::vector<std::string> keys;
  } cases[] = {
      {true, 0x0A00, S_OK, nullptr, S_OK, {}},  // DirectX is not asked after Windows 2000
      {true, 0x0501, S_OK, dx(0, 0, 0, E_FAIL), S_OK, {}},
      {true, 0x0400, S_OK, nullptr, E_FAIL, {"ids.msg.os.min.w2k"}},
      {false, 0x0A00, S_OK, nullptr, E_FAIL, {"ids.msg.os.min.w2k"}},
      {true, 0x0A00, noParser, nullptr, noParser, {"ids.require.msxml3"}},
      {true, 0x0500, S_OK, dx(9, 0, L'C'), S_OK, {}},
      {true, 0x0500, S_OK, dx(9, 0, L'b'), E_FAIL, {"ids.dx.ver.min"}},
      {true, 0x0500, S_OK, dx(8, 1, 0), E_FAIL, {"ids.dx.ver.min"}},
      {true, 0x0500, S_OK, dx(0, 0, 0, E_NOINTERFACE), E_NOINTERFACE,
       {"ids.dx.ver.failed", "ids.dx.ver.min"}},
  };
  for (const Case& c : cases) {
    SystemFacts facts;
    facts.ntFamily = c.nt;
    facts.version = c.version;
    facts.createXmlParser = [&] { return c.parser; };
    facts.directXVersion = c.directX;
    std::vector<const char*> keys;
    EXPECT_EQ(CheckSystemRequirements(facts, &keys), c.result) << std::hex << c.version;
    // The keys come back as char pointers. They are turned into strings so that their text is
    // compared and not their addresses.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), c.keys) << std::hex << c.version;
  }
  // This machine: a recent Windows with MSXML 3.
  EnsureCoreLoaded();  // COM
  std::vector<const char*> keys;
  EXPECT_EQ(CheckSystemRequirements(GetSystemFacts(), &keys), S_OK);
}

TEST(CoreLibraryTest, LoadingRunsNothingBeforeTheFirstExport) {
  std::wstring dll = GetProgramFolder() + L"dll\\OXCore.dll";
  // Without a built library there is nothing to load, so the test is skipped and does not fail.
  if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no OXCore.dll";
  std::wstring log = GetProgramFolder() + L"OstrelPlayerLog.txt";
  std::string before = ReadShared(log);
  HMODULE module = LoadLibraryW(dll.c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "OstrelBoxRun"), nullptr);
  // DllMain only recorded the module: the log of the program folder was
  // neither created nor rewritten.
  EXPECT_EQ(ReadShared(log), before);
  FreeLibrary(module);
}

TEST(CoreUnloadTest, TheLogIsClosedAndTheObjectsDestroyedInReverse) {
  EnsureCoreLoaded();
  OpenCoreLog();
  // Copied before the teardown, because the list is empty afterwards. It serves twice: reversed as
  // the expected order of destruction, and as it is for the rebuild.
  const std::vector<std::string> built = BuiltCoreObjects();
  ASSERT_GT(built.size(), 10u);
  EXPECT_EQ(built.front(), "worker pool");
  std::vector<std::string> destroyed;
  // The observer writes to a local vector, so it is removed again right after the teardown, before
  // that vector goes out of scope.
  SetCoreUnloadObserver([&](const char* name) {
    destroyed.push_back(name);
    // The log is closed before any object goes.
    if (destroyed.size() == 1)
      EXPECT_NE(ReadShared(GetProgramFolder() + L"OstrelPlayerLog.txt").find("Log stopped"),
                std::string::npos);
  });
  DestroyCoreObjects();
  SetCoreUnloadObserver(nullptr);
  // Reverse order lets an object still use those that were built before it while it is being
  // destroyed. "worker pool", first in the list, is therefore the last to go.
  EXPECT_EQ(destroyed, std::vector<std::string>(built.rbegin(), built.rend()));
  EXPECT_EQ(GetDebugLog(), nullptr);
  EXPECT_EQ(GetApp(), nullptr);
  EXPECT_TRUE(BuiltCoreObjects().empty());
  // The next call of an export builds them again; the log waits for the
  // run's one-copy check.
  EXPECT_NE(EnsureCoreLoaded().app, nullptr);
  EXPECT_EQ(BuiltCoreObjects(), built);
  // Building the objects does not open the log. That takes the separate call below, which matters
  // to a second copy that must leave the running copy's log alone.
  EXPECT_EQ(GetDebugLog(), nullptr);
  OpenCoreLog();
  EXPECT_NE(GetDebugLog(), nullptr);
}

// The run's own update and usage-reporting objects, from the settings.
TEST_F(AppRunTest, TheRunStartsTheRealUpdateAndReporting) {
  test::StartWinsock();
  const int ctl = test::PeerPort("WEBSERVER_CTL");
  ASSERT_NE(ctl, 0);
  // The wait below looks at the first recorded request, so earlier ones must not be left in the
  // peer's list.
  test::PeerCommand(ctl, "reset");
  std::wstring url = L"http://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER")) + L"/upd/oxupdate.ini";
  app_->WriteProfileString(L"Update", L"URL", url.c_str());
  app_->WriteProfileString(L"Update", L"BIServer", L"http://127.0.0.1:9/report");
  // A null value removes the key, so the updater starts without a wake-up time stored earlier.
  app_->WriteProfileString(L"Update", L"NextWakeup", nullptr);
  std::unique_ptr<IAppCollaborators> parts = MakeDefaultCollaborators();
  parts->StartUsageReporting();
  ASSERT_NE(GetUsageReporting(), nullptr);
  UsageSessionInfo session;
  // Checks that a report is accepted and counted in the queue; whether it is ever delivered is not
  // part of this test.
  EXPECT_EQ(GetUsageReporting()->QueueSessionReport(session), 0);
  EXPECT_EQ(GetUsageReporting()->QueuedReports(), 1u);
  parts->StartUpdate();
  // The request is made in the background, so the test polls the peer's records for up to 20000
  // ms, that is 20 seconds.
  EXPECT_TRUE(test::WaitForRecords(ctl, "REQ", 20000, [](const auto& records) {
    return !records.empty() && records[0].at("path") == "/upd/oxupdate.ini";
  }));
  parts->StopUpdate();
  parts->StopUsageReporting();
  EXPECT_EQ(GetUsageReporting(), nullptr);
  // A null key removes the whole section, so the test addresses do not stay in the settings for
  // later tests.
  app_->WriteProfileString(L"Update", nullptr, nullptr);
}

// ---- The application skin ------------------------------------------------

class AppSkinTest : public AppRunTest {
 protected:
  // The base part comes first, as it loads the core that the language database and the theme
  // belong to. The real language file is needed because the expected messages are built from its
  // texts.
  void SetUp() override {
    AppRunTest::SetUp();
    ASSERT_TRUE(GetLanguageDB().Open(test::InProgramFolder(L"Language\\English.rdb").c_str()));
    skinFolder_ = GetProgramFolder() + L"Skin\\";
    theme_ = EnsureCoreLoaded().skin;
    ASSERT_NE(theme_, nullptr);
  }
  // The theme is closed before its folder is deleted, since an open package could keep the file
  // from being removed. The default skin is then put back because other tests use the same program
  // folder. The settings go while app_ is still at hand, and the base part comes last.
  void TearDown() override {
    if (theme_) theme_->Close();
    test::DeleteFolderTree(skinFolder_);
    test::InstallDefaultSkin(GetProgramFolder());
    for (const wchar_t* key : {L"Current", L"Default"})
      app_->WriteProfileString(L"Skins", key, nullptr);
    for (const wchar_t* key : {L"ProductID", L"OEM"}) app_->WriteProfileString(L"Main", key, nullptr);
    AppRunTest::TearDown();
  }
  std::wstring CurrentSkinSetting() { return app_->GetProfileString(L"Skins", L"Current", L"<none>"); }
  // Builds the expected message from the language text: the path, and for an offer also the name
  // of the default skin.
  static std::wstring Text(const char* key, const std::wstring& a, const wchar_t* b = nullptr) {
    std::wstring format = LanguageText(key);
    return b ? FormatText(format.c_str(), a.c_str(), b) : FormatText(format.c_str(), a.c_str());
  }

  std::wstring skinFolder_;
  SkinTheme* theme_ = nullptr;
};

// A run opens the skin the build ships for its edition, through the
// program's own skin loading: its layout loads and draws from the package's
// images; the end of the run closes it.
TEST_F(AppSkinTest, TheRunOpensTheShippedSkin) {
  struct Edition {
    const wchar_t* oem;
    const wchar_t* skin;
    bool redBand;
  } editions[] = {{nullptr, L"Redline.tqs", true}, {L"HALVERN", L"GrayExplorer.tqs", false}};
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  for (const Edition& e : editions) {
    SCOPED_TRACE(testing::Message() << (e.oem ? "partner edition" : "own edition"));
    // Null removes the setting, which selects the own edition; the second round sets a partner
    // name and so gets a different default skin.
    app_->WriteProfileString(L"Main", L"OEM", e.oem);
    std::wstring path;
    std::vector<bool> found;
    uint32_t titleBand = 0, video = 0;
    HRESULT layoutResult = E_PENDING;
    auto parts = std::make_unique<Collaborators>(&restarts_);
    // The skin is open only while the run lasts, so the callback copies what it sees into locals
    // that are checked afterwards. A failed layout leaves found empty and layoutResult in error,
    // and the comparisons below then report it.
    parts->WithRealSkin([&] {
      path = theme_->path();
      ComPtr<CVXLayout> layout;
      layoutResult = theme_->CreateLayout(L"layout.frame.video", &layout);
      if (FAILED(layoutResult)) return;
      // The caption, the video area, the toolbar's place and the status row.
      for (uint32_t id : {41001u, 41021u, 41023u, 41406u}) found.push_back(layout->FindControl(id) != nullptr);
      skintest::MemoryCanvas canvas(640, 480);
      RECT client = canvas.Rect();
      RecalcLayoutControls(layout.Get(), client);
      DrawLayoutContent(layout.Get(), canvas.dc(), client, nullptr);
      titleBand = canvas.Rgb(300, 20);  // past the caption's text
      video = canvas.Rgb(320, 240);
    });
    app_->SetCollaborators(std::move(parts));
    EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
    EXPECT_EQ(path, skinFolder_ + e.skin);
    EXPECT_EQ(layoutResult, S_OK);
    EXPECT_EQ(found, std::vector<bool>(4, true));
    // The colour is packed as 0xRRGGBB: 0xC01020 would give r = 0xC0, g = 0x10 and b = 0x20, which
    // passes as red because 0xC0 is more than twice 0x10.
    const uint32_t r = (titleBand >> 16) & 0xFF, g = (titleBand >> 8) & 0xFF, b = titleBand & 0xFF;
    EXPECT_GT(r, 0x40u) << std::hex << titleBand;
    if (e.redBand) {
      EXPECT_GT(r, 2 * g) << std::hex << titleBand;  // the red title band
    } else {
      // Grey means that the three channels lie close together: the largest may exceed the smallest
      // by at most 23, as 0x18 is 24 and the comparison is strict.
      EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), 0x18u) << std::hex << titleBand;  // grey
    }
    EXPECT_EQ(video, 0u) << std::hex << video;  // the black video area
    // The callback could use the theme during the run, so this shows that the end of the run
    // closed it again.
    EXPECT_FALSE(theme_->IsOpen());
    EXPECT_EQ(CurrentSkinSetting(), L"<none>");  // nothing was offered or stored
  }
}

// A skin whose frame, band, remote and panel pictures each declare
// 8192 x 8192 pixels (a package of a few hundred KB): the run opens it
// through the program's own skin loading, its layout loads and draws with
// those pictures refused before they are decoded, and the run takes about
// what a run of the shipped skin takes.
TEST_F(AppSkinTest, ARunOfASkinOfHugePicturesTakesWhatTheShippedSkinTakes) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  // The shipped skin with the large pictures in place of its own.
  skintest::SkinPackageBuilder hostile;
  {
    ComPtr<IVXCabinet> shipped;
    PackagePassword password;
    ASSERT_EQ(S_OK, OpenCabinet(test::ShippedSkinPath().c_str(), &shipped, GENERIC_READ, CabinetSniff,
                                password.get(), 0, 0, nullptr));
    // Walks through the shipped package and copies its entries one by one into the new package,
    // with the listed pictures exchanged on the way. The rest stays as shipped, so the pictures
    // are the difference between the two runs.
    for (std::wstring name = shipped->FindFirst(); !name.empty(); name = shipped->FindNext()) {
      const std::string narrow(name.begin(), name.end());
      ComPtr<IStream> stream;
      ASSERT_EQ(S_OK, shipped->OpenStream(name.c_str(), stream.Put(), GENERIC_READ));
      std::string bytes;
      char buffer[65536];
      ULONG got = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got) bytes.append(buffer, got);
      for (const char* large : {"frame.png", "band.png", "remote.png", "panel_top.png", "panel_bottom.png",
                                "panel_side.png"})
        if (_stricmp(narrow.c_str(), large) == 0) bytes = skintest::EncodeSolidPng(8192, 8192, 0x40);
      // Makes sure that the skin's description really names one of the exchanged pictures;
      // otherwise the large files would lie in the package unused and the measurement would show
      // nothing.
      if (narrow == "Skin.xml") ASSERT_NE(std::string::npos, bytes.find("frame.png"));
      hostile.Entry(narrow, bytes);
    }
  }
  const std::wstring hostilePath = skinFolder_ + L"Huge.tqs";
  ASSERT_EQ(S_OK, hostile.Write(skintest::PackageKind::kZip, hostilePath));
  // The starting values are ones the checks reject: E_PENDING is not S_OK, and 1 is not black. A
  // callback that is never reached therefore fails the test.
  struct Run {
    const wchar_t* current;
    size_t peak = 0;
    HRESULT layout = E_PENDING;
    uint32_t video = 1;
  } runs[] = {{nullptr}, {L"Huge.tqs"}};
  // The shipped skin runs first and gives the baseline that the second run is measured against.
  for (Run& run : runs) {
    SCOPED_TRACE(testing::Message() << (run.current ? "large pictures" : "shipped"));
    app_->WriteProfileString(L"Skins", L"Current", run.current);
    auto parts = std::make_unique<Collaborators>(&restarts_);
    parts->WithRealSkin([&] {
      ComPtr<CVXLayout> layout;
      run.layout = theme_->CreateLayout(L"layout.frame.video", &layout);
      if (FAILED(run.layout)) return;
      skintest::MemoryCanvas canvas(640, 480);
      RECT client = canvas.Rect();
      RecalcLayoutControls(layout.Get(), client);
      DrawLayoutContent(layout.Get(), canvas.dc(), client, nullptr);
      run.video = canvas.Rgb(320, 240);
    });
    app_->SetCollaborators(std::move(parts));
    // Taken just before the run, so the work of building the package does not count towards the
    // peak.
    const test::MemoryUse before = test::StartMemoryMeasure();
    EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
    run.peak = test::PeakGrowth(before, test::ProcessMemory());
    std::printf("a run of the %s skin: %.1f MB at most\n", run.current ? "hostile" : "shipped",
                double(run.peak) / 1e6);
    EXPECT_EQ(run.layout, S_OK);
    EXPECT_EQ(run.video, 0u) << std::hex << run.video;  // the black video area still drawn
  }
  // Allows 48 MB (50331648 bytes) over the shipped skin. One picture of 8192 x 8192 pixels at four
  // bytes each would take 268435456 bytes, 256 MB, so decoding even a single one in full would
  // break the limit.
  EXPECT_LT(runs[1].peak, runs[0].peak + (size_t(48) << 20));
  app_->WriteProfileString(L"Skins", L"Current", nullptr);
}

// A current skin that does not open offers the default skin; Yes stores and
// opens it, No ends the player's start; when the default fails too (or was
// the failing skin) the user is told and the start ends.
TEST_F(AppSkinTest, AFailingSkinOffersTheDefault) {
  enum Current { kMissing, kBroken, kOtherProduct, kOtherFormat, kShipped };
  enum Default { kShippedDefault, kBrokenDefault, kNoDefault };
  // One row holds the state before loading, the user's answers and the outcome. offers lists the
  // Yes/No questions, and final is the closing error message, or null when there is none.
  struct Case {
    const char* name;
    const wchar_t* current;  // Skins/Current
    Current kind;
    Default fallback;
    const wchar_t* productId;
    bool partner;
    std::vector<int> answers;
    HRESULT result;
    // The texts shown: language key, whether it carries the default's name.
    std::vector<const char*> offers;
    const char* final;
    const wchar_t* stored;  // Skins/Current afterwards
  } cases[] = {
      {"missing, yes", L"Mine.TQS", kMissing, kShippedDefault, L"", false, {IDYES}, S_OK,
       {"ids.err.current.skin.init"}, nullptr, L"Redline.tqs"},
      {"broken, no", L"Mine.tqs", kBroken, kShippedDefault, L"", false, {IDNO}, E_FAIL,
       {"ids.err.current.skin.init"}, nullptr, L"Mine.tqs"},
      {"other product, yes", L"Mine.tqs", kOtherProduct, kShippedDefault, L"oxp-2010", false,
       {IDYES}, S_OK, {"ids.err.current.skin.init.productid"}, nullptr, L"Redline.tqs"},
      {"other format, yes, broken default", L"Mine.tqs", kOtherFormat, kBrokenDefault, L"", false,
       {IDYES}, E_FAIL, {"ids.err.current.skin.init.format"}, "ids.err.skin.init", L"Redline.tqs"},
      {"the default itself fails: no offer", L"Redline.tqs", kShipped, kShippedDefault, L"ABC-1",
       false, {}, E_FAIL, {}, "ids.err.skin.init.productid", L"Redline.tqs"},
      {"partner edition", L"Mine.tqs", kMissing, kNoDefault, L"", true, {IDYES}, E_FAIL,
       {"ids.err.current.skin.init"}, "ids.err.skin.init", L"GrayExplorer.tqs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from an empty skin folder, so a package from the row before cannot stand in
    // for one that should be missing.
    test::DeleteFolderTree(skinFolder_);
    test::CreateFolders(skinFolder_);
    const std::wstring defaultName = c.partner ? L"GrayExplorer.tqs" : L"Redline.tqs";
    const std::wstring defaultPath = skinFolder_ + defaultName;
    if (c.fallback == kShippedDefault) {
      ASSERT_TRUE(CopyFileW(test::ShippedSkinPath().c_str(), defaultPath.c_str(), FALSE));
    } else if (c.fallback == kBrokenDefault) {
      test::WriteTextFile(defaultPath, L"not a skin package", test::TextEncoding::kAnsi);
    }
    const std::wstring currentPath = skinFolder_ + c.current;
    // Two kinds write nothing here: kMissing needs the file to be absent, and for kShipped the
    // current name equals the default's, so the copy made above already serves.
    if (c.kind == kBroken) {
      test::WriteTextFile(currentPath, L"PK not a skin package", test::TextEncoding::kAnsi);
    } else if (c.kind == kOtherProduct || c.kind == kOtherFormat) {
      std::string properties = c.kind == kOtherProduct ? skintest::SkinProperties(1, "ZZZ-1")
                                                       : skintest::SkinProperties(2);
      ASSERT_EQ(skintest::SkinPackageBuilder()
                    .Properties(properties)
                    .Skin(skintest::SkinXml(""))
                    .Write(skintest::PackageKind::kZip, currentPath),
                S_OK);
    }
    app_->WriteProfileString(L"Skins", L"Current", c.current);
    app_->WriteProfileString(L"Main", L"ProductID", c.productId);
    app_->WriteProfileString(L"Main", L"OEM", c.partner ? L"HALVERN" : nullptr);

    // The listed answers cover the offers alone. The closing error message is one box more, and
    // IDCANCEL is there for it.
    test::MessageBoxAnswers answers(c.answers, IDCANCEL);
    // Loads the skin directly, without a run around it, so nothing closes the theme at the end;
    // the loop does that itself.
    EXPECT_EQ(MakeDefaultCollaborators()->LoadSkinAndCommands(), c.result);
    std::vector<std::wstring> expected;
    for (const char* key : c.offers) {
      // An offer shows the path in lower case, while the final message keeps its spelling:
      // "Mine.TQS" is expected as "mine.tqs" in the question.
      std::wstring lower = currentPath;
      std::transform(lower.begin(), lower.end(), lower.begin(), ::towlower);
      expected.push_back(Text(key, lower, defaultName.c_str()));
    }
    // The final message names the skin that failed last. Without an offer that is the current
    // skin; after an accepted offer it is the default.
    if (c.final) expected.push_back(Text(c.final, c.offers.empty() ? currentPath : defaultPath));
    std::vector<std::wstring> shown;
    for (const MessageBoxRequest& r : answers.requests()) {
      shown.push_back(r.text);
      // The text has just been added, so shown.size() is this box's position counted from 1. With
      // one offer, box 1 must be a Yes/No question and box 2 a plain error.
      EXPECT_EQ(r.type, static_cast<UINT>(shown.size() <= c.offers.size() ? MB_YESNO | MB_ICONERROR
                                                                          : MB_ICONERROR));
    }
    EXPECT_EQ(shown, expected);
    // Yes stores the default's name even when that skin then fails to open, as in the
    // broken-default and partner rows; No leaves the setting as it was.
    EXPECT_EQ(CurrentSkinSetting(), c.stored);
    EXPECT_EQ(theme_->IsOpen(), c.result == S_OK);
    if (c.result == S_OK) {
      EXPECT_EQ(theme_->path(), defaultPath);
    }
    theme_->Close();
  }
}

// Through a whole run: declining the default ends the start with E_FAIL
// before the main window is made; the core still stops.
TEST_F(AppSkinTest, DecliningTheDefaultEndsTheRun) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  app_->WriteProfileString(L"Skins", L"Current", L"Gone.tqs");
  auto parts = std::make_unique<Collaborators>(&restarts_);
  // No callback is needed because the run has to end before the main window is made.
  parts->WithRealSkin(nullptr);
  app_->SetCollaborators(std::move(parts));
  test::MessageBoxAnswers answers({IDNO});
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), E_FAIL);
  EXPECT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);
  EXPECT_FALSE(theme_->IsOpen());
  CheckCoreStopped();
}

TEST_F(AppRunTest, ObjectsAreBuiltOnce) {
  CoreObjects& first = EnsureCoreLoaded();
  // A second call hands back the same set of objects, so pointers kept by a fixture, such as app_,
  // stay good until the core objects are destroyed.
  CoreObjects& again = EnsureCoreLoaded();
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.app, app_);
  EXPECT_EQ(GetApp(), app_);
  EXPECT_NE(first.profile, nullptr);
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// A main window that counts the command-state updates it and its child get.
class CountingWindow final : public IMainWindow {
 public:
  CountingWindow() {
    // A static local, so the window class is registered once per process. Registering the same
    // name again would fail and return 0, which could not be used to create a window.
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &CountingWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OxIdleCountingWindow";
      return RegisterClassW(&wc);
    }();
    // Made without WS_VISIBLE, so it starts hidden. The child below has the visible style but does
    // not show until this parent does.
    hwnd_ = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    child_ = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd_,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  // Destroying the parent also destroys the child, so the child needs no call of its own.
  ~CountingWindow() { DestroyWindow(hwnd_); }
  HWND GetHwnd() const override { return hwnd_; }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDOK; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }
  // The count is kept in each window's user data, which is 0 for a new window, so parent and child
  // are counted apart although they share one procedure.
  static int Updates(HWND hwnd) { return static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

  HWND hwnd_, child_;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Counts the update message and still passes it on to the default procedure like any other.
    if (message == WM_IDLEUPDATECMDUI)
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, GetWindowLongPtrW(hwnd, GWLP_USERDATA) + 1);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

TEST(AppIdleTest, CommandStatesAreUpdatedAlsoForAHiddenMainWindow) {
  COstrelApp* app = EnsureCoreLoaded().app;
  CountingWindow window;
  // Registers an object on the stack. It is taken out again at the end of the test, before the
  // object is destroyed, so the thread does not keep a dangling pointer.
  SetThreadMainWindow(&window);
  // Hidden: only the main window itself, once per idle call.
  EXPECT_TRUE(app->OnIdle(0));
  // False says that there is no more idle work. The hidden window has by now been updated in both
  // calls, which gives the 2 below.
  EXPECT_FALSE(app->OnIdle(1));
  EXPECT_EQ(CountingWindow::Updates(window.hwnd_), 2);
  EXPECT_EQ(CountingWindow::Updates(window.child_), 0);
  // Visible: the window and its descendants, at the first idle call.
  ShowWindow(window.hwnd_, SW_SHOWNA);
  app->OnIdle(0);
  app->OnIdle(1);
  // Of the two calls after showing, only one updated the states: the window goes from 2 to 3 and
  // the child from 0 to 1.
  EXPECT_EQ(CountingWindow::Updates(window.hwnd_), 3);
  EXPECT_EQ(CountingWindow::Updates(window.child_), 1);
  SetThreadMainWindow(nullptr);
}

TEST(AppIdleTest, MessagesThatStartIdleProcessing) {
  COstrelApp* app = EnsureCoreLoaded().app;
  // The order of the rows matters for the mouse moves, because the application compares a position
  // with the one before. (10,10) counts as new, the same point again does not, and (11,10) does.
  // The set bit 30 of lParam in the second row means that the key was already down.
  struct Case {
    UINT message;
    LPARAM lParam;
    POINT pt;
    bool idle;
  } cases[] = {
      {WM_KEYDOWN, 0, {}, true},
      {WM_KEYDOWN, 1 << 30, {}, false},  // a held key repeating
      {WM_TIMER, 0, {}, false},
      {WM_PAINT, 0, {}, false},
      {WM_USER, 0, {}, false},
      {WM_APP + 7, 0, {}, false},
      {WM_LBUTTONDOWN, 0, {}, true},
      {WM_MOUSEMOVE, 0, {10, 10}, true},
      {WM_MOUSEMOVE, 0, {10, 10}, false},  // did not move
      {WM_MOUSEMOVE, 0, {11, 10}, true},
  };
  for (const Case& c : cases) {
    MSG msg = {};
    msg.message = c.message;
    msg.lParam = c.lParam;
    msg.pt = c.pt;
    EXPECT_EQ(app->IsIdleMessage(msg), c.idle) << std::hex << c.message;
  }
}

}  // namespace
}  // namespace ox
