// The register-debugger exports inside a program folder, against the fake
// box through the real OXIL.dll: the panel, the argument checks, reads and
// writes, Cancel while a read waits, the status buffer and the shutdown.
#define OX_BUILDING_OXCORE
#include "core/oxcore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "core/regdebug/urd_bar.h"
#include "core/regdebug/urd_resource.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Calls the register-debugger exports in the test's own process while a fake box plays the device;
// a control port sets how the box behaves and hands back what it received. The fixture stores one
// box in the profile, which the opening of the panel loads, and replaces the box directory with a
// chooser that picks it. Connecting is finished by pumping messages. UrdGetReg pumps messages
// while it waits, so a test that must act during a wait sets a timer beforehand and its callback
// runs inside the call. Closing saves the profile, so the file is deleted last.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n[Languages]\r\nCurrent=English.rdb\r\n",
                TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
}
}  // namespace ox::test

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PumpUntil;

// Two committed pages, so that a buffer can end where access ends.
struct TwoPages {
  // Page protection works on whole pages, so base + size is the exact edge at which a buffer can
  // stop being accessible. Fresh pages are zero-filled, which a later check relies on.
  TwoPages() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size = info.dwPageSize;
    base = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * size, MEM_RESERVE | MEM_COMMIT,
                                           PAGE_READWRITE));
  }
  ~TwoPages() { VirtualFree(base, 0, MEM_RELEASE); }
  bool Protect(int page, DWORD protection) {
    DWORD old = 0;
    return base && VirtualProtect(base + page * size, size, protection, &old);
  }
  BYTE* base = nullptr;
  DWORD size = 0;
};

// The same 16 bytes, written in hex, are the id of the stored box in the profile; the chooser
// finds the box by them.
const uint8_t kId[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
constexpr int kWait = 20000;
// A top-level window with this title, present when the panel opens, becomes its owner and is
// disabled while a read waits.
const wchar_t kOwnerTitle[] = L"Razuvedav Ozezerad Izozazir";

// 60 bytes is the size UrdGetStatus must be able to write. On success it returns the buffer's
// address cut to the 32 bits of an int, not a length or a flag.
std::string Status() {
  char buffer[60] = {};
  EXPECT_EQ(UrdGetStatus(buffer), static_cast<int>(reinterpret_cast<intptr_t>(buffer)));
  return buffer;
}

std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, 256);
  return text;
}

