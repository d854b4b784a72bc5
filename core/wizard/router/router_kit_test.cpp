// The router library wrapper under Wine, inside a program folder of its
// own: the program's wrapper loading a pinned stand-in from the folder and
// the results of its four exports; the trust check refusing what is not
// pinned, changed after pinning, built for another machine or pinned in the
// section the update writes; and the context page, worker and wrapper share.
#include "core/wizard/router/router_kit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/log/log.h"
#include "core/wizard/router/router_trust.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "core/wizard/router/testing/router_kit_fixture.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Adds nothing to the program folder; each case writes the library files it needs itself.
void PopulateProgramFolder(const std::wstring&) {}
}  // namespace ox::test

namespace ox {
namespace {

// Returns the fake library as bytes, so that a case can hash it, change it and place it in any
// folder. If the file is missing the case is marked failed but runs on with the text "<missing>".
std::string FakeLibrary(const wchar_t* name = L"fake_router_kit.dll") {
  std::string bytes = test::ReadFileOrMissing(test::BuildFolder() + name);
  EXPECT_NE(bytes, "<missing>");
  return bytes;
}


// Gives each case an empty profile for the pins and a log of its own, both reached through
// process-wide pointers. A loaded library can't be undone this way: it stays in the process after
// the case, and so does the state of the wrapper from GetRouterKit.
class RouterKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Removed before the profile is put to use, or the pins of an earlier case would still count.
    DeleteFileW(test::InProgramFolder(L"OXCore.ini").c_str());
    app_.UseProgramFolderProfile(L"OXCore.ini");
    SetApp(&app_);
    log_ = make_com<CLog>();
    logPath_ = test::InProgramFolder(L"router-test-log.txt");
    ASSERT_EQ(log_->Open(logPath_.c_str(), L"w"), S_OK);
    SetDebugLog(log_.Get());
  }
  void TearDown() override {
    // The process-wide pointers are cleared while log_ and app_ still exist, so nothing can reach
    // them after the fixture is destroyed.
    SetDebugLog(nullptr);
    log_->Close();
    SetApp(nullptr);
  }
  // The log is closed for reading and opened again with "a", which keeps the earlier lines and
  // lets the case go on logging.
  std::string LogText() {
    log_->Close();
    std::string text = test::ReadFileOrMissing(logPath_);
    log_->Open(logPath_.c_str(), L"a");
    return text;
  }
  // Writes the whole value, so a second call replaces the pins of the first. The section is a
  // parameter because one case pins in a section the trust check must not accept.
  void Pin(const std::wstring& pins, const wchar_t* section = kRouterTrustSection) {
    app_.WriteProfileString(section, kRouterTrustPins, pins.c_str());
  }
  // A library file in a folder of its own (a module stays loaded, so each
  // case gets its own path).
  std::wstring Place(const wchar_t* folder, const std::string& bytes) {
    std::wstring dir = test::InProgramFolder(folder);
    test::CreateFolders(dir + L"\\");
    std::wstring path = dir + L"\\RouterKit.DLL";
    test::WriteWholeFile(path, bytes);
    return path;
  }
  // Returns what the fake library recorded of its calls and empties that record, so each read
  // shows just the calls made since the last one. The cases rely on this when they compare a read
  // with "".
  static std::string Records(HMODULE module) {
    using RecordsFn = int(__cdecl*)(char*, int);
    auto records = reinterpret_cast<RecordsFn>(reinterpret_cast<void*>(GetProcAddress(module, "FakeRouterKitRecords")));
    if (!records) return "<no records>";
    std::string out(8192, '\0');
    // The export returns the length it wrote, and the buffer is cut down to it.
    out.resize(size_t(records(out.data(), int(out.size()))));
    return out;
  }
  // Sets the result that the named export will give. Unlike Records it doesn't check for the
  // export, so the module must have it.
  static void Script(HMODULE module, const char* name, int result) {
    using ScriptFn = void(__cdecl*)(const char*, int);
    reinterpret_cast<ScriptFn>(reinterpret_cast<void*>(GetProcAddress(module, "FakeRouterKitScript")))(name, result);
  }
  // Has to match the way the fake library prints a pointer, as the records are compared as text.
  static std::string Pointer(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
  }

  CAppBase app_;
  ComPtr<CLog> log_;
  std::wstring logPath_;
};

