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

// The reads answer as the system's profile functions do, for every kind of
// line a person or a program may have left in the file.
TEST(AppProfileReadTest, ReadsAsTheSystemFunctions) {
  const std::wstring path = test::InProgramFolder(L"cases.ini");
  test::WriteTextFile(path,
                      L"[Main]\r\nNumber=42\r\nName=Box\r\nQuoted=\"a b\"\r\nSingle='x'\r\n"
                      L"Lone=\"\r\nMixed=\"a'\r\nTwoQuotes=\"\"\r\nEmpty=\r\nNoEquals\r\n"
                      L"  Spaced  =  v w  \r\nDup=first\r\nDUP=second\r\nHex=0x1F\r\nNeg=-12\r\n"
                      L"Plus=+7\r\nJunk=12abc\r\nBin=0b101\r\nOct=0o17\r\nBig=99999999999\r\n"
                      L"LongNum=0000000000000000000000000000000012\r\nQuotedNum=\"17\"\r\n"
                      L"LongQuoted=\"0000000000000000000000000000000012\"\r\nText=abc\r\n"
                      L";Comment=3\r\n=NoName\r\n\r\n"
                      L"[main]\r\nLater=1\r\nNumber=7\r\n[Other]\r\nNumber=5\r\n[Empty]\r\n",
                      test::TextEncoding::kAnsi);
  CAppBase app;
  app.SetProfilePath(path);
  const wchar_t* sections[] = {L"Main", L"MAIN", L"Other", L"Empty", L"Missing"};
  const wchar_t* keys[] = {L"Number",  L"name",   L"Quoted",    L"Single", L"Lone",    L"Mixed",
                           L"TwoQuotes", L"Empty", L"NoEquals", L"Spaced", L"Dup",     L"Hex",
                           L"Neg",     L"Plus",   L"Junk",      L"Bin",    L"Oct",     L"Big",
                           L"LongNum", L"QuotedNum", L"LongQuoted", L"Text", L"Later", L"Missing"};
  const wchar_t* defaults[] = {nullptr, L"", L"dflt", L"trail  ", L" ", L"\"q\"", L"'"};
  for (const wchar_t* section : sections) {
    for (const wchar_t* key : keys) {
      SCOPED_TRACE(testing::Message() << "[" << section << "] " << key);
      for (int defaultValue : {-3, 0, 9})
        EXPECT_EQ(app.GetProfileInt(section, key, defaultValue),
                  GetPrivateProfileIntW(section, key, defaultValue, path.c_str()));
      for (const wchar_t* defaultValue : defaults) {
        wchar_t buffer[4096];
        const DWORD n = GetPrivateProfileStringW(section, key, defaultValue ? defaultValue : L"",
                                                 buffer, 4096, path.c_str());
        EXPECT_EQ(app.GetProfileString(section, key, defaultValue), std::wstring(buffer, n));
      }
    }
  }
}

// What was read goes with every change of the file: a write through the
// application object, a write of this process that tells it, and a write
// of another program (seen from the file).
TEST(AppProfileReadTest, SeesEveryChangeOfTheFile) {
  const std::wstring path = test::InProgramFolder(L"changes.ini");
  test::WriteTextFile(path, L"[Main]\r\nA=1\r\nB=two\r\n", test::TextEncoding::kAnsi);
  CAppBase app;
  app.SetProfilePath(path);
  ASSERT_EQ(app.GetProfileInt(L"Main", L"A", 0), 1u);
  ASSERT_EQ(app.GetProfileString(L"Main", L"B"), L"two");

  // Through the object: each read right after its write.
  for (int i = 2; i < 40; ++i) {
    ASSERT_TRUE(app.WriteProfileInt(L"Main", L"A", i));
    ASSERT_EQ(app.GetProfileInt(L"Main", L"A", 0), static_cast<UINT>(i));
    const std::wstring text = std::to_wstring(i % 10);  // the file keeps its size
    ASSERT_TRUE(app.WriteProfileString(L"Main", L"B", text.c_str()));
    ASSERT_EQ(app.GetProfileString(L"Main", L"B"), text);
  }
  ASSERT_TRUE(app.WriteProfileString(L"Main", L"B", nullptr));
  EXPECT_EQ(app.GetProfileString(L"Main", L"B", L"gone"), L"gone");
  ASSERT_TRUE(app.WriteProfileString(L"New", L"C", L"3"));
  EXPECT_EQ(app.GetProfileInt(L"New", L"C", 0), 3u);
  ASSERT_TRUE(app.WriteProfileString(L"Main", nullptr, nullptr));
  EXPECT_EQ(app.GetProfileInt(L"Main", L"A", 5), 5u);

  // Another part of the process, which tells the object.
  for (const wchar_t* text : {L"x", L"y", L"z"}) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"C", text, path.c_str()));
    app.ProfileFileChanged();
    ASSERT_EQ(app.GetProfileString(L"New", L"C"), text);
  }

  // Another program: a file that changed size, and a file written again
  // with the same size once its time of last write has moved on.
  test::WriteTextFile(path, L"[New]\r\nC=longer\r\n", test::TextEncoding::kAnsi);
  EXPECT_EQ(app.GetProfileString(L"New", L"C"), L"longer");
  WIN32_FILE_ATTRIBUTE_DATA before = {}, after = {};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
  do {
    test::WriteTextFile(path, L"[New]\r\nC=change\r\n", test::TextEncoding::kAnsi);
    ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after));
  } while (CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime) == 0);
  EXPECT_EQ(app.GetProfileString(L"New", L"C"), L"change");

  // A file that goes, and one that comes back.
  ASSERT_TRUE(DeleteFileW(path.c_str()));
  EXPECT_EQ(app.GetProfileString(L"New", L"C", L"none"), L"none");
  test::WriteTextFile(path, L"[New]\r\nC=back\r\n", test::TextEncoding::kAnsi);
  EXPECT_EQ(app.GetProfileString(L"New", L"C", L"none"), L"back");

  // A write of the value the file has changes nothing; one of a value the
  // file no longer has (another program changed it) is made.
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &before));
  EXPECT_TRUE(app.WriteProfileString(L"New", L"C", L"back"));
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &after));
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  test::WriteTextFile(path, L"[New]\r\nC=moved on\r\n", test::TextEncoding::kAnsi);
  EXPECT_TRUE(app.WriteProfileString(L"New", L"C", L"back"));
  wchar_t stored[64];
  GetPrivateProfileStringW(L"New", L"C", L"", stored, 64, path.c_str());
  EXPECT_STREQ(stored, L"back");
  for (const wchar_t* text : {L" back", L"back ", L"Back"}) {
    EXPECT_TRUE(app.WriteProfileString(L"New", L"C", text));
    GetPrivateProfileStringW(L"New", L"C", L"", stored, 64, path.c_str());
    EXPECT_EQ(app.GetProfileString(L"New", L"C"), stored);
  }

  // Another file.
  const std::wstring other = test::InProgramFolder(L"other.ini");
  test::WriteTextFile(other, L"[New]\r\nC=other\r\n", test::TextEncoding::kAnsi);
  app.SetProfilePath(other);
  EXPECT_EQ(app.GetProfileString(L"New", L"C"), L"other");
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
