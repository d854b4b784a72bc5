// The box model with what the program itself binds at load (its host, its
// settings, its language file, its country file) instead of test doubles,
// against the fake box through the real OXIL.dll.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/box/account_exchange.h"
#include "core/box/box_host.h"
#include "core/box/box_model.h"
#include "core/box/box_test_env.h"
#include "core/box/profile_store.h"
#include "core/lang/res_db.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/storage/cabinet.h"
#include "framework/app/testing/program_folder.h"
#include "core/util/wide.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
// Writes the files whose values the tests below expect: the 48 and 12 of the settings, the DVB-T
// entries of countries 14 and 11, and the script section for the event waits. A changed value here
// needs the same change in its test.
void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"OXIL.dll"});
  InstallEnglishLanguage(folder);
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\nMaxPackageEntryMB=48\r\nMaxPictureMegapixels=12\r\n", TextEncoding::kAnsi);
  WriteTextFile(folder + L"Country.cfg",
                L"[Country.default]\r\nDVBT=0\r\n[Country.14]\r\nDVBT=1\r\n[Country.11]\r\n"
                L"VideoType=SYS_PAL_I\r\n",
                TextEncoding::kAnsi);
  WriteTextFile(folder + L"MfgScript.rdb",
                L"[Main]\r\nResDBVersion=1\r\n[mfg.av.input.rf.dvbt]\r\nOutput=Event\r\n",
                TextEncoding::kAnsi);
}
}  // namespace ox::test

namespace ox {
namespace {

using test::PeerCommand;
using test::PumpUntil;

constexpr int kWait = 20000;

// Runs each test on the program's shared core objects, while boxes, sessions and callbacks belong
// to the single test. Client adds to the three lists, and TearDown empties the program of what
// they hold.
class ProgramHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartWinsock();
    CoreObjects& core = EnsureCoreLoaded();
    app_ = core.app;
    ASSERT_TRUE(LoadLanguageDB());
    test::EnsureDispatcher();
    // The core outlives a single test, so the profile is written and loaded just when no earlier
    // test has done so.
    if (!core.profile->IsLoaded()) {
      std::wstring path = GetProgramFolder() + L"OXProfile.xml";
      ASSERT_EQ(ProfileStore::WriteSkeleton(path.c_str()), S_OK);
      ASSERT_EQ(core.profile->Load(path.c_str()), S_OK);
    }
  }
  void TearDown() override {
    // Sessions go before the boxes they are attached to.
    test::ReleaseSessions(sessions_);
    for (COstrelBox* b : boxes_) test::CloseAndReleaseBox(b);
  }

  // A client of the fake box: its own box object and session.
  COstrelBoxSession* Client(uint8_t id) {
    // Byte 1 carries the id and the other 14 bytes stay zero, so different ids give different box
    // identities.
    uint8_t boxId[16] = {0x6B, id};
    auto* box = new COstrelBox(boxId);
    boxes_.push_back(box);
    EXPECT_EQ(test::ConnectToFakeBox(box, boxId, test::PeerPort("BOX")), S_OK);
    COstrelBoxSession* session = test::NewSession(&callbacks_.emplace_back(), &sessions_);
    EXPECT_EQ(box->AttachSession(session), S_OK);
    return session;
  }
  static bool WaitStreamState(COstrelBoxSession* s, uint32_t state, StreamStatus* out) {
    // Polls without asking for details and fetches them once afterwards, also after a timeout, so
    // the caller can still see the last status.
    bool ok = PumpUntil([&] { return static_cast<uint32_t>(s->GetStreamState(nullptr)) == state; }, kWait);
    s->GetStreamState(out);
    return ok;
  }

  COstrelApp* app_ = nullptr;
  std::vector<COstrelBox*> boxes_;
  std::vector<COstrelBoxSession*> sessions_;
  // A deque, because sessions keep pointers to these elements: emplace_back on it leaves existing
  // elements in place, where a vector could move them.
  std::deque<test::RecordingCallback> callbacks_;
};

TEST_F(ProgramHostTest, RefusalAndTakeOverNameTheOtherViewer) {
  PeerCommand(test::PeerPort("BOX_CTL"), "reset {}");
  COstrelBoxSession* a = Client(1);
  StreamStatus st;
  ASSERT_EQ(a->StartBoxStream(false), S_OK);
  ASSERT_TRUE(WaitStreamState(a, 2, &st));
  COstrelBoxSession* b = Client(2);
  ASSERT_EQ(b->StartBoxStream(false), S_OK);
  // State 0 alone does not tell a refusal from a stream that is not running, so the failed result
  // is awaited with it.
  ASSERT_TRUE(PumpUntil([&] { b->GetStreamState(&st); return st.state == 0 && FAILED(st.result); }, kWait));
  EXPECT_EQ(static_cast<uint32_t>(st.result), 0x93260013u);
  // The holder's parts: the conflict dialog puts them in its own sentence.
  EXPECT_EQ(st.text, L"viewer 1|Client 1|127.0.0.1");

  // The argument true takes the stream over: b reaches state 2 and a falls to 0. The last wait
  // fills st from a, so the text checked is the one the displaced viewer gets.
  ASSERT_EQ(b->StartBoxStream(true), S_OK);
  ASSERT_TRUE(WaitStreamState(b, 2, &st));
  ASSERT_TRUE(WaitStreamState(a, 0, &st));
  EXPECT_EQ(st.text,
            L"The stream is being transferred to viewer 2 (Client 2).\r\nError code: 0x93260400");
}

