// Downloads and uploads through the real WinINet against the fake web server
// (tests/peers/webserver.py), the local files checked byte for byte.
#include "core/filetransfer/file_transfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox {
namespace {

// Byte i is (i * 7 + 3) mod 256, so the text starts 3, 10, 17 and repeats only after 256 bytes, as
// 7 is odd. The web server's /gen paths must produce the same sequence, since downloads are
// compared with this string.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return s;
}

// No slash at the end: callers append a path that starts with one.
std::wstring Base() {
  int port = test::PeerPort("WEBSERVER");
  return L"http://127.0.0.1:" + std::to_wstring(port);
}

// GetTempPathW returns a path that ends in a backslash, so the name is appended directly.
std::wstring TempPath(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + name;
}

// Counts only the notifications with code 2; those with other codes are ignored.
class CountingSink final : public IFileTransferNotify {
 public:
  void OnTransferNotify(int what) override {
    if (what == 2) ++calls;
  }
  // Atomic because Download can run on a worker thread, as in the abort test, while the sink
  // belongs to the test's own thread.
  std::atomic<int> calls{0};
};

// Gives every test one local file path. The file is deleted before a test, so that leftovers of an
// earlier run cannot satisfy a check, and again afterwards. A missing web server port fails SetUp,
// and the test body is then skipped.
class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(test::PeerPort("WEBSERVER"), 0);
    local_ = TempPath(L"ft_local.bin");
    DeleteFileW(local_.c_str());
  }
  void TearDown() override { DeleteFileW(local_.c_str()); }
  std::wstring local_;
};

TEST_F(FileTransferTest, DownloadsWholeFilesBothWays) {
  // The sizes cover a last block that is not full (3000), exactly one block (1024) and no data at
  // all (0); the other two paths cover an answer without a length and a redirect.
  struct Case {
    const wchar_t* path;
    size_t size;
  } cases[] = {{L"/gen/3000", 3000}, {L"/gen/1024", 1024}, {L"/gen/0", 0}, {L"/nolength/2500", 2500},
               {L"/redirect/gen/700", 700}};
  for (const Case& c : cases) {
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)) << " temp=" << viaTemporary);
      // Old text in the file shows that a download replaces it. For /gen/0 the result must be an
      // existing empty file, which differs from "<missing>".
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      // The expected count below, worked through: 3000 bytes make (3000 + 1023) / 1024 = 3 blocks,
      // so 1 + 3 + 1 = 5 calls; 1024 bytes make 3 calls and an empty file 2.
      CountingSink sink;
      t.SetNotify(&sink);
      // The path given to Download has to win over the URL's own path, or the content check fails.
      t.url = Base() + L"/unused";
      ASSERT_EQ(t.Connect(), S_OK);
      ASSERT_EQ(t.Download(c.path, local_.c_str(), viaTemporary), S_OK);
      EXPECT_EQ(test::ReadFileOrMissing(local_), Pattern(c.size));
      TransferStatus st;
      t.GetStatus(CFileTransfer::kStatusResult | CFileTransfer::kStatusProgress, &st);
      EXPECT_EQ(st.result, S_OK);
      EXPECT_EQ(st.bytesDone, c.size);
      // Must hold for /nolength too, whose size is found only by counting, so the total has to be
      // right once the data has ended.
      EXPECT_EQ(st.totalSize, c.size);
      // For the redirect this must be the status of the final answer, not that of the redirect
      // itself.
      EXPECT_NE(st.responseText.find(L"200"), std::wstring::npos);
      // Open, then one call per block and one for the end.
      EXPECT_EQ(sink.calls.load(), static_cast<int>(1 + (c.size + 1023) / 1024 + 1));
      SYSTEMTIME modified = {};
      // FILETIME takes the low half first. FileTimeToSystemTime applies no time zone, so the hour
      // checked below is in UTC and does not depend on the machine's settings.
      FILETIME ft = {st.lastWriteLow, st.lastWriteHigh};
      ASSERT_TRUE(FileTimeToSystemTime(&ft, &modified));
      EXPECT_EQ(modified.wYear, 2015);
      EXPECT_EQ(modified.wHour, 7);
    }
  }
}

