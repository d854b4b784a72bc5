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
#include "core/system/testing/recording_launcher.h"
#include "core/system/url.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/com/com.h"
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
                                L"notfw.bin", L"big.bin", L"Country.cfg"})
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
  const std::string database =
      "[AVDB]\r\nVersion=2.10\r\n[DeviceTypes]\r\nVCR=1\r\n[VCR.Codes]\r\nZenith=V0012,V0020\r\n";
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

  // A file the install would refuse by its name is never fetched.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/oxupdate.ini", "/pkg/boxfw.bin", "/pkg/notfw.bin",
                                                  "/db/OXAV.CFG"}));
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
  test::RecordingShellLauncher launcher;
  {
    test::MessageBoxAnswers answers({IDYES});
    OfferClientUpdate(nullptr, Folder());  // no player frame shown: not yet
    EXPECT_TRUE(answers.requests().empty());
    OfferClientUpdateNow(Folder());
    OfferClientUpdateNow(Folder());
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].type & (MB_TYPEMASK | MB_ICONMASK), UINT(MB_YESNO | MB_ICONQUESTION));
  }
  EXPECT_EQ(launcher.opened, (std::vector<std::wstring>{L"http://example.test/client"}));

  // A downloaded address that is not a web page is never offered or opened.
  WritePrivateProfileStringW(L"Main", L"Flags", L"0", offer.c_str());
  WritePrivateProfileStringW(L"Client", L"URL", L"file:///c:/windows/notepad.exe", offer.c_str());
  {
    test::MessageBoxAnswers answers({IDYES});
    OfferClientUpdateNow(Folder());
    EXPECT_TRUE(answers.requests().empty());
  }
  EXPECT_EQ(launcher.opened.size(), 1u);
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

// Run a whole check (through the task on the pool) against the description
// and wait until it stored its next wake-up time.
bool RunOneCheck(CAppBase& app, IAsyncUpdateNotify* sink, const std::wstring& url) {
  if (!StartUpdate(sink, url.c_str(), L"Update")) return false;
  std::vector<uint8_t> wakeup;
  for (int i = 0; i < 2000 && !app.GetProfileBinary(L"Update", L"NextWakeup", &wakeup); ++i) Sleep(10);
  return !wakeup.empty();
}

TEST_F(UpdateTest, AHostileDescriptionNeverReplacesAnotherProgramFile) {
  // The database's download named as another file of the program folder,
  // and a database download that is no database: neither is installed.
  const std::string country = "[Countries]\r\nUS=1\r\n";
  const std::string installed = "[AVDB]\r\nVersion=2.9\r\n";
  struct Case {
    const char* description;
    const char* served;     // at the description's database path
    bool requested;
  } cases[] = {
      {"[AVDB]\r\nVersion=2.10\r\nDownloadFile=/db/Country.cfg\r\n", "arbitrary text", false},
      {"[AVDB]\r\nVersion=2.10\r\nDownloadFile=/db/OXAV.CFG\r\n", "arbitrary text", true},
      {"[AVDB]\r\nVersion=2.10\r\nDownloadFile=/db/OXAV.CFG\r\n", "[AVDB]\r\nVersion=two\r\n", true},
      // A version and nothing else is no database.
      {"[AVDB]\r\nVersion=2.10\r\nDownloadFile=/db/OXAV.CFG\r\n", "[AVDB]\r\nVersion=99.0\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    app_.WriteProfileString(L"Update", L"NextWakeup", nullptr);
    test::WriteWholeFile(Folder() + L"\\Country.cfg", country);
    test::WriteWholeFile(Folder() + L"\\OXAV.CFG", installed);
    Serve("/upd/oxupdate.ini", c.description);
    Serve("/db/Country.cfg", c.served);
    Serve("/db/OXAV.CFG", c.served);
    CUpdateInstaller installer(Folder());
    ASSERT_TRUE(RunOneCheck(app_, &installer, url_));
    StopUpdate();
    EXPECT_EQ(Requests().size(), c.requested ? 2u : 1u);
    EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\Country.cfg"), country);
    EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\OXAV.CFG"), installed);
    EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\~OXAV.CFG.new"), "<missing>");
  }
}

// A description saved as UTF-16 with its byte-order mark.
std::string Utf16Description(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

TEST_F(UpdateTest, AVersionCharacterOutsideAsciiIsNoDigit) {
  // A version the description does not offer in plain digits is no offer:
  // U+0131 is not the '1' of its low byte, U+0100 does not end the text
  // where the digits before it would make a version. The same description
  // in plain digits is fetched and installed.
  const std::string firmware = FirmwareFile("01.05.0000");
  struct Case {
    std::u16string_view version;
    bool fetched;
  } cases[] = {
      {u"\u0131.05.0000", false},
      {u"01.05.000\u0100", false},
      {u"01.\u01305.0000", false},
      {u"01.05.0000", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    app_.WriteProfileString(L"Update", L"NextWakeup", nullptr);
    DeleteFileW((Folder() + L"\\boxfw.bin").c_str());
    std::u16string description = u"[Firmware.A]\r\nVersion=";
    description += c.version;
    description += u"\r\nDownloadFile=/pkg/boxfw.bin\r\n";
    Serve("/upd/oxupdate.ini", Utf16Description(description));
    Serve("/pkg/boxfw.bin", firmware);
    CUpdateInstaller installer(Folder());
    ASSERT_TRUE(RunOneCheck(app_, &installer, url_));
    StopUpdate();
    if (c.fetched) {
      EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/oxupdate.ini", "/pkg/boxfw.bin"}));
      EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), firmware);
    } else {
      EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/oxupdate.ini"}));
      EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), "<missing>");
    }
  }
}

