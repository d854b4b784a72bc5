// The box dialogs inside a program folder with the program's own core
// objects (language file, device profile, box manager with the protocol's
// discovery), against two fake boxes found on loopback and the fake box's
// control side: the connection page's checks, the device list and the
// directory, the information page with a refused login, the password,
// conflict, language-check and About dialogs.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/box_model.h"
#include "core/box/oxil_link.h"
#include "core/box/profile_store.h"
#include "core/dispatch/thread_context.h"
#include "core/lang/res_db.h"
#include "core/log/log.h"
#include "core/playback/testing/window_screenshot.h"
#include "core/skin/controls/testing/prop_list_rows.h"
#include "core/skin/testing/skin_builder.h"
#include "core/skin/theme/skin_theme.h"
#include "core/system/system.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_entry.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "protocol/discovery/discovery.h"
#include "protocol/oxil_errors.h"
#include "tests/support/input_in_front.h"
#include "tests/support/peer_control.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Lays out what the fixture's SetUp builds on: the settings file that names the current language
// file, the English language file itself, and the protocol library taken from the build folder.
void PopulateProgramFolder(const std::wstring& folder) {
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n[Languages]\r\nCurrent=English.rdb\r\n",
                TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
}
}  // namespace ox::test

namespace ox {
namespace {

using test::InputInFront;
using test::MessageBoxAnswers;
using test::PeerCommand;
using test::PeerRecords;

// Upper limit of a wait in milliseconds. A wait ends as soon as its condition holds, so a large
// value costs time only when a test fails.
constexpr DWORD kWait = 20000;
// The stored entry whose address and port lead to the fake box, so tests that need a real login
// use it.
const wchar_t kBenchId[] = L"00112233445566778899AABBCCDDEEFF";
// Stored only, with a host name as its address. Tests that change credentials, names or addresses
// mostly work on it, since they need no connection.
const wchar_t kAtticId[] = L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
// Differs from the living room's id in the last byte only. It is in the profile that SetUp writes
// and is also answered by discovery.
const wchar_t kKitchenId[] = L"00112233445566778899AABBCCDDEE02";  // found and stored
const wchar_t kLivingId[] = L"00112233445566778899AABBCCDDEE01";   // found only

// Reads at most 1023 characters. The buffer starts zeroed, so a control that does not exist gives
// an empty text.
std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[1024] = {};
  GetDlgItemTextW(dialog, id, text, 1024);
  return text;
}

// Handles this thread's messages while it waits. The lists and dialogs follow the boxes through
// messages, so a plain sleep would never let the condition come true.
bool Pump(const std::function<bool()>& done, DWORD ms = kWait) { return PumpMessagesUntil(done, ms); }

// The program's own log (the file beside the program the core keeps open,
// given to the protocol library too, with the box model's lines), at the
// highest level for as long as this lives.
class ProgramLog {
 public:
  // The cast gives null when the debug log is not a CLog. The object then changes nothing and
  // opened stays false.
  ProgramLog() : log_(dynamic_cast<CLog*>(GetDebugLog())) {
    if (!log_ || !log_->IsOpen()) return;
    const wchar_t* filter = nullptr;
    log_->GetLevelAndFilter(&level_, &filter);
    // Copied into a string of its own, because the level and filter are replaced right after this
    // and the old filter is needed again in the destructor.
    filter_ = filter ? filter : L"";
    log_->SetLevelAndFilter(10, L"");
    opened = true;
  }
  ~ProgramLog() {
    // Puts back the level and filter only if the constructor replaced them, so later tests log as
    // before.
    if (opened) log_->SetLevelAndFilter(level_, filter_.c_str());
  }
  // What the file holds so far.
  std::string Text() const {
    if (!opened) return {};
    const std::wstring path = log_->Path();
    // Reads the file through a second handle while the log keeps its own open. Binary mode hands
    // over the bytes without line-end translation, which the search for secrets relies on.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A test must assert this first: without a log Text() is empty, and a search for passwords in it
  // would pass without having looked at anything.
  bool opened = false;

 private:
  // Belongs to the program, not to this object, and must still exist when the destructor restores
  // it.
  CLog* log_;
  int level_ = CLog::kDefaultLevel;
  std::wstring filter_;
};

// Whether text holds secret as it is, as hexadecimal of its bytes or of its
// UTF-16 form.
bool HoldsSecret(const std::string& text, const std::string& secret) {
  // hex takes the secret's bytes and wide its UTF-16 little-endian form. For "ad" they are "6164"
  // and "61006400".
  std::string hex, wide;
  char digits[8];
  // Read as unsigned, so a byte above 0x7F prints as two digits and not as a sign-extended number.
  for (unsigned char c : secret) {
    snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
    // The added zero is the high byte of a character, which is right for ASCII secrets such as the
    // passwords used here.
    wide += std::string(digits) + "00";
  }
  std::string lower = text;
  // Only the copy is lowered, so that upper-case hexadecimal matches too. The plain search below
  // uses the text as written, as passwords are case sensitive.
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text.find(secret) != std::string::npos || lower.find(hex) != std::string::npos ||
         lower.find(wide) != std::string::npos;
}

// Address of the discovery responder in host byte order. It is a global because the adapter source
// is a plain function and cannot carry state; SetUp must set it before a search asks for the
// adapters.
uint32_t g_adapterAddress = 0;
// Stands in for the machine's adapter list with one made-up adapter, so a search does not reach
// out to the real network.
HRESULT ResponderAdapter(std::vector<discovery::Adapter>* out) {
  discovery::Adapter a;
  a.type = 6;
  a.index = 1;
  a.address = g_adapterAddress;
  // With all mask bits set no host bits are left, so the broadcast address equals the adapter's
  // own address.
  a.mask = 0xFFFFFFFFu;  // the broadcast reaches the responder alone
  *out = {a};
  return S_OK;
}
// The factory that SetUp hands to the box model. It replaces the adapter source before it creates
// the real discovery object, so the protocol's own code runs, only against the fake responder.
HRESULT __cdecl LoopbackDiscovery(IOXIL_Discovery** out) {
  SetAdapterSource(&ResponderAdapter);
  return OXIL_CreateDiscovery(out);
}

// Null when there is no box manager or no box with this id, so callers check the result before
// using it. FindBox gets a bare pointer without a length, so hex must hold the full 32 digits.
ComPtr<COstrelBox> BoxOf(const wchar_t* hex) {
  ByteBlob id;
  id.FromHexString(std::u16string(hex, hex + wcslen(hex)));
  ComPtr<COstrelBox> box;
  if (g_pBoxManager) g_pBoxManager->FindBox(id.data(), box.Put());
  return box;
}

// The id as plain digits without separators, the same form as the id constants above, so the two
// compare directly. An entry without a finder id gives an empty text.
std::wstring IdOf(COstrelBox* box) {
  ByteBlob id;
  box->GetBoxId(&id);
  std::u16string hex = id.FormatHex(u"", 0);
  return std::wstring(hex.begin(), hex.end());
}

// Gives each test a fresh profile with three stored boxes, a new box manager and fake peers in
// their starting state. Discovery is prepared here but not started; tests that need found boxes
// call WaitForDiscovery first.
class BoxDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    EnsureCoreLoaded();
    OpenCoreLog();  // as the run opens it
    // The thread window outlives a single test, so one that is already there is used again.
    ASSERT_TRUE(GetAppThreadContext()->GetHwnd() || GetAppThreadContext()->Create());
    ASSERT_TRUE(LoadLanguageDB());
    // As the run sets them.
    GetLanguageDB().SetProductName(L"Ostrelbox");
    GetLanguageDB().SetSoftwareName(L"OstrelPlayer");
    boxPort_ = test::PeerPort("BOX");
    boxCtl_ = test::PeerPort("BOX_CTL");
    discoveryCtl_ = test::PeerPort("DISCOVERY_CTL");
    ASSERT_NE(boxCtl_, 0);
    ASSERT_NE(discoveryCtl_, 0);
    // The peers are shared by the tests of a run, so what an earlier one configured or recorded is
    // cleared before the replies for this one are set.
    PeerCommand(boxCtl_, "reset {}");
    PeerCommand(discoveryCtl_, "reset");
    PeerCommand(discoveryCtl_, "replies good good2");
    const char* address = getenv("OX_PEER_DISCOVERY_ADDR");
    ASSERT_NE(address, nullptr);
    g_adapterAddress = ntohl(inet_addr(address));
    // Set before the box manager exists, so that no search can be made with the real discovery.
    SetDiscoveryFactory(&LoopbackDiscovery);