// Takes the program's one wrapper through its states in a fixed order: not loaded, loaded without
// a router, router detected. The order can't be changed, because the wrapper neither unloads the
// library nor forgets a detected address.
TEST_F(RouterKitTest, TheProgramsWrapperLoadsAPinnedLibraryAndMapsItsResults) {
  const std::string library = FakeLibrary();
  const std::wstring installed = test::InProgramFolder(L"RouterKit.DLL");
  test::WriteWholeFile(installed, library);
  // "00" is too short to be a SHA-256 and matches no file, so the check has to read on to the
  // second entry of the list.
  Pin(L"00, " + test::Sha256HexW(library));
  const std::wstring kitLog = test::InProgramFolder(L"RouterKitLog.txt");

  CRouterKitDll& kit = GetRouterKit();
  EXPECT_EQ(kit.libraryPath(), installed);
  EXPECT_EQ(uint32_t(kit.DetectRouter(L"10.99.0.2", nullptr, nullptr)), 0x81371388u);
  EXPECT_EQ(uint32_t(kit.EnableUpnp(true)), 0x81371388u);
  EXPECT_EQ(uint32_t(kit.OpenPort(5000, L"10.99.0.3", 33)), 0x81371388u);

  // Started from another folder: the library is found by its full path.
  SetCurrentDirectoryW(test::BuildFolder().c_str());
  ASSERT_EQ(kit.Load(kitLog.c_str()), S_OK);
  // Returns at once because the library is loaded; the different path must not replace the first
  // one, as the next line checks.
  EXPECT_EQ(kit.Load(L"C:\\other.txt"), S_OK);
  EXPECT_EQ(kit.logPath(), kitLog);
  // Asking by full path shows that this very file was loaded, not another of the same name.
  HMODULE module = GetModuleHandleW(installed.c_str());
  ASSERT_NE(module, nullptr);
  // Drops whatever was recorded so far, so that the checks below start from an empty record.
  Records(module);

  // Nothing is asked of the library before a router was detected.
  EXPECT_EQ(uint32_t(kit.EnableUpnp(true)), 0x8137138Au);
  EXPECT_EQ(uint32_t(kit.OpenPort(5000, L"10.99.0.3", 33)), 0x8137138Au);
  EXPECT_EQ(Records(module), "");

  std::shared_ptr<CRouterWorkContext> context = CRouterWorkContext::Create(nullptr);
  kit.SetWorkContext(context);
  const std::string cancel = Pointer(context->CancelByte());
  // Copies character by character, which gives the right text for an ASCII path.
  const std::string narrowLog = std::string(kitLog.begin(), kitLog.end());
  // exported is what the library returns and want is what the wrapper makes of it. A 0 becomes
  // 0x81370006 without a user and 0x8137138B with one, and 21 (0x15) becomes 0x81370015. Null and
  // empty texts both arrive as null. The success has to be among the rows, since it stores the
  // router address that the steps below need.
  struct DetectCase {
    int exported;
    const wchar_t* user;
    const wchar_t* password;
    uint32_t want;
    std::string user_seen, password_seen;
  } detects[] = {
      {0, nullptr, nullptr, 0x81370006u, "(null)", "(null)"},
      {0, L"", L"", 0x81370006u, "(null)", "(null)"},
      {0, L"admin", L"s3cret", 0x8137138Bu, "admin", "s3cret"},
      {21, nullptr, nullptr, 0x81370015u, "(null)", "(null)"},
      {1, L"admin", L"", 0u, "admin", "(null)"},
  };
  for (const DetectCase& c : detects) {
    Script(module, "DetectRouter", c.exported);
    EXPECT_EQ(uint32_t(kit.DetectRouter(L"10.99.0.2", c.user, c.password)), c.want) << c.exported;
    EXPECT_EQ(Records(module), "DetectRouter cancel=" + cancel + " router=10.99.0.2 log=" + narrowLog +
                                   " user=" + c.user_seen + " password=" + c.password_seen +
                                   " timeout=60000\n");
  }

  // For the UPnP exports 0 is the success, whereas DetectRouter reports it as 1.
  Script(module, "EnableRouterUPNP", 0);
  EXPECT_EQ(kit.EnableUpnp(true), S_OK);
  Script(module, "DisableRouterUPNP", 9);
  EXPECT_EQ(uint32_t(kit.EnableUpnp(false)), 0x81370009u);
  // Both calls are read at once, which also checks that each direction went to its own export and
  // in this order.
  EXPECT_EQ(Records(module), "EnableRouterUPNP cancel=" + cancel + " log=" + narrowLog +
                                 " router=10.99.0.2 timeout=60000\nDisableRouterUPNP cancel=" + cancel +
                                 " log=" + narrowLog + " router=10.99.0.2 timeout=60000\n");

  // 100 (0x64) is a second success: 0x01370064 has the top bit clear, so FAILED is false for it. A
  // 3 becomes the error 0x81370003.
  struct PortCase {
    int exported;
    uint32_t want;
  } ports[] = {{0, 0u}, {100, 0x01370064u}, {3, 0x81370003u}};
  for (const PortCase& c : ports) {
    Script(module, "OpenRouterPort", c.exported);
    EXPECT_EQ(uint32_t(kit.OpenPort(5000, L"10.99.0.3", 33)), c.want) << c.exported;
    // The flags 33 are 0x21, which the library must receive apart: number 1 from the low four
    // bits, bit 4 clear, bit 5 set.
    EXPECT_EQ(Records(module), "OpenRouterPort port=5000 cancel=" + cancel + " log=" + narrowLog +
                                   " bit4=0 bit5=1 box=10.99.0.3 number=1 router=10.99.0.2 timeout=60000\n");
  }

  // Cancel from another thread reaches the library through the shared byte,
  // which outlives the page that set it.
  Script(module, "OpenRouterPort", -1000);
  // 0x1F gives number 15 with bit 4 set and bit 5 clear. The expected 0x8137004D carries the 77
  // (0x4D) that the library returns once it is cancelled.
  std::thread worker([&] { EXPECT_EQ(uint32_t(kit.OpenPort(5000, L"10.99.0.3", 0x1F)), 0x8137004Du); });
  // Once the library has the call (its record is made as it starts).
  std::string records;
  // The wait is limited to 20 seconds, so a library that is never called shows up as a failed
  // check after the loop.
  const auto asked = std::chrono::steady_clock::now();
  while (records.find("OpenRouterPort") == std::string::npos &&
         std::chrono::steady_clock::now() - asked < std::chrono::seconds(20)) {
    // Appended rather than assigned: reading empties the record, and the part read here is needed
    // again after the join.
    records += Records(module);
    std::this_thread::yield();
  }
  EXPECT_NE(records.find("OpenRouterPort"), std::string::npos) << "the library was never called";
  // Taken just before Abandon, so the limit of two seconds covers only how long the library needs
  // to notice the byte and return.
  const auto cancelled = std::chrono::steady_clock::now();
  context->Abandon();
  // Gives up the test's own reference while the call may still be running; the wrapper and the
  // call itself hold the others, so the byte stays valid.
  context.reset();
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(2));
  records += Records(module);
  EXPECT_NE(records.find("bit4=1 bit5=0 box=10.99.0.3 number=15"), std::string::npos);
  EXPECT_NE(records.find("cancel seen"), std::string::npos) << records;
  kit.SetWorkContext(nullptr);
  // Changing the context must not call the library.
  EXPECT_EQ(Records(module), "");
  // The secrets never reach the program's log.
  EXPECT_EQ(LogText().find("s3cret"), std::string::npos);
}