std::string ReadWhole(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs fn once on this thread, ms from now, from inside whatever loop
// pumps the thread's messages then.
std::function<void()>* g_later = nullptr;
void CALLBACK RunLater(HWND, UINT, UINT_PTR id, DWORD) {
  // SetTimer repeats until it is killed, and the function may pump messages itself, so the timer
  // goes first. With no window the id is the one the system chose, which is why the parameter is
  // used.
  KillTimer(nullptr, id);
  if (g_later) (*g_later)();
}

// A click on g_button: once, or every time a timer fires.
HWND g_button = nullptr;
void CALLBACK ClickTheButton(HWND, UINT, UINT_PTR, DWORD) {
  // Posted, not sent, so that the click passes through the message loop of the waiting request and
  // its filter, as a real one would. The point (2, 2) lies inside the button.
  PostMessageW(g_button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  PostMessageW(g_button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// A top-level window recording which messages reach it.
class ProbeWindow {
 public:
  explicit ProbeWindow(const wchar_t* title) {
    // Registered once per process: a second registration of the same name would fail and give atom
    // 0.
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &ProbeWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"OxUrdProbe";
      return RegisterClassW(&wc);
    }();
    hwnd = CreateWindowExW(0, MAKEINTATOM(atom), title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           nullptr, nullptr, GetModuleHandleW(nullptr), this);
  }
  ~ProbeWindow() { DestroyWindow(hwnd); }
  HWND hwnd = nullptr;
  std::vector<UINT> seen;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    // Null for messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, hence the check
    // below. The pointer comes from the last argument of CreateWindowExW.
    auto* self = reinterpret_cast<ProbeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && (message == WM_KEYDOWN || message == WM_LBUTTONDOWN || message == WM_USER + 7))
      self->seen.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
};

class UrdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    ctl_ = test::PeerPort("BOX_CTL");
    port_ = test::PeerPort("BOX");
    ASSERT_NE(ctl_, 0);
    Reset("{}");
    profile_ = GetProgramFolder() + L"OXProfile.xml";
    // One stored box (its record has no dbid yet) at the fake box.
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OXProfile><DeviceDB>"
                       L"<Device name=\"Bench\" id=\"00112233445566778899AABBCCDDEEFF\" "
                       L"address=\"127.0.0.1\" port=\"" + std::to_wstring(port_) +
                       L"\" useaddress=\"1\" username=\"admin\"/></DeviceDB></OXProfile>\r\n";
    test::WriteTextFile(profile_, xml, test::TextEncoding::kAnsi);
    SetBoxDirectoryChooser([this](HWND parent, COstrelBox* preselected, COstrelBox** chosen) {
      ++chooserCalls_;
      chooserParent_ = parent;
      preselected_ = preselected;
      // The manager is tested first because the pointer is null while the panel is closed. FindBox
      // fills chosen; a box that is not found counts as a cancelled choice.
      return g_pBoxManager && g_pBoxManager->FindBox(kId, chosen) == S_OK ? IDOK : IDCANCEL;
    });
  }

  void TearDown() override {
    // UrdClose returns 1 also when nothing is open, so a test that closed already needs no special
    // case. It runs before the file is deleted because closing writes the profile, which would
    // otherwise bring the file back.
    UrdClose();
    SetBoxDirectoryChooser(nullptr);
    g_later = nullptr;
    DeleteFileW(profile_.c_str());
  }

  void Reset(const std::string& scenario) { PeerCommand(ctl_, "reset " + scenario); }

  HWND Panel() { return CURDBar::Get().hwnd(); }

  // Opens the panel and picks the stored box with "Connect...".
  void OpenAndConnect() {
    ASSERT_NE(UrdOpen(), 0);
    ASSERT_NE(Panel(), nullptr);
    // The click is sent, so the chooser has run and the session exists when it returns. The
    // connection itself is made later, over the network, and needs the message loop below.
    SendMessageW(GetDlgItem(Panel(), IDC_URD_CONNECT), BM_CLICK, 0, 0);
    ASSERT_NE(CURDBar::Get().session(), nullptr);
    COstrelBox* box = CURDBar::Get().box();
    ASSERT_TRUE(PumpUntil([box] { return box->TestFlags(kBoxConnected) != 0; }, kWait));
  }

  // The bodies (hex) of the register requests the box received.
  std::vector<std::pair<uint32_t, std::string>> Registers() {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (auto& r : PeerRecords(ctl_, "MSG")) {
      uint32_t code = static_cast<uint32_t>(std::stoul(r["code"]));
      // Codes 127 and 128 are the read and the write request; other traffic is left out. The
      // result keeps the order in which the peer returns its records.
      if (code == 127 || code == 128) out.emplace_back(code, r["plain"]);
    }
    return out;
  }

  // fn runs ms from now inside the running wait.
  void Later(int ms, std::function<void()> fn) {
    // The function is kept in the fixture because the timer fires after this call returns. There
    // is one slot: a second call before the timer fires would replace the first function.
    later_ = std::move(fn);
    g_later = &later_;
    SetTimer(nullptr, 0, ms, &RunLater);
  }

  int ctl_ = 0, port_ = 0;
  std::wstring profile_;
  int chooserCalls_ = 0;
  HWND chooserParent_ = nullptr;
  COstrelBox* preselected_ = nullptr;
  std::function<void()> later_;
};

