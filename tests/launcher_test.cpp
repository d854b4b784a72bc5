// OstrelPlayer.exe started as a user starts it, in a program folder with
// OXCore.dll, OXIL.dll, the US English language file and the default skin:
// the first start, a second instance, the end of a run, the manufacturing
// test and the setup wizard started from the command line, a damaged device
// profile and an update server that never answers, watched through the
// windows and files the program makes.
#include <windows.h>

#include <prsht.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/app/testing/program_folder.h"
#include "framework/handle/handle.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"OstrelPlayer.exe", L"OXCore.dll", L"OXIL.dll"});
  InstallEnglishLanguage(folder);
  InstallDefaultSkin(folder);
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
}
}  // namespace ox::test

namespace ox {
namespace {

constexpr DWORD kWaitMs = 30000;

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A running OstrelPlayer.exe.
class Player {
 public:
  explicit Player(const std::wstring& arguments) {
    std::wstring program = GetProgramFolder() + L"OstrelPlayer.exe";
    std::wstring line = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW si = {sizeof si};
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              GetProgramFolder().c_str(), &si, &pi_);
  }
  ~Player() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }

  // The first top-level window of this process with the class, waiting up
  // to kWaitMs for it; null when none came (or the process ended).
  HWND WaitForWindow(const wchar_t* windowClass) {
    struct Find {
      DWORD pid;
      const wchar_t* cls;
      HWND found;
    } find = {pi_.dwProcessId, windowClass, nullptr};
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
      EnumWindows(
          [](HWND hwnd, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            wchar_t cls[64] = L"";
            GetClassNameW(hwnd, cls, 64);
            // Shown windows only: the player's hidden frames (the remote
            // frame without remotes) share the video frame's class.
            if (pid != f->pid || wcscmp(cls, f->cls) != 0 || !IsWindowVisible(hwnd)) return TRUE;
            f->found = hwnd;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&find));
      if (find.found || Ended()) return find.found;
      Sleep(50);
    }
    return nullptr;
  }
  // A message box of this process: its text, after which it is answered.
  std::wstring AnswerMessageBox(int button) {
    HWND box = WaitForWindow(L"#32770");
    if (!box) return L"<no message box>";
    // The box may be found before its dialog procedure has filled it in.
    wchar_t text[1024] = L"";
    for (DWORD waited = 0; waited < kWaitMs && !GetDlgItemTextW(box, 0xFFFF, text, 1024);
         waited += 20)
      Sleep(20);
    PostMessageW(box, WM_COMMAND, button, 0);
    return text;
  }
  // The wizard sheet of this process (a dialog with the wizard's Next
  // button), waiting up to kWaitMs for it.
  HWND WaitForWizard() {
    struct Find {
      DWORD pid;
      HWND found;
    } find = {pi_.dwProcessId, nullptr};
    for (DWORD waited = 0; waited < kWaitMs && !Ended(); waited += 50) {
      EnumWindows(
          [](HWND hwnd, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != f->pid || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, 0x3024)) return TRUE;
            f->found = hwnd;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&find));
      if (find.found) return find.found;
      Sleep(50);
    }
    return nullptr;
  }
  std::wstring Title(HWND hwnd) {
    wchar_t text[256] = L"";
    GetWindowTextW(hwnd, text, 256);
    return text;
  }
  bool Ended() { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
  // The exit code after the process ended within kWaitMs, else -1.
  long WaitForExit() {
    if (WaitForSingleObject(pi_.hProcess, kWaitMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION pi_ = {};
  bool started_ = false;
};

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = GetProgramFolder() + L"OXProfile.xml";
    DeleteFileW(profile_.c_str());
    test::WriteTextFile(GetProgramFolder() + L"OXCore.ini", L"[Main]\r\n", test::TextEncoding::kAnsi);
  }
  std::wstring profile_;
};

TEST_F(LauncherTest, FirstStartCreatesTheProfileRunsAloneAndEnds) {
  Player first(L"/finder:ABC");
  ASSERT_TRUE(first.started());
  EXPECT_NE(first.AnswerMessageBox(IDYES).find(L"Can not find configuration file (OXProfile.xml)"),
            std::wstring::npos);
  HWND frame = first.WaitForWindow(L"CFrameXXX");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(first.Title(frame), L"OstrelPlayer");  // "#SoftwareName#" of the language file
  EXPECT_NE(ReadAll(profile_).find("<DeviceDB"), std::string::npos);
  const std::wstring logPath = GetProgramFolder() + L"OstrelPlayerLog.txt";
  const std::string logBefore = ReadAll(logPath);
  ASSERT_NE(logBefore.find("Log started"), std::string::npos);

  // A second start while the first runs: told once, and it ends, leaving
  // the first copy's log as it was.
  Player second(L"/wizard");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.AnswerMessageBox(IDOK),
            L"Ostrelbox Setup Wizard or OstrelPlayer is already running.\n"
            L"Only one copy of the program can run at a time.");
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_FALSE(first.Ended());
  EXPECT_EQ(ReadAll(logPath).substr(0, logBefore.size()), logBefore);

  // The first start opens the box directory (no box on this network):
  // cancelled as a user does.
  HWND directory = first.WaitForWindow(L"#32770");
  ASSERT_NE(directory, nullptr);
  PostMessageW(directory, WM_COMMAND, IDCANCEL, 0);
  for (int i = 0; i < 100 && IsWindow(directory) && IsWindowVisible(directory); ++i) Sleep(50);

  // Closing the main window ends the run and the process.
  const DWORD start = GetTickCount();
  PostMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.WaitForExit(), 0);
  RecordProperty("close_ms", static_cast<int>(GetTickCount() - start));  // in the test's report
  std::string profile = ReadAll(profile_);
  EXPECT_NE(profile.find("<OXProfile"), std::string::npos);
  EXPECT_NE(profile.find("<DeviceDB"), std::string::npos);
  std::string log = ReadAll(logPath);
  EXPECT_EQ(log.substr(0, logBefore.size()), logBefore);
  EXPECT_EQ(log.find("Log started", log.find("Log started") + 1), std::string::npos);  // the first copy's only
  EXPECT_NE(log.find("OstrelPlayer.exe"), std::string::npos);  // the program's module line
  // The end of the run closed the log.
  size_t stopped = log.find("Log stopped");
  ASSERT_NE(stopped, std::string::npos);
  EXPECT_GT(stopped, log.find("Log started"));
  EXPECT_EQ(log.find("-----", log.find('\n', stopped)), std::string::npos);  // nothing after it
}