// Each row is refused for a reason of its own and must leave no module behind. The pinned file at
// the end loads, which shows that the refusals come from the rows and not from the way the files
// are placed.
TEST_F(RouterKitTest, OnlyAPinnedOrTrustedX64FileIsLoaded) {
  const std::string library = FakeLibrary();
  // One added byte is enough to give the file another hash than the pinned one.
  const std::string changed = library + std::string(1, '\0');
  // The rows below pin the hash of the altered file, so the pin matches and the machine check
  // alone must refuse it. 0x014C is 32-bit x86 and 0xAA64 is ARM64.
  const std::string i386 = test::WithMachine(library, 0x014C);
  const std::string arm64 = test::WithMachine(library, 0xAA64);
  struct Case {
    const wchar_t* folder;
    std::string bytes;
    std::wstring pins;
    const wchar_t* pinSection;
    HRESULT want;  // S_OK: any failure but these
    const char* logged;
  } cases[] = {
      {L"unpinned", library, L"", kRouterTrustSection, S_OK, "neither pinned nor signed"},
      {L"changed", changed, test::Sha256HexW(library), kRouterTrustSection, S_OK, "neither pinned nor signed"},
      {L"netsetup", library, test::Sha256HexW(library), L"NetSetup", S_OK, "neither pinned nor signed"},
      {L"i386", i386, test::Sha256HexW(i386), kRouterTrustSection, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
       "machine 0x014C"},
      {L"arm64", arm64, test::Sha256HexW(arm64), kRouterTrustSection, HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT),
       "machine 0xAA64"},
      {L"text", "not a library", test::Sha256HexW("not a library"), kRouterTrustSection,
       HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), "no PE header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder, c.folder + wcslen(c.folder)));
    // Both sections are emptied first, or the pin of one row could let the next one through.
    app_.WriteProfileString(kRouterTrustSection, nullptr, nullptr);
    app_.WriteProfileString(L"NetSetup", nullptr, nullptr);
    const std::wstring path = Place(c.folder, c.bytes);
    Pin(c.pins, c.pinSection);
    CRouterKitDll kit(path);
    const HRESULT hr = kit.Load(L"");
    EXPECT_TRUE(FAILED(hr));
    if (c.want != S_OK) {
      EXPECT_EQ(hr, c.want);
    }
    EXPECT_FALSE(kit.IsLoaded());
    // The refusal must come before the load: a library that was mapped and rejected afterwards
    // would be found here.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
    EXPECT_EQ(uint32_t(kit.DetectRouter(L"10.99.0.2", nullptr, nullptr)), 0x81371388u);
    const std::string log = LogText();
    const std::string narrowPath(path.begin(), path.end());
    EXPECT_NE(log.find(narrowPath + " refused: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    // Two hints cover all rows: the text without a PE header counts as a wrong machine, as both
    // give ERROR_BAD_EXE_FORMAT.
    EXPECT_EQ(RouterTrustStatusKey(hr), std::wstring(c.want == S_OK ? L"hint.router.library.untrusted"
                                                                     : L"hint.router.library.machine"));
  }

  // A missing file is the system's error, even with a pinned library in
  // the current folder.
  Pin(test::Sha256HexW(library));
  Place(L"pinned-cwd", library);
  SetCurrentDirectoryW(test::InProgramFolder(L"pinned-cwd").c_str());
  // The folder "none" doesn't exist either, hence the expected path error rather than a file
  // error.
  CRouterKitDll missing(test::InProgramFolder(L"none\\RouterKit.DLL"));
  EXPECT_EQ(missing.Load(L""), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleW(test::InProgramFolder(L"pinned-cwd\\RouterKit.DLL").c_str()), nullptr);
  SetCurrentDirectoryW(test::InProgramFolder(L"").c_str());

  // The pinned original does load from its own folder.
  const std::wstring path = Place(L"pinned", library);
  Pin(test::Sha256HexW(library));
  CRouterKitDll kit(path);
  EXPECT_EQ(kit.Load(L""), S_OK);
  EXPECT_NE(GetModuleHandleW(path.c_str()), nullptr);
}

// Load depends on this: it checks the file through CHeldFile and then loads it by path, so the
// content must not change in between.
TEST_F(RouterKitTest, TheCheckedFileCannotBeChangedWhileHeld) {
  const std::wstring path = Place(L"held", FakeLibrary());
  CHeldFile held;
  ASSERT_EQ(held.Open(path), S_OK);
  // This open shares everything itself, so only the sharing allowed by held can make it fail.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileW(path.c_str(), (path + L".old").c_str()));
  // Reading has to stay possible, because the system opens the file again to load it while it is
  // held.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  held.Close();
  // Succeeds now, which shows that the held file was what blocked the first attempt.
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// Missing exports don't stop the load; each is looked up when it is needed, so the lack shows at
// the call.
TEST_F(RouterKitTest, AMissingExportIsReportedAndNothingIsCalled) {
  const std::string library = FakeLibrary(L"fake_router_kit_detect_only.dll");
  const std::wstring path = Place(L"detectonly", library);
  Pin(test::Sha256HexW(library));
  CRouterKitDll kit(path);
  ASSERT_EQ(kit.Load(L""), S_OK);
  // Has to succeed first: without a stored address the calls below would end at 0x8137138A before
  // any export is looked up.
  EXPECT_EQ(kit.DetectRouter(L"192.168.1.1", nullptr, nullptr), S_OK);
  EXPECT_EQ(uint32_t(kit.EnableUpnp(true)), 0x81371389u);
  EXPECT_EQ(uint32_t(kit.EnableUpnp(false)), 0x81371389u);
  EXPECT_EQ(uint32_t(kit.OpenPort(5000, L"192.168.1.20", 33)), 0x81371389u);
  // An empty log path goes to "DetectRouter" as empty text; nothing else
  // was called.
  const std::string records = Records(GetModuleHandleW(path.c_str()));
  EXPECT_NE(records.find(" router=192.168.1.1 log= user=(null) password=(null) timeout=60000\n"),
            std::string::npos)
      << records;
  // The first line break is also the last character, so there is exactly one record.
  EXPECT_EQ(records.find('\n'), records.size() - 1) << records;
}

// A worker that leaves late (abandoned, then back from the library) takes
// back only its own context: the run that set its own meanwhile keeps it,
// and the library keeps getting that run's cancel byte.
TEST_F(RouterKitTest, ALateWorkerTakesBackOnlyItsOwnContext) {
  const std::string library = FakeLibrary();
  const std::wstring path = Place(L"contexts", library);
  Pin(test::Sha256HexW(library));
  CRouterKitDll kit(path);
  ASSERT_EQ(kit.Load(L""), S_OK);
  HMODULE module = GetModuleHandleW(path.c_str());
  ASSERT_NE(module, nullptr);
  // Makes one detection and returns the cancel pointer the library received. The first read throws
  // older records away; the 7 is the length of "cancel=".
  auto cancelSeen = [&] {
    Records(module);
    kit.DetectRouter(L"192.168.1.1", nullptr, nullptr);
    const std::string records = Records(module);
    const size_t at = records.find("cancel=");
    return at == std::string::npos ? std::string() : records.substr(at + 7, records.find(' ', at) - at - 7);
  };
  // No context has been set yet, so this is the byte of the wrapper's own.
  const std::string own = cancelSeen();
  std::shared_ptr<CRouterWorkContext> early = CRouterWorkContext::Create(nullptr);
  std::shared_ptr<CRouterWorkContext> later = CRouterWorkContext::Create(nullptr);
  kit.SetWorkContext(early);
  EXPECT_EQ(cancelSeen(), Pointer(early->CancelByte()));
  kit.SetWorkContext(later);
  // early is no longer the current context, so releasing it must change nothing.
  kit.ReleaseWorkContext(early.get());
  EXPECT_EQ(cancelSeen(), Pointer(later->CancelByte()));
  kit.ReleaseWorkContext(later.get());
  EXPECT_EQ(cancelSeen(), own);
  // Rules out that both contexts share one address, which would make the check above meaningless.
  EXPECT_NE(own, Pointer(later->CancelByte()));
}

// A page window on this thread; the worker asks it from another thread.
LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The answer depends on the question, so 21 comes back as 42 and can't be mistaken for a default
  // 0.
  if (message == WM_APP + 1) return LRESULT(wParam * 2);
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(RouterKitTest, TheWorkerReachesOnlyALivePageItWasNotAbandonedBy) {
  WNDCLASSW cls = {};
  cls.lpfnWndProc = PageProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"RouterKitTestPage";
  RegisterClassW(&cls);
  // The worker's send is answered by the thread that owns the window, which is this one. It
  // therefore has to handle messages before it joins; joining at once would leave both threads
  // waiting for each other.
  auto ask = [](const std::shared_ptr<CRouterWorkContext>& context, WPARAM value) {
    std::optional<LRESULT> answer;
    bool done = false;
    std::thread worker([&] {
      answer = context->AskPage(WM_APP + 1, value, 0);
      done = true;
    });
    PumpMessagesUntil([&] { return done; }, 5000);
    worker.join();
    return answer;
  };

  HWND page = CreateWindowW(L"RouterKitTestPage", L"", 0, 0, 0, 10, 10, nullptr, nullptr, cls.hInstance, nullptr);
  ASSERT_NE(page, nullptr);
  std::shared_ptr<CRouterWorkContext> context = CRouterWorkContext::Create(page);
  EXPECT_EQ(ask(context, 21), std::optional<LRESULT>(42));
  EXPECT_TRUE(context->PostToPage(WM_NULL, 0, 0));

  context->Abandon();
  // Abandoning also sets the cancel byte, so a library call in progress is told to stop as well.
  EXPECT_TRUE(context->IsCancelled());
  EXPECT_EQ(ask(context, 21), std::nullopt);
  EXPECT_FALSE(context->PostToPage(WM_NULL, 0, 0));

  // A page window that is gone: the question counts as unanswered, not as
  // the 0 a send to a dead window gives.
  std::shared_ptr<CRouterWorkContext> late = CRouterWorkContext::Create(page);
  // late was never abandoned, so only the missing window can stop the two calls below.
  DestroyWindow(page);
  EXPECT_EQ(ask(late, 0), std::nullopt);
  EXPECT_FALSE(late->PostToPage(WM_NULL, 0, 0));
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// Goes character by character, which is right for ASCII paths.
std::wstring Widen(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// Signed copies made by the fixture router_kit_signed, under the test CA
// that the fixture tls_test_ca made a trusted root of the test prefix.
std::string SignedFixture(const char* name) {
  std::string bytes = test::ReadFileOrMissing(Widen(test::DataPath(std::string("routerkit\\") + name)));
  EXPECT_NE(bytes, "<missing>") << name;
  return bytes;
}

// No pins are set, so the signature alone decides. With no signer set, a trusted chain is enough;
// otherwise the SHA-1 or SHA-256 value of the signer must match as well.
TEST_F(RouterKitTest, ASignedLibraryNeedsATrustedChainAndTheSetSigner) {
  const std::string signed_ = SignedFixture("signed.dll");
  // Cuts the line end off, so that it doesn't become part of the signer value.
  auto line = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  };
  const std::string sha1 = line(SignedFixture("signer.sha1"));
  const std::string sha256 = line(SignedFixture("signer.sha256"));  // with ':' between the pairs
  // A byte of the signed image changed after signing (in its code, far from
  // the headers and the signature).
  std::string tampered = signed_;
  // Flipping one bit surely changes the byte and keeps the file's length.
  tampered[0x600] = char(tampered[0x600] ^ 0x01);
  // The forty "A" have the length of a SHA-1 value but name another signer. "signed-cut" leaves
  // out the last two of the digits, so a matching beginning must not be enough.
  struct Case {
    const wchar_t* folder;
    std::string bytes;
    std::string signer;
    HRESULT want;  // S_FALSE: any failure
  } cases[] = {
      {L"signed-any", signed_, "", S_OK},
      {L"signed-sha1", signed_, sha1, S_OK},
      {L"signed-sha256", signed_, sha256, S_OK},
      {L"signed-other", signed_, std::string(40, 'A'), TRUST_E_SUBJECT_NOT_TRUSTED},
      {L"signed-cut", signed_, sha1.substr(0, 38), TRUST_E_SUBJECT_NOT_TRUSTED},
      {L"tampered", tampered, "", S_FALSE},
      {L"selfsigned", SignedFixture("selfsigned.dll"), "", CERT_E_UNTRUSTEDROOT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder, c.folder + wcslen(c.folder)));
    app_.WriteProfileString(kRouterTrustSection, nullptr, nullptr);
    app_.WriteProfileString(kRouterTrustSection, kRouterTrustSigner,
                            std::wstring(c.signer.begin(), c.signer.end()).c_str());
    const std::wstring path = Place(c.folder, c.bytes);
    CRouterKitDll kit(path);
    const HRESULT hr = kit.Load(L"");
    if (c.want == S_FALSE) {
      EXPECT_TRUE(FAILED(hr));
    } else {
      EXPECT_EQ(hr, c.want);
    }
    // Loaded and accepted must agree in both directions, for the wrapper here and for the process
    // in the next line.
    EXPECT_EQ(kit.IsLoaded(), hr == S_OK);
    EXPECT_EQ(GetModuleHandleW(path.c_str()) != nullptr, hr == S_OK);
  }
}

}  // namespace
}  // namespace ox