    // Written anew for each test and deleted in TearDown, so a rename or removal in one test does
    // not reach the next.
    profile_ = MakeAppPath(L"OXProfile.xml");
    const std::wstring port = std::to_wstring(boxPort_);
    const std::wstring xml =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<OXProfile><DeviceDB>"
        L"<Device name=\"Bench\" id=\"" + std::wstring(kBenchId) + L"\" address=\"127.0.0.1\" port=\"" + port +
        L"\" useaddress=\"1\" username=\"admin\"/>"
        L"<Device name=\"Attic\" id=\"" + std::wstring(kAtticId) + L"\" address=\"attic.example.net\" port=\"5001\" "
        L"useaddress=\"1\" username=\"guest\"/>"
        L"<Device name=\"Kitchen shortcut\" id=\"" + std::wstring(kKitchenId) + L"\" username=\"guest\"/>"
        L"</DeviceDB></OXProfile>\r\n";
    // The file must be on disk before the store loads it.
    test::WriteTextFile(profile_, xml, test::TextEncoding::kAnsi);
    // The order matters: the manager must exist to take the boxes, and the store must be loaded
    // before the manager reads the entries from it. After the last step BoxOf finds Bench, Attic
    // and Kitchen.
    ASSERT_EQ(CreateProcessBoxManager(), S_OK);
    ProfileStore* store = EnsureCoreLoaded().profile;
    ASSERT_EQ(store->Load(profile_.c_str()), S_OK);
    ASSERT_EQ(g_pBoxManager->LoadStoredBoxes(store), S_OK);
  }

  // GoogleTest runs this even after a failed ASSERT in SetUp, so any of these may not have been
  // set up. The manager goes first, while the factory and the store are still there; the profile
  // file is deleted only after the store is closed.
  void TearDown() override {
    DestroyProcessBoxManager();
    SetDiscoveryFactory(nullptr);
    EnsureCoreLoaded().profile->Close();
    DeleteFileW(profile_.c_str());
  }

  // Waits (pumping) until both fake boxes were found.
  void WaitForDiscovery() {
    g_pBoxManager->StartSearch(300);
    ASSERT_TRUE(Pump([] {
      // Kitchen already exists from the profile, so its presence alone proves nothing. Both boxes
      // must carry the found flag.
      ComPtr<COstrelBox> living = BoxOf(kLivingId), kitchen = BoxOf(kKitchenId);
      return living && kitchen && living->TestFlags(kBoxFound) && kitchen->TestFlags(kBoxFound);
    }));
    // Ends the search, so that it does not go on behind the test that follows.
    g_pBoxManager->StopSearch();
  }

  // boxPort_ is where the fake box takes connections and goes into the profile; the other two take
  // the commands that configure the peers.
  int boxPort_ = 0, boxCtl_ = 0, discoveryCtl_ = 0;
  std::wstring profile_;
};

// ---- Connection page ------------------------------------------------------------------

struct PageEntry {
  // Typed as it stands, with or without separators.
  const wchar_t* finder;
  // When false, the address and port are still typed into the page, but the expected result is a
  // connection by finder id.
  bool direct;
  const wchar_t* address;
  // Kept as text so that values outside the range, such as 0 and 65536, can be typed.
  const wchar_t* port;
};

// Opens the properties of box (null: a new entry), fills the connection
// page and presses OK. A refused entry keeps the sheet open: then it is
// cancelled. The messages shown are recorded.
struct PageRun {
  // The result of RunBoxProperties, true when the sheet ended with the entry taken.
  BOOL stored = FALSE;
  // Set by the driver's second step, which runs only if the sheet is still up after OK was
  // pressed.
  bool stayedOpen = false;
  std::vector<std::wstring> messages;
  // The box that was edited or newly created. It holds a reference, so it may be used after the
  // sheet is gone.
  ComPtr<COstrelBox> box;
  std::wstring finderShown;  // the finder id edit after the refusal
};

// The driver must exist before the sheet opens, because RunBoxProperties returns only when the
// sheet ends and the steps run from inside its message loop. An accepted entry ends the sheet
// after the first step; a refused one leaves it open, and the second step records that and
// cancels.
PageRun RunConnectionPage(COstrelBox* box, const PageEntry& entry) {
  PageRun run;
  // Answers the message boxes and keeps their texts, so a refusal does not block the run.
  MessageBoxAnswers answers;
  ModalDriver driver({[&](CWnd& sheet) {
                        HWND page = PropSheet_GetCurrentPageHwnd(sheet.m_hWnd);
                        SetDlgItemTextW(page, IDC_FINDER_ID, entry.finder);
                        CheckDlgButton(page, IDC_USE_ADDRESS, entry.direct ? BST_CHECKED : BST_UNCHECKED);
                        // CheckDlgButton changes the mark without sending BN_CLICKED, so the page
                        // is told about the click by hand.
                        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_USE_ADDRESS, BN_CLICKED), 0);
                        SetDlgItemTextW(page, IDC_ADDRESS, entry.address);
                        SetDlgItemTextW(page, IDC_PORT, entry.port);
                        // This macro posts its message, so OK is handled after the step has
                        // returned.
                        PropSheet_PressButton(sheet.m_hWnd, PSBTN_OK);
                      },
                      [&](CWnd& sheet) {
                        run.stayedOpen = true;
                        run.finderShown = ItemText(PropSheet_GetCurrentPageHwnd(sheet.m_hWnd), IDC_FINDER_ID);
                        PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
                      }},
                     10000);
  run.stored = RunBoxProperties(box, nullptr, &run.box);
  EXPECT_FALSE(driver.timedOut());
  for (const MessageBoxRequest& r : answers.requests()) run.messages.push_back(r.text);
  return run;
}