// A copy started while another holds the one-copy lock with its log
// closed (as while that copy ends): refused with its message before it
// opens a log, so the other copy's log stays as it was.
TEST_F(LauncherTest, ARefusedCopyNeverTouchesTheOtherCopysLog) {
  const std::wstring logPath = GetProgramFolder() + L"OstrelPlayerLog.txt";
  const std::string otherLog = "the other copy's log, closed\r\n";
  std::ofstream(logPath.c_str(), std::ios::binary) << otherLog;
  UniqueHandle lock(CreateMutexW(nullptr, TRUE, L"OstrelAppMutex"));
  ASSERT_TRUE(lock);
  Player second(L"");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.AnswerMessageBox(IDOK),
            L"Ostrelbox Setup Wizard or OstrelPlayer is already running.\n"
            L"Only one copy of the program can run at a time.");
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_EQ(ReadAll(logPath), otherLog);
}

// "/wizard" starts the setup wizard's sheet (after the question that
// creates the device profile); Cancel leads to its finish page and Finish
// ends the run.
TEST_F(LauncherTest, WizardSwitchShowsTheSetupSheet) {
  const DWORD started = GetTickCount();
  Player player(L"/wizard");
  ASSERT_TRUE(player.started());
  HWND sheet = nullptr;
  int answered = 0;
  for (DWORD waited = 0; !sheet && waited < kWaitMs; waited += 50) {
    HWND window = player.WaitForWindow(L"#32770");
    ASSERT_NE(window, nullptr);
    if (GetDlgItem(window, 0xFFFF)) {
      // A message box (the profile's creation): answered as the user does.
      PostMessageW(window, WM_COMMAND, IDYES, 0);
      ++answered;
      for (int i = 0; i < 200 && IsWindow(window); ++i) Sleep(50);
    } else if (SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0)) {
      sheet = window;
    } else {
      Sleep(50);  // a dialog still being made
    }
  }
  EXPECT_LE(answered, 1);
  ASSERT_NE(sheet, nullptr);
  RecordProperty("sheet_ms", static_cast<int>(GetTickCount() - started));  // in the test's report
  EXPECT_EQ(player.Title(sheet), L"Ostrelbox Setup Wizard");
  HWND welcome = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(welcome, nullptr);
  EXPECT_TRUE(IsWindowVisible(welcome));
  PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  HWND finish = welcome;
  for (DWORD waited = 0; waited < kWaitMs && finish == welcome; waited += 50) {
    Sleep(50);
    finish = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  }
  EXPECT_NE(finish, welcome);
  const DWORD finished = GetTickCount();
  PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
  EXPECT_NE(player.WaitForExit(), -1);
  RecordProperty("exit_ms", static_cast<int>(GetTickCount() - finished));  // in the test's report
}