TEST(RegisterRequestTest, LayoutOfTheRequestAndItsStatusText) {
  const BYTE address[] = {0x12, 0x34};
  // The request is 72 bytes: 32 of header and a body of 40, the value at 16. The last address
  // byte, 0x34, goes to 36; the bytes before it go to 40 onwards, their number to 44 and the data
  // length to 45.
  std::array<uint8_t, 72> read = BuildRegisterRequest(false, 2, 2, address, nullptr);
  std::array<uint8_t, 72> expect{};
  expect[0] = expect[1] = 0x01;  // marker
  expect[4] = 127;
  expect[16] = 40;
  expect[36] = 0x34;
  expect[40] = 0x12;
  expect[44] = 1;
  expect[45] = 2;
  EXPECT_EQ(read, expect);
  EXPECT_EQ(RegisterAccessText(false, 2, 2, address), L"Reading 2 bytes from 0x34[0012]...");

  const BYTE wide[] = {0x01, 0x02, 0x03, 0xA4};
  const BYTE data[] = {0xDE, 0xAD, 0xBE, 0xEF};
  std::array<uint8_t, 72> write = BuildRegisterRequest(true, 4, 3, wide, data);
  EXPECT_EQ(write[4], 128);
  EXPECT_EQ(test::Hex(write.data() + 32, 40),
            "00000000a4000000010203000303deadbe0000000000000000000000000000000000000000000000");
  // The bytes before the last are shown as one number, lowest byte first: 01 02 03 gives 30201,
  // and a lone 12 gives 0012, filled up to four digits. Three of the four data bytes are asked
  // for, so EF is not in the request above.
  EXPECT_EQ(RegisterAccessText(true, 4, 3, wide), L"Writing 3 bytes at 0xA4[30201]...");
  const BYTE one[] = {0x7F};
  EXPECT_EQ(RegisterAccessText(true, 1, 1, one), L"Writing 1 bytes at 0x7F...");
}