TEST_F(UpdateTest, AFirmwarePackagePastItsCapIsNeitherDownloadedNorInstalled) {
  // 40 MiB with a valid header: refused at the announced size, before its
  // data; and a file of that size that is already here is not installed.
  Serve("/upd/oxupdate.ini", "[Firmware.A]\r\nVersion=09.09.0009\r\nDownloadFile=/package/41943040/big.bin\r\n");
  CUpdateInstaller installer(Folder());
  ASSERT_TRUE(RunOneCheck(app_, &installer, url_));
  StopUpdate();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/oxupdate.ini", "/package/41943040/big.bin"}));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\big.bin"), "<missing>");

  std::wstring downloaded = Folder() + L"\\download.tmp";
  std::string big = FirmwareFile("09.09.0009");
  big.resize(64 + (40u << 20), 'p');
  test::WriteWholeFile(downloaded, big);
  EXPECT_EQ(InstallDownloadedFile(L"x/big.bin", downloaded.c_str(), Folder(), UpdateKind::kFirmware),
            HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  // One byte past the largest payload is refused as well, when it is checked.
  big.resize(64 + 0x1000000 + 1);
  test::WriteWholeFile(downloaded, big);
  EXPECT_TRUE(FAILED(InstallDownloadedFile(L"x/big.bin", downloaded.c_str(), Folder(), UpdateKind::kFirmware)));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\big.bin"), "<missing>");
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\~big.bin.new"), "<missing>");
  DeleteFileW(downloaded.c_str());
}

