/*
 * Runs the file log against real files and real registry keys and compares the lines it leaves on
 * disk. The fixture gives each test its own key and file, named after the test, and a clock that
 * moves when the test changes a member. Tests usually open a log, print, close it and then read
 * the file back, comparing it with headers computed separately from the log's own code. The last
 * test also checks the COM identity, the vtable positions and the reference held by the
 * application's log.
 */
#include "core/log/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "framework/text/format.h"

namespace ox {
namespace {

// A virtual destructor would take up vtable space and could shift the methods that the last test
// calls by index.
static_assert(!std::has_virtual_destructor_v<IDebugLog>);

// A controllable clock and a registry key of the test's own.
struct LogFixture : ::testing::Test {
  // Starting above zero proves that headers show the time since opening: a raw tick would print as
  // 00:00:01.000 instead of zeros.
  DWORD now = 1000;
  std::wstring key;
  std::wstring file;

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    key = L"Software\\OxTest\\Log\\" + AnsiToWide(info->name());
    // Leftovers of an aborted run would otherwise be loaded as settings by the first log of this
    // test.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    file = std::wstring(dir) + L"oxlog_" + AnsiToWide(info->name()) + L".txt";
    DeleteFileW(file.c_str());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    DeleteFileW(file.c_str());
  }

  // Builds a log on the fixture's clock and key. The tick function reads the member at each call,
  // so a test advances time by adding to it, and the log must not outlive the fixture. Calling
  // this twice in one test gives two logs that share their stored settings.
  ComPtr<CLog> MakeLog() {
    CLog::Environment env;
    env.tick = [this] { return now; };
    env.localTime = [] {
      SYSTEMTIME t = {};
      t.wYear = 2026, t.wMonth = 3, t.wDay = 7, t.wHour = 9, t.wMinute = 5, t.wSecond = 1;
      return t;
    };
    env.settingsKey = key;
    return make_com<CLog>(env);
  }

