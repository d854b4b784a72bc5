// The software update against the fake web server, inside a program folder
// of its own: the description, firmware and database downloads, what is
// refused, the stored wake-up time and the client offer through the
// message-box and shell seams.
#include "core/update/async_update.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/dispatch/task_pool.h"
#include "core/system/url.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring&) {}
}  // namespace ox::test

namespace ox {
namespace {

std::string FirmwareFile(const char* version) {
  std::string h(64, '\0');
  h.replace(0, 4, "OXPB");
  h[21] = 0x0A;
  h[22] = 0x0B;
  h[23] = 0x0C;
  h.replace(24, strlen(version), version);
  h.replace(48, 5, "APPLN");
  return h + std::string(100, 'p');
}



void Serve(const std::string& path, const std::string& data) {
  test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "put " + path + " " + test::HexOf(data));
}

std::vector<std::string> Requests() {
  std::vector<std::string> paths;
  for (auto& r : test::PeerRecords(test::PeerPort("WEBSERVER_CTL"), "REQ")) paths.push_back(r["path"]);
  return paths;
}

std::wstring Folder() {
  std::wstring f = test::InProgramFolder(L"");
  if (!f.empty() && f.back() == L'\\') f.pop_back();
  return f;
}

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    ASSERT_NE(test::PeerPort("WEBSERVER"), 0);
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    for (const wchar_t* name : {L"OXCore.ini", L"_UPDATE.INI", L"OXAV.CFG", L"boxfw.bin", L"OXCore.dll",
                                L"notfw.bin"})
      DeleteFileW((Folder() + L"\\" + name).c_str());
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    url_ = L"http://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER")) + L"/upd/oxupdate.ini";
  }
  void TearDown() override {
    StopUpdate();
    ReleaseUpdateTask();
    SetApp(nullptr);
  }
  CAppBase app_;
  std::wstring url_;
};

const char kDescription[] =
    "[Firmware.A]\r\nVersion=01.02.0003\r\nDownloadFile=/pkg/boxfw.bin\r\n"
    "[FIRMWARE.B]\r\nVersion=01.03.0001\r\nDownloadFile=/pkg/OXCore.dll\r\n"
    "[Firmware.C]\r\nVersion=01.04.0000\r\nDownloadFile=/pkg/notfw.bin\r\n"
    "[Firmware.D]\r\nVersion=1.4\r\nDownloadFile=/pkg/other.bin\r\n"
    "[AVDB]\r\nVersion=2.10\r\nDownloadFile=/db/OXAV.CFG\r\n"
    "[Client]\r\nVersion=1.5.1.400\r\nURL=http://example.test/client\r\nNote=kept\r\n";