TEST_F(UrdTest, BeforeOpenNothingIsInitialized) {
  BYTE address[2] = {0x12, 0x34}, data[4] = {};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Not initialized.");
  EXPECT_EQ(UrdSetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Not initialized.");
  EXPECT_EQ(UrdClose(), 1);
  EXPECT_EQ(g_pBoxManager, nullptr);
}

TEST_F(UrdTest, OpenShowsThePanelOnceAndLoadsTheStoredBoxes) {
  BYTE address[1] = {1}, data[1] = {};
  UrdGetReg(1, 1, address, data);  // "Not initialized." does not outlive the opening
  ASSERT_NE(UrdOpen(), 0);
  HWND panel = Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(test::FindOwnWindow(L"#32770", L"Ostrelbox URD Control Panel"), panel);
  // Size in dialog units; MapDialogRect turns it into pixels with the panel's own font, so the
  // check holds for other fonts and scalings.
  RECT units = {0, 0, 255, 47}, client;
  MapDialogRect(panel, &units);
  GetClientRect(panel, &client);
  EXPECT_EQ(client.right, units.right);
  EXPECT_EQ(client.bottom, units.bottom);
  EXPECT_NE(GetWindowLongPtrW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);  // no owner window
  EXPECT_EQ(ItemText(panel, IDC_URD_DEVICE), L"<Click Connect to select the device->");
  EXPECT_EQ(ItemText(panel, IDC_URD_CONNECT), L"Connect...");
  EXPECT_EQ(ItemText(panel, IDCANCEL), L"Cancel");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_URD_CONNECT)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDCANCEL)));
  EXPECT_NE(GetAppThreadContext()->GetHwnd(), nullptr);
  COstrelBoxManager* manager = g_pBoxManager;
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetBoxCount(), 1);

  // A second opening returns 1 and builds nothing: the panel, the manager and the number of boxes
  // stay as they were.
  EXPECT_EQ(UrdOpen(), 1);
  EXPECT_EQ(Panel(), panel);
  EXPECT_EQ(g_pBoxManager, manager);
  EXPECT_EQ(manager->GetBoxCount(), 1);

  EXPECT_EQ(UrdGetReg(1, 1, address, data), 0);
  EXPECT_EQ(Status(), "Select the Ostrelbox and try again.");
  // The program's box directory, closed without a choice, changes nothing.
  SetBoxDirectoryChooser(nullptr);
  {
    // The driver must exist before the click: SendMessageW does not return until the directory is
    // closed, and the driver presses its Cancel from inside that modal loop.
    ModalDriver close({[](CWnd& directory) {
      SendMessageW(GetDlgItem(directory.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
    }});
    SendMessageW(GetDlgItem(panel, IDC_URD_CONNECT), BM_CLICK, 0, 0);
    EXPECT_FALSE(close.timedOut());
    ASSERT_EQ(close.loops().size(), 1u);
    EXPECT_NE(close.loops()[0].find(L"Directory"), std::wstring::npos);
  }
  EXPECT_EQ(CURDBar::Get().box(), nullptr);
  EXPECT_EQ(ItemText(panel, IDC_URD_DEVICE), L"<Click Connect to select the device->");
}

HRESULT __cdecl NoDiscovery(IOXIL_Discovery** out) {
  *out = nullptr;
  return E_OUTOFMEMORY;
}

TEST_F(UrdTest, FailedOpenLeavesNothingUp) {
  auto nothingUp = [] {
    EXPECT_EQ(CURDBar::Get().hwnd(), nullptr);
    EXPECT_EQ(g_pBoxManager, nullptr);
    EXPECT_EQ(GetAppThreadContext()->GetHwnd(), nullptr);
    EXPECT_FALSE(EnsureCoreLoaded().profile->IsLoaded());
  };
  {
    // No discovery object: no box manager.
    SetDiscoveryFactory(&NoDiscovery);
    EXPECT_EQ(UrdOpen(), 0);
    SetDiscoveryFactory(nullptr);
    nothingUp();
  }
  {
    // No language file: the user is told.
    std::wstring folder = test::InProgramFolder(L"Language");
    ASSERT_TRUE(MoveFileW(folder.c_str(), (folder + L".away").c_str()));
    test::MessageBoxAnswers answers;
    int opened = UrdOpen();
    // Moved back before the checks, so the folder is in place for later tests whatever they find.
    MoveFileW((folder + L".away").c_str(), folder.c_str());
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(answers.requests().size(), 1u);
    nothingUp();
  }
  EXPECT_NE(UrdOpen(), 0);
}

TEST_F(UrdTest, ArgumentsAreCheckedBeforeAnythingIsSent) {
  // With a session open, a refusal can come from the arguments alone, and a request let through
  // would reach the box and show up in Registers.
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  TwoPages pages;
  // The first page can be read but not written, the second not touched at all. Two bytes at
  // noAccess - 1 have their second byte in the closed page; four at noAccess - 2 have their last
  // two there.
  ASSERT_TRUE(pages.Protect(0, PAGE_READONLY) && pages.Protect(1, PAGE_NOACCESS));
  BYTE* readOnly = pages.base;
  BYTE* noAccess = pages.base + pages.size;
  BYTE address[4] = {0x12, 0x34, 0x56, 0x78}, data[8] = {};
  struct Case {
    bool write;
    int addressLength, dataLength;
    const BYTE* address;
    BYTE* data;
    const char* status;
  } cases[] = {
      {true, 2, 5, address, data, "Invalid data size"},
      {false, 2, 0, address, data, "Invalid data size"},
      {false, 2, -1, address, data, "Invalid data size"},
      {true, 0, 2, address, data, "Usupported address size (1..4 bytes are expected)"},
      {false, 5, 2, address, data, "Usupported address size (1..4 bytes are expected)"},
      {false, 2, 2, address, nullptr, "Invalid data buffer"},
      {false, 2, 2, address, readOnly, "Invalid data buffer"},       // a read writes it
      {true, 2, 2, address, noAccess, "Invalid data buffer"},
      {false, 2, 2, address, noAccess - 1, "Invalid data buffer"},   // runs into the page
      {true, 2, 2, nullptr, data, "Invalid address buffer"},
      {false, 4, 2, noAccess - 2, data, "Invalid address buffer"},
      {false, 2, 5, noAccess, data, "Invalid address buffer"},       // buffers before sizes
  };
  for (const Case& c : cases) {
    int result = c.write ? UrdSetReg(c.addressLength, c.dataLength, c.address, c.data)
                         : UrdGetReg(c.addressLength, c.dataLength, c.address, c.data);
    EXPECT_EQ(result, 0) << c.status;
    EXPECT_EQ(Status(), c.status) << c.write << " " << c.addressLength << " " << c.dataLength;
  }
  // The peer saw no register request, so the refusals came before sending, and they did not end
  // the session.
  EXPECT_TRUE(Registers().empty());
  EXPECT_NE(CURDBar::Get().session(), nullptr);
}

TEST_F(UrdTest, ReadWaitsWithTheOwnerDisabledAndReturnsTheData) {
  // The reply to 127 comes half a second late, which leaves the 100 ms timer room to fire during
  // the wait.
  Reset(R"({"config": {"delay": {"127": 0.5}}})");
  ProbeWindow owner(kOwnerTitle);
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  HWND panel = Panel();
  EXPECT_EQ(CURDBar::Get().owner(), owner.hwnd);
  EXPECT_EQ(GetWindow(panel, GW_OWNER), owner.hwnd);
  EXPECT_EQ(GetWindowLongPtrW(panel, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(chooserCalls_, 1);
  EXPECT_EQ(chooserParent_, panel);
  EXPECT_EQ(preselected_, nullptr);
  EXPECT_EQ(ItemText(panel, IDC_URD_DEVICE),
            L"Bench (127.0.0.1:" + std::to_wstring(port_) + L")");

  struct During {
    std::string status;
    // The starting values are the opposite of what is expected, so the checks fail if the callback
    // does not run.
    bool ownerEnabled = true, connectEnabled = true, cancelEnabled = false;
    std::wstring line;
  } during;
  Later(100, [&] {
    during.status = Status();
    during.ownerEnabled = IsWindowEnabled(owner.hwnd);
    during.connectEnabled = IsWindowEnabled(GetDlgItem(panel, IDC_URD_CONNECT));
    during.cancelEnabled = IsWindowEnabled(GetDlgItem(panel, IDCANCEL));
    during.line = ItemText(panel, IDC_URD_STATUS);
  });
  const BYTE address[] = {0x12, 0x34};
  // 0xEE is a filler: the last two bytes must still hold it, since two bytes are asked for and the
  // buffer has four.
  BYTE data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 1);
  EXPECT_EQ(during.status, "Reading 2 bytes from 0x34[0012]...");
  EXPECT_EQ(during.line, L"Reading 2 bytes from 0x34[0012]...");
  EXPECT_FALSE(during.ownerEnabled);
  EXPECT_FALSE(during.connectEnabled);
  EXPECT_TRUE(during.cancelEnabled);

  EXPECT_EQ(data[0], 0x30);  // the fake box's register bytes
  EXPECT_EQ(data[1], 0x31);
  EXPECT_EQ(data[2], 0xEE);  // nothing beyond the data length
  EXPECT_EQ(Status(), "Completed successfully.");
  EXPECT_EQ(ItemText(panel, IDC_URD_STATUS), L"Completed successfully.");
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_URD_CONNECT)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(panel, IDCANCEL)));
  auto sent = Registers();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 127u);
  // The peer records the body alone, so the first 32 bytes of the expected request are skipped and
  // the 40 after them compared.
  EXPECT_EQ(sent[0].second, test::Hex(BuildRegisterRequest(false, 2, 2, address, nullptr).data() + 32, 40));

  // "Connect..." again preselects the box and opens a new session with it.
  COstrelBoxSession* first = CURDBar::Get().session();
  SendMessageW(GetDlgItem(panel, IDC_URD_CONNECT), BM_CLICK, 0, 0);
  EXPECT_EQ(preselected_, CURDBar::Get().box());
  EXPECT_NE(CURDBar::Get().session(), nullptr);
  EXPECT_NE(CURDBar::Get().session(), first);
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 1);
}

