#include "framework/app/app.h"

#include <gtest/gtest.h>

#include "framework/app/testing/program_folder.h"
#include "framework/window/window.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\nNumber=42\r\nName=Box\r\n", TextEncoding::kAnsi);
}
}  // namespace ox::test

namespace ox {
namespace {

using test::MessageBoxAnswers;

class AppProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
  }
  CAppBase app_;
};

TEST_F(AppProfileTest, ReadsTheProgramFolderProfile) {
  EXPECT_EQ(app_.GetProfilePath(), test::InProgramFolder(L"OXCore.ini"));
  EXPECT_EQ(app_.GetProfileInt(L"Main", L"Number", 7), 42u);
  EXPECT_EQ(app_.GetProfileInt(L"Main", L"Missing", 7), 7u);
  EXPECT_EQ(app_.GetProfileString(L"Main", L"Name"), L"Box");
  EXPECT_EQ(app_.GetProfileString(L"Main", L"Missing", L"dflt"), L"dflt");
}

TEST_F(AppProfileTest, WritesAndDeletes) {
  EXPECT_TRUE(app_.WriteProfileInt(L"Write", L"Int", -5));
  EXPECT_EQ(static_cast<int>(app_.GetProfileInt(L"Write", L"Int", 0)), -5);
  EXPECT_TRUE(app_.WriteProfileString(L"Write", L"Text", L"hello"));
  std::wstring long_text(6000, L'x');
  EXPECT_TRUE(app_.WriteProfileString(L"Write", L"Long", long_text.c_str()));
  EXPECT_EQ(app_.GetProfileString(L"Write", L"Long"), long_text);
  EXPECT_TRUE(app_.WriteProfileString(L"Write", L"Text", nullptr));  // deletes the key
  EXPECT_EQ(app_.GetProfileString(L"Write", L"Text", L"gone"), L"gone");
  EXPECT_EQ(app_.GetProfileInt(L"Write", L"Int", 0), static_cast<UINT>(-5));
  EXPECT_TRUE(app_.WriteProfileString(L"Write", nullptr, nullptr));  // deletes the section
  EXPECT_EQ(app_.GetProfileInt(L"Write", L"Int", 3), 3u);
}

TEST_F(AppProfileTest, BinaryValuesUseTwoLettersPerByte) {
  const uint8_t bytes[] = {0x00, 0x1F, 0xA5, 0xFF};
  EXPECT_TRUE(app_.WriteProfileBinary(L"Update", L"NextWakeup", bytes, sizeof bytes));
  EXPECT_EQ(app_.GetProfileString(L"Update", L"NextWakeup"), L"AAPBFKPP");
  std::vector<uint8_t> read;
  ASSERT_TRUE(app_.GetProfileBinary(L"Update", L"NextWakeup", &read));
  EXPECT_EQ(read, std::vector<uint8_t>(bytes, bytes + 4));
  app_.WriteProfileString(L"Update", L"Bad", L"AAZ");
  EXPECT_FALSE(app_.GetProfileBinary(L"Update", L"Bad", &read));
  EXPECT_FALSE(app_.GetProfileBinary(L"Update", L"Missing", &read));
}

class FakeMainWindow : public IMainWindow {
 public:
  HWND GetHwnd() const override { return reinterpret_cast<HWND>(0x1234); }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDNO; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }
};