// Stored rows look at what reached the box; refused rows look at the exact message, at the sheet
// staying open and at the box being unchanged.
TEST_F(BoxDialogsTest, ConnectionPageChecksFinderIdAddressAndPort) {
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  ASSERT_TRUE(attic);
  struct Case {
    PageEntry entry;
    // The one message expected for a refused row. Positions in it count from 1 after trimming: the
    // colon of "attic:5001" is character 6.
    const wchar_t* message;  // null: stored
    // 0 connects by finder id, 1 by dotted address, 2 by host name. It is compared for stored rows
    // only.
    uint32_t mode;
    uint32_t ipv4;
    // Compared only when the mode is not 0, so the value in the first two rows has no effect.
    uint32_t port;
  } cases[] = {
      {{L"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", false, L"", L""}, nullptr, 0, 0, 5001},
      {{L"A0A1A2A3-A4A5-A6A7A8A9-AAAB-ACADAEAF", false, L"", L""}, nullptr, 0, 0, 5001},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAE", false, L"", L""},
       L"The finder id must have 32 hexadecimal digits.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"attic.example.net", L"5001"}, nullptr, 2, 0xFFFFFFFF, 5001},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L" 192.168.1.20 ", L"1"}, nullptr, 1, 0xC0A80114, 1},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"192.168.1.20", L"65535"}, nullptr, 1, 0xC0A80114, 65535},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"192.168.1.20", L"0"},
       L"Enter a port number between 1 and 65535.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"192.168.1.20", L"65536"},
       L"Enter a port number between 1 and 65535.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"attic:5001", L"5001"},
       L"The address \"attic:5001\" has a character that is not allowed at position 6.\n"
       L"Use letters, digits, '.', '-' and '_' only.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"my attic", L"5001"},
       L"The address \"my attic\" has a character that is not allowed at position 3.\n"
       L"Use letters, digits, '.', '-' and '_' only.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF", true, L"   ", L"5001"},
       L"Enter the address of the Ostrelbox.", 0, 0, 0},
      {{L"A0A1A2A3A4A5A6A7A8A9AAABACADAE", true, L"attic", L"5001"},
       L"The finder id must have 32 hexadecimal digits, or be left empty when the Ostrelbox is "
       L"reached by its address.", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.entry.finder, c.entry.finder + wcslen(c.entry.finder))
                                    << " " << std::string(c.entry.address, c.entry.address + wcslen(c.entry.address))
                                    << ":" << std::string(c.entry.port, c.entry.port + wcslen(c.entry.port)));
    // The box's stored data before each case.
    BoxConnectInfo start;
    bool stored = false;
    attic->GetConnectInfo(&stored, &start);
    // Mode 0 is the known start. An earlier row may have left mode 1 or 2, and a refused row
    // proves that nothing was stored by finding mode 0 afterwards.
    start.mode = 0;
    start.port = 5001;
    ASSERT_EQ(attic->SetConnectInfo(start), S_OK);

    PageRun run = RunConnectionPage(attic.Get(), c.entry);
    BoxConnectInfo after;
    attic->GetConnectInfo(&stored, &after);
    if (!c.message) {
      EXPECT_TRUE(run.stored);
      EXPECT_FALSE(run.stayedOpen);
      EXPECT_TRUE(run.messages.empty());
      EXPECT_EQ(after.mode, c.mode);
      // The number means something only for a dotted address.
      if (c.mode == 1) EXPECT_EQ(after.ipv4, c.ipv4);
      if (c.mode != 0) EXPECT_EQ(after.port, c.port);
      // The id typed in lower case or in groups must come back as the same box, not as a new one.
      EXPECT_EQ(IdOf(attic.Get()), kAtticId);
    } else {
      EXPECT_FALSE(run.stored);
      EXPECT_TRUE(run.stayedOpen) << "a refused entry keeps the sheet open";
      // Stops here when the count is wrong, because the next line reads the first message.
      ASSERT_EQ(run.messages.size(), 1u);
      EXPECT_EQ(run.messages[0], c.message);
      EXPECT_EQ(after.mode, 0u) << "nothing stored";
    }
  }
  // The grouped form is what the page shows for a stored id.
  PageRun shown = RunConnectionPage(attic.Get(), {L"A0A1A2A3A4A5A6A7A8A9AAABACADAE", false, L"", L""});
  EXPECT_TRUE(shown.stayedOpen);
}

TEST_F(BoxDialogsTest, AnAddressOnlyEntryIsTakenOnceAndASecondIsRefused) {
  // Null opens the sheet for a new entry, and the box it creates comes back in the result.
  PageRun first = RunConnectionPage(nullptr, {L"", true, L"box-one.example.net", L"5001"});
  EXPECT_TRUE(first.stored);
  ASSERT_TRUE(first.box);
  EXPECT_EQ(IdOf(first.box.Get()), L"");
  BoxConnectInfo info;
  bool stored = false;
  first.box->GetConnectInfo(&stored, &info);
  EXPECT_EQ(info.mode, 2u);
  EXPECT_EQ(info.addressText, L"box-one.example.net");
  EXPECT_EQ(info.name, L"My Ostrelbox") << "a new entry's default alias";

  // The address differs from the first entry's, so what clashes is the missing finder id and not
  // the address.
  PageRun second = RunConnectionPage(nullptr, {L"", true, L"192.168.7.7", L"5001"});
  EXPECT_FALSE(second.stored);
  EXPECT_TRUE(second.stayedOpen);
  ASSERT_EQ(second.messages.size(), 1u);
  // Looks for a part of the message only, so the rest of its wording may change.
  EXPECT_NE(second.messages[0].find(L"already has an entry without a finder id"), std::wstring::npos);
  first.box->GetConnectInfo(&stored, &info);
  EXPECT_EQ(info.addressText, L"box-one.example.net") << "the first entry is kept";

  // A new entry with a finder id is its own box.
  PageRun third = RunConnectionPage(nullptr, {L"0102030405060708090A0B0C0D0E0F10", false, L"", L""});
  EXPECT_TRUE(third.stored);
  ASSERT_TRUE(third.box);
  EXPECT_EQ(IdOf(third.box.Get()), L"0102030405060708090A0B0C0D0E0F10");
  EXPECT_TRUE(third.box->TestFlags(kBoxStored));
}

// The finder id of another box in the directory, typed with a new alias:
// the page says why it cannot take it and stays open on the finder id with
// the alias as typed; the box's own id then stores both.
TEST_F(BoxDialogsTest, AnotherBoxsFinderIdIsRefusedOnThePageAndTheAliasKept) {
  // Works with real mouse and key input, unlike RunConnectionPage, because the focus after the
  // refusal is part of what is checked.
  ComPtr<COstrelBox> attic = BoxOf(kAtticId), kitchen = BoxOf(kKitchenId);
  ASSERT_TRUE(attic);
  ASSERT_TRUE(kitchen);
  MessageBoxAnswers answers;
  // All start as false, so a step that never ran makes the checks at the end fail.
  bool typed = false, stayedOpen = false, onFinder = false, retyped = false;
  int focusId = 0;
  std::wstring aliasShown;
  // Clicks the edit until it has the focus, selects its text with Home and Shift+End and types
  // over it. Typing starts only once the focus is there, otherwise the keys would go to another
  // control, and it counts as done only when the edit reads back the new text.
  auto replaceText = [](HWND edit, const std::wstring& text) {
    return InputInFront(edit, [&] { test::ClickWindow(edit); }, [&] { return GetFocus() == edit; }) &&
           InputInFront(
               edit,
               [&] {
                 test::SendKey(VK_HOME);
                 test::SendKey(VK_END, {VK_SHIFT});
                 test::TypeText(text);
               },
               [&] { return CWnd(edit).GetWindowText() == text; });
  };
  ModalDriver driver(
      {[&](CWnd& sheet) {
         HWND page = PropSheet_GetCurrentPageHwnd(sheet.m_hWnd);
         // The alias comes first and the finder id last, so Return is pressed from the finder id
         // edit. Should the alias fail, the id is not typed.
         typed = replaceText(GetDlgItem(page, IDC_BOX_ALIAS), L"Loft") &&
                 replaceText(GetDlgItem(page, IDC_FINDER_ID), kKitchenId);
         // Return stands for the OK button. The step waits until the refusal was asked for, so the
         // next one sees the page after it.
         InputInFront(page, [] { test::SendKey(VK_RETURN); }, [&] { return !answers.requests().empty(); });
       },
       [&](CWnd& sheet) {
         HWND page = PropSheet_GetCurrentPageHwnd(sheet.m_hWnd);
         stayedOpen = IsWindow(sheet.m_hWnd) && IsWindowVisible(sheet.m_hWnd);
         // The refusal has been shown once the focus is back on the page (the
         // sheet puts it back when it comes to the front again).
         InputInFront(page, [] {}, [] { return GetFocus() != nullptr; });
         onFinder = GetFocus() == GetDlgItem(page, IDC_FINDER_ID);
         // Kept only for the failure message below; -1 means that no window of this thread had the
         // focus.
         focusId = GetFocus() ? GetDlgCtrlID(GetFocus()) : -1;
         // Read before the id is typed again, so it shows what the refusal itself left in the
         // alias edit.
         aliasShown = ItemText(page, IDC_BOX_ALIAS);
         retyped = replaceText(GetDlgItem(page, IDC_FINDER_ID), kAtticId);
         // Taken: the sheet has ended.
         InputInFront(
             page, [] { test::SendKey(VK_RETURN); },
             [&] { return PropSheet_GetCurrentPageHwnd(sheet.m_hWnd) == nullptr; });
       }},
      10000);
  const BOOL stored = RunBoxProperties(attic.Get(), nullptr);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(typed);
  // One message over the whole run: the first Return was refused, and the second, with the box's
  // own id, asked nothing.
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text,
            L"Another Ostrelbox in the directory has this finder id.\n"
            L"Enter the finder id of this Ostrelbox, or edit the other entry.");
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(onFinder) << "the focus is on the finder id, not on control " << focusId;
  EXPECT_EQ(aliasShown, L"Loft");
  EXPECT_TRUE(retyped);
  EXPECT_TRUE(stored);
  BoxConnectInfo info;
  bool inProfile = false;
  attic->GetConnectInfo(&inProfile, &info);
  EXPECT_EQ(info.name, L"Loft");
  EXPECT_EQ(IdOf(attic.Get()), kAtticId);
  // The box whose id was typed by mistake must keep its own entry untouched.
  EXPECT_EQ(IdOf(kitchen.Get()), kKitchenId);
}