TEST_F(UrdTest, WriteSendsTheDataBytes) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const BYTE address[] = {0x01, 0x02, 0x03, 0x44};
  const BYTE data[] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(UrdSetReg(4, 4, address, data), 1);
  EXPECT_EQ(Status(), "Completed successfully.");
  auto sent = Registers();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 128u);
  EXPECT_EQ(sent[0].second,
            "0000000044000000010203000304deadbeef00000000000000000000000000000000000000000000");
}

TEST_F(UrdTest, FailureReplyGivesItsText) {
  Reset(R"({"config": {"status": {"127": 5}}})");
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const BYTE address[] = {0x20};
  BYTE data[2] = {0xEE, 0xEE};
  EXPECT_EQ(UrdGetReg(1, 2, address, data), 0);
  std::string status = Status();
  // The wording is left open: what counts is that a refused request gives a text of its own,
  // neither the success nor the cancel text, and leaves the buffer alone.
  EXPECT_FALSE(status.empty());
  EXPECT_NE(status, "Completed successfully.");
  EXPECT_NE(status, "Cancelled");
  EXPECT_EQ(data[0], 0xEE);
  EXPECT_NE(CURDBar::Get().session(), nullptr);  // the session goes on
}

TEST_F(UrdTest, CancelWhileAReadWaits) {
  // The box gives no answer to 127, so the read waits until it is cancelled or times out.
  Reset(R"({"config": {"drop": ["127"]}})");
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  HWND panel = Panel();
  ProbeWindow probe(L"probe");
  HWND cancel = GetDlgItem(panel, IDCANCEL);
  g_button = cancel;
  Later(200, [&] {
    // Input for other windows is dropped while the request waits; other
    // messages are delivered; a click on Cancel gets through.
    PostMessageW(probe.hwnd, WM_KEYDOWN, 'A', 0);
    PostMessageW(probe.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(probe.hwnd, WM_USER + 7, 0, 0);
    // Posted after the three messages above, so the loop has handled those by the time the click
    // ends the wait.
    ClickTheButton(nullptr, 0, 0, 0);
  });
  // A click that loses the button's capture between press and release (a
  // window of another program on this desktop came to the front) does
  // nothing, as a person's would: the click is made again, every two
  // seconds, until the request ends (cancelled, or its own time-out).
  const UINT_PTR again = SetTimer(nullptr, 0, 2000, &ClickTheButton);
  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {0xEE, 0xEE};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  KillTimer(nullptr, again);
  MSG left;  // (a click made again while the request was ending)
  while (PeekMessageW(&left, cancel, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE)) {
  }
  EXPECT_EQ(Status(), "Cancelled");
  EXPECT_EQ(probe.seen, std::vector<UINT>{WM_USER + 7});
  EXPECT_EQ(data[0], 0xEE);
  // Cancel ends the session but keeps the box, so the panel can offer it again, while the next
  // read asks for a selection.
  EXPECT_EQ(CURDBar::Get().session(), nullptr);
  EXPECT_NE(CURDBar::Get().box(), nullptr);
  EXPECT_EQ(Panel(), panel);  // the panel stays open
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(panel, IDC_URD_CONNECT)));
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Select the Ostrelbox and try again.");
}