  // The file's lines (text mode writes CR LF; read back as LF).
  std::vector<std::string> Lines() {
    std::string text;
    // Binary mode delivers the CR characters as stored, and the loop below drops them.
    FILE* f = _wfopen(file.c_str(), L"rb");
    if (!f) return {};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
      if (c == '\r') continue;
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // A last line without a break still counts, as after text that was never ended.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // Computes the expected header without calling the log's formatter. It uses the current thread's
  // id, so it matches lines printed by the calling thread alone.
  std::string Header(DWORD elapsed, const char* tag, int blanks = 0) {
    return FormatString("%02u:%02u:%02u.%03u  %08X  %-8.8s: ", unsigned(elapsed / 3600000),
                        unsigned(elapsed / 60000 % 60), unsigned(elapsed / 1000 % 60),
                        unsigned(elapsed % 1000), unsigned(GetCurrentThreadId()),
                        tag ? tag : "") +
           std::string(size_t(blanks), ' ');
  }
};

TEST_F(LogFixture, FileLayoutFromOpenToClose) {
  auto log = MakeLog();
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  now += 3723004;  // 1 h 2 min 3.004 s
  // %ws is the Microsoft runtime's form for a wide string in a narrow format. The embedded CR LF
  // makes this one call produce two lines, each with its own header.
  EXPECT_EQ(log->Print(1, "BOXMAN", "found %d boxes on %ws\r\nsecond line\n", 2, L"lan"), S_OK);
  // This text has no break, so the next call continues the same line and must add no second
  // header.
  log->Print(3, "PLAYER", "File size: ");
  log->Print(3, "PLAYER", "%ld KB\n", 12L);
  log->Close();

  const std::vector<std::string> expected = {
      "",
      Header(0, nullptr) + "----- Log started 03/07/26 09:05:01 -----",
      Header(0, nullptr) + "Log Level: 3. Filter: NONE",
      Header(3723004, "BOXMAN") + "found 2 boxes on lan",
      Header(3723004, "BOXMAN") + "second line",
      Header(3723004, "PLAYER") + "File size: 12 KB",
      "",
      Header(3723004, nullptr) + "----- Log stopped 03/07/26 09:05:01 -----",
  };
  EXPECT_EQ(Lines(), expected);
  // Writing to a closed log succeeds without output.
  EXPECT_EQ(log->Print(0, "X", "lost\n"), S_OK);
  // The count is unchanged, so the print after closing neither reopened nor extended the file.
  EXPECT_EQ(Lines().size(), expected.size());
}

// Level 0 lets a level 0 message through and turns a level 1 message away with S_FALSE. Every
// effective change of the settings writes an empty line, a separator and the new values.
TEST_F(LogFixture, LevelsAndTheSettingsKept) {
  auto log = MakeLog();
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  log->SetLevelAndFilter(0, nullptr);
  EXPECT_EQ(log->Print(1, "T", "hidden\n"), S_FALSE);
  EXPECT_EQ(log->Print(0, "T", "shown\n"), S_OK);
  log->SetLevelAndFilter(0, L"");  // unchanged: no new lines
  log->SetLevelAndFilter(2, L"BOXMAN");
  EXPECT_EQ(log->Print(2, "T", "at two\n"), S_OK);  // the filter selects nothing away
  log->Close();

  std::vector<std::string> lines = Lines();
  std::vector<std::string> bodies;
  // The header is 12 + 2 + 8 + 2 + 8 + 2 = 34 characters long; cutting it off leaves the message.
  // Empty lines have no header and stay as they are.
  for (const std::string& l : lines) bodies.push_back(l.size() > 34 ? l.substr(34) : l);
  const std::vector<std::string> expected_bodies = {
      "", "----- Log started 03/07/26 09:05:01 -----", "Log Level: 3. Filter: NONE",
      "", "----- New Filter 03/07/26 09:05:01 -----",  "Log Level: 0. Filter: NONE",
      "shown",
      "", "----- New Filter 03/07/26 09:05:01 -----",  "Log Level: 2. Filter: BOXMAN",
      "at two",
      "", "----- Log stopped 03/07/26 09:05:01 -----",
  };
  EXPECT_EQ(bodies, expected_bodies);

  // A new log reads what the last one stored.
  auto again = MakeLog();
  int level = -1;
  const wchar_t* filter = nullptr;
  again->GetLevelAndFilter(&level, &filter);
  EXPECT_EQ(level, 2);
  EXPECT_STREQ(filter, L"BOXMAN");
}

// Constructing a log is enough to write the defaults into an empty key, so the key must exist
// before anything is opened or printed.
TEST_F(LogFixture, DefaultsAreStoredWhenTheKeyHasNone) {
  auto log = MakeLog();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  // The odd starting values, 99 here and "x" below, make sure that the later matches come from the
  // registry.
  DWORD level = 99, size = sizeof level, type = 0;
  EXPECT_EQ(RegQueryValueExW(k, L"Level", nullptr, &type, reinterpret_cast<BYTE*>(&level), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(level, 3u);
  wchar_t filter[8] = L"x";
  // The query takes the buffer size in bytes and overwrites it with the stored size, so it has to
  // be set again before this call.
  size = sizeof filter;
  EXPECT_EQ(RegQueryValueExW(k, L"Filter", nullptr, &type, reinterpret_cast<BYTE*>(filter), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(filter, L"");
  // A filter stored without its terminator is read safely.
  const wchar_t raw[3] = {L'A', L'B', L'C'};
  // The size is 6 bytes, three characters and no null, and the registry stores just these; the
  // terminator in the result has to come from the reader.
  RegSetValueExW(k, L"Filter", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw);
  RegCloseKey(k);
  auto reread = MakeLog();
  int l = 0;
  const wchar_t* f = nullptr;
  reread->GetLevelAndFilter(&l, &f);
  EXPECT_STREQ(f, L"ABC");
}

// Covers the limits of the line format: the deepest indentation, a depth that would fall below
// zero, more than 99 hours and a text longer than the format buffer.
TEST_F(LogFixture, IndentationAndLongTexts) {
  auto log = MakeLog();
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  {
    std::vector<std::unique_ptr<LogIndentScope>> scopes;
    // Sixteen scopes of 4 blanks ask for 64, and the header stops at 63. Leaving the block
    // destroys the scopes and brings the depth back to zero for the next print.
    for (int i = 0; i < 16; ++i) scopes.push_back(std::make_unique<LogIndentScope>(log.Get()));
    log->Print(1, "T", "deep\n");
  }
  log->Print(1, "T", "flat\n");
  // The depth stops at zero here. Were it kept at -5, the following step would give -4 and the
  // line would show no blanks, not the expected 4.
  log->Indent(-5);
  log->Indent(1);
  log->Print(1, "T", "one step\n");
  log->Indent(-1);
  now += 100u * 3600000u;
  log->Print(1, "T", "late\n");
  std::string long_text(5000, 'z');
  log->Print(1, "T", "%s", long_text.c_str());
  log->Close();

  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 8u);
  // Messages begin at index 3, after the empty line, the start line and the settings line.
  EXPECT_EQ(lines[3], Header(0, "T", 63) + "deep");
  EXPECT_EQ(lines[4], Header(0, "T") + "flat");
  EXPECT_EQ(lines[5], Header(0, "T", 4) + "one step");
  EXPECT_EQ(lines[6].substr(0, 4), "100:");
  // 100 hours are 360000000 ms. Of the 5000 characters, the first 4096 reach the file.
  EXPECT_EQ(lines[7], Header(360000000, "T") + std::string(4096, 'z'));
}

// Eight threads print at once through one log. A line torn by another thread fails the pattern,
// and a lost or reordered one fails the counting.
TEST_F(LogFixture, ConcurrentWritersKeepTheirLinesWhole) {
  auto log = MakeLog();
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i) {
        log->Print(1, "RACE", "writer %d line %d %s\n", t, i, "....................");
      }
    });
  }
  for (auto& th : threads) th.join();
  log->Close();
  const std::regex line(
      R"(\d\d:\d\d:\d\d\.\d\d\d  [0-9A-F]{8}  RACE    : writer (\d) line (\d+) \.{20})");
  // Holds the next line number expected from each writer, which after the loop is also the number
  // of lines found.
  int seen[kThreads] = {};
  for (const std::string& l : Lines()) {
    // Skips the separators, the settings line and the empty lines, which the pattern does not
    // describe.
    if (l.find("writer") == std::string::npos) continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), seen[t]++);  // each writer's lines in its order
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], kLines);
}