// Each case starts from a file with old contents and checks three things: the returned code, the
// same code read back through GetStatus, and what became of the local file.
TEST_F(FileTransferTest, FailuresNeverLeaveAnErrorPageOrAPartialFile) {
  struct Case {
    const wchar_t* path;
    HRESULT result;    // 0: any failure
    DWORD errorCode;   // the HTTP status, when not 0
    bool partial;      // fails after data arrived
  } cases[] = {
      {L"/status/404", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 404, false},
      {L"/status/500", MAKE_HRESULT(SEVERITY_ERROR, FACILITY_HTTP, 500), 500, false},
      {L"/status/302", 0, 302, false},  // a redirect without a target
      {L"/nothing-here", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 404, false},
      {L"/cut/5000", 0, 0, true},
  };
  for (const Case& c : cases) {
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)) << " temp=" << viaTemporary);
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      t.url = Base() + L"/";
      ASSERT_EQ(t.Connect(), S_OK);
      HRESULT hr = t.Download(c.path, local_.c_str(), viaTemporary);
      EXPECT_TRUE(FAILED(hr));
      // A 404 is mapped to the Win32 code for a missing file, while a 500 stays an HTTP code:
      // severity 1, facility 25 and 500 give 0x801901F4.
      if (c.result) {
        EXPECT_EQ(hr, c.result);
      }
      TransferStatus st;
      t.GetStatus(CFileTransfer::kStatusResult, &st);
      // The object keeps the result of its last call, so a caller that polls the status sees the
      // same failure as the one that made the call.
      EXPECT_EQ(st.result, hr);
      if (c.errorCode) {
        EXPECT_EQ(st.errorCode, c.errorCode);
      }
      // Through the temporary file, or for a status refused before any
      // data, the local file is as it was; a partial direct download is
      // deleted.
      EXPECT_EQ(test::ReadFileOrMissing(local_), viaTemporary || !c.partial ? "old contents" : "<missing>");
    }
  }
}

// The limit is the largest size still accepted: 5000 bytes pass a limit of 5000 and fail one of
// 4999. With a limit of 4000 and no length announced, the fourth block of 1024 bytes takes the
// count to 4096 and over the limit.
TEST_F(FileTransferTest, ADownloadPastItsSizeLimitFailsAndLeavesNothing) {
  struct Case {
    const wchar_t* path;
    uint64_t limit;
    bool ok;
  } cases[] = {
      {L"/gen/5000", 4999, false},       // announced: refused before any data
      {L"/nolength/5000", 4000, false},  // counted as it arrives
      {L"/gen/5000", 5000, true},
      {L"/nolength/5000", 5000, true},
  };
  for (const Case& c : cases) {
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << std::string(c.path, c.path + wcslen(c.path)) << " limit " << c.limit
                                      << " temp=" << viaTemporary);
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      t.url = Base() + L"/";
      t.sizeLimit = c.limit;
      ASSERT_EQ(t.Connect(), S_OK);
      HRESULT hr = t.Download(c.path, local_.c_str(), viaTemporary);
      if (c.ok) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(test::ReadFileOrMissing(local_), Pattern(5000));
        // The checks below are for refused downloads only.
        continue;
      }
      EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
      // The /gen/ paths announce their size, so the refusal comes before the local file is
      // touched, even in a direct download. Without an announced size a direct download has
      // already written data, and its file must be gone. A new case needs a path that fits this
      // test.
      const bool announced = wcsncmp(c.path, L"/gen/", 5) == 0;
      EXPECT_EQ(test::ReadFileOrMissing(local_), viaTemporary || announced ? "old contents" : "<missing>");
    }
  }
}