TEST_F(UrdTest, ConnectionLostWhileAReadWaitsGivesTheReason) {
  Reset(R"({"config": {"drop": ["127"]}})");
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  int ctl = ctl_;
  // Not the same as the drop in the scenario: that one swallows a request, this command breaks the
  // connection.
  Later(200, [ctl] { PeerCommand(ctl, "drop"); });
  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  std::string status = Status();
  EXPECT_NE(status.find("0x9234006D"), std::string::npos) << status;  // closed by the box
  // The box connects again by itself and the session goes on.
  PeerCommand(ctl_, "scenario {}");
  ASSERT_NE(CURDBar::Get().session(), nullptr);
  COstrelBox* box = CURDBar::Get().box();
  ASSERT_TRUE(PumpUntil([box] { return box->TestFlags(kBoxConnected) != 0; }, kWait));
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 1);
  EXPECT_EQ(data[1], 0x31);
}

TEST_F(UrdTest, RefusedLoginEndsTheSessionWithItsReason) {
  // The stored record has a user name but no password, so a box that wants one refuses the login.
  Reset(R"({"password": "secret"})");
  ASSERT_NE(UrdOpen(), 0);
  SendMessageW(GetDlgItem(Panel(), IDC_URD_CONNECT), BM_CLICK, 0, 0);
  ASSERT_NE(CURDBar::Get().session(), nullptr);
  // A read started at once waits for the connection, which fails (the box
  // aborts the request first, then ends the session).
  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_TRUE(PumpUntil([] { return CURDBar::Get().session() == nullptr; }, kWait));
  std::string status = Status();
  EXPECT_FALSE(status.empty());
  EXPECT_NE(status, "Cancelled");
  EXPECT_EQ(ItemText(Panel(), IDC_URD_STATUS), std::wstring(status.begin(), status.end()));
  EXPECT_NE(CURDBar::Get().box(), nullptr);
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Select the Ostrelbox and try again.");
}

