// Usage reporting with the system's own facts: reports only with a server
// set, the time-zone name from the system, the queue's limit.
#include "core/usage/usage_reporting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/lang/res_db.h"
#include "framework/app/app.h"

namespace ox {
namespace {

UsageSessionInfo Session() {
  UsageSessionInfo s;
  s.start = {2026, 12, 3, 2, 15, 20, 0, 0};
  s.end = {2026, 12, 3, 2, 15, 21, 5, 0};
  s.local = 1;
  s.mac = u"001A2B3C-4D5E";
  s.boxId = u"00112233-4455-66778899-AABB-CCDDEEFF";
  return s;
}

TEST(UsageReportingTest, WithoutAServerNothingIsQueued) {
  CBusinessReporting off(L"");
  ASSERT_EQ(off.Init(), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(off.QueueSessionReport(Session()), 0);
  EXPECT_EQ(off.QueuedReports(), 0u);
  off.Stop();
}

TEST(UsageReportingTest, ReportsCarryTheSystemsFactsAndTimeZone) {
  CBusinessReporting on(L"http://127.0.0.1:9/report");
  ASSERT_EQ(on.Init(), S_OK);
  EXPECT_EQ(on.QueueSessionReport(Session()), 0);
  std::u16string report = on.OldestReport();
  // The test runs in Tokyo's zone (TZ=Asia/Tokyo, which Wine names as
  // Windows does).
  EXPECT_NE(report.find(u"<TimeZone Name=\"Tokyo Standard Time\" />"), std::u16string::npos);
  EXPECT_NE(report.find(u"Duration=\"65\" Connection=\"Local\""), std::u16string::npos);
  EXPECT_FALSE(on.facts().osVersion.empty());
  for (int i = 0; i < 120; ++i) EXPECT_EQ(on.QueueSessionReport(Session()), 0);
  EXPECT_EQ(on.QueuedReports(), 100u);
  on.Stop();
  EXPECT_EQ(on.QueuedReports(), 0u);
}

TEST(UsageReportingTest, TheLanguageIsTheFileInUse) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"usage_language\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"Language").c_str(), nullptr);
  const std::wstring settings = folder + L"OXCore.ini";
  WritePrivateProfileStringW(L"Languages", L"Current", L"Deutsch.rdb", settings.c_str());
  const std::wstring dutch = folder + L"Language\\Nederlands.rdb";
  WritePrivateProfileStringW(L"Main", L"ResDBVersion", L"1", dutch.c_str());
  WritePrivateProfileStringW(L"strings", L"language.name", L"Nederlands", dutch.c_str());
  CAppBase app;
  app.SetProfilePath(settings);
  SetApp(&app);
  auto languageOf = [] {
    CBusinessReporting on(L"http://127.0.0.1:9/report");
    on.Init();
    on.QueueSessionReport(Session());
    std::u16string report = on.OldestReport();
    on.Stop();
    return report;
  };
  // Before a language file is loaded: the one the settings name.
  EXPECT_NE(languageOf().find(u"Language=\"Deutsch.rdb\""), std::u16string::npos);
  // The run's file once it is loaded.
  ASSERT_TRUE(GetLanguageDB().Open(dutch.c_str()));
  EXPECT_NE(languageOf().find(u"Language=\"Nederlands.rdb\""), std::u16string::npos);
  GetLanguageDB().ClearPath();
  SetApp(nullptr);
  DeleteFileW(dutch.c_str());
  DeleteFileW(settings.c_str());
  RemoveDirectoryW((folder + L"Language").c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(UsageReportingTest, SoundDisplayAndSystemComeFromWmi) {
  // The report thread reads them in its own COM apartment, whatever the
  // caller's thread has.
  {
    CBusinessReporting on(L"http://127.0.0.1:9/report");
    ASSERT_EQ(on.Init(), S_OK);
    on.BeginSystemQueries();
    const SystemReportFacts f = on.facts();
    auto text = [](int n) {
      std::wstring s = std::to_wstring(n);
      return std::u16string(s.begin(), s.end());
    };
    EXPECT_FALSE(f.systemModel.empty());
    EXPECT_FALSE(f.systemManufacturer.empty());
    EXPECT_FALSE(f.displayName.empty());
    EXPECT_EQ(f.displayWidth, text(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(f.displayHeight, text(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_FALSE(f.displayBits.empty());
    EXPECT_EQ(on.QueueSessionReport(Session()), 0);
    EXPECT_NE(on.OldestReport().find(u"<System Type=\"PC\" Model=\"" + f.systemModel + u"\""),
              std::u16string::npos);
    on.Stop();
  }
}

// The system queries run on the report thread once they are let begin (the
// program does so when its main window has shown); a report needs them, so
// one queued earlier lets them begin and waits. The end never waits for
// queries that never began or are still running.
TEST(UsageReportingTest, TheSystemQueriesRunWhenLetOrNeededAndNeverHoldTheEnd) {
  const wchar_t* url = L"http://127.0.0.1:9/report";
  {
    // A report queued before anything let the queries begin is complete.
    CBusinessReporting on(url);
    ASSERT_EQ(on.Init(), S_OK);
    EXPECT_EQ(on.QueueSessionReport(Session()), 0);
    const std::u16string report = on.OldestReport();
    EXPECT_NE(report.find(u"<System Type=\"PC\" Model=\""), std::u16string::npos);
    EXPECT_EQ(report.find(u"<System Type=\"PC\" Model=\"\""), std::u16string::npos) << "no model";
    EXPECT_FALSE(on.facts().osVersion.empty());
    on.Stop();
  }
  {
    // Stopped while waiting for its turn: nothing was read, and a report
    // made afterwards does not wait for queries that will never run.
    CBusinessReporting on(url);
    ASSERT_EQ(on.Init(), S_OK);
    on.Stop();
    EXPECT_TRUE(on.facts().systemModel.empty());
    EXPECT_EQ(on.QueueSessionReport(Session()), 0);
    EXPECT_EQ(on.QueuedReports(), 1u);
  }
  {
    // Stopped and destroyed just after the queries began: the thread,
    // left inside a query or not, ends by itself.
    auto on = std::make_unique<CBusinessReporting>(url);
    ASSERT_EQ(on->Init(), S_OK);
    on->BeginSystemQueries();
    on->Stop();
    on.reset();
  }
}

TEST(UsageReportingTest, OperatingSystemNames) {
  OSVERSIONINFOEXW v = {sizeof v};
  v.dwPlatformId = 2;
  v.dwMajorVersion = 5;
  v.dwMinorVersion = 1;
  v.wProductType = VER_NT_WORKSTATION;
  EXPECT_EQ(OperatingSystemName(v, true, false, false, false), u"Microsoft Windows XP Professional");
  v.wSuiteMask = VER_SUITE_PERSONAL;
  EXPECT_EQ(OperatingSystemName(v, true, false, false, false), u"Microsoft Windows XP Home Edition");
  v.dwMinorVersion = 2;
  v.wSuiteMask = 0;
  EXPECT_EQ(OperatingSystemName(v, false, false, true, false), u"Microsoft Windows XP Professional x64 Edition");
  v.wProductType = VER_NT_SERVER;
  v.wSuiteMask = VER_SUITE_BLADE;
  EXPECT_EQ(OperatingSystemName(v, true, false, false, false), u"Microsoft Windows Server 2003 Web Edition ");
  v.dwMajorVersion = 10;
  v.dwMinorVersion = 0;
  v.wProductType = VER_NT_WORKSTATION;
  EXPECT_EQ(OperatingSystemName(v, true, false, true, false), u"Unknown");
  v.dwPlatformId = 1;
  v.dwMajorVersion = 4;
  v.dwMinorVersion = 10;
  v.szCSDVersion[1] = L'A';
  EXPECT_EQ(OperatingSystemName(v, true, false, false, false), u"Microsoft Windows 98  SE");
}

}  // namespace
}  // namespace ox