// ---- Device list and directory --------------------------------------------------------

std::vector<std::wstring> ListedIds(CDeviceList& list) {
  std::vector<std::wstring> ids;
  for (int i = 0; i < list.GetItemCount(); ++i) ids.push_back(IdOf(list.GetBox(i)));
  return ids;
}

TEST_F(BoxDialogsTest, DeviceListOrdersFoundBoxesFirstAndFollowsRenamesAndRemovals) {
  WaitForDiscovery();
  // The list sends its notifications to its parent, so it needs one; the tip request further down
  // goes through this window too.
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, L"STATIC", L"", WS_POPUP, 0, 0, 400, 400, nullptr, nullptr));
  CDeviceList list;
  RECT r = {0, 0, 300, 300};
  ASSERT_TRUE(list.Create(WS_VISIBLE, r, &parent, 1063));
  // The mask picks the style bits that matter here, so others may be added without breaking the
  // check.
  EXPECT_EQ(list.GetStyle() & (LVS_TYPEMASK | LVS_SINGLESEL | LVS_NOCOLUMNHEADER),
            static_cast<DWORD>(LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER));

  // Found boxes first ("Kitchen" before the living room's name), then the
  // stored shortcuts by name ("Attic", "Bench").
  EXPECT_EQ(ListedIds(list), (std::vector<std::wstring>{kKitchenId, kLivingId, kAtticId, kBenchId}));
  BoxInfo info;
  BoxOf(kKitchenId)->GetInfo(0x0200 | 0x0001, &info);
  EXPECT_EQ(info.networkKind, 3u) << "found and stored";
  EXPECT_EQ(boxdlg::OverlayIndex(info.flags), 3);

  // A rename that moves the box keeps it selected.
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  // Selected before the rename, as the rename has to carry the selection along.
  list.SelectItem(list.FindBox(attic.Get()), TRUE);
  BoxConnectInfo connect;
  bool stored = false;
  attic->GetConnectInfo(&stored, &connect);
  connect.name = L"Zulu";
  // Stores the new name and lets the list hear of it. Attic stood at index 2; as Zulu it sorts
  // after Bench and belongs at index 3, still behind both found boxes.
  ASSERT_EQ(attic->SetConnectInfo(connect), S_OK);
  // The list moves the row while messages are handled, not inside SetConnectInfo, hence the wait.
  ASSERT_TRUE(Pump([&] { return list.FindBox(attic.Get()) == 3; }, 5000));
  // Without an index GetBox gives the selected box, so this shows that the selection moved with
  // the row.
  EXPECT_EQ(list.GetBox(), attic.Get());
  EXPECT_EQ(ListedIds(list), (std::vector<std::wstring>{kKitchenId, kLivingId, kBenchId, kAtticId}));

  // A removed shortcut leaves the list.
  ASSERT_EQ(BoxOf(kBenchId)->DeleteFromProfile(), S_OK);
  ASSERT_TRUE(Pump([&] { return list.GetItemCount() == 3; }, 5000));
  // -1 stands for a box that is not in the list.
  EXPECT_EQ(list.FindBox(BoxOf(kBenchId).Get()), -1);

  // The info tip is cut to the tip buffer; names are never formats.
  wchar_t tip[8];
  NMLVGETINFOTIPW request = {};
  request.hdr.hwndFrom = list.m_hWnd;
  request.hdr.idFrom = 1063;
  request.hdr.code = LVN_GETINFOTIPW;
  request.pszText = tip;
  // Counts the terminator, so 7 characters of the living room's name remain: "Ostrelb".
  request.cchTextMax = 8;
  request.iItem = list.FindBox(BoxOf(kLivingId).Get());
  // Filled so that a tip left unwritten cannot pass for the expected text.
  std::fill(std::begin(tip), std::end(tip), L'#');
  // Sent to the parent, as the control itself would do it; the request has to find its way back to
  // the list, which fills the buffer.
  SendMessageW(parent.m_hWnd, WM_NOTIFY, 1063, reinterpret_cast<LPARAM>(&request));
  EXPECT_EQ(std::wstring(tip), L"Ostrelb");
  parent.DestroyWindow();
}

TEST_F(BoxDialogsTest, DirectoryWatchesTheSelectedBoxAndRemovesOnlyStoredShortcuts) {
  WaitForDiscovery();
  // Both start with the opposite of what is expected, so a step that did not run cannot pass.
  bool kitchenRemovable = true, atticRemovable = false;
  size_t listed = 0;
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  ModalDriver driver({[&](CWnd& dlg) {
                        auto& directory = static_cast<CBoxDirectoryDlg&>(dlg);
                        listed = static_cast<size_t>(directory.list().GetItemCount());
                        directory.list().SelectItem(directory.list().FindBox(BoxOf(kKitchenId).Get()), TRUE);
                      },
                      [&](CWnd& dlg) {
                        // The buttons follow the selection in the dialog's idle handling. The
                        // message starts it by hand, one step after the selection was made.
                        dlg.SendMessage(WM_KICKIDLE, 0, 0);
                        kitchenRemovable = IsWindowEnabled(GetDlgItem(dlg.m_hWnd, ID_BOX_REMOVE));
                        auto& directory = static_cast<CBoxDirectoryDlg&>(dlg);
                        // Index -1 addresses all rows, so the earlier selection is cleared before
                        // the next one is made.
                        directory.list().SetItemState(-1, 0, LVIS_SELECTED);
                        directory.list().SelectItem(directory.list().FindBox(attic.Get()), TRUE);
                      },
                      [&](CWnd& dlg) {
                        dlg.SendMessage(WM_KICKIDLE, 0, 0);  // the idle moment after the click
                        atticRemovable = IsWindowEnabled(GetDlgItem(dlg.m_hWnd, ID_BOX_REMOVE));
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      }},
                     10000);
  ComPtr<COstrelBox> chosen;
  EXPECT_EQ(ShowBoxDirectory(nullptr, nullptr, false, &chosen), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(listed, 4u);
  EXPECT_FALSE(kitchenRemovable) << "a stored box on the network cannot be removed";
  EXPECT_TRUE(atticRemovable);
  // OK hands out the box selected last, not the one of the first step.
  EXPECT_EQ(chosen.Get(), attic.Get());

  // Close saves nothing and chooses nothing; Remove asks first.
  MessageBoxAnswers answers({IDOK});
  // Sends the command itself instead of clicking, so it does not depend on the button having been
  // enabled by an idle moment.
  ModalDriver second({[&](CWnd& dlg) { SendMessageW(dlg.m_hWnd, WM_COMMAND, ID_BOX_REMOVE, 0); },
                      [&](CWnd& dlg) { SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0); }},
                     10000);
  // Opens with Attic selected, so Remove has a box to act on. chosen still holds Attic from the
  // first run, and cancelling must clear it.
  EXPECT_EQ(ShowBoxDirectory(nullptr, attic.Get(), false, &chosen), IDCANCEL);
  EXPECT_FALSE(chosen);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, L"Remove the stored shortcut to Attic?");
  // The flag goes at once with the confirmed removal; closing the dialog by Cancel does not bring
  // it back.
  EXPECT_FALSE(attic->TestFlags(kBoxStored));
}

