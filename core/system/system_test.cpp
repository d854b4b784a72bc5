/*
 * Exercises path building, temporary files, whole-file writes, registry texts, URL opening, the
 * keep-awake counter and the DirectX version. The file and registry tests work on real temporary
 * files and a real key under HKEY_CURRENT_USER, and delete them at their end. The URL tests
 * install a launcher that only records calls, and the keep-awake test passes in lambdas, so no
 * program starts and the power state stays as it is. Two tests skip when the machine has no http
 * handler or no DirectX provider.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/keep_awake.h"
#include "core/system/system.h"
#include "core/system/url.h"

namespace ox {
namespace {

TEST(Paths, AppPaths) {
  const std::wstring program = GetModuleFilePath(nullptr);
  ASSERT_FALSE(program.empty());
  // The position of the last backslash serves as the length, so the separator itself is cut off,
  // matching a folder without a trailing backslash.
  const std::wstring dir = program.substr(0, program.find_last_of(L'\\'));
  EXPECT_EQ(GetAppDir(), dir);
  EXPECT_EQ(GetModuleDir(1), dir);
  EXPECT_EQ(GetModuleDir(2), dir);  // this code is linked into the program here
  // Kind 3 lies just past the last ModuleKind value; it must give an empty text, not fall back to
  // the program's folder.
  EXPECT_EQ(GetModuleDir(3), L"");
  EXPECT_EQ(GetModuleBase(), GetModuleHandleW(nullptr));

  struct Case {
    const wchar_t* name;
    std::wstring expected;
  } cases[] = {
      {L"OXCore.ini", dir + L"\\OXCore.ini"},
      {L"Skin\\Default", dir + L"\\Skin\\Default"},
      {L"D:\\data\\OXProfile.xml", L"D:\\data\\OXProfile.xml"},
      {L"\\\\server\\share\\x.ini", L"\\\\server\\share\\x.ini"},
      {L"", L""},
      {nullptr, L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeAppPath(c.name), c.expected) << (c.name ? c.name : L"(null)");
  }
}

TEST(Paths, NamesAndExtensions) {
  EXPECT_EQ(FileNameOf(L"C:\\a\\b\\OstrelPlayer.exe"), L"OstrelPlayer.exe");
  EXPECT_EQ(FileNameOf(L"dir/file.txt"), L"file.txt");
  EXPECT_EQ(FileNameOf(L"plain"), L"plain");
  // The old extension goes together with its dot and the new text brings none, so "OstrelPlayer"
  // and "Log.txt" join into one name.
  EXPECT_EQ(ReplaceExtension(L"C:\\x\\OstrelPlayer.exe", L"Log.txt"), L"C:\\x\\OstrelPlayerLog.txt");
  EXPECT_EQ(ReplaceExtension(L"name", L".bak"), L"name.bak");
  // Only the part after the last dot is replaced; the earlier ".b" stays in the name.
  EXPECT_EQ(ReplaceExtension(L"a.b.c", L".d"), L"a.b.d");
}

TEST(Files, TemporaryNames) {
  std::wstring fixed;
  ASSERT_TRUE(MakeTempFileName(L"oxfixed.tmp", &fixed));
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The expected path gets a separator only when the temporary folder's text lacks one, so the
  // comparison holds either way.
  EXPECT_EQ(fixed, std::wstring(dir) + (std::wstring(dir).back() == L'\\' ? L"" : L"\\") +
                       L"oxfixed.tmp");
  EXPECT_EQ(GetFileAttributesW(fixed.c_str()), INVALID_FILE_ATTRIBUTES);  // nothing made

  std::wstring unique;
  ASSERT_TRUE(MakeTempFileName(L"oxu", &unique));
  EXPECT_EQ(FileNameOf(unique).substr(0, 3), L"oxu");
  // Starting at 99 proves that the zero seen below was written by the call and was not there
  // before.
  DWORD size[2] = {99, 99};
  ASSERT_TRUE(GetFileSizeByName(unique.c_str(), size));  // created, empty
  EXPECT_EQ(size[0], 0u);
  DeleteFileW(unique.c_str());
}

TEST(Files, WriteReplacesOrAppends) {
  std::wstring path;
  ASSERT_TRUE(MakeTempFileName(L"oxw", &path));
  // 21 counts the characters without the terminating zero. The first text is longer than the
  // second so that leftover bytes would show in the size.
  ASSERT_TRUE(WriteFileData(path.c_str(), "a much longer content", 21, FALSE));
  ASSERT_TRUE(WriteFileData(path.c_str(), "short", 5, FALSE));
  DWORD size[2] = {};
  ASSERT_TRUE(GetFileSizeByName(path.c_str(), size));
  EXPECT_EQ(size[0], 5u);  // no tail of the older content left
  EXPECT_EQ(size[1], 0u);
  ASSERT_TRUE(WriteFileData(path.c_str(), "more", 4, TRUE));
  ASSERT_TRUE(GetFileSizeByName(path.c_str(), size));
  // 5 bytes of "short" plus 4 of "more": appending kept the earlier content.
  EXPECT_EQ(size[0], 9u);
  FILETIME t = {};
  EXPECT_TRUE(GetFileLastWriteTime(path.c_str(), &t));
  // File times count 100 ns units from 1601, so a current time has a non-zero high half; zero
  // would mean that t was not filled in.
  EXPECT_NE(t.dwHighDateTime, 0u);
  DeleteFileW(path.c_str());
  // With the file gone, both calls must report failure through their result; size and t still hold
  // values from the calls above and prove nothing.
  EXPECT_FALSE(GetFileSizeByName(path.c_str(), size));
  EXPECT_FALSE(GetFileLastWriteTime(path.c_str(), &t));
}

TEST(Registry, ReadStrings) {
  const wchar_t* kKey = L"Software\\OxTest\\System";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The array holds 12 characters: 5, a zero, 5 more and the closing zero. Passing sizeof stores
  // them all, so the registry data really continues after the first zero.
  const wchar_t named[] = L"value\0after";
  RegSetValueExW(key, L"Named", 0, REG_SZ, reinterpret_cast<const BYTE*>(named), sizeof named);
  const wchar_t raw[4] = {L'W', L'X', L'Y', L'Z'};  // stored without a terminator
  RegSetValueExW(key, L"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw);
  // 10 bytes are the four letters and the terminator, at two bytes each. The null name makes this
  // the key's default value.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"dflt"), 10);
  RegCloseKey(key);

  std::wstring text;
  EXPECT_EQ(ReadRegistryString(kKey, HKEY_CURRENT_USER, L"Named", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"value");  // ends at the first zero
  EXPECT_EQ(ReadRegistryString(kKey, HKEY_CURRENT_USER, L"Raw", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"WXYZ");
  EXPECT_EQ(ReadRegistryString(kKey, HKEY_CURRENT_USER, nullptr, &text), ERROR_SUCCESS);
  EXPECT_EQ(text, L"dflt");
  // A missing value in an existing key and a missing key give the same error code, so callers
  // can't tell them apart by it.
  EXPECT_EQ(ReadRegistryString(kKey, HKEY_CURRENT_USER, L"Missing", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadRegistryString(L"Software\\OxTest\\Nowhere", HKEY_CURRENT_USER, nullptr, &text),
            ERROR_FILE_NOT_FOUND);
  RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
}

// Records what would have been started; nothing runs.
struct Recorder {
  std::vector<std::wstring> opened;
  std::vector<std::string> run;
  // Both lambdas hold this object's address, so a Recorder has to stay where it was built while it
  // is installed. They return true, which the code under test takes for a successful start.
  ShellLauncher launcher{
      [this](const std::wstring& url, int) {
        opened.push_back(url);
        return true;
      },
      [this](const std::string& command, int) {
        run.push_back(command);
        return true;
      }};
  Recorder() { SetShellLauncher(&launcher); }
  // Uninstalls the launcher before the members are destroyed, so the global pointer doesn't
  // outlive what it points to.
  ~Recorder() { SetShellLauncher(nullptr); }
};

TEST(Urls, RefusedUrlsStartNothing) {
  Recorder recorder;
  const wchar_t* refused[] = {
      L"file:///C:/windows/system32/notepad.exe",
      L"C:\\windows\\system32\\notepad.exe",
      L"\\\\127.0.0.1\\share\\run.exe",
      L"notepad.exe",
      L"ftp://127.0.0.1/file",
      L"javascript:alert(1)",
      L"mailto:someone@example.com",  // not asked for here
  };
  for (const wchar_t* url : refused) {
    for (BOOL handler : {FALSE, TRUE}) {
      // Cleared before each call, so that the error code checked below can't be a leftover from
      // the previous round.
      SetLastError(0);
      EXPECT_FALSE(ShellOpenUrl(url, handler, SW_SHOWNORMAL)) << url;
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << url;
    }
  }
  EXPECT_FALSE(LaunchWithHandler(L"file:///C:/x.exe", SW_SHOWNORMAL));
  // A null address takes the same refusal path as a forbidden one.
  EXPECT_FALSE(ShellOpenUrl(nullptr, FALSE, SW_SHOWNORMAL));
  // Checked once after all the calls above, so a single start by one of them would fail the test.
  EXPECT_TRUE(recorder.opened.empty());
  EXPECT_TRUE(recorder.run.empty());
}

TEST(Urls, WebAddressesAreHandedOn) {
  Recorder recorder;
  EXPECT_TRUE(ShellOpenUrl(L"http://127.0.0.1/help", FALSE, SW_SHOWNORMAL));
  EXPECT_TRUE(ShellOpenUrl(L"mailto:support@example.com", FALSE, SW_SHOWNORMAL, true));
  ASSERT_EQ(recorder.opened.size(), 2u);
  EXPECT_EQ(recorder.opened[0], L"http://127.0.0.1/help");

  // Through the registered handler: its program with the URL as one argument.
  std::wstring handler;
  if (ReadRegistryString(L"http\\shell\\open\\command", HKEY_CLASSES_ROOT, nullptr, &handler) !=
      ERROR_SUCCESS) {
    GTEST_SKIP() << "no http handler registered in this prefix";
  }
  EXPECT_TRUE(ShellOpenUrl(L"http://127.0.0.1/q?a=\"b\"", TRUE, SW_SHOWNORMAL));
  ASSERT_EQ(recorder.run.size(), 1u);
  // Only the end of the command line is compared, because the program before it depends on the
  // machine's registered handler. The inner quotes have become %22 and the outer pair makes the
  // URL one argument.
  const std::string tail = " \"http://127.0.0.1/q?a=%22b%22\"";
  // The strict comparison demands a program part before the tail, and keeps the subtraction below
  // from wrapping around.
  ASSERT_GT(recorder.run[0].size(), tail.size());
  EXPECT_EQ(recorder.run[0].substr(recorder.run[0].size() - tail.size()), tail);
  EXPECT_EQ(recorder.opened.size(), 2u);  // the handler was used, not the shell
}

TEST(Urls, HandlerClass) {
  EXPECT_EQ(GetUrlHandlerClass(L"https://127.0.0.1/"), L"https");
  EXPECT_EQ(GetUrlHandlerClass(L"no_extension"), L"");
  // This text has an extension but no registered class, so the registry lookup fails; the text
  // above has no dot and never gets that far.
  EXPECT_EQ(GetUrlHandlerClass(L"file.oxnosuchextension"), L"");
}

TEST(KeepAwakeCount, AcquireAndRelease) {
  std::vector<EXECUTION_STATE> states;
  int timers = 0, killed = 0;
  KeepAwake::System system{
      [&](EXECUTION_STATE s) {
        states.push_back(s);
        return EXECUTION_STATE(ES_CONTINUOUS);  // the state before
      },
      [&](UINT ms, TIMERPROC) {
        EXPECT_EQ(ms, 10000u);
        // Gives out 1, 2 and so on as timer ids; the result must not be zero, which stands for a
        // failed timer further down.
        return UINT_PTR(++timers);
      },
      [&](UINT_PTR) { ++killed; }};
  KeepAwake awake(true, system);
  awake.Release();  // without Acquire: nothing
  EXPECT_TRUE(states.empty());
  awake.Acquire();
  awake.Acquire();
  awake.Release();
  // Two Acquires and one Release leave one holder: the state was set once, by the first Acquire,
  // and nothing has been undone yet.
  EXPECT_EQ(states, std::vector<EXECUTION_STATE>{0x80000006u});
  EXPECT_EQ(killed, 0);
  awake.Release();
  // The Release that matches the first Acquire sets ES_CONTINUOUS and stops the timer.
  EXPECT_EQ(states, (std::vector<EXECUTION_STATE>{0x80000006u, ES_CONTINUOUS}));
  EXPECT_EQ(timers, 1);
  EXPECT_EQ(killed, 1);
  awake.Release();
  // A surplus Release changes nothing; the count of state calls stays at 2.
  EXPECT_EQ(states.size(), 2u);

  // Without a timer nothing else happens; an instance that drives no timer
  // only changes the state.
  KeepAwake no_timer(true, {system.setExecutionState, [](UINT, TIMERPROC) { return UINT_PTR(0); },
                            system.killTimer});
  no_timer.Acquire();
  no_timer.Release();
  // The timer function returned 0, so Acquire set no state and Release had nothing to undo.
  EXPECT_EQ(states.size(), 2u);
  KeepAwake state_only(false, system);
  state_only.Acquire();
  state_only.Release();
  // One call for Acquire and one for Release raise the count from 2 to 4, while the timer count
  // below stays at 1.
  EXPECT_EQ(states.size(), 4u);
  EXPECT_EQ(timers, 1);
}

TEST(SystemInfo, DirectXVersion) {
  DWORD major = 0, minor = 0;
  wchar_t letter = L'?';
  HRESULT hr = GetDirectXVersion(&major, &minor, &letter);
  if (FAILED(hr)) GTEST_SKIP() << "no DirectX diagnostic provider here: " << std::hex << hr;
  EXPECT_GE(major, 9u);
  EXPECT_EQ(GetDirectXVersion(nullptr, &minor, &letter), E_POINTER);
}

}  // namespace
}  // namespace ox