TEST_F(UpdateTest, ACancelBeforeTheConnectionIsNeverLost) {
  // Cancelled after it was queued and before its check connects: the check
  // ends at once and never reaches the server.
  Serve("/upd/oxupdate.ini", kDescription);
  ComPtr<CAsyncUpdate> task = ComPtr<CAsyncUpdate>::Retain(new CAsyncUpdate(url_.c_str(), L"Update"));
  ASSERT_EQ(task->OnQueued(), S_OK);
  task->Cancel(0);
  EXPECT_EQ(task->CheckForUpdates(), E_ABORT);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(UpdateTest, ARefusedQueuingStartsNoCheck) {
  // Checks may follow each other at once; a second queuing of the running
  // task is refused and starts nothing.
  Serve("/upd/oxupdate.ini", "[Client]\r\nVersion=1.0.0.1\r\n");
  app_.WriteProfileInt(L"Update", L"SleepOnSuccess", 0);
  CUpdateInstaller installer(Folder());
  ASSERT_TRUE(RunOneCheck(app_, &installer, url_));
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_FALSE(StartUpdate(&installer, url_.c_str(), L"Update"));
  Sleep(1500);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(UpdateTest, StopEndsACheckThatAServerKeepsWaiting) {
  // In the middle of the answer, before its headers, at the FTP login, at
  // the FTP file's opening (the servers stall for 60 s).
  const std::wstring web = L"http://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER"));
  const std::wstring ftp = L"127.0.0.1:" + std::to_wstring(test::PeerPort("FTPSERVER"));
  const int ftpCtl = test::PeerPort("FTPSERVER_CTL");
  struct Case {
    std::wstring url;
    bool overFtp;
  } cases[] = {
      {web + L"/stall/100000", false},
      {web + L"/hang/oxupdate.ini", false},
      {L"ftp://stall:x@" + ftp + L"/oxupdate.ini", true},
      {L"ftp://ox:secret@" + ftp + L"/stall.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    test::PeerCommand(ftpCtl, "reset");
    test::PeerCommand(ftpCtl, "put stall.bin 00");
    CUpdateInstaller installer(Folder());
    ASSERT_TRUE(StartUpdate(&installer, c.url.c_str(), L"Update"));
    if (c.overFtp) {
      EXPECT_TRUE(test::WaitForRecords(ftpCtl, "STALL", 10000, [](const auto& r) { return !r.empty(); }));
    } else {
      for (int i = 0; i < 500 && Requests().empty(); ++i) Sleep(10);
      ASSERT_FALSE(Requests().empty());
    }
    Sleep(300);
    DWORD start = GetTickCount();
    StopUpdate();
    // Within the stop's own wait.
    EXPECT_LT(GetTickCount() - start, 5000u);
    EXPECT_FALSE(GetAsyncTaskContext().IsRunning());
    ReleaseUpdateTask();  // the next case's task has its own address
  }
}

TEST_F(UpdateTest, InstallReplacesInOneStepOrLeavesTheOldFile) {
  std::wstring downloaded = Folder() + L"\\download.tmp";
  test::WriteWholeFile(Folder() + L"\\boxfw.bin", "old");
  test::WriteWholeFile(downloaded, "garbage");
  EXPECT_TRUE(FAILED(InstallDownloadedFile(L"x/boxfw.bin", downloaded.c_str(), Folder(), UpdateKind::kFirmware)));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), "old");
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\~boxfw.bin.new"), "<missing>");
  EXPECT_EQ(InstallDownloadedFile(L"x/..", downloaded.c_str(), Folder(), UpdateKind::kFirmware), E_ACCESSDENIED);
  const std::string firmware = FirmwareFile("02.00.0001");
  test::WriteWholeFile(downloaded, firmware);
  EXPECT_EQ(InstallDownloadedFile(L"x/boxfw.bin", downloaded.c_str(), Folder() + L"\\", UpdateKind::kFirmware),
            S_OK);
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\boxfw.bin"), firmware);
  // The database only as itself, and only when it reads as one.
  const std::string database = "[AVDB]\r\nVersion=3.1\r\n[DeviceTypes]\r\nVCR=1\r\n[VCR.Codes]\r\nZenith=V0012\r\n";
  test::WriteWholeFile(downloaded, database);
  EXPECT_EQ(InstallDownloadedFile(L"x/Country.cfg", downloaded.c_str(), Folder(), UpdateKind::kIrDatabase),
            E_ACCESSDENIED);
  EXPECT_EQ(InstallDownloadedFile(L"x/oxav.cfg", downloaded.c_str(), Folder(), UpdateKind::kIrDatabase), S_OK);
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\OXAV.CFG"), database);
  // A version alone does not take the place of that database.
  test::WriteWholeFile(downloaded, "[AVDB]\r\nVersion=99.0\r\n");
  EXPECT_TRUE(FAILED(InstallDownloadedFile(L"x/OXAV.CFG", downloaded.c_str(), Folder(), UpdateKind::kIrDatabase)));
  EXPECT_EQ(test::ReadFileOrMissing(Folder() + L"\\OXAV.CFG"), database);
  DeleteFileW(downloaded.c_str());
}

TEST_F(UpdateTest, ACopyThatFailsLeavesNoPartOfItBehind) {
  // A program folder whose disk fills during the copy (fixture
  // full_disk_folder).
  const std::string full = test::DataPath("full-disk");
  const std::wstring folder(full.begin(), full.end());
  ULARGE_INTEGER free = {};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr) || free.QuadPart != 0)
    GTEST_SKIP() << "no full disk here (the fixture needs the right to mount a small tmpfs)";
  std::wstring downloaded = Folder() + L"\\download.tmp";
  test::WriteWholeFile(downloaded, FirmwareFile("02.00.0001"));
  EXPECT_EQ(InstallDownloadedFile(L"x/boxfw.bin", downloaded.c_str(), folder, UpdateKind::kFirmware),
            HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(GetFileAttributesW((folder + L"\\~boxfw.bin.new").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((folder + L"\\boxfw.bin").c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(downloaded.c_str());
}

}  // namespace
}  // namespace ox