// ---- Information page and password ----------------------------------------------------------

TEST_F(BoxDialogsTest, InformationPageAsksForThePasswordAfterARefusedLoginAndReadsAgain) {
  // From here the fake box takes this account and password only, so the wrong password set below
  // is refused.
  PeerCommand(boxCtl_, "reset {\"user\": \"admin\", \"password\": \"adminpw\"}");
  ComPtr<COstrelBox> bench = BoxOf(kBenchId);
  ASSERT_TRUE(bench);
  bench->SetCredentials(L"admin", L"wrongpw", false);
  ProgramLog log;
  ASSERT_TRUE(log.opened);
  // The log may hold lines from earlier tests. Comparing the length later shows that this one
  // wrote something, without which the search for passwords would prove nothing.
  const size_t loggedBefore = log.Text().size();
  // Filled by the first step and used by the last one; it points into the sheet and is valid only
  // while that is open.
  CBoxPropPgInfo* info = nullptr;
  bool passwordShown = false, passwordHidden = false;
  std::wstring passwordLabel, statusAfterRead, detail;
  std::vector<std::wstring> values;
  uint32_t headingPicture = 0, valuePicture = 0;
  bool answered = false;
  // The password dialog: checked and answered once, in whichever step its
  // loop is the innermost one.
  auto answer = [&](CWnd& dlg) {
    // Does nothing for any other window and after the first answer, so more than one step may call
    // it safely whichever window it is given.
    if (answered || dlg.GetWindowText() != L"Password") return false;
    answered = true;
    passwordShown = true;
    HWND edit = GetDlgItem(dlg.m_hWnd, IDC_PASSWORD);
    passwordHidden = (GetWindowLongPtrW(edit, GWL_STYLE) & ES_PASSWORD) != 0;
    // The window just before the edit in the dialog's order is its label.
    passwordLabel = CWnd(GetWindow(edit, GW_HWNDPREV)).GetWindowText();
    SetWindowTextW(edit, L"adminpw");
    SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
    return true;
  };
  ModalDriver driver(
      {[&](CWnd& sheet) {
         auto& properties = static_cast<CPropertySheet&>(sheet);
         // Page 2 is the information page. Making it active starts the read, which logs in with
         // the refused password.
         info = dynamic_cast<CBoxPropPgInfo*>(properties.GetPage(2));
         properties.SetActivePage(2);
       },
       [&](CWnd& modal) {
         // The refused login brings the password dialog up in its own loop.
         if (!answer(modal)) PumpMessagesUntil([&] { return answered; }, kWait);
       },
       [&](CWnd& modal) { answer(modal); },
       [&](CWnd& sheet) {
         // The read is over when row 1, the finder id, has a value and the page holds no session
         // any more. Waiting for the value alone could look at the rows in the middle of the work.
         PumpMessagesUntil([&] { return info && !info->list().GetItemText(1, 1).empty() && !info->session(); }, kWait);
         for (int row = 0; row < 51; ++row) values.push_back(info->list().GetItemText(row, 1));
         const auto images = ListView_GetImageList(info->list().m_hWnd, LVSIL_SMALL);
         headingPicture = test::ImageListMiddle(images, 0);
         valuePicture = test::ImageListMiddle(images, 1);
         statusAfterRead = info->StatusText();
         // The selection fills the detail line, which joins the row's label and its value.
         info->list().SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
         detail = ItemText(info->m_hWnd, IDC_INFO_DETAIL);
         PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
       }},
      60000);
  RunBoxProperties(bench.Get(), nullptr);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(passwordShown);
  EXPECT_TRUE(passwordHidden) << "the password edit never shows its text";
  EXPECT_EQ(passwordLabel, L"Enter the password of Bench.");
  ASSERT_EQ(values.size(), 51u);
  EXPECT_EQ(values[1], L"00112233-4455-66778899-AABB-CCDDEEFF");
  // The name comes from the fake box, not from the profile, where this entry is called Bench.
  EXPECT_EQ(values[3], L"\"Den\"");
  EXPECT_NE(statusAfterRead.find(L": The configuration was read."), std::wstring::npos) << statusAfterRead;
  EXPECT_EQ(detail, L"Name: \"Den\"");
  // The rows' pictures are the property lists' one bitmap.
  EXPECT_EQ(headingPicture, test::kPropListHeadingColour);
  EXPECT_EQ(valuePicture, test::kPropListValueColour);
  for (const std::wstring& v : values) EXPECT_EQ(v.find(L"adminpw"), std::wstring::npos) << "no password in a row";
  // The retry logged in with the new password (not remembered).
  std::wstring user, password;
  // The dialog has to leave the accepted password with the box, otherwise the second login could
  // not have used it.
  bench->GetCredentials(&user, &password);
  EXPECT_EQ(password, L"adminpw");
  // Neither password reached the program's log, which did record the work.
  const std::string logged = log.Text();
  EXPECT_GT(logged.size(), loggedBefore);
  EXPECT_FALSE(HoldsSecret(logged, "adminpw")) << "the password entered in the dialog";
  // Both passwords were sent to the box model, so both could have been written to the log: as
  // text, as bytes or as UTF-16.
  EXPECT_FALSE(HoldsSecret(logged, "wrongpw")) << "the refused password";
}

// The read behind the information page asks for the capabilities too, the
// same full read as the main window's: the fake box sees the capability
// request (172) after the configuration's parts.
TEST_F(BoxDialogsTest, InformationPageReadsTheWholeConfigurationWithTheCapabilities) {
  PeerCommand(boxCtl_, "reset {\"user\": \"admin\", \"password\": \"adminpw\"}");
  ComPtr<COstrelBox> bench = BoxOf(kBenchId);
  ASSERT_TRUE(bench);
  // The right password from the start, so no password dialog interrupts the driver's single step.
  bench->SetCredentials(L"admin", L"adminpw", false);
  bool read = false;
  ModalDriver driver({[&](CWnd& sheet) {
                        auto& properties = static_cast<CPropertySheet&>(sheet);
                        auto* info = dynamic_cast<CBoxPropPgInfo*>(properties.GetPage(2));
                        properties.SetActivePage(2);
                        // Waits for a value in row 1 and for the end of the session, so that the
                        // requests of the whole read are recorded before the sheet closes.
                        read = PumpMessagesUntil(
                            [&] { return info && !info->list().GetItemText(1, 1).empty() && !info->session(); }, kWait);
                        PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
                      }},
                     60000);
  RunBoxProperties(bench.Get(), nullptr);
  EXPECT_FALSE(driver.timedOut());
  ASSERT_TRUE(read);
  std::vector<std::string> codes;
  // The records list the messages as the fake box received them, with their codes as text.
  for (const auto& record : PeerRecords(boxCtl_, "MSG")) codes.push_back(record.at("code"));
  // Looks for the code anywhere in the list, so the order of the requests is not checked.
  auto asked = [&](const char* code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); };
  EXPECT_TRUE(asked("109")) << "the general part";
  EXPECT_TRUE(asked("129")) << "the inputs";
  EXPECT_TRUE(asked("172")) << "the capabilities";
}