TEST_F(ProgramHostTest, ManufacturingTestScriptCompletesEventWaits) {
  const int ctl = test::PeerPort("BOX_CTL");
  PeerCommand(ctl, "reset {}");
  COstrelBoxSession* session = Client(3);
  test::RecordingCallback& callback = callbacks_.back();
  ASSERT_TRUE(PumpUntil([&] { return boxes_.back()->TestFlags(kBoxConnected) != 0; }, kWait));
  ASSERT_TRUE(GetMfgTestScript().Open((GetProgramFolder() + L"MfgScript.rdb").c_str()));
  // The wait is queued before the event is sent, so the event finds it pending. Kind 8 completes
  // it with S_OK, kind 9 with E_FAIL.
  ASSERT_EQ(session->QueueEventWait(61), S_OK);
  PeerCommand(ctl, R"(event {"kind": 8, "detail": 3})");
  ASSERT_TRUE(callback.WaitFor(61, kWait));
  EXPECT_EQ(callback.Find(61)->result, S_OK);
  ASSERT_EQ(session->QueueEventWait(62), S_OK);
  PeerCommand(ctl, R"(event {"kind": 9})");
  ASSERT_TRUE(callback.WaitFor(62, kWait));
  EXPECT_EQ(callback.Find(62)->result, E_FAIL);

  // Outside the manufacturing test the events complete no wait.
  GetMfgTestScript().ClearPath();
  ASSERT_EQ(session->QueueEventWait(63), S_OK);
  PeerCommand(ctl, R"(event {"kind": 8})");
  // The condition is never true, so this pumps for the whole period and gives an unwanted
  // completion time to arrive before the check.
  PumpUntil([] { return false; }, 500);
  EXPECT_EQ(callback.Find(63), nullptr);
}

TEST_F(ProgramHostTest, FirmwareWindowComesFromTheSettings) {
  EXPECT_EQ(BoxHost().FirmwareUploadWindow(), 1);
  app_->WriteProfileInt(L"Main", L"FirmwareUploadWindow", 7);
  // The new value shows at once, so the host does not hold on to the first one it read. Writing a
  // null string removes the entry and brings back the default 1.
  EXPECT_EQ(BoxHost().FirmwareUploadWindow(), 7);
  app_->WriteProfileString(L"Main", L"FirmwareUploadWindow", nullptr);
  EXPECT_EQ(BoxHost().FirmwareUploadWindow(), 1);
}

// The limit of a package entry's size and the budget of a package's decoded
// pictures are the program's settings, applied when the core starts.
TEST_F(ProgramHostTest, PackageEntryLimitComesFromTheSettings) {
  // The entry limit counts in binary megabytes, 48 * 1048576 = 50331648 bytes, while the picture
  // budget counts in decimal megapixels, 12 * 1000000.
  EXPECT_EQ(ZipEntryLimit(), uint64_t(48) << 20);
  EXPECT_EQ(PictureBudgetPixels(), 12000000);
  EXPECT_EQ(PictureBudget().maxPixels(), 12000000);
}

TEST_F(ProgramHostTest, InputRecordsUseTheCountryFileAndTheDeviceTypes) {
  InputSlot in;
  // The type is set by hand first, because the same record must keep 34 for a country with DVB-T
  // and fall back to 32 for one without.
  in.set_deviceType(34);
  in.SetCountry(14);  // DVB-T in the country file
  EXPECT_EQ(in.deviceType(), 34u);
  in.SetCountry(11);  // none
  EXPECT_EQ(in.deviceType(), 32u);

  // The IR code database's default codes, through the program's host.
  struct Case {
    const char* key;
    // Keys match in any letter case, as "cablebox" and "pvr" show. An unknown key such as
    // "TOASTER" is still accepted and gets kind 255 with code set 9999; "VCR " with its trailing
    // space gets the same.
    uint32_t kind, codeSet;
  } cases[] = {{"cablebox", 1, 9999}, {"ANTENNA", 32, 0},   {"CableAnt", 33, 0},
               {"DVDR", 6, 9999},     {"OTHER", 2, 0},     {"pvr", 4, 9999},
               {"Satellite", 3, 9999}, {"CD", 9, 9999},    {"TOASTER", 255, 9999},
               {"VCR ", 255, 9999}};
  for (const Case& c : cases) {
    EXPECT_TRUE(in.SetDevice(c.key, "Acme", true));
    EXPECT_EQ(in.deviceType(), c.kind) << c.key;
    EXPECT_EQ(in.irCodeSet(), c.codeSet) << c.key;
  }
}