TEST_F(UrdTest, CloseWhileAReadWaits) {
  Reset(R"({"config": {"drop": ["127"]}})");
  ProbeWindow owner(kOwnerTitle);
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  // UrdClose runs inside the message loop of the read that waits: the read must come back with 0
  // after the panel and the box manager are gone.
  Later(200, [] { UrdClose(); });
  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {};
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Session was closed");
  EXPECT_EQ(Panel(), nullptr);
  EXPECT_EQ(g_pBoxManager, nullptr);
  EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Not initialized.");
}

TEST_F(UrdTest, StatusBufferMustBeWritableForSixtyBytes) {
  BYTE address[1] = {1}, data[1] = {};
  UrdGetReg(1, 1, address, data);  // "Not initialized."
  TwoPages two;
  ASSERT_TRUE(two.Protect(1, PAGE_NOACCESS));
  char* pages = reinterpret_cast<char*>(two.base);
  // Ten bytes are left before the closed page, fewer than the 60 needed. The x fill shows that not
  // even a part of the text is written.
  char* tail = pages + two.size - 10;
  std::memset(tail, 'x', 10);
  EXPECT_NE(UrdGetStatus(tail), 0);
  EXPECT_EQ(std::string(tail, 10), std::string(10, 'x'));

  // A guard page is neither written nor disarmed.
  ASSERT_TRUE(two.Protect(0, PAGE_READWRITE | PAGE_GUARD));
  EXPECT_NE(UrdGetStatus(pages), 0);
  MEMORY_BASIC_INFORMATION mbi;
  ASSERT_NE(VirtualQuery(pages, &mbi, sizeof mbi), 0u);
  // Touching a guard page clears its flag, so a flag still set shows that the buffer was checked
  // without access. VirtualQuery reads the attributes without touching the page.
  EXPECT_NE(mbi.Protect & PAGE_GUARD, 0u);
  ASSERT_TRUE(two.Protect(0, PAGE_READWRITE));
  EXPECT_EQ(pages[0], 0);

  // Exactly 60 bytes up to the closed page, so the last one is still writable.
  char* fits = pages + two.size - 60;
  EXPECT_EQ(UrdGetStatus(fits), static_cast<int>(reinterpret_cast<intptr_t>(fits)));
  EXPECT_STREQ(fits, "Not initialized.");
  EXPECT_NE(UrdGetStatus(nullptr), 0);
}

TEST_F(UrdTest, CloseTakesTheBoxModelDownAndSavesTheProfile) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  const BYTE address[] = {0x12, 0x34};
  BYTE data[2] = {};
  ASSERT_EQ(UrdGetReg(2, 2, address, data), 1);
  // The id exists in memory by now, but the file has no dbid until closing saves the profile.
  EXPECT_EQ(ReadWhole(profile_).find("dbid"), std::string::npos);
  EXPECT_EQ(UrdClose(), 1);
  EXPECT_EQ(Panel(), nullptr);
  EXPECT_EQ(CURDBar::Get().session(), nullptr);
  EXPECT_EQ(CURDBar::Get().box(), nullptr);
  EXPECT_EQ(g_pBoxManager, nullptr);
  EXPECT_EQ(GetAppThreadContext()->GetHwnd(), nullptr);
  EXPECT_FALSE(EnsureCoreLoaded().profile->IsLoaded());
  // The record was given its id when it was loaded; the save kept it.
  std::string saved = ReadWhole(profile_);
  EXPECT_NE(saved.find("dbid"), std::string::npos);
  EXPECT_NE(saved.find("Bench"), std::string::npos);
  // The connection to the box was closed.
  EXPECT_TRUE(test::WaitForRecords(ctl_, "CLOSE", kWait,
                                   [](const auto& records) { return !records.empty(); }));
  EXPECT_EQ(UrdGetReg(2, 2, address, data), 0);
  EXPECT_EQ(Status(), "Not initialized.");
  EXPECT_EQ(UrdClose(), 1);

  // Opened again, everything comes back.
  ASSERT_NE(UrdOpen(), 0);
  ASSERT_NE(g_pBoxManager, nullptr);
  EXPECT_EQ(g_pBoxManager->GetBoxCount(), 1);
  EXPECT_TRUE(EnsureCoreLoaded().profile->IsLoaded());
}

}  // namespace
}  // namespace ox