// Every password edit of these dialogs hides its text: the connection
// page's, the password dialog's and the conflict dialog's.
TEST_F(BoxDialogsTest, EveryPasswordEditHidesItsText) {
  // The page and the two dialogs use the same control id for their password edit, so one check
  // serves them all.
  auto hidden = [](HWND dialog) {
    return (GetWindowLongPtrW(GetDlgItem(dialog, IDC_PASSWORD), GWL_STYLE) & ES_PASSWORD) != 0;
  };
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  attic->SetCredentials(L"guest", L"stored pw", true);
  bool connectionPage = false;
  std::wstring shown;
  ModalDriver driver({[&](CWnd& sheet) {
                        HWND page = PropSheet_GetCurrentPageHwnd(sheet.m_hWnd);
                        connectionPage = hidden(page);
                        // ES_PASSWORD changes only what is drawn. Within the same process the edit
                        // still hands out its real text, which the page needs to store it.
                        shown = ItemText(page, IDC_PASSWORD);
                        PropSheet_PressButton(sheet.m_hWnd, PSBTN_CANCEL);
                      }},
                     10000);
  RunBoxProperties(attic.Get(), nullptr);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(connectionPage) << "the connection page";
  EXPECT_EQ(shown, L"stored pw") << "held by the edit, drawn as dots";

  CPasswordDlg password(attic.Get(), nullptr);
  // Created without a modal loop, so no driver is needed and the window can be looked at directly.
  ASSERT_TRUE(password.Create(IDD_PASSWORD, nullptr));
  EXPECT_TRUE(hidden(password.m_hWnd)) << "the password dialog";
  password.DestroyWindow();
  CConflictManagerDlg conflict(attic.Get(), L"Ann|Laptop", nullptr);
  ASSERT_TRUE(conflict.Create(IDD_CONFLICT_MANAGER, nullptr));
  EXPECT_TRUE(hidden(conflict.m_hWnd)) << "the conflict dialog";
  conflict.DestroyWindow();
}

TEST_F(BoxDialogsTest, PasswordDialogTrimsRefusesBlanksAndKeepsTheRememberChoice) {
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  // An account that is neither of the two the dialog offers.
  attic->SetCredentials(L"root", L"", false);
  // Starts as remembered, so that taking the mark away below is a change that must be written.
  GetApp()->WriteProfileInt(L"Main", L"SavePassword", 1);
  bool adminChecked = true, stayedOpen = false;
  ModalDriver driver({[&](CWnd& dlg) {
                        adminChecked = IsDlgButtonChecked(dlg.m_hWnd, IDC_ACCOUNT_ADMIN) == BST_CHECKED;
                        // Blanks only: after trimming nothing is left, so OK must not end the
                        // dialog.
                        SetDlgItemTextW(dlg.m_hWnd, IDC_PASSWORD, L"   ");
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      },
                      [&](CWnd& dlg) {
                        // This step runs only because the dialog is still up after the blank
                        // password.
                        stayedOpen = IsWindowVisible(dlg.m_hWnd);
                        SetDlgItemTextW(dlg.m_hWnd, IDC_PASSWORD, L"  secret pw  ");
                        CheckDlgButton(dlg.m_hWnd, IDC_SAVE_PASSWORD, BST_UNCHECKED);
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      }},
                     10000);
  {
    // Installed without answers, for the length of this block, to show that no message box was
    // asked for.
    MessageBoxAnswers none;
    EXPECT_EQ(ShowPasswordDialog(attic.Get(), nullptr), IDOK);
    EXPECT_TRUE(none.requests().empty()) << "a blank password fails without a message";
  }
  EXPECT_FALSE(adminChecked) << "an unknown account loads as guest";
  EXPECT_TRUE(stayedOpen);
  std::wstring user, password;
  attic->GetCredentials(&user, &password);
  EXPECT_EQ(user, L"guest");
  // The blanks at both ends are gone, and the one inside the password stays.
  EXPECT_EQ(password, L"secret pw");
  // The default 7 is neither 0 nor 1, so a missing entry would not pass for the stored 0.
  EXPECT_EQ(GetApp()->GetProfileInt(L"Main", L"SavePassword", 7), 0u);
}

// ---- Conflict, language check, About ----------------------------------------------------------

// Opens the conflict dialog modeless with a language file whose "ids.info"
// is format; the information shown.
std::wstring ConflictText(const wchar_t* format, const wchar_t* info) {
  const std::wstring path = MakeAppPath(L"Language\\Conflict.rdb");
  // The smallest language file that serves the dialog: the format under test and the text for a
  // box that sent no information.
  test::WriteTextFile(path, std::wstring(L"[Main]\r\nResDBVersion=1\r\n[dlg.conflict.manager]\r\nids.info=") + format +
                                L"\r\nids.info.na=Nobody\r\n",
                      test::TextEncoding::kAnsi);
  // Replaces the language of the whole program, not just of this dialog, until the file is loaded
  // again below.
  EXPECT_TRUE(GetLanguageDB().Open(path.c_str()));
  CConflictManagerDlg dlg(nullptr, info, nullptr);
  std::wstring text;
  if (dlg.Create(IDD_CONFLICT_MANAGER, nullptr)) {
    text = ItemText(dlg.m_hWnd, IDC_CONFLICT_INFO);
    dlg.DestroyWindow();
  }
  // Brings the program's own language back for the tests that follow, and does so before the
  // temporary file, until then the open one, is deleted.
  LoadLanguageDB();
  DeleteFileW(path.c_str());
  return text;
}

TEST_F(BoxDialogsTest, ConflictTextTakesTheBoxPartsOnlyAsPercentS) {
  EXPECT_EQ(ConflictText(L"%s on %s at %s", L"Ann|Laptop"), L"Ann on Laptop at ") << "fewer parts";
  EXPECT_EQ(ConflictText(L"%s only", L"Ann|Laptop|10.0.0.9|x"), L"Ann only") << "more parts";
  // The first part is itself "%s%n". It takes the place of the only "%s" and is not read as a
  // format, so "b" is not used.
  EXPECT_EQ(ConflictText(L"%d %s %n", L"%s%n|b"), L"%d %s%n %n") << "parts are never formats";
  EXPECT_EQ(ConflictText(L"%s", L""), L"Nobody");
}