TEST_F(FileTransferTest, RefusesWhatItCannotDo) {
  CFileTransfer empty;
  // No URL was set, so there is nothing to connect to.
  EXPECT_EQ(empty.Connect(), E_INVALIDARG);

  CFileTransfer t;
  t.url = Base();
  ASSERT_EQ(t.Connect(), S_OK);
  // Receive works on something already opened; a connection alone is not enough.
  EXPECT_EQ(t.Receive(local_.c_str(), FALSE), E_INVALIDARG);  // nothing opened
  // Uploads are for FTP only: refused after the connection was made.
  test::WriteWholeFile(local_, "data");
  // The local file exists at this point, so the error cannot come from a missing source.
  EXPECT_EQ(t.Upload(local_.c_str(), L"x.bin"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));

  // A failed call that leaves no error code is a failure all the same.
  EXPECT_EQ(CFileTransfer::ResultFromError(0), E_FAIL);
  // An ordinary Win32 code is wrapped: 12002, the timeout, becomes 0x80072EE2.
  EXPECT_EQ(CFileTransfer::ResultFromError(ERROR_INTERNET_TIMEOUT), HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT));
  // A value that is already a failed HRESULT must come back unchanged rather than be wrapped a
  // second time.
  EXPECT_EQ(CFileTransfer::ResultFromError(static_cast<DWORD>(E_OUTOFMEMORY)), E_OUTOFMEMORY);
}

TEST_F(FileTransferTest, HttpsIsSpokenAsTls) {
  // An https URL to the plain port: what arrives there is a TLS ClientHello,
  // never a plain request, and the plain server's answer is never read.
  const int ctl = test::PeerPort("WEBSERVER_CTL");
  // Requests recorded by earlier tests must be gone, because the last check expects no REQ record
  // at all.
  test::PeerCommand(ctl, "reset");
  CFileTransfer t;
  t.url = L"https://127.0.0.1:" + std::to_wstring(test::PeerPort("WEBSERVER")) + L"/gen/100";
  // Succeeds although the port speaks no TLS: for HTTP and HTTPS, WinINet contacts the server only
  // when a request is sent, so the failure shows up in Download.
  ASSERT_EQ(t.Connect(), S_OK);
  EXPECT_EQ(t.scheme(), INTERNET_SCHEME_HTTPS);
  test::WriteWholeFile(local_, "old contents");
  // A null path makes Download use the path of the URL.
  EXPECT_TRUE(FAILED(t.Download(nullptr, local_.c_str(), TRUE)));
  EXPECT_EQ(test::ReadFileOrMissing(local_), "old contents");
  std::vector<std::map<std::string, std::string>> hellos = test::PeerRecords(ctl, "TLS");
  ASSERT_FALSE(hellos.empty());
  EXPECT_EQ(hellos[0]["hello"], "1");
  EXPECT_TRUE(test::PeerRecords(ctl, "REQ").empty());
}

// The TLS side of the web server; the test prefix trusts its CA (fixture
// tls_test_ca).
class HttpsTest : public FileTransferTest {
 protected:
  // peer names the port variable, which selects the server with the trusted certificate or the one
  // without.
  static std::wstring Secure(const char* peer) {
    return L"https://127.0.0.1:" + std::to_wstring(test::PeerPort(peer));
  }
};

TEST_F(HttpsTest, DownloadsFromATrustedServer) {
  for (BOOL viaTemporary : {FALSE, TRUE}) {
    SCOPED_TRACE(viaTemporary);
    test::WriteWholeFile(local_, "old contents");
    CFileTransfer t;
    t.url = Secure("WEBSERVER_TLS") + L"/gen/5000";
    ASSERT_EQ(t.Connect(), S_OK);
    ASSERT_EQ(t.Download(nullptr, local_.c_str(), viaTemporary), S_OK);
    EXPECT_EQ(test::ReadFileOrMissing(local_), Pattern(5000));
  }
}