TEST_F(LogFixture, OpenResolvesNames) {
  auto log = MakeLog();
  EXPECT_EQ(log->Open(L"Z:\\no\\such\\folder\\x.txt", nullptr), E_FAIL);
  EXPECT_FALSE(log->IsOpen());

  // A bare name goes into the root folder of the Windows drive.
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  // Three characters keep the drive with its backslash: "C:\Windows" becomes "C:\".
  const std::wstring root = std::wstring(windows).substr(0, 3);
  ASSERT_EQ(log->Open(L"oxlog_bare.txt", nullptr), S_OK);
  EXPECT_EQ(log->Path(), root + L"oxlog_bare.txt");
  log->Close();
  DeleteFileW((root + L"oxlog_bare.txt").c_str());

  // No name: the program's name with "Log.txt" for its extension.
  ASSERT_EQ(log->Open(nullptr, nullptr), S_OK);
  // This holds while the test program is called log_test, since the name is derived from the
  // running file.
  EXPECT_EQ(log->Path(), root + L"log_testLog.txt");
  log->Close();
  DeleteFileW((root + L"log_testLog.txt").c_str());

  // A file that takes no bytes makes the call fail.
  ASSERT_EQ(log->Open(file.c_str(), L"w"), S_OK);
  log->Close();
  // Mode "r" needs an existing file, which the open and close just before provide. Opening
  // succeeds although nothing can be written; the failure appears at the print.
  ASSERT_EQ(log->Open(file.c_str(), L"r"), S_OK);
  EXPECT_EQ(log->Print(0, "T", "refused\n"), E_FAIL);
  log->Close();

  // Mode "a" appends to what is there.
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  log->Close();
  size_t first = Lines().size();
  ASSERT_EQ(log->Open(file.c_str(), L"a"), S_OK);
  log->Close();
  // An appended session writes as many lines as the first one, so the total doubles exactly when
  // the earlier text was kept.
  EXPECT_EQ(Lines().size(), 2 * first);
}

