// The run of the application inside a test program folder, with stand-ins
// for the parts that later bind the real ones (main window, wizard, skin).
#include "core/app/ostrel_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "framework/app/testing/program_folder.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
  // The deliverable itself, to load it as the launcher does.
  CreateDirectoryW((folder + L"dll").c_str(), nullptr);
  CopyFileW((BuildFolder() + L"OXCore.dll").c_str(), (folder + L"dll\\OXCore.dll").c_str(), FALSE);
}
}  // namespace ox::test

namespace ox {
namespace {

std::vector<std::string> g_events;

// A discovery that only counts (no datagram leaves the test).
class FakeDiscovery final : public IOXIL_Discovery {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE SetNotify(IOXIL_Notify*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetNotify(IOXIL_Notify** out) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE Start(BOOL oneShot, DWORD, WORD) override {
    g_events.push_back(oneShot ? "discovery.once" : "discovery.start");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }

 private:
  ULONG refs_ = 1;
};

HRESULT __cdecl CreateFakeDiscovery(IOXIL_Discovery** out) {
  *out = new FakeDiscovery();
  return S_OK;
}

// The player's main window stand-in: a hidden top-level window that, once
// the loop runs, asks for a restart (when told to) or closes itself.
class StandInWindow final : public IPlayerMainWindow {
 public:
  explicit StandInWindow(int* restarts) : restarts_(restarts) {}
  ~StandInWindow() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  bool Create(int) override {
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &StandInWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OxStandInMainWindow";
      return RegisterClassW(&wc);
    }();
    hwnd_ = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) return false;
    SetTimer(hwnd_, 1, 50, nullptr);
    g_events.push_back("window");
    return true;
  }
  HWND GetHwnd() const override { return hwnd_; }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDOK; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<StandInWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
      case WM_TIMER:
        KillTimer(hwnd, 1);
        if (self && *self->restarts_ > 0) {
          --*self->restarts_;
          EnsureCoreLoaded().app->Restart();  // posts WM_CLOSE to us
        } else {
          DestroyWindow(hwnd);
        }
        return 0;
      case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        if (self) self->hwnd_ = nullptr;
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  HWND hwnd_ = nullptr;
  int* restarts_;
};

class Collaborators final : public IAppCollaborators {
 public:
  explicit Collaborators(int* restarts, HRESULT wizard = S_OK, bool wizardStartsPlayer = false)
      : restarts_(restarts), wizard_(wizard), startPlayer_(wizardStartsPlayer) {}
  bool LoadLanguage() override { return true; }
  std::wstring GetString(const char* key) override {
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
    return S_OK;
  }
  void CloseSkinAndCommands() override {}
  std::unique_ptr<IPlayerMainWindow> CreateMainWindow() override {
    return std::make_unique<StandInWindow>(restarts_);
  }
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
};

class AppRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    SetDiscoveryFactory(&CreateFakeDiscovery);
    profile_ = GetProgramFolder() + L"OXProfile.xml";
    DeleteFileW(profile_.c_str());
    app_ = EnsureCoreLoaded().app;
    app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_));
    app_->WriteProfileInt(L"Main", L"MultiInstance", 0);
  }
  void TearDown() override {
    app_->SetCollaborators(nullptr);
    SetDiscoveryFactory(nullptr);
    DeleteFileW(profile_.c_str());
  }
  std::string ReadProfile() {
    std::ifstream in(std::filesystem::path(profile_), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void CheckCoreStopped() {
    EXPECT_EQ(g_pBoxManager, nullptr);
    EXPECT_EQ(GetAppThreadContext()->GetHwnd(), nullptr);
    EXPECT_FALSE(EnsureCoreLoaded().profile->IsLoaded());
  }

  COstrelApp* app_ = nullptr;
  std::wstring profile_;
  int restarts_ = 0;
};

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

TEST_F(AppRunTest, MissingProfileAndNoEndsTheRun) {
  test::MessageBoxAnswers answers({IDNO});
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), E_FAIL);
  EXPECT_EQ(GetFileAttributesW(profile_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);
  CheckCoreStopped();
}

TEST_F(AppRunTest, DamagedProfileIsKeptAndTheUserIsTold) {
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

TEST_F(AppRunTest, RestartRunsAgain) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  restarts_ = 1;
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 2);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "discovery.start"), 2);
  CheckCoreStopped();
}

TEST_F(AppRunTest, SecondInstanceIsRefusedUnlessAllowed) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  HANDLE other = CreateMutexW(nullptr, FALSE, L"OstrelAppMutex");
  {
    test::MessageBoxAnswers answers({IDOK});
    EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 1);
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text,
              L"Already running: ids.app.name.wizard / ids.app.name.player");
    EXPECT_TRUE(g_events.empty());
  }
  app_->WriteProfileInt(L"Main", L"MultiInstance", 1);
  EXPECT_EQ(app_->RunLoop(L"", SW_HIDE), 0);
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);
  CloseHandle(other);
}

TEST_F(AppRunTest, CommandLineSwitches) {
  ASSERT_EQ(ProfileStore::WriteSkeleton(profile_.c_str()), S_OK);
  app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_, HRESULT(7), false));
  EXPECT_EQ(app_->RunLoop(L"OstrelPlayer.exe /WIZARD /CHOICE", SW_HIDE), 7);
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "wizard.1"), g_events.end());
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 0);

  g_events.clear();
  EXPECT_EQ(app_->RunLoop(L"x /mfgtest", SW_HIDE), 0);  // no /wizard: the player
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);

  app_->SetCollaborators(std::make_unique<Collaborators>(&restarts_, S_OK, true));
  g_events.clear();
  EXPECT_EQ(app_->RunLoop(L"/wizard /finder:ABC more", SW_HIDE), 0);
  EXPECT_EQ(app_->finderId(), L"abc");
  EXPECT_NE(std::find(g_events.begin(), g_events.end(), "wizard.0"), g_events.end());
  EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "window"), 1);
  EXPECT_EQ(app_->RunLoop(L"/finder:", SW_HIDE), 0);
  EXPECT_EQ(app_->finderId(), L"");
}

std::string ReadShared(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  std::string data(1 << 16, '\0');
  DWORD got = 0;
  ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr);
  CloseHandle(file);
  data.resize(got);
  return data;
}

TEST(CoreLibraryTest, LoadingRunsNothingBeforeTheFirstExport) {
  std::wstring dll = GetProgramFolder() + L"dll\\OXCore.dll";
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

TEST_F(AppRunTest, ObjectsAreBuiltOnce) {
  CoreObjects& first = EnsureCoreLoaded();
  CoreObjects& again = EnsureCoreLoaded();
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(first.app, app_);
  EXPECT_EQ(GetApp(), app_);
  EXPECT_NE(first.profile, nullptr);
}

}  // namespace
}  // namespace ox