TEST_F(BoxDialogsTest, ConflictPasswordIsTakenForThisConnectionOnly) {
  ComPtr<COstrelBox> attic = BoxOf(kAtticId);
  // Starts with another account and password, so both have to change for the checks at the end.
  attic->SetCredentials(L"guest", L"old", true);
  bool hidden = false, stayed = false;
  std::wstring info;
  ModalDriver driver({[&](CWnd& dlg) {
                        hidden = (GetWindowLongPtrW(GetDlgItem(dlg.m_hWnd, IDC_PASSWORD), GWL_STYLE) & ES_PASSWORD) != 0;
                        info = ItemText(dlg.m_hWnd, IDC_CONFLICT_INFO);
                        // Includes a tab, since tabs count as blanks just as spaces do.
                        SetDlgItemTextW(dlg.m_hWnd, IDC_PASSWORD, L" \t ");
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      },
                      [&](CWnd& dlg) {
                        stayed = IsWindowVisible(dlg.m_hWnd);
                        SetDlgItemTextW(dlg.m_hWnd, IDC_PASSWORD, L"takeover");
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                      }},
                     10000);
  EXPECT_EQ(ShowConflictDialog(attic.Get(), L"Ann|Laptop", nullptr), IDOK);
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(stayed) << "blanks keep the dialog open";
  // Both parts reach the program's own English format in the order in which the box sent them.
  EXPECT_EQ(info, L"Watched by Ann from Laptop.");
  std::wstring user, password;
  attic->GetCredentials(&user, &password);
  // Taking over a connection uses the admin account, although the box had guest before.
  EXPECT_EQ(user, L"admin");
  EXPECT_EQ(password, L"takeover");
}

TEST_F(BoxDialogsTest, LanguageCheckShowsTheFilesSampleOrThePlaceholder) {
  const std::wstring german = MakeAppPath(L"Language\\Sample.rdb");
  // Written as UTF-16 because the sample has letters outside ASCII. It also ends in "%s%n", which
  // must be shown and not formatted.
  test::WriteTextFile(german,
                      L"[Main]\r\nResDBVersion=1\r\nlanguage.name=Sample\r\n[dlg.check.language]\r\n"
                      L"test.text=Zw\u00f6lf Boxk\u00e4mpfer %s%n\r\n",
                      test::TextEncoding::kUtf16Bom);
  CCheckLanguageDlg readable(L"Sample", german, nullptr);
  ASSERT_TRUE(readable.Create(IDD_CHECK_LANGUAGE, nullptr));
  EXPECT_EQ(ItemText(readable.m_hWnd, IDC_LANGUAGE_SAMPLE), L"Zw\u00f6lf Boxk\u00e4mpfer %s%n");
  // The name in the hint is the one given to the dialog.
  EXPECT_EQ(ItemText(readable.m_hWnd, IDC_LANGUAGE_HINT),
            L"The program will show its texts in Sample. Can you read the sample below?");
  readable.DestroyWindow();

  // No such file exists, so the dialog must still open and show its three placeholder lines.
  CCheckLanguageDlg missing(L"Nowhere", MakeAppPath(L"Language\\Missing.rdb"), nullptr);
  ASSERT_TRUE(missing.Create(IDD_CHECK_LANGUAGE, nullptr));
  EXPECT_EQ(ItemText(missing.m_hWnd, IDC_LANGUAGE_SAMPLE), L"Sample line one\nSample line two\nSample line three");
  missing.DestroyWindow();
  DeleteFileW(german.c_str());
}

TEST_F(BoxDialogsTest, AboutBoxCanBeDraggedAnywhere) {
  // Set before the dialog is created, as the caption and the name line are both made from it.
  GetApp()->SetAppTitle(L"Ostrel Player");
  CAboutBox about(nullptr);
  ASSERT_TRUE(about.Create(IDD_ABOUT_BOX, nullptr));
  EXPECT_EQ(about.GetWindowText(), L"About Ostrel Player");
  EXPECT_EQ(ItemText(about.m_hWnd, IDC_ABOUT_APP_NAME), L"Ostrel Player");
  RECT r;
  GetWindowRect(about.m_hWnd, &r);
  // HTCAPTION for a point inside the window makes Windows treat a drag there as one by the title
  // bar. The message takes screen coordinates, hence the offset from the window's corner.
  EXPECT_EQ(SendMessageW(about.m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(r.left + 40, r.top + 120)), HTCAPTION);
  about.DestroyWindow();
}

// ---- Skin of the list ---------------------------------------------------------------------