// "/wizard /mfgtest" as the factory starts it: the manufacturing test's
// wizard under its own title, with the day's test log opened; with no box
// on this network it waits on its login page; Cancel there ends the run
// and the program at once (no box was tested: no result in the log).
TEST_F(LauncherTest, ManufacturingTestStartsFromTheCommandLine) {
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  wchar_t day[80];
  swprintf(day, 80, L"MfgTestLogs\\MfgTestLog-%04d-%02d-%02d.txt", now.wYear, now.wMonth, now.wDay);
  const std::wstring testLog = GetProgramFolder() + day;
  DeleteFileW(testLog.c_str());
  Player player(L"/wizard /mfgtest");
  ASSERT_TRUE(player.started());
  EXPECT_NE(player.AnswerMessageBox(IDYES).find(L"Can not find configuration file"), std::wstring::npos);
  HWND sheet = player.WaitForWizard();
  ASSERT_NE(sheet, nullptr);
  EXPECT_NE(player.Title(sheet).find(L"Manufacturing Test"), std::wstring::npos) << player.Title(sheet).c_str();
  EXPECT_NE(ReadAll(testLog).find("Log File     : "), std::string::npos);
  PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(ReadAll(testLog).find("RESULT:"), std::string::npos) << ReadAll(testLog);
}

TEST_F(LauncherTest, DamagedProfileIsLeftAsItIsAndTheUserIsTold) {
  const std::string damaged = "<?xml version=\"1.0\"?>\r\n<OXProfile><DeviceDB><Device";
  std::ofstream(profile_.c_str(), std::ios::binary) << damaged;
  Player player(L"");
  ASSERT_TRUE(player.started());
  std::wstring text = player.AnswerMessageBox(IDOK);
  EXPECT_NE(text.find(L"cannot be read"), std::wstring::npos) << text;
  EXPECT_NE(text.find(profile_), std::wstring::npos) << text;
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(ReadAll(profile_), damaged);
}

TEST_F(LauncherTest, DecliningToCreateTheProfileEndsTheRun) {
  Player player(L"");
  ASSERT_TRUE(player.started());
  player.AnswerMessageBox(IDNO);
  EXPECT_EQ(player.WaitForExit(), 0);
  EXPECT_EQ(GetFileAttributesW(profile_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LauncherTest, ClosingThePlayerDoesNotWaitForAStalledUpdateServer) {
  // The update server reads the request for the description and never
  // answers it.
  const int ctl = test::PeerPort("WEBSERVER_CTL");
  ASSERT_NE(ctl, 0);
  test::StartWinsock();
  test::PeerCommand(ctl, "reset");
  const std::wstring url =
      L"http://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER")) + L"/hang/oxupdate.ini";
  test::WriteTextFile(GetProgramFolder() + L"OXCore.ini", L"[Main]\r\n[Update]\r\nURL=" + url + L"\r\n",
                      test::TextEncoding::kAnsi);
  Player player(L"");
  ASSERT_TRUE(player.started());
  player.AnswerMessageBox(IDYES);  // the device profile is made
  HWND frame = player.WaitForWindow(L"CFrameXXX");
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(test::WaitForRecords(ctl, "REQ", kWaitMs, [](const auto& r) { return !r.empty(); }));
  Sleep(500);  // the check waits for the answer now
  const DWORD start = GetTickCount();
  PostMessageW(frame, WM_CLOSE, 0, 0);
  EXPECT_EQ(player.WaitForExit(), 0);
  const DWORD closed = GetTickCount() - start;
  RecordProperty("close_ms", static_cast<int>(closed));  // in the test's report
  // The update's transfer is aborted at once: the update stops within its
  // own wait (the server stalls for 60 s), which the log would say.
  const std::string log = ReadAll(GetProgramFolder() + L"OstrelPlayerLog.txt");
  EXPECT_NE(log.find("The update task is stopped"), std::string::npos) << log;
  EXPECT_EQ(log.find("The update check did not stop"), std::string::npos) << log;
}

}  // namespace
}  // namespace ox