TEST_F(LogFixture, ModuleInfoAndCallSiteRecords) {
  auto log = MakeLog();
  ASSERT_EQ(log->Open(file.c_str(), nullptr), S_OK);
  LogModuleInfo(nullptr, 3, "CORE", log.Get());
  LogTarget target{log.Get(), 2, "SESSION"};
  target.Print("via target %d\n", 5);
  // A call site without a log reports success, so callers need no check of their own.
  LogTarget none{nullptr, 1, "X"};
  EXPECT_EQ(none.Print("nothing\n"), S_OK);
  log->Close();

  std::vector<std::string> lines = Lines();
  ASSERT_GE(lines.size(), 7u);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(lines[3], Header(0, "CORE") + WideToAnsi(self));
  // The four blanks after the colon are one indentation step, which sets the details below the
  // module's path.
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(".*CORE    :     File size: \\d+ KB")))
      << lines[4];
  EXPECT_TRUE(std::regex_match(
      lines[5], std::regex(".*CORE    :     Modified : \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d \\(GMT\\)")))
      << lines[5];
  EXPECT_EQ(lines[6], Header(0, "SESSION") + "via target 5");

  // The log answers IUnknown and IDebugLog with one object.
  IUnknown* unk = nullptr;
  IDebugLog* dl = nullptr;
  ASSERT_EQ(log->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  ASSERT_EQ(log->QueryInterface(IID_IDebugLog, reinterpret_cast<void**>(&dl)), S_OK);
  // COM requires one object to answer IUnknown with the same pointer each time, whichever
  // interface is asked.
  EXPECT_EQ(unk, static_cast<IUnknown*>(dl));
  unk->Release();
  dl->Release();

  // The slots other deliverables call, by position in the vtable.
  void** vtable = *reinterpret_cast<void***>(static_cast<IDebugLog*>(log.Get()));
  using PrintSlot = HRESULT(STDMETHODVCALLTYPE*)(IDebugLog*, int, const char*, const char*, ...);
  using IndentSlot = void(STDMETHODCALLTYPE*)(IDebugLog*, int);
  // The three IUnknown methods take slots 0 to 2, which puts Print at 3 and Indent at 5. Programs
  // built separately rely on these numbers, so reordering the interface breaks them even though
  // this code would still compile.
  ASSERT_EQ(log->Open(file.c_str(), L"a"), S_OK);
  reinterpret_cast<IndentSlot>(vtable[5])(log.Get(), 1);
  EXPECT_EQ(reinterpret_cast<PrintSlot>(vtable[3])(log.Get(), 1, "SLOT", "%s %d\n", "three", 3),
            S_OK);
  log->Close();
  // The appended session puts three lines of its own before the message, so it stands 3 places
  // after the old end.
  EXPECT_EQ(Lines()[lines.size() + 3], Header(0, "SLOT", 4) + "three 3");

  // The application's log holds its own reference.
  SetDebugLog(log.Get());
  EXPECT_EQ(GetDebugLog(), static_cast<IDebugLog*>(log.Get()));
  EXPECT_EQ(RefCountOf(log.Get()), 2u);
  // Dropping this reference matters beyond the count: the log's clock reads the fixture, which is
  // gone after the test.
  SetDebugLog(nullptr);
  EXPECT_EQ(RefCountOf(log.Get()), 1u);
}

}  // namespace
}  // namespace ox