TEST_F(HttpsTest, RefusesAnUntrustedCertificateAndARedirectToPlainHttp) {
  // The redirect leads from the TLS side to the same file on the plain side.
  const std::wstring cases[] = {Secure("WEBSERVER_UNTRUSTED") + L"/gen/100",
                                Secure("WEBSERVER_TLS") + L"/redirect/gen/100"};
  for (const std::wstring& url : cases) {
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << std::string(url.begin(), url.end()) << " temp=" << viaTemporary);
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      t.url = url;
      ASSERT_EQ(t.Connect(), S_OK);
      EXPECT_TRUE(FAILED(t.Download(nullptr, local_.c_str(), viaTemporary)));
      // The old contents must survive a direct download too, so both refusals have to come before
      // the local file is opened for writing.
      EXPECT_EQ(test::ReadFileOrMissing(local_), "old contents");
    }
  }
}

TEST_F(FileTransferTest, AbortFromAnotherThreadEndsABlockedDownload) {
  for (BOOL viaTemporary : {TRUE, FALSE}) {
    SCOPED_TRACE(viaTemporary);
    test::WriteWholeFile(local_, "old contents");
    CFileTransfer t;
    CountingSink sink;
    t.SetNotify(&sink);
    t.url = Base() + L"/stall/100000";
    ASSERT_EQ(t.Connect(), S_OK);
    // S_FALSE marks a call that has not returned; it is neither the success nor the abort code.
    std::atomic<HRESULT> result{S_FALSE};
    std::thread worker([&] { result = t.Download(nullptr, local_.c_str(), viaTemporary); });
    // Wait until the first half arrived and the read blocks.
    TransferStatus st;
    // Polls for up to 500 rounds of 10 ms, about 5 s. The mark of 40000 lies below the 50000 bytes
    // of the first half, so it is reached without needing the last block before the stall.
    // GetStatus is called here while Download runs on the other thread.
    for (int i = 0; i < 500; ++i) {
      t.GetStatus(CFileTransfer::kStatusProgress, &st);
      if (st.bytesDone >= 40000) break;
      Sleep(10);
    }
    EXPECT_GE(st.bytesDone, 40000u);
    // Gives the worker time to take in the rest of the first half and block in its next read.
    Sleep(300);
    auto start = std::chrono::steady_clock::now();
    t.Abort();
    // The worker holds references to t, result and local_, so it must end before any of them is
    // read for the final checks or destroyed.
    worker.join();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.load(), E_ABORT);
    // Well within the 5 s the update's stop waits (the server stalls 60 s).
    EXPECT_LT(waited, std::chrono::seconds(5));
    t.GetStatus(CFileTransfer::kStatusResult, &st);
    EXPECT_EQ(st.result, E_ABORT);
    EXPECT_EQ(test::ReadFileOrMissing(local_), viaTemporary ? "old contents" : "<missing>");
    t.Abort();  // a second abort and the destructor close nothing twice
  }
}

// login is either empty or a user and password with the "@" at its end, as it is pasted in front
// of the host unchanged.
std::wstring FtpUrl(const wchar_t* login, const wchar_t* path) {
  return std::wstring(L"ftp://") + login + L"127.0.0.1:" + std::to_wstring(test::PeerPort("FTPSERVER")) + path;
}

// Puts a file on the FTP server through its control port. The data travels as hex, so that any
// byte value fits into the text command.
void FtpPut(const std::string& name, const std::string& data) {
  test::PeerCommand(test::PeerPort("FTPSERVER_CTL"), "put " + name + " " + test::HexOf(data));
}