// The directory under an application skin: a skin without the list's
// background tool draws the list the default way, one with it draws it
// with the tool; only a tool the skin describes but cannot make fails the
// list, and with it the directory (-1).
TEST_F(BoxDialogsTest, DirectoryListFailsOnlyOnABrokenBackgroundTool) {
  SkinTheme* theme = EnsureCoreLoaded().skin;
  ASSERT_NE(theme, nullptr);
  // The test opens skins of its own on the program's one theme, so no other may be open.
  ASSERT_FALSE(theme->IsOpen());
  const std::wstring folder = skintest::MakeTestFolder(L"boxdlg_theme");
  struct Case {
    const char* name;
    const char* style;
    // Whether the directory is expected to run. The first row describes a tool under another id,
    // so the list's own is simply absent; the last uses the right id with a type that does not fit
    // its content.
    bool opens;
  } cases[] = {
      {"without", R"(<ImageList id="img.other.back" type="image"><Image>back.png</Image></ImageList>)", true},
      {"with", R"(<ImageList id="img.box.list.back" type="image"><Image>back.png</Image></ImageList>)", true},
      {"broken", R"(<ImageList id="img.box.list.back" type="shape"><Image>back.png</Image></ImageList>)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    skintest::SkinPackageBuilder package;
    package.Skin(skintest::SkinXml(c.style))
        .Png("back.png", skintest::SolidStrip(8, 8, 1, false, {skintest::kBlue}));
    const std::wstring path = folder + L"\\" + skintest::Widen(c.name);
    ASSERT_EQ(package.Write(skintest::PackageKind::kFolder, path), S_OK);
    // Opened before the dialog, because the list asks the theme for its tool while it is being
    // created.
    ASSERT_EQ(theme->Open(path.c_str(), nullptr, GENERIC_READ, nullptr), S_OK);
    // Stays -1 if the driver's step never runs, which is how the broken row shows that no dialog
    // came up.
    int listed = -1;
    ModalDriver driver({[&](CWnd& dlg) {
                          listed = static_cast<CBoxDirectoryDlg&>(dlg).list().GetItemCount();
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
                        }},
                       10000);
    const INT_PTR result = ShowBoxDirectory(nullptr, nullptr, false, nullptr);
    // Closed before the checks, so the next row can open its own package whatever they find.
    theme->Close();
    if (c.opens) {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_GE(listed, 3) << "the stored boxes at least";
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(listed, -1) << "the directory never ran";
    }
  }
  skintest::RemoveTree(folder);
}

// ---- Figure -----------------------------------------------------------------------------

// The directory over 200 stored boxes, then a burst of 200 notifications
// (every box found on the network, so each one moves to its place among
// the found ones): the time to open the directory and the time from the
// first notification to the settled list, in the test's report
// (directory_open_ms, which includes the wait for the driver's first tick,
// and burst_settled_ms). A figure, not a limit.
TEST_F(BoxDialogsTest, DirectoryWithTwoHundredBoxesSettlesAfterABurst) {
  // Holds a reference to each box, so the burst below can reach them all directly.
  std::vector<ComPtr<COstrelBox>> boxes;
  for (int i = 0; i < 200; ++i) {
    uint8_t id[16] = {0xB0, 0x0C};
    // The last two bytes carry the number, high byte first, so no two ids are alike: 199 gives 00
    // C7.
    id[14] = static_cast<uint8_t>(i >> 8);
    id[15] = static_cast<uint8_t>(i);
    ComPtr<COstrelBox> box;
    ASSERT_EQ(g_pBoxManager->FindOrCreateBox(id, box.Put()), S_OK);
    BoxConnectInfo info;
    info.boxId.Assign(id, 16);
    wchar_t name[32];
    // 37 and 200 have no common divisor, so each number from 0 to 199 comes up once but out of
    // order: 0, 37, 74, 111, 148, 185, 22. The rows therefore do not arrive sorted by name.
    swprintf(name, 32, L"Box %03d", (i * 37) % 200);
    info.name = name;
    ASSERT_EQ(box->SetConnectInfo(info), S_OK);
    boxes.push_back(box);
  }
  // The condition is never true, so this handles messages for the full 200 ms. The notifications
  // from creating the boxes are worked off before the clock starts.
  Pump([] { return false; }, 200);
  LARGE_INTEGER frequency, opened, started, settled;
  QueryPerformanceFrequency(&frequency);
  int listed = 0, foundFirst = 0;
  auto ms = [&](LARGE_INTEGER a, LARGE_INTEGER b) {
    // Multiplies before dividing; the other way round the whole-number division would cut the time
    // to full seconds.
    return static_cast<int>((b.QuadPart - a.QuadPart) * 1000 / frequency.QuadPart);
  };
  LARGE_INTEGER begin;
  QueryPerformanceCounter(&begin);
  ModalDriver driver({[&](CWnd& dlg) {
                        // The first thing the step does, so the opening time ends here.
                        QueryPerformanceCounter(&opened);
                        CDeviceList& list = static_cast<CBoxDirectoryDlg&>(dlg).list();
                        QueryPerformanceCounter(&started);
                        // Each call tells the open list about one box, which then has to move up
                        // among the found ones.
                        for (const ComPtr<COstrelBox>& box : boxes) box->ModifyFlags(kBoxFound, true);
                        // Settled: every box listed among the found ones, in order.
                        auto isSettled = [&] {
                          // The stored boxes of the profile may be listed as well, so there can be
                          // more than 200 rows, and only the first 200 are examined.
                          if (list.GetItemCount() < 200) return false;
                          std::wstring previous;
                          for (int i = 0; i < 200; ++i) {
                            COstrelBox* box = list.GetBox(i);
                            if (!box || !box->TestFlags(kBoxFound)) return false;
                            std::wstring name = box->GetInfoText(0x0100);
                            // A plain comparison is enough, as the names share "Box " and have
                            // three digits. Equal neighbours would pass.
                            if (name < previous) return false;
                            previous = name;
                          }
                          return true;
                        };
                        // Gives up after the limit without failing here; the count of found boxes
                        // below shows whether the list had settled.
                        PumpMessagesUntil(isSettled, kWait);
                        QueryPerformanceCounter(&settled);
                        listed = list.GetItemCount();
                        for (int i = 0; i < 200; ++i) foundFirst += list.GetBox(i)->TestFlags(kBoxFound) ? 1 : 0;
                        SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
                      }},
                     60000);
  ShowBoxDirectory(nullptr, nullptr, false, nullptr);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_GE(listed, 200);
  EXPECT_EQ(foundFirst, 200);
  // Goes into the test report as a property, so a slow machine cannot fail the test.
  RecordProperty("directory_open_ms", ms(begin, opened));
  RecordProperty("burst_settled_ms", ms(started, settled));
}

// ---- Screenshots ---------------------------------------------------------------------

// Paints on a real display (scripts/xvfb-run; OX_SCREENSHOT_DIR names the
// folder): the directory with found and stored boxes, each property page
// of the stored box at the fake box (the information read from it), and
// the small dialogs, saved for a person to look at.
TEST_F(BoxDialogsTest, ScreenshotsOfTheDirectoryPagesAndDialogs) {
  const char* folder = getenv("OX_SCREENSHOT_DIR");
  // Skips the test when the variable is not set, so an ordinary run needs neither a display nor a
  // folder.
  if (!folder) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  auto path = [&](const char* name) { return std::string(folder) + "/" + name; };
  WaitForDiscovery();
  PeerCommand(boxCtl_, "reset {\"user\": \"admin\", \"password\": \"adminpw\"}");
  ComPtr<COstrelBox> bench = BoxOf(kBenchId);
  // The right password, so that no password dialog comes up in front of the pages.
  bench->SetCredentials(L"admin", L"adminpw", false);

  size_t colours = 0;
  ModalDriver directory({[&](CWnd& dlg) {
                           auto& d = static_cast<CBoxDirectoryDlg&>(dlg);
                           d.list().SelectItem(d.list().FindBox(bench.Get()), TRUE);
                           SetWindowPos(dlg.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                           // Lets the buttons take the state that fits the selected box before the
                           // picture is taken.
                           dlg.SendMessage(WM_KICKIDLE, 0, 0);
                           colours = test::SaveWindowScreenshot(dlg.m_hWnd, path("boxdlg_directory.bmp").c_str());
                           SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
                         }},
                        20000);
  ShowBoxDirectory(nullptr, nullptr, false, nullptr);
  // A window that was not painted would have hardly any colours, so more than four shows that
  // something was drawn.
  EXPECT_GT(colours, 4u);

  const char* pages[] = {"boxdlg_page_connect.bmp", "boxdlg_page_config.bmp", "boxdlg_page_info.bmp"};
  std::vector<size_t> pageColours;
  // One step walks through the three pages, since the sheet stays open between them.
  ModalDriver sheet({[&](CWnd& w) {
                       auto& properties = static_cast<CPropertySheet&>(w);
                       SetWindowPos(w.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                       for (int i = 0; i < 3; ++i) {
                         properties.SetActivePage(i);
                         // Only this page fills itself from the box. A picture taken before the
                         // read has ended would show empty rows.
                         if (i == 2) {
                           auto* info = dynamic_cast<CBoxPropPgInfo*>(properties.GetPage(2));
                           PumpMessagesUntil([&] { return info && !info->list().GetItemText(1, 1).empty() && !info->session(); },
                                             kWait);
                         }
                         pageColours.push_back(test::SaveWindowScreenshot(w.m_hWnd, path(pages[i]).c_str()));
                       }
                       PropSheet_PressButton(w.m_hWnd, PSBTN_CANCEL);
                     }},
                    60000);
  RunBoxProperties(bench.Get(), nullptr);
  // Guards the loop below, which would pass without a single check if the step had never run.
  ASSERT_EQ(pageColours.size(), 3u);
  for (size_t c : pageColours) EXPECT_GT(c, 4u);

  // For the dialogs that can be created without a modal loop: create, place, show, save the
  // picture, destroy. A failed ASSERT leaves only this lambda, so the remaining dialogs still get
  // their pictures.
  auto shoot = [&](CDialog& dlg, UINT id, const char* name) {
    ASSERT_TRUE(dlg.Create(id, nullptr));
    SetWindowPos(dlg.m_hWnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Shown explicitly, so the picture does not depend on whether the dialog's template makes it
    // visible.
    ShowWindow(dlg.m_hWnd, SW_SHOW);
    EXPECT_GT(test::SaveWindowScreenshot(dlg.m_hWnd, path(name).c_str()), 4u);
    dlg.DestroyWindow();
  };
  GetApp()->SetAppTitle(L"OstrelPlayer");
  CAboutBox about(nullptr);
  shoot(about, IDD_ABOUT_BOX, "boxdlg_about.bmp");
  CPasswordDlg password(bench.Get(), nullptr);
  shoot(password, IDD_PASSWORD, "boxdlg_password.bmp");
  CConflictManagerDlg conflict(bench.Get(), L"Ann|Laptop", nullptr);
  shoot(conflict, IDD_CONFLICT_MANAGER, "boxdlg_conflict.bmp");
  CCheckLanguageDlg language(L"English (United States)", MakeAppPath(L"Language\\English.rdb"), nullptr);
  shoot(language, IDD_CHECK_LANGUAGE, "boxdlg_check_language.bmp");
}

}  // namespace
}  // namespace ox