TEST_F(AppProfileTest, DefaultMessageBoxGoesThroughTheSeam) {
  app_.SetAppTitle(L"Ostrelbox Player");
  MessageBoxAnswers answers({IDYES});
  EXPECT_EQ(AppDefaultMessageBox(L"Continue?", MB_YESNO, 5), IDYES);
  EXPECT_EQ(AppDefaultMessageBox(L"Again?", MB_YESNO, 0), IDOK);  // the fallback answer
  ASSERT_EQ(answers.requests().size(), 2u);
  EXPECT_EQ(answers.requests()[0].text, L"Continue?");
  EXPECT_EQ(answers.requests()[0].caption, L"Ostrelbox Player");
  EXPECT_EQ(answers.requests()[0].type, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(answers.requests()[0].owner, nullptr);

  // With a main window on this thread, it owns the box.
  FakeMainWindow main;
  SetThreadMainWindow(&main);
  AppDefaultMessageBox(L"Owned", MB_OK, 0);
  SetThreadMainWindow(nullptr);
  EXPECT_EQ(answers.requests().back().owner, main.GetHwnd());
}

TEST(MainWindowTest, IsPerThread) {
  FakeMainWindow main;
  SetThreadMainWindow(&main);
  IMainWindow* seen = &main;
  HANDLE thread = CreateThread(
      nullptr, 0, [](void* p) -> DWORD {
        *static_cast<IMainWindow**>(p) = GetThreadMainWindow();
        return 0;
      },
      &seen, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(GetThreadMainWindow(), &main);
  SetThreadMainWindow(nullptr);
}

bool g_timer_ran = false;
void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { g_timer_ran = true; }

TEST(PumpMessagesTest, DispatchesAndKeepsItsTimeLimit) {
  UINT_PTR timer = SetTimer(nullptr, 0, 10, OnTimer);
  EXPECT_TRUE(PumpMessagesUntil([] { return g_timer_ran; }, 5000));
  KillTimer(nullptr, timer);
  ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(PumpMessagesUntil([] { return false; }, 100));
  EXPECT_GE(GetTickCount64() - start, 90u);
}

// A window that counts its private messages and key presses.
class CountingWnd : public CWnd {
 public:
  CountingWnd() { CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
  OptResult OnKeyDown(UINT, UINT, UINT) override { return ++keys, 0; }
  OptResult OnMessage(UINT message, WPARAM, LPARAM) override {
    if (message != WM_APP + 2) return {};
    return ++privates, 0;
  }
  int keys = 0, privates = 0;
};

// A quit that arrives while a wait runs inside the application's loop ends
// the wait at once and is posted again: the loop that owns it ends with
// its code.
TEST(PumpMessagesTest, AQuitEndsTheWaitAndIsPostedAgainForTheLoopThatOwnsIt) {
  static ULONGLONG waited;
  static bool waitDone;
  waited = 0;
  waitDone = true;
  CountingWnd window;
  ASSERT_TRUE(window.m_hWnd);
  SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    // The wait; the quit comes 50 ms into it.
    SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR quitTimer, DWORD) {
      KillTimer(nullptr, quitTimer);
      PostQuitMessage(7);
    });
    const ULONGLONG start = GetTickCount64();
    waitDone = PumpMessagesUntil([] { return false; }, 10000);
    waited = GetTickCount64() - start;
  });
  window.PostMessage(WM_APP + 2);
  RunOptions outer;
  outer.repostQuit = false;
  outer.timeoutMs = 20000;
  int code = 0;
  EXPECT_EQ(RunUntil(nullptr, outer, &code), RunResult::kQuit);
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(waitDone);
  EXPECT_GE(waited, 40u);
  EXPECT_LT(waited, 5000u);
  EXPECT_EQ(window.privates, 1);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // taken once
}

// A wait on another thread's work, which posts nothing, ends when the work
// is done, not at its time limit.
TEST(PumpMessagesTest, AWaitOnAnotherThreadEndsWithoutAMessage) {
  static volatile LONG done;
  done = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void*) -> DWORD {
        Sleep(100);
        InterlockedExchange(&done, 1);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_TRUE(thread);
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(PumpMessagesUntil([] { return done != 0; }, 20000));
  EXPECT_LT(GetTickCount64() - start, 5000u);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

// A time limit of 0 runs what is queued; held-back input is taken off the
// queue without reaching its window.
TEST(PumpMessagesTest, ZeroRunsWhatIsQueuedAndHeldBackInputIsDropped) {
  CountingWnd window;
  ASSERT_TRUE(window.m_hWnd);
  window.PostMessage(WM_KEYDOWN, 'A');
  window.PostMessage(WM_APP + 2);
  window.PostMessage(WM_APP + 2);
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(PumpMessagesUntil(nullptr, 0, [](const MSG& msg) { return msg.message == WM_KEYDOWN; }));
  EXPECT_LT(GetTickCount64() - start, 1000u);
  EXPECT_EQ(window.privates, 2);
  EXPECT_EQ(window.keys, 0);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, window.m_hWnd, 0, 0, PM_NOREMOVE));
}

}  // namespace
}  // namespace ox