// A server that keeps a call waiting: before the answer's headers, the FTP
// login, the FTP file's opening, an upload it never reads. Abort from
// another thread ends each at once (the servers stall for 60 s).
TEST_F(FileTransferTest, AbortEndsEveryCallAServerKeepsWaiting) {
  test::StartWinsock();
  const int web = test::PeerPort("WEBSERVER_CTL"), ftp = test::PeerPort("FTPSERVER_CTL");
  const std::wstring upload = TempPath(L"ft_upload.bin");
  // 16 MiB is meant to be far more than the socket buffers take, so that the upload blocks when
  // the server does not read.
  test::WriteWholeFile(upload, Pattern(16 << 20));
  // Which call the worker makes, and so which one the server keeps waiting.
  enum Step { kConnect, kDownload, kUpload };
  struct Case {
    const char* name;
    std::wstring url;
    Step step;
    int ctl;            // where the server records that it stalls
    const char* kind;   // the record
    const char* path;   // its path, when it is a request
  } cases[] = {
      {"http headers", Base() + L"/hang/a", kDownload, web, "REQ", "/hang/a"},
      {"ftp login", FtpUrl(L"stall:x@", L"/"), kConnect, ftp, "STALL", nullptr},
      {"ftp open", FtpUrl(L"ox:secret@", L"/stall.bin"), kDownload, ftp, "STALL", nullptr},
      {"ftp upload", FtpUrl(L"ox:secret@", L"/"), kUpload, ftp, "STALL", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both logs are cleared in each round, so that the wait below is not satisfied by a record of
    // the previous case.
    test::PeerCommand(web, "reset");
    test::PeerCommand(ftp, "reset");
    // The file must exist for the "ftp open" case, or a missing file could end the call before the
    // stall.
    FtpPut("stall.bin", Pattern(3000));
    test::WriteWholeFile(local_, "old contents");
    // On the heap so that its destruction can be triggered and timed at the end of the round.
    auto t = std::make_unique<CFileTransfer>();
    t->options = CFileTransfer::kPassiveFtp;
    t->url = c.url;
    // Connects here, on the test's thread, unless Connect is itself the call to be blocked; in
    // that case the worker makes it.
    if (c.step != kConnect) ASSERT_EQ(t->Connect(), S_OK);
    std::atomic<HRESULT> result{S_FALSE};
    std::thread worker([&] {
      switch (c.step) {
        case kConnect: result = t->Connect(); break;
        case kDownload: result = t->Download(nullptr, local_.c_str(), TRUE); break;
        case kUpload: result = t->Upload(upload.c_str(), L"stall.bin"); break;
      }
    });
    // The server's own record shows that the call has reached it. A request must also match the
    // path; the FTP cases have none and accept any STALL record.
    EXPECT_TRUE(test::WaitForRecords(c.ctl, c.kind, 10000, [&](const auto& records) {
      for (const auto& r : records)
        if (!c.path || r.at("path") == c.path) return true;
      return false;
    }));
    Sleep(500);  // the call is blocked now
    // Still the starting value, so the call has not returned and the abort below really interrupts
    // it.
    EXPECT_EQ(result.load(), S_FALSE);
    auto start = std::chrono::steady_clock::now();
    t->Abort();
    worker.join();
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.load(), E_ABORT);
    // Within the 5 s the update's stop waits.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_EQ(test::ReadFileOrMissing(local_), "old contents");
    // Nothing waits for the server when the transfer goes either.
    start = std::chrono::steady_clock::now();
    // Timed apart from the abort, because closing the connection could wait for the server as
    // well.
    t.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // TearDown removes only local_, so this second file is deleted here.
  DeleteFileW(upload.c_str());
}

// Fetches a file back from the server as hex. An absent file gives the same "<missing>" text that
// ReadFileOrMissing uses, while an empty one gives an empty string.
std::string FtpGet(const std::string& name) {
  std::vector<std::string> answer = test::PeerCommand(test::PeerPort("FTPSERVER_CTL"), "get " + name);
  return answer.empty() || answer[0] == "MISSING" ? "<missing>" : test::Unhex(answer[0]);
}

TEST_F(FileTransferTest, FtpDownloadsAndUploadsActiveAndPassive) {
  test::StartWinsock();
  ASSERT_NE(test::PeerPort("FTPSERVER"), 0);
  FtpPut("fw.bin", Pattern(3000));
  FtpPut("empty.bin", "");
  // Without options the FTP data connection is active; the flag makes it passive.
  for (DWORD options : {DWORD(0), DWORD(CFileTransfer::kPassiveFtp)}) {
    SCOPED_TRACE(options);
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      t.options = options;
      t.url = FtpUrl(L"ox:secret@", L"/fw.bin");
      ASSERT_EQ(t.Connect(), S_OK);
      ASSERT_EQ(t.Download(nullptr, local_.c_str(), viaTemporary), S_OK);
      EXPECT_EQ(test::ReadFileOrMissing(local_), Pattern(3000));
      TransferStatus st;
      t.GetStatus(CFileTransfer::kStatusProgress, &st);
      EXPECT_EQ(st.totalSize, 3000u);
      // A second download over the same connection, with its own path. The file holds 3000 bytes
      // from the first one, so an empty result also shows that it was cut to size.
      EXPECT_EQ(t.Download(L"/empty.bin", local_.c_str(), viaTemporary), S_OK);
      EXPECT_EQ(test::ReadFileOrMissing(local_), "");
    }
    // The user and password of the object replace the URL's.
    CFileTransfer up;
    up.options = options;
    // The password here is wrong on purpose: Connect can succeed only if the fields set below are
    // used.
    up.url = FtpUrl(L"ox:wrong@", L"/");
    up.user = L"ox";
    up.password = L"secret";
    ASSERT_EQ(up.Connect(), S_OK);
    test::WriteWholeFile(local_, Pattern(2500));
    // Each mode has its own name, so the passive round cannot pass on the file that the active
    // round left on the server.
    const std::string name = options ? "up-passive.bin" : "up-active.bin";
    ASSERT_EQ(up.Upload(local_.c_str(), std::wstring(name.begin(), name.end()).c_str()), S_OK);
    EXPECT_EQ(FtpGet(name), Pattern(2500));
    TransferStatus st;
    up.GetStatus(CFileTransfer::kStatusProgress, &st);
    // bytesDone counts sent bytes for an upload, just as it counts received ones for a download.
    EXPECT_EQ(st.bytesDone, 2500u);
  }
}