TEST_F(UpdateTest, OneWholeCheckInstallsWhatIsNewerAndRefusesTheRest) {
  const std::string firmware = FirmwareFile("01.02.0003");
  const std::string database = "[AVDB]\r\nVersion=2.10\r\n";
  Serve("/upd/oxupdate.ini", kDescription);
  Serve("/pkg/boxfw.bin", firmware);
  Serve("/pkg/OXCore.dll", "MZ code");
  Serve("/pkg/notfw.bin", "not a package");
  Serve("/db/OXAV.CFG", database);
  test::WriteWholeFile(Folder() + L"\\OXAV.CFG", "[AVDB]\r\nVersion=2.9\r\n");
  app_.WriteProfileString(L"Update", L"URL", url_.c_str());

  IAsyncUpdateNotify* sink = nullptr;
  CUpdateInstaller installer(Folder());
  sink = &installer;
  ASSERT_TRUE(StartUpdate(sink, url_.c_str(), L"Update"));
  std::vector<uint8_t> wakeup;
  for (int i = 0; i < 2000 && !app_.GetProfileBinary(L"Update", L"NextWakeup", &wakeup); ++i) Sleep(10);
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  uint32_t next = 0;
  ASSERT_TRUE(DecodeWakeup(wakeup, &next));
  EXPECT_GE(next, now + 86400 - 60);
  EXPECT_LE(next, now + 86400);
  StopUpdate();

  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/oxupdate.ini", "/pkg/boxfw.bin", "/pkg/OXCore.dll",
                                                  "/pkg/notfw.bin", "/db/OXAV.CFG"}));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), firmware);
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\OXAV.CFG"), database);
  // A program file and a file that is no package are never installed.
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\OXCore.dll"), "<missing>");
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\notfw.bin"), "<missing>");
  wchar_t note[64] = {}, flags[8] = {};
  std::wstring offer = Folder() + L"\\_UPDATE.INI";
  GetPrivateProfileStringW(L"Client", L"Note", L"", note, 64, offer.c_str());
  GetPrivateProfileStringW(L"Main", L"Flags", L"", flags, 8, offer.c_str());
  EXPECT_STREQ(note, L"kept");
  EXPECT_STREQ(flags, L"0");

  // The offer, once, through the message box and the shell seams; the
  // program's own version is 1.5.1.338.
  std::vector<std::wstring> opened;
  ShellLauncher launcher;
  launcher.shellOpen = [&](const std::wstring& url, int) {
    opened.push_back(url);
    return true;
  };
  launcher.run = [&](const std::string&, int) { return false; };
  SetShellLauncher(&launcher);
  {
    test::MessageBoxAnswers answers({IDYES});
    OfferClientUpdate(nullptr, Folder());  // no player frame shown: not yet
    EXPECT_TRUE(answers.requests().empty());
    OfferClientUpdateNow(Folder());
    OfferClientUpdateNow(Folder());
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].type & (MB_TYPEMASK | MB_ICONMASK), UINT(MB_YESNO | MB_ICONQUESTION));
  }
  EXPECT_EQ(opened, (std::vector<std::wstring>{L"http://example.test/client"}));

  // A downloaded address that is not a web page is never offered or opened.
  WritePrivateProfileStringW(L"Main", L"Flags", L"0", offer.c_str());
  WritePrivateProfileStringW(L"Client", L"URL", L"file:///c:/windows/notepad.exe", offer.c_str());
  {
    test::MessageBoxAnswers answers({IDYES});
    OfferClientUpdateNow(Folder());
    EXPECT_TRUE(answers.requests().empty());
  }
  EXPECT_EQ(opened.size(), 1u);
  SetShellLauncher(nullptr);
}

TEST_F(UpdateTest, AWakeupTimeAfter2038IsStillInTheFuture) {
  Serve("/upd/oxupdate.ini", kDescription);
  const std::vector<uint8_t> later = EncodeWakeup(0x90000000u);
  app_.WriteProfileBinary(L"Update", L"NextWakeup", later.data(), later.size());
  CUpdateInstaller installer(Folder());
  ASSERT_TRUE(StartUpdate(&installer, url_.c_str(), L"Update"));
  Sleep(1500);
  StopUpdate();
  EXPECT_TRUE(Requests().empty());
}

TEST_F(UpdateTest, StopEndsACheckStalledOnTheServer) {
  std::wstring stalled = L"http://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER")) + L"/stall/100000";
  CUpdateInstaller installer(Folder());
  ASSERT_TRUE(StartUpdate(&installer, stalled.c_str(), L"Update"));
  for (int i = 0; i < 500 && Requests().empty(); ++i) Sleep(10);
  ASSERT_FALSE(Requests().empty());
  DWORD start = GetTickCount();
  StopUpdate();
  // Within the stop's own wait (the server stalls 60 s).
  EXPECT_LT(GetTickCount() - start, 5000u);
  EXPECT_FALSE(GetAsyncTaskContext().IsRunning());
}

TEST_F(UpdateTest, InstallReplacesInOneStepOrLeavesTheOldFile) {
  std::wstring downloaded = Folder() + L"\\download.tmp";
  test::WriteWholeFile(Folder() + L"\\boxfw.bin", "old");
  test::WriteWholeFile(downloaded, "garbage");
  EXPECT_TRUE(FAILED(InstallDownloadedFile(L"x/boxfw.bin", downloaded.c_str(), Folder(), UpdateKind::kFirmware)));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), "old");
  EXPECT_EQ(InstallDownloadedFile(L"x/..", downloaded.c_str(), Folder(), UpdateKind::kFirmware), E_ACCESSDENIED);
  const std::string firmware = FirmwareFile("02.00.0001");
  test::WriteWholeFile(downloaded, firmware);
  EXPECT_EQ(InstallDownloadedFile(L"x/boxfw.bin", downloaded.c_str(), Folder() + L"\\", UpdateKind::kFirmware),
            S_OK);
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), firmware);
  DeleteFileW(downloaded.c_str());
}

}  // namespace
}  // namespace ox