TEST_F(ProgramHostTest, BoxTextsUseTheAnsiCodePage) {
  const char bytes[] = "\x80\xE9 \x9F";
  wchar_t expected[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes, 4, expected, 8), 4);
  // On a Latin-1 code page, plain widening of each byte would give the same text and the test
  // would prove nothing. In Windows-1252, for example, byte 0x80 becomes U+20AC.
  ASSERT_NE(std::wstring(expected), L"\x80\xE9 \x9F");  // this code page is not Latin-1
  // A digital service's name as the box sends it (flags 0: narrow text).
  std::vector<uint8_t> body(88, 0);
  body[8] = 2;
  // Copies the four characters without a terminator; the zero-filled body supplies it.
  std::memcpy(body.data() + 20, bytes, 4);
  OXChannel channel;
  channel.FromBody(body);
  EXPECT_EQ(ToWide(channel.name), expected);
  InputSlot in;
  in.SetDevice("CABLEBOX", bytes, false);
  EXPECT_EQ(ToWide(in.GetBrand()), expected);
  EXPECT_EQ(ToWide(in.GetDeviceTypeKey()), L"CABLEBOX");
}

TEST_F(ProgramHostTest, InputNamesFromTheLanguageFile) {
  EXPECT_EQ(InputSlot::GetDisplayName(nullptr), u"<Invalid input>");
  InputSlot in;
  EXPECT_EQ(in.GetDisplayName(), u"Not configured");
  in.set_inputType(3);
  EXPECT_EQ(in.GetInputTypeText(), u"Coaxial (RF)");
  in.SetDevice("CABLEBOX", "Acme", false);
  EXPECT_EQ(in.GetDeviceTypeName(), u"Cable Box");
  EXPECT_EQ(in.GetDisplayName(), u"Acme Cable Box");
  // The null key leaves the device type alone, so the name loses "Acme" but keeps "Cable Box".
  in.SetDevice(nullptr, nullptr, true);  // the brand is emptied
  EXPECT_EQ(in.GetDisplayName(), u"Cable Box");
  in.SetDevice("ANTENNA", nullptr, false);
  EXPECT_EQ(in.GetDisplayName(), u"Analog Tuner");
  // Same record, other type: 32 from "ANTENNA" reads as the analog tuner, 34 as the digital one.
  in.set_deviceType(34);
  EXPECT_EQ(in.GetDisplayName(), u"Digital Tuner");
}

// Drives the exchange in both directions on real radio buttons. The group starts at the given
// control id and ends before the next WS_GROUP button; its first button means guest, the second
// admin.
TEST(AccountExchangeTest, RadioGroupOfTheAccountName) {
  HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(dialog);
  auto radio = [&](int id, DWORD extra) {
    // For a child window the menu parameter carries the control id, by which the exchange finds
    // the button.
    return CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_AUTORADIOBUTTON | extra, 0, 0, 10, 10,
                           dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  };
  HWND guest = radio(100, WS_GROUP);
  HWND admin = radio(101, 0);
  HWND other = radio(102, WS_GROUP);  // the next group
  auto checked = [](HWND h) { return SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED; };

  // Upper case on purpose: the name is matched without regard to case, while saving writes it in
  // lower case.
  std::wstring name = L"ADMIN";
  ASSERT_TRUE(DDX_AccountName(dialog, false, 100, name));
  EXPECT_TRUE(checked(admin));
  EXPECT_FALSE(checked(guest));
  // Checked before the next load, to show that loading clears buttons of its own group only.
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  name = L"someone";  // any other name loads as the guest
  DDX_AccountName(dialog, false, 100, name);
  EXPECT_TRUE(checked(guest));
  EXPECT_FALSE(checked(admin));
  EXPECT_TRUE(checked(other));  // not of this group

  // Saving reads the buttons, so "someone", which was loaded as the guest, comes back as "guest".
  DDX_AccountName(dialog, true, 100, name);
  EXPECT_EQ(name, L"guest");
  // BM_SETCHECK does not clear the other buttons of a group as a click would, so both are set by
  // hand.
  SendMessageW(guest, BM_SETCHECK, BST_UNCHECKED, 0);
  SendMessageW(admin, BM_SETCHECK, BST_CHECKED, 0);
  DDX_AccountName(dialog, true, 100, name);
  EXPECT_EQ(name, L"admin");
  // No control has the id 999, and the exchange reports that by returning false.
  EXPECT_FALSE(DDX_AccountName(dialog, true, 999, name));
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace ox