TEST_F(FileTransferTest, FtpFailuresKeepTheLocalFile) {
  test::StartWinsock();
  FtpPut("cut.bin", Pattern(4000));
  CFileTransfer bad;
  bad.url = FtpUrl(L"ox:wrong@", L"/fw.bin");
  // Unlike HTTP, FTP logs in during Connect, so a wrong password fails here, before the file in
  // the URL matters.
  EXPECT_TRUE(FAILED(bad.Connect()));
  TransferStatus st;
  bad.GetStatus(CFileTransfer::kStatusResult, &st);
  // 530 is FTP's "not logged in" reply; the server's own words must reach the caller.
  EXPECT_NE(st.responseText.find(L"530"), std::wstring::npos);

  struct Case {
    const wchar_t* path;
    bool partial;
  } cases[] = {{L"/missing.bin", false}, {L"/cut.bin", true}};
  for (const Case& c : cases) {
    for (BOOL viaTemporary : {FALSE, TRUE}) {
      SCOPED_TRACE(testing::Message() << viaTemporary << c.partial);
      test::WriteWholeFile(local_, "old contents");
      CFileTransfer t;
      t.options = CFileTransfer::kPassiveFtp;
      t.url = FtpUrl(L"ox:secret@", L"/");
      ASSERT_EQ(t.Connect(), S_OK);
      EXPECT_TRUE(FAILED(t.Download(c.path, local_.c_str(), viaTemporary)));
      // A missing file is refused before local_ is touched. cut.bin breaks off after data has
      // arrived, so a direct download has already overwritten the old file and must delete the
      // remains.
      EXPECT_EQ(test::ReadFileOrMissing(local_), viaTemporary || !c.partial ? "old contents" : "<missing>");
    }
  }
  CFileTransfer t;
  t.options = CFileTransfer::kPassiveFtp;
  t.url = FtpUrl(L"ox:secret@", L"/");
  ASSERT_EQ(t.Connect(), S_OK);
  test::WriteWholeFile(local_, "data");
  EXPECT_TRUE(FAILED(t.Upload(local_.c_str(), L"refused.bin")));
  t.GetStatus(CFileTransfer::kStatusResult, &st);
  // 553 is FTP's reply for a file name that is not allowed.
  EXPECT_NE(st.responseText.find(L"553"), std::wstring::npos);
  EXPECT_EQ(FtpGet("refused.bin"), "<missing>");
}

}  // namespace
}  // namespace ox
