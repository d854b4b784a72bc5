// The router library's update against the fake web server, inside a
// program folder of its own: what a hostile update description may and may
// not change, and which downloaded libraries are installed.
#include "core/wizard/router/router_update.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/filetransfer/file_transfer.h"
#include "core/log/log.h"
#include "core/wizard/router/router_kit.h"
#include "core/wizard/router/router_trust.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "tests/support/peer_control.h"
#include "core/wizard/router/testing/router_kit_fixture.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Adds nothing to the program folder; SetUp and the tests put in the files they need.
void PopulateProgramFolder(const std::wstring&) {}
}  // namespace ox::test

namespace ox {
namespace {

// Cuts each wide character down to one byte, which is enough for the ASCII keys and values used
// here.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }


// The bytes travel as hex because a command is text split by blanks, while descriptions hold line
// breaks and the library is binary.
void Serve(const std::string& path, const std::string& data) {
  test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "put " + path + " " + test::HexOf(data));
}

// The requested paths in the order the server recorded them, without their query: "/a?b=1" gives
// "/a", and a path without '?' stays whole because find then returns npos.
std::vector<std::string> Requests() {
  std::vector<std::string> paths;
  for (auto& r : test::PeerRecords(test::PeerPort("WEBSERVER_CTL"), "REQ")) {
    std::string path = r["path"];
    paths.push_back(path.substr(0, path.find('?')));
  }
  return paths;
}

// Our temporary files in the system's temporary folder.
int TemporaryFiles() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  WIN32_FIND_DATAW data;
  // Files that were there before the test match the pattern too, so only the difference between
  // two counts tells anything.
  HANDLE find = FindFirstFileW((std::wstring(folder) + L"rku*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int n = 0;
  // FindFirstFileW already holds the first match, so it is counted before the next is asked for:
  // two files give 1, then 2, then the loop ends.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

// Joins all notifications into one string, so that a single comparison checks their order as well
// as their number.
class Status : public IRouterUpdateStatus {
 public:
  void OnRouterUpdateStatus(const wchar_t* key) override { seen += Narrow(key) + ";"; }
  void OnRouterLibraryDownloadEnded() override { seen += "ended;"; }
  std::string seen;
};

class RouterUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    ASSERT_NE(test::PeerPort("WEBSERVER"), 0);
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    // The tests share one program folder, so settings and libraries of an earlier test must go
    // before the profile is opened.
    for (const wchar_t* name : {L"OXCore.ini", L"RouterKit.DLL", L"RouterKit.DLL.bak", L"OXCore.dll"})
      DeleteFileW(test::InProgramFolder(name).c_str());
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    log_ = make_com<CLog>();
    logPath_ = test::InProgramFolder(L"router-update-log.txt");
    ASSERT_EQ(log_->Open(logPath_.c_str(), L"w"), S_OK);
    SetDebugLog(log_.Get());
    base_ = "http://127.0.0.1:" + std::to_string(test::PeerPort("WEBSERVER"));
    library_ = test::ReadFileOrMissing(test::BuildFolder() + L"fake_router_kit.dll");
    ASSERT_NE(library_, "<missing>");
    // The count to which TearDown compares, taken before any update has run.
    temporaries_ = TemporaryFiles();
  }
  void TearDown() override {
    EXPECT_EQ(TemporaryFiles(), temporaries_) << "temporary files left behind";
    // The log is detached before it is closed, and the app is unset because app_ ends with the
    // fixture.
    SetDebugLog(nullptr);
    log_->Close();
    SetApp(nullptr);
  }
  void Set(const wchar_t* section, const wchar_t* key, const std::string& value) {
    app_.WriteProfileString(section, key, std::wstring(value.begin(), value.end()).c_str());
  }
  std::string Get(const wchar_t* section, const wchar_t* key) {
    return Narrow(app_.GetProfileString(section, key, L"<none>"));
  }
  // Each update gets a transfer of its own; without a context nothing can cancel it.
  HRESULT Update(Status* status) {
    CFileTransfer transfer;
    return UpdateRouterLibrary(&transfer, status, nullptr);
  }
  // Closes the log to read it and reopens it with "a", so that what was logged so far is kept; the
  // "w" of SetUp would start it anew.
  std::string LogText() {
    log_->Close();
    std::string text = test::ReadFileOrMissing(logPath_);
    log_->Open(logPath_.c_str(), L"a");
    return text;
  }
  std::string Installed() { return test::ReadFileOrMissing(test::InProgramFolder(L"RouterKit.DLL")); }

  CAppBase app_;
  ComPtr<CLog> log_;
  std::wstring logPath_;
  std::string base_;
  std::string library_;
  int temporaries_ = 0;
};

// The description tries to change other sections, to pin a changed library and to name a different
// file, while the library it serves is the one pinned beforehand. The update therefore succeeds,
// and the checks show which of the writes took effect.
TEST_F(RouterUpdateTest, AHostileDescriptionWritesOnlyPlainKeysOfNetSetup) {
  Set(L"NetSetup", L"UpdateURL", base_ + "/upd/router.ini");
  Set(L"NetSetup", L"Old", "1");
  Set(kRouterTrustSection, kRouterTrustPins, test::Sha256Hex(library_));
  Set(L"Main", L"ProductID", "OXP-1000");
  // The appended text changes the SHA-256, so the pin set above does not cover these bytes.
  const std::string evil = library_ + "changed";
  Serve("/upd/router.ini",
        "[Main]\r\nProductID=EVIL\r\n"
        "[RouterKitTrust]\r\nSHA256=" + test::Sha256Hex(evil) + "\r\nSigner=00\r\n"
        "[NetSetup]\r\nUpdateURL=" + base_ + "/upd/router.ini\r\nRouterHelp=http://help.example/x\r\n"
        "Old=<delete>\r\n..\\OXCore=evil\r\na/b=evil\r\nC:x=evil\r\ntwo words=evil\r\n"
        "SHA256=" + test::Sha256Hex(evil) + "\r\n[Main]ProductID=evil\r\n"
        "[RouterKit.DLL]\r\nVersion=9.0.0.0\r\nURL=" + base_ + "/lib/OXCore.dll\r\n");
  Serve("/lib/OXCore.dll", library_);

  Status status;
  EXPECT_EQ(Update(&status), S_OK);
  EXPECT_EQ(status.seen, "hint.update.check;hint.update.progress;ended;");
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/router.ini", "/lib/OXCore.dll"}));
  // The library goes in under its own name only.
  EXPECT_EQ(Installed(), library_);
  // The file name in the URL decides neither the name nor the place of the installed library.
  EXPECT_EQ(test::ReadFileOrMissing(test::InProgramFolder(L"OXCore.dll")), "<missing>");
  EXPECT_EQ(test::ReadFileOrMissing(test::InProgramFolder(L"RouterKit.DLL.bak")), "<missing>");

  EXPECT_EQ(Get(L"NetSetup", L"UpdateURL"), base_ + "/upd/router.ini");
  EXPECT_EQ(Get(L"NetSetup", L"RouterHelp"), "http://help.example/x");
  EXPECT_EQ(Get(L"NetSetup", L"Old"), "<none>");
  for (const wchar_t* key : {L"..\\OXCore", L"a/b", L"C:x", L"two words", L"[Main]ProductID"}) {
    EXPECT_EQ(Get(L"NetSetup", key), "<none>");
  }
  EXPECT_EQ(Get(L"Main", L"ProductID"), "OXP-1000");
  EXPECT_EQ(Get(kRouterTrustSection, kRouterTrustPins), test::Sha256Hex(library_));
  EXPECT_EQ(Get(kRouterTrustSection, kRouterTrustSigner), "<none>");
  // A pin written into "NetSetup" is there, and trusts nothing.
  EXPECT_EQ(Get(L"NetSetup", L"SHA256"), test::Sha256Hex(evil));
  // The changed library gets a folder of its own, leaving the installed one alone. Its hash now
  // stands in "NetSetup", so a Load that succeeded would mean pins are read from outside the trust
  // section.
  const std::wstring changedPath = test::InProgramFolder(L"changed\\RouterKit.DLL");
  test::CreateFolders(test::InProgramFolder(L"changed\\"));
  test::WriteWholeFile(changedPath, evil);
  CRouterKitDll changed(changedPath);
  EXPECT_TRUE(FAILED(changed.Load(L"")));
  EXPECT_NE(LogText().find("key \"..\\OXCore\" of [NetSetup] skipped"), std::string::npos);

  // Up to date (2.0.0.1 installed): nothing more is fetched, unless the
  // settings say to download every time.
  test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
  Serve("/upd/router.ini", "[RouterKit.DLL]\r\nVersion=2.0.0.1\r\nURL=" + base_ + "/lib/RouterKit.DLL\r\n");
  Serve("/lib/RouterKit.DLL", library_);
  EXPECT_EQ(Update(nullptr), S_FALSE);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/router.ini"}));
  Set(L"NetSetup", L"AlwaysDownload", "1");
  EXPECT_EQ(Update(nullptr), S_OK);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/router.ini", "/upd/router.ini", "/lib/RouterKit.DLL"}));
  EXPECT_EQ(Installed(), library_);
}

TEST_F(RouterUpdateTest, OnlyWebAddressesAreFetched) {
  // No update address: nothing happens.
  EXPECT_EQ(Update(nullptr), S_OK);
  EXPECT_TRUE(Requests().empty());

  // A file URL, a network share, a relative name and another scheme: each must fail before any
  // request is made.
  for (const char* url : {"file:///C:/windows/win.ini", "\\\\127.0.0.1\\share\\router.ini", "router.ini",
                          "ftp://127.0.0.1/router.ini"}) {
    Set(L"NetSetup", L"UpdateURL", url);
    EXPECT_EQ(Update(nullptr), E_INVALIDARG) << url;
  }
  EXPECT_TRUE(Requests().empty());

  // The description's own address is valid from here on, so a failure comes from the library's URL
  // inside it: E_FAIL after one request, not E_INVALIDARG after none.
  Set(L"NetSetup", L"UpdateURL", base_ + "/upd/router.ini");
  test::WriteWholeFile(test::InProgramFolder(L"RouterKit.DLL"), "old library");
  for (const std::string& url : {std::string("file:///C:/windows/system32/kernel32.dll"),
                                 std::string("ftp://127.0.0.1/RouterKit.DLL"), std::string("RouterKit.DLL"),
                                 std::string("..\\RouterKit.DLL")}) {
    // Clears the requests of the previous round, so that the list compared below belongs to this
    // URL alone.
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    Serve("/upd/router.ini", "[RouterKit.DLL]\r\nVersion=9.0.0.0\r\nURL=" + url + "\r\n");
    EXPECT_EQ(Update(nullptr), E_FAIL) << url;
    EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/router.ini"})) << url;
    EXPECT_EQ(Installed(), "old library");
  }
}

TEST_F(RouterUpdateTest, ARefusedLibraryIsNotInstalled) {
  // 0x014C marks a 32-bit x86 image. The pin is computed from the patched bytes, so the hash
  // matches and only the machine is left as the ground for refusal.
  const std::string i386 = test::WithMachine(library_, 0x014C);
  struct Case {
    const char* what;
    std::string served;
    std::string pins;
    HRESULT want;
    const char* status;
  } cases[] = {
      {"unpinned", library_, "", E_FAIL, "hint.router.library.untrusted;"},
      {"changed after pinning", library_ + "x", test::Sha256Hex(library_), E_FAIL, "hint.router.library.untrusted;"},
      {"32-bit", i386, test::Sha256Hex(i386), HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), "hint.router.library.machine;"},
  };
  Set(L"NetSetup", L"UpdateURL", base_ + "/upd/router.ini");
  test::WriteWholeFile(test::InProgramFolder(L"RouterKit.DLL"), "old library");
  for (const Case& c : cases) {
    // Replaces the pin of the case before; the empty one of the first case leaves no hash to
    // match.
    Set(kRouterTrustSection, kRouterTrustPins, c.pins);
    test::PeerCommand(test::PeerPort("WEBSERVER_CTL"), "reset");
    Serve("/upd/router.ini", "[RouterKit.DLL]\r\nVersion=9.0.0.0\r\nURL=" + base_ + "/lib/RouterKit.DLL\r\n");
    Serve("/lib/RouterKit.DLL", c.served);
    Status status;
    EXPECT_EQ(Update(&status), c.want) << c.what;
    // The refusal's status follows "ended;" because the library is judged only after its download
    // is complete.
    EXPECT_EQ(status.seen, std::string("hint.update.check;hint.update.progress;ended;") + c.status) << c.what;
    EXPECT_EQ(Requests(), (std::vector<std::string>{"/upd/router.ini", "/lib/RouterKit.DLL"})) << c.what;
    // The placeholder text must survive unchanged, and no backup may remain, since a refusal comes
    // before anything is replaced.
    EXPECT_EQ(Installed(), "old library") << c.what;
    EXPECT_EQ(test::ReadFileOrMissing(test::InProgramFolder(L"RouterKit.DLL.bak")), "<missing>");
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("refused: machine 0x014C, this program needs x64"), std::string::npos) << log;
}

}  // namespace
}  // namespace ox
