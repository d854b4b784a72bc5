// The player's ways into the setup wizard, the box properties and the
// client update offer, through the program's own run against the fake box:
// the wizard command takes the box from the player, the firmware advice of
// a playing stream opens the wizard's firmware task with the package it
// found, the box properties' task buttons open the wizard with one task
// and their mobile settings the online account dialog (which asks for a
// refused box password), a stream setting that needs a restart starts a new connection, and the
// periodic timer offers a newer client once.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/box/box_config.h"
#include "core/box/box_model.h"
#include "core/playback/graph/player_test_renderers.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/system/testing/recording_launcher.h"
#include "core/system/url.h"
#include "core/ui/boxdlg/box_dialogs.h"
#include "core/ui/boxdlg/box_directory.h"
#include "core/ui/boxdlg/boxdlg_resource.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/options/options_dlg.h"
#include "core/ui/options/options_resource.h"
#include "core/ui/testing/player_window_test.h"
#include "core/wizard/account/account_dialog.h"
#include "core/wizard/setup/wizard_pages.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "framework/dialog/property_sheet.h"
#include "tests/support/stream_decoders.h"
#include "tests/support/peer_control.h"
#include "tests/support/test_support.h"

namespace ox::test {
// The player's program folder, with the stream decoders for the tests that
// play the box's stream.
void PopulateProgramFolder(const std::wstring& folder) {
  CopyFromBuildFolder(folder, {L"OXIL.dll", L"OXDS.ax"});
  WriteTextFile(folder + L"OXCore.ini", L"[Main]\r\n", TextEncoding::kAnsi);
  InstallEnglishLanguage(folder);
  InstallDefaultSkin(folder);
}
}  // namespace ox::test

namespace ox {
namespace {

using test::PeerCommand;
using test::PeerRecords;
using test::PlayerRun;
using wizard::CWizardDlg;
using wizard::GetWizard;

constexpr auto& kBoxId = test::kFakeBoxId;
constexpr int kWait = 20000;


std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The data packets of an ASF file (its Data Object's packet count).
size_t DataPackets(const std::string& file) {
  auto le64 = [&](size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
    return v;
  };
  const size_t data = static_cast<size_t>(le64(16));
  return file.size() >= data + 48 ? static_cast<size_t>(le64(data + 40)) : 0;
}

// The program's own loop, idle updates and all, until done (looked at every
// 10 ms) or ms.
bool RunProgramUntil(const std::function<bool()>& done, DWORD ms) {
  RunOptions options;
  options.timeoutMs = ms;
  options.pollMs = 10;
  return RunUntil(done, options) == RunResult::kDone;
}

UINT ActiveTemplate(CWizardDlg& sheet) {
  CPropertyPage* page = sheet.GetActivePage();
  return page ? static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate)) : 0;
}

// Waits for the page (idle) of the running sheet.
bool WaitForPage(CWizardDlg& sheet, UINT templateId) {
  return PumpMessagesUntil([&] {
    CPropertyPage* page = sheet.GetActivePage();
    return page && page->m_psp.pszTemplate == MAKEINTRESOURCEW(templateId) &&
           !static_cast<wizard::CPgBase*>(page)->IsBusy();
  }, kWait);
}

// Leaves a running sheet by Cancel (nothing changed: no question) and
// Finish on the finish page.
void CancelWizard(CWizardDlg& sheet) {
  sheet.PressButton(PSBTN_CANCEL);
  ASSERT_TRUE(WaitForPage(sheet, IDD_WZ_FINISH)) << "page " << ActiveTemplate(sheet);
  sheet.PressButton(PSBTN_FINISH);
}

// A firmware package for the fake box (hardware code 00 00 02) of version.
void WritePackage(const std::wstring& path, const char* version, size_t payload) {
  std::vector<char> bytes(64 + payload, 0);
  std::memcpy(bytes.data(), "OXPB", 4);
  bytes[23] = 2;
  std::memcpy(bytes.data() + 24, version, std::strlen(version));
  std::memcpy(bytes.data() + 48, "APPLN", 5);
  std::ofstream(std::string(path.begin(), path.end()), std::ios::binary).write(bytes.data(), bytes.size());
}

class PlayerWizard : public test::StoredBoxRun {
 protected:
  // The stream request stays unanswered: the session stays up without a
  // playback graph while the test looks.
  void Quiet() { PeerCommand(ctl_, R"(reset {"stream_request_ignore": true})"); }
  // The box streams the clip (of the test data; default the decoders' test
  // clip) at its rate, as scripts/play has it (without the stream key), not
  // live: it ends. again: a new scenario, so that the next stream
  // connection starts at the beginning of the clip; stream: more keys of
  // the stream's plan (tests/peers/boxstream.py).
  void Streaming(bool again = false, const std::string& stream = "",
                 const std::string& clip = "/oxds/av.asf") {
    const std::string file = test::Env("OX_TEST_DATA") + clip;
    PeerCommand(ctl_, std::string(again ? "scenario " : "reset ") + R"({"stream": {"file": ")" + file +
                          R"(", "pace": true)" + stream +
                          R"(}, "config": {"capabilities": {"flags": [71, 5, 0], "mode_mask": 3, )"
                          R"("rate_mask": 0, "ext_flags": 0, "ext_value": 0, "modes": [1, 2]}}})");
  }
  // The box's stream of the clip ends (the test of two clips). askedAgain:
  // the box closes the stream's connection at the end, and the stream is
  // asked for again on new connections before it ends.
  void CheckAStreamThatEnds(const std::string& clip, const wchar_t* message, uint32_t code,
                            const std::string& stream = "", bool askedAgain = false);
  void CheckRefusedObjectsEndTheStream(const std::string& clip, const std::string& stream, bool played,
                                       uint32_t code, const wchar_t* text);
};

// The wizard command: enabled with a box; the wizard ends the player's
// connection, runs for the player's box in reconfiguration mode with no
// task asked for (the task page asks), owned by the player's frame, and
// logs in with a session of its own. The player stays disconnected.
TEST_F(PlayerWizard, SetupWizardTakesTheBoxFromThePlayer) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_TRUE(CommandEnabled(*video, kCmdSetupWizard));
    EXPECT_TRUE(CommandEnabled(*video, kCmdBoxProperties));
    int mode = -1;
    uint32_t tasks = 0xFFFF;
    bool sameBox = false, playerLetGo = false, owned = false;
    UINT afterLogin = 0;
    {
      ModalDriver driver({[&](CWnd&) {
        CWizardDlg* sheet = GetWizard();
        ASSERT_NE(sheet, nullptr);
        mode = sheet->Mode();
        sameBox = sheet->Box() == main.GetCurrentBox();
        tasks = sheet->taskBits & 0xFF00;
        playerLetGo = PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait);
        owned = ::GetWindow(sheet->m_hWnd, GW_OWNER) == video->m_hWnd;
        ASSERT_TRUE(WaitForPage(*sheet, IDD_WZ_LOGIN));
        sheet->PressButton(PSBTN_NEXT);
        ASSERT_TRUE(WaitForPage(*sheet, IDD_WZ_TASK)) << "page " << ActiveTemplate(*sheet);
        afterLogin = ActiveTemplate(*sheet);
        CancelWizard(*sheet);
      }}, 60000);
      video->SendMessage(WM_COMMAND, kCmdSetupWizard, 0);
      EXPECT_FALSE(driver.timedOut());
      EXPECT_EQ(driver.stepsRun(), 1u);
    }
    EXPECT_EQ(GetWizard(), nullptr);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(sameBox);
    EXPECT_EQ(tasks, 0u);
    EXPECT_TRUE(playerLetGo);
    EXPECT_TRUE(owned);
    // Its own session logged in and read the configuration.
    EXPECT_EQ(afterLogin, static_cast<UINT>(IDD_WZ_TASK));
    // Afterwards the player is not connected again by itself; the box stays
    // the current one.
    PumpMessagesUntil([] { return false; }, 500);
    EXPECT_FALSE(main.IsConnected());
    EXPECT_NE(main.GetCurrentBox(), nullptr);
  });
}

// A box whose discovery reply says it was never set up (status bit 0x10):
// asked for again, the player connects no session but asks whether to run
// the setup wizard; Yes runs it for that box.
TEST_F(PlayerWizard, ABoxNotSetUpOffersTheSetupWizard) {
  // The player's stream requests: with the stream key the box offers
  // (181); the wizard's own session, on the same control connection,
  // asks with 123.
  auto StreamRequests = [&] {
    size_t n = 0;
    for (auto& r : PeerRecords(ctl_, "STREAMREQ")) n += r["code"] == "181";
    return n;
  };
  Quiet();
  // Yes to the question; Yes to the wizard's own question on Cancel (the
  // box was never set up: leaving asks first).
  test::MessageBoxAnswers answers({IDYES, IDYES});
  bool sameBox = false, playerIdle = false;
  size_t streamRequests = 0;
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    main.Disconnect();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait));
    streamRequests = StreamRequests();
    const auto reply = test::DiscoveryReply(kBoxId, L"Den", 0x00080210, port_);
    ASSERT_EQ(main.GetCurrentBox()->OnDiscoveryReply(reply.data(), reply.size(), 0), S_OK);
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg* sheet = GetWizard();
      ASSERT_NE(sheet, nullptr);
      sameBox = sheet->Box() == main.GetCurrentBox();
      playerIdle = !main.IsConnected();
      CancelWizard(*sheet);
    }}, 60000);
    main.PostMessage(WM_COMMAND, kCmdConnectCurrent, 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return driver.stepsRun() == 1 && !GetWizard(); }, 60000))
        << "questions " << answers.requests().size();
    EXPECT_FALSE(driver.timedOut());
    PumpMessagesUntil([] { return false; }, 500);
    EXPECT_FALSE(main.IsConnected());
    EXPECT_EQ(main.GetPlayer()->GetSession(), nullptr);
  });
  ASSERT_EQ(answers.requests().size(), 2u);
  EXPECT_NE(answers.requests()[0].text.find(L"Den has not been set up yet"), std::wstring::npos)
      << Narrow(answers.requests()[0].text);
  EXPECT_EQ(answers.requests()[0].type & (MB_TYPEMASK | MB_ICONMASK),
            static_cast<UINT>(MB_YESNOCANCEL | MB_ICONEXCLAMATION));
  EXPECT_TRUE(sameBox);
  EXPECT_TRUE(playerIdle);
  // The player asked the box for no stream again.
  EXPECT_EQ(StreamRequests(), streamRequests);
}

// Without a box neither the wizard nor the box properties can be asked
// for, and a posted command does nothing.
TEST_F(PlayerWizard, WithoutABoxTheCommandsAreOff) {
  Quiet();
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    EXPECT_FALSE(CommandEnabled(*video, kCmdSetupWizard));
    EXPECT_FALSE(CommandEnabled(*video, kCmdBoxProperties));
    ModalDriver driver({[&](CWnd& modal) { modal.SendMessage(WM_CLOSE); }}, 2000);
    video->SendMessage(WM_COMMAND, kCmdSetupWizard, 0);
    video->SendMessage(WM_COMMAND, kCmdBoxProperties, 0);
    EXPECT_EQ(driver.stepsRun(), 0u);
  });
}

// A box with older firmware than the package beside the program: once the
// stream plays, the player advises the update (a box not on the local
// network: a choice), Yes opens the wizard's firmware task for that box
// with the package the player found (the remote firmware update switched
// on, so the task is kept).
TEST_F(PlayerWizard, FirmwareAdviceOpensTheWizardWithThePackage) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming();
  const std::wstring package = GetProgramFolder() + L"boxfw.bin";
  WritePackage(package, "1.0.82", 3000);
  app().WriteProfileInt(L"Main", L"RemoteFwUpdate", 1);
  test::MessageBoxAnswers answers({IDYES});
  std::wstring presetPath;
  uint32_t tasks = 0;
  int mode = -1;
  bool disconnected = false;
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ModalDriver driver({[&](CWnd&) {
      CWizardDlg* sheet = GetWizard();
      ASSERT_NE(sheet, nullptr);
      mode = sheet->Mode();
      tasks = sheet->taskBits & 0xFF00;
      if (sheet->Firmware()) presetPath = sheet->Firmware()->filePath;
      disconnected = PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait);
      ASSERT_TRUE(WaitForPage(*sheet, IDD_WZ_LOGIN));
      CancelWizard(*sheet);
    }}, 90000);
    ASSERT_TRUE(PumpMessagesUntil([&] { return driver.stepsRun() == 1 && !GetWizard(); }, 60000))
        << "questions " << answers.requests().size() << " pictures " << renderers.video.Count()
        << " play state " << main.GetPlayer()->GetPlayState();
    EXPECT_FALSE(driver.timedOut());
  });
  DeleteFileW(package.c_str());
  ASSERT_FALSE(answers.requests().empty());
  EXPECT_NE(answers.requests()[0].text.find(L"1.0.82"), std::wstring::npos) << Narrow(answers.requests()[0].text);
  EXPECT_EQ(answers.requests()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNOCANCEL));
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(tasks, static_cast<uint32_t>(wizard::kTaskFirmware));
  EXPECT_EQ(_wcsicmp(presetPath.c_str(), package.c_str()), 0) << Narrow(presetPath);
  EXPECT_TRUE(disconnected);
}

// The box properties from the player: the three pages for the connected
// box; on the task page the name and AV buttons open the wizard with their
// task, remote access is off for a box not on the local network, and the
// firmware button (with the remote firmware update switched on) asks first:
// Cancel opens nothing.
TEST_F(PlayerWizard, BoxPropertiesOpenTheWizardWithOneTask) {
  Quiet();
  app().WriteProfileInt(L"Main", L"RemoteFwUpdate", 1);
  test::MessageBoxAnswers answers({IDCANCEL});
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    int pages = 0;
    bool settings = false, av = false, network = true, firmware = false;
    uint32_t nameTasks = 0, avTasks = 0;
    bool firmwareOpened = false;
    ModalDriver driver({[&](CWnd& modal) {
      auto* sheet = dynamic_cast<CPropertySheet*>(&modal);
      ASSERT_NE(sheet, nullptr) << Narrow(modal.GetWindowText());
      pages = sheet->GetPageCount();
      ASSERT_EQ(pages, 3);
      sheet->SetActivePage(1);
      HWND page = sheet->GetPage(1)->m_hWnd;
      settings = ::IsWindowEnabled(::GetDlgItem(page, IDC_TASK_SETTINGS_BTN)) != FALSE;
      av = ::IsWindowEnabled(::GetDlgItem(page, IDC_TASK_AVSETUP_BTN)) != FALSE;
      network = ::IsWindowEnabled(::GetDlgItem(page, IDC_TASK_NETWORK_BTN)) != FALSE;
      firmware = ::IsWindowEnabled(::GetDlgItem(page, IDC_TASK_FIRMWARE_BTN)) != FALSE;
      // Each button runs the wizard modally over the page.
      auto press = [&](int id, uint32_t* tasks) {
        ModalDriver inner({[&](CWnd&) {
          CWizardDlg* wizard = GetWizard();
          ASSERT_NE(wizard, nullptr);
          *tasks = wizard->taskBits & 0xFF00;
          ASSERT_TRUE(WaitForPage(*wizard, IDD_WZ_LOGIN));
          CancelWizard(*wizard);
        }}, 60000);
        ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(page, id)));
        EXPECT_FALSE(inner.timedOut());
        return inner.stepsRun();
      };
      press(IDC_TASK_SETTINGS_BTN, &nameTasks);
      press(IDC_TASK_AVSETUP_BTN, &avTasks);
      uint32_t unused = 0;
      firmwareOpened = press(IDC_TASK_FIRMWARE_BTN, &unused) != 0;
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }}, 120000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdBoxProperties, 0);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(pages, 3);
    EXPECT_TRUE(settings);
    EXPECT_TRUE(av);
    EXPECT_FALSE(network);
    EXPECT_TRUE(firmware);
    EXPECT_EQ(nameTasks, static_cast<uint32_t>(wizard::kTaskNameAndPasswords));
    EXPECT_EQ(avTasks, static_cast<uint32_t>(wizard::kTaskAvInputs));
    EXPECT_FALSE(firmwareOpened);
  });
  // The one question: the firmware upload over the Internet.
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
}

// While it lives the online account dialog loads no page: its commands to
// load the wait page and the service's page are taken off the queue and
// counted. (The test prefix has no HTML engine; a load that fails there
// holds the thread for seconds.)
class AccountPagesLeftOut {
 public:
  AccountPagesLeftOut() : hook_(SetWindowsHookExW(WH_GETMESSAGE, &Filter, nullptr, GetCurrentThreadId())) {
    waitPage = servicePage = 0;
  }
  ~AccountPagesLeftOut() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  AccountPagesLeftOut(const AccountPagesLeftOut&) = delete;
  AccountPagesLeftOut& operator=(const AccountPagesLeftOut&) = delete;

  static inline int waitPage = 0, servicePage = 0;

 private:
  static LRESULT CALLBACK Filter(int code, WPARAM removing, LPARAM message) {
    auto* msg = reinterpret_cast<MSG*>(message);
    if (code == HC_ACTION && removing == PM_REMOVE && msg->message == WM_COMMAND && msg->lParam == 0 &&
        dynamic_cast<wizard::CWzAccount*>(CWnd::FromHandlePermanent(msg->hwnd))) {
      int* count = msg->wParam == wizard::kAccountWaitPage      ? &waitPage
                   : msg->wParam == wizard::kAccountServicePage ? &servicePage
                                                                : nullptr;
      if (count) {
        ++*count;
        msg->message = WM_NULL;
      }
    }
    return CallNextHookEx(nullptr, code, removing, message);
  }
  HHOOK hook_;
};

// The box properties' mobile settings open the online account dialog for
// the box. A box that refuses the stored password to the dialog's session:
// the program's password dialog asks, the password typed is tried and the
// box's configuration read with it; then the service's page is next. (The
// pages are left out: the session that the wait page's arrival starts is
// started here.)
TEST_F(PlayerWizard, AccountDialogAsksForTheRefusedPassword) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentInput() != nullptr; }, kWait));
    ComPtr<COstrelBox> box = RetainCom(main.GetCurrentBox());
    ASSERT_NE(box, nullptr);
    // The player lets the box go; from now on the box wants "right".
    main.Disconnect();
    ASSERT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected() && !box->TestFlags(kBoxConnected); }, kWait));
    PeerCommand(ctl_, R"(reset {"stream_request_ignore": true, "password": "right"})");
    std::vector<std::wstring> questions;
    bool passwordDialog = false, configRead = false, closed = false;
    AccountPagesLeftOut pages;
    ModalDriver driver({[&](CWnd& modal) {
      auto* sheet = dynamic_cast<CPropertySheet*>(&modal);
      ASSERT_NE(sheet, nullptr) << Narrow(modal.GetWindowText());
      sheet->SetActivePage(1);
      HWND page = sheet->GetPage(1)->m_hWnd;
      ModalDriver inner({[&](CWnd& dialog) {
        auto* account = dynamic_cast<wizard::CWzAccount*>(&dialog);
        ASSERT_NE(account, nullptr) << Narrow(dialog.GetWindowText());
        ModalDriver password({[&](CWnd& asked) {
          passwordDialog = dynamic_cast<CPasswordDlg*>(&asked) != nullptr;
          CheckDlgButton(asked.m_hWnd, IDC_ACCOUNT_ADMIN, BST_CHECKED);
          SetDlgItemTextW(asked.m_hWnd, IDC_PASSWORD, L"right");
          SendMessageW(GetDlgItem(asked.m_hWnd, IDOK), BM_CLICK, 0, 0);
        }}, kWait);
        account->PostMessage(WM_COMMAND, wizard::kAccountSession, 0);
        configRead = PumpMessagesUntil([&] { return !account->Config().mask.IsEmpty() && account->Flow().CloseAllowed(); },
                             kWait);
        questions = password.loops();
        closed = account->Flow().CloseAllowed();
        account->SendMessage(WM_COMMAND, IDCANCEL, 0);
      }}, 60000);
      ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_TASK_MOBILE_BTN, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(page, IDC_TASK_MOBILE_BTN)));
      EXPECT_FALSE(inner.timedOut());
      EXPECT_EQ(inner.stepsRun(), 1u);
      PropSheet_PressButton(sheet->m_hWnd, PSBTN_CANCEL);
    }}, 120000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdBoxProperties, 0);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(questions.size(), 1u) << "one question";
    EXPECT_TRUE(passwordDialog);
    EXPECT_TRUE(configRead);
    EXPECT_TRUE(closed);
    EXPECT_EQ(AccountPagesLeftOut::waitPage, 1);
    EXPECT_EQ(AccountPagesLeftOut::servicePage, 1);
    // The refused login, then the one with the password typed, on whose
    // connection the configuration was read.
    auto logins = PeerRecords(ctl_, "LOGIN");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[0]["answer"], "1");
    EXPECT_NE(logins[0]["password"], test::Hex("right", 5));
    EXPECT_EQ(logins[1]["answer"], "0");
    EXPECT_EQ(logins[1]["user"], test::Hex("admin", 5));
    EXPECT_EQ(logins[1]["password"], test::Hex("right", 5));
    size_t reads = 0;
    for (auto& m : PeerRecords(ctl_, "MSG"))
      if (m["code"] == "109" || m["code"] == "111") {
        EXPECT_EQ(m["conn"], logins[1]["conn"]);
        ++reads;
      }
    EXPECT_GT(reads, 0u);
    // The box keeps the password for the player.
    std::wstring user, secret;
    box->GetCredentials(&user, &secret);
    EXPECT_EQ(secret, L"right");
  });
}

// The box directory's configure command runs the wizard for the chosen
// box (the button is part of the template, hidden).
TEST_F(PlayerWizard, BoxDirectoryConfiguresTheSelectedBox) {
  Quiet();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetCurrentBox() != nullptr; }, kWait));
    bool enabled = false, sameBox = false;
    ModalDriver driver({[&](CWnd& modal) {
      auto* directory = dynamic_cast<CBoxDirectoryDlg*>(&modal);
      ASSERT_NE(directory, nullptr);
      ASSERT_TRUE(PumpMessagesUntil([&] { return directory->list().GetBox() != nullptr; }, kWait));
      PumpMessagesUntil([] { return false; }, 200);  // the buttons follow at the next idle moment
      enabled = ::IsWindowEnabled(::GetDlgItem(directory->m_hWnd, ID_BOX_CONFIGURE)) != FALSE;
      ModalDriver inner({[&](CWnd&) {
        CWizardDlg* wizard = GetWizard();
        ASSERT_NE(wizard, nullptr);
        sameBox = wizard->Box() == main.GetCurrentBox();
        ASSERT_TRUE(WaitForPage(*wizard, IDD_WZ_LOGIN));
        CancelWizard(*wizard);
      }}, 60000);
      directory->SendMessage(WM_COMMAND, ID_BOX_CONFIGURE, 0);
      EXPECT_FALSE(inner.timedOut());
      directory->SendMessage(WM_COMMAND, IDCANCEL, 0);
    }}, 90000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdViewDevices, 0);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(sameBox);
  });
}

// Options > Stream: the smoothing choice turned over and OK, which ends the
// session and starts a new one (a change the stream needs anew).
void ChangeTheStreamInOptions(CMainWnd& main) {
  ModalDriver driver({[&](CWnd& modal) {
    auto* sheet = dynamic_cast<COptionsDlg*>(&modal);
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(&sheet->m_stream);
    HWND page = sheet->m_stream.m_hWnd;
    const bool on = ::IsDlgButtonChecked(page, IDC_STR_SMOOTHING) == BST_CHECKED;
    ::CheckDlgButton(page, IDC_STR_SMOOTHING, on ? BST_UNCHECKED : BST_CHECKED);
    ::SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_STR_SMOOTHING, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(page, IDC_STR_SMOOTHING)));
    PropSheet_PressButton(sheet->m_hWnd, PSBTN_OK);
  }}, 20000);
  main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdOptions, 0);
  EXPECT_FALSE(driver.timedOut());
}

// A stream setting that needs the stream started again: after OK the
// player's session ends and a new one asks for the stream, which plays.
TEST_F(PlayerWizard, StreamRestartOpensANewConnection) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming();
  test::MessageBoxAnswers answers({IDOK});
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.GetPlayer()->GetPlayState() == 4; }, kWait))
        << "play state " << main.GetPlayer()->GetPlayState();
    const size_t requests = PeerRecords(ctl_, "STREAMREQ").size();
    const size_t streams = PeerRecords(ctl_, "STREAM").size();
    Streaming(true);
    ChangeTheStreamInOptions(main);
    // A new session at once (the ended one let go).
    EXPECT_TRUE(main.IsConnected());
    EXPECT_TRUE(PumpMessagesUntil([&] { return PeerRecords(ctl_, "STREAMREQ").size() > requests; }, kWait));
    EXPECT_TRUE(PumpMessagesUntil([&] { return PeerRecords(ctl_, "STREAM").size() > streams; }, kWait));
    EXPECT_TRUE(PumpMessagesUntil([&] { return main.IsConnected() && main.GetPlayer()->GetPlayState() == 4; }, kWait));
  });
}

// A reconnection that receives no picture (the box leaves the new stream
// request unanswered) has no first picture: the pictures of the stream
// before it are not counted for it, in the window's figure or the log.
TEST_F(PlayerWizard, ReconnectionWithoutAStreamHasNoFirstPicture) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming();
  test::MessageBoxAnswers answers({IDOK});
  const std::string line = "First picture at the renderer";
  auto count = [&](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_TRUE(PumpMessagesUntil([&] { return main.firstPictureMs() > 0; }, kWait))
        << "play state " << main.GetPlayer()->GetPlayState();
    // (The program folder's log holds earlier runs too.)
    const size_t logged = count(ReadLog());
    EXPECT_GE(logged, 1u);
    const size_t requests = PeerRecords(ctl_, "STREAMREQ").size();
    PeerCommand(ctl_, R"(scenario {"stream_request_ignore": true})");
    ChangeTheStreamInOptions(main);
    ASSERT_TRUE(main.IsConnected());
    // The new session asked for its stream, which never comes; the window
    // has looked for a first picture (every 10 ms) all the while since the
    // connect, through the login and the configuration's read.
    ASSERT_TRUE(PumpMessagesUntil([&] { return PeerRecords(ctl_, "STREAMREQ").size() > requests; }, kWait));
    EXPECT_EQ(main.GetPlayer()->GetPicturesAtRenderer(), 0u);
    EXPECT_EQ(main.firstPictureMs(), 0u);
    EXPECT_EQ(count(ReadLog()), logged) << "a first picture logged for the connection without a stream";
  });
}

// A box whose live stream (which never ends) gives every media object a
// size no sample can take (0xFFFFFFF0), from the start or after it played
// (stream: the keys of the stream's plan that say when): the player ends
// the stream and tells the person why in a text of the language file
// (text), with the reader's code, and the log names the cause, instead of
// playing on without a picture or a sound, or with a picture that no
// longer moves. The stream is not opened again.
void PlayerWizard::CheckRefusedObjectsEndTheStream(const std::string& clip, const std::string& stream,
                                                   bool played, uint32_t code, const wchar_t* text) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming(false, R"(, "live": true, "object_size": 4294967280)" + stream, clip);
  test::MessageBoxAnswers answers({IDOK});
  const size_t logged = ReadLog().size();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    // The window's look for the first picture never comes while the stream
    // plays, as on a thread too busy for its timers: the figure is taken
    // from the renderer's own time as the connection ends.
    const auto firstPictureLook = [&](const MSG& msg) {
      return msg.message == WM_TIMER && msg.hwnd == main.m_hWnd && msg.wParam == kTimerFirstPicture;
    };
    ASSERT_TRUE(PumpMessagesUntil([&] { return !answers.requests().empty(); }, 60000, firstPictureLook))
        << "play state " << main.GetPlayer()->GetPlayState();
    EXPECT_TRUE(PumpMessagesUntil([&] { return !main.IsConnected(); }, kWait, firstPictureLook));
    if (played)
      EXPECT_GT(main.firstPictureMs(), 0u);
    else
      EXPECT_EQ(main.firstPictureMs(), 0u);
    EXPECT_EQ(main.GetPlayer()->GetPlayState(), kPlayStateNotConnected);
  });
  if (played)
    EXPECT_GT(renderers.video.Count(), 0u);
  else
    EXPECT_EQ(renderers.video.Count(), 0u);
  ASSERT_EQ(answers.requests().size(), 1u);
  const std::wstring& shown = answers.requests()[0].text;
  EXPECT_EQ(shown.find(L"The stream of the "), 0u) << Narrow(shown);
  EXPECT_NE(shown.find(text), std::wstring::npos) << Narrow(shown);
  EXPECT_EQ(shown.find(L'#'), std::wstring::npos) << Narrow(shown);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", code);
  EXPECT_NE(shown.find(L"0x" + std::wstring(hex, hex + 8)), std::wstring::npos) << Narrow(shown);
  EXPECT_EQ(answers.requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONHAND));
  std::string log = ReadLog();
  log = log.size() >= logged ? log.substr(logged) : log;
  EXPECT_NE(log.find("media objects refused for their size (the last one 4294967280 bytes"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("First picture at the renderer") != std::string::npos, played) << log;
  // It ended once two seconds of the stream (and at most a packet of its
  // time more) had gone by without a sample.
  const char kNoSample[] = "No sample delivered for ";
  const size_t at = log.find(kNoSample);
  ASSERT_NE(at, std::string::npos) << log;
  const unsigned long lastedMs = std::strtoul(log.c_str() + at + sizeof kNoSample - 1, nullptr, 10);
  EXPECT_GE(lastedMs, 2000u) << log;
  EXPECT_LT(lastedMs, 3000u) << log;
  std::snprintf(hex, sizeof hex, "%08x", code);
  EXPECT_NE(log.find(std::string("On player error: ") + hex), std::string::npos) << log;
  EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), 1u);
}

TEST_F(PlayerWizard, AStreamOfRefusedObjectsEndsWithAMessage) {
  CheckRefusedObjectsEndTheStream("/oxds/av.asf", "", false, 0x93300006,
                                  L" cannot be played: none of its pictures or sound can be read.");
}

// Pictures only: after a refused key frame the pictures up to the next one
// are dropped without being refused; the stream ends all the same.
TEST_F(PlayerWizard, AStreamOfRefusedPicturesOnlyEndsWithAMessage) {
  CheckRefusedObjectsEndTheStream("/oxds/video.asf", "", false, 0x93300006,
                                  L" cannot be played: none of its pictures or sound can be read.");
}

// The stream plays for the first half of the clip (two seconds), then every
// object is refused.
TEST_F(PlayerWizard, AStreamWhoseObjectsAreRefusedOnceItPlayedEndsWithAMessage) {
  const std::string clip = test::ReadFile(test::Env("OX_TEST_DATA") + "/oxds/av.asf");
  CheckRefusedObjectsEndTheStream("/oxds/av.asf",
                                  R"(, "object_size_after": )" + std::to_string(DataPackets(clip) / 2),
                                  true, 0x93300007, L" has stopped: its pictures and sound can no longer be read.");
}

TEST_F(PlayerWizard, AStreamOfPicturesOnlyRefusedOnceItPlayedEndsWithAMessage) {
  const std::string clip = test::ReadFile(test::Env("OX_TEST_DATA") + "/oxds/video.asf");
  CheckRefusedObjectsEndTheStream("/oxds/video.asf",
                                  R"(, "object_size_after": )" + std::to_string(DataPackets(clip) / 2),
                                  true, 0x93300007, L" has stopped: its pictures and sound can no longer be read.");
}

// A live box that damages every tenth data packet of its stream (each of
// their objects' sizes 0xFFFFFFF0): the objects in them are refused, the
// rest plays on with no message, in the same session and stream, for
// longer than the wait that ends a stream of nothing but refused objects.
TEST_F(PlayerWizard, ALiveStreamWithAFewRefusedObjectsPlaysOn) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming(false, R"(, "live": true, "object_size": 4294967280, "object_size_every": 10)");
  test::MessageBoxAnswers answers({}, IDOK);
  const size_t logged = ReadLog().size();
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVideoPlayer& player = *main.GetPlayer();
    // Eight seconds of pictures, two laps of the clip.
    ASSERT_TRUE(RunProgramUntil([&] { return player.GetPicturesAtRenderer() > 200 || !answers.requests().empty(); },
                                90000))
        << "play state " << player.GetPlayState() << ", pictures " << player.GetPicturesAtRenderer();
    EXPECT_TRUE(main.IsConnected());
    EXPECT_EQ(player.GetPlayState(), kPlayStateStreaming);
  });
  for (const auto& asked : answers.requests()) ADD_FAILURE() << "asked: " << Narrow(asked.text);
  std::string log = ReadLog();
  log = log.size() >= logged ? log.substr(logged) : log;
  EXPECT_NE(log.find("Size requested = 4294967280"), std::string::npos) << log;
  EXPECT_EQ(log.find("media objects refused for their size"), std::string::npos) << log;
  EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), 1u);
}

// The box's stream stops for good: the clip is not live and the box does
// not start it again, so at its end the box holds the stream's connection
// open and silent. The session ends with the stream's error, told in a
// message box (the error's text of the language file and its code); then,
// with the program's idle updates running, the window is left without a
// stale state: the status row says "Not connected" (not a "starting" or
// "streaming" of the stream that ended), so does the title, the player
// shows no video and no message of the ended session, and neither the
// stream nor the session is opened again. Docked, the frame with the
// status row.
void PlayerWizard::CheckAStreamThatEnds(const std::string& clip, const wchar_t* message, uint32_t code,
                                       const std::string& stream, bool askedAgain) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  Streaming(false, stream, clip);
  test::MessageBoxAnswers answers({IDOK});
  std::vector<std::wstring> statuses;  // each text the status row showed, in order
  auto seen = [&] {
    std::string all;
    for (const auto& s : statuses) all += "\n  \"" + Narrow(s) + "\"";
    return all;
  };
  const size_t logged = ReadLog().size();
  size_t streamsAtMessage = 0;
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdDockLeft, 0);
    ASSERT_EQ(main.GetShowMode(), kShowDockedLeft);
    CFrameDocked& docked = *main.GetDockedFrame();
    ASSERT_TRUE(docked.IsWindowVisible());
    CVXLayout* layout = docked.GetSkinWindow().GetLayout();
    ASSERT_NE(layout, nullptr);
    CVXControl* status = layout->FindControl(kCmdStatusText);
    CVXControl* caption = layout->FindControl(kCmdCaption);
    ASSERT_NE(status, nullptr);
    ASSERT_NE(caption, nullptr);
    auto until = [&](const std::function<bool()>& done, DWORD ms) {
      return RunProgramUntil([&] {
        if (statuses.empty() || statuses.back() != status->text) statuses.push_back(status->text);
        return done();
      }, ms);
    };
    CVideoPlayer& player = *main.GetPlayer();
    ASSERT_TRUE(until([&] { return player.GetPlayState() == kPlayStateStreaming && player.GetPicturesAtRenderer() > 0; },
                      60000))
        << "play state " << player.GetPlayState();
    // The box's clip lasts half a minute, the silence after it a minute.
    ASSERT_TRUE(until([&] { return !answers.requests().empty(); }, 180000))
        << "play state " << player.GetPlayState() << ", stream connections " << PeerRecords(ctl_, "STREAM").size()
        << ", the status row:" << seen();
    streamsAtMessage = PeerRecords(ctl_, "STREAM").size();
    ASSERT_TRUE(until([&] { return !main.IsConnected() && status->text == L"Not connected"; }, kWait))
        << "connected " << main.IsConnected() << ", the status row:" << seen();
    EXPECT_NE(caption->text.find(L"Den (not connected)"), std::wstring::npos) << Narrow(caption->text);
    EXPECT_EQ(player.GetPlayState(), kPlayStateNotConnected);
    EXPECT_FALSE(player.IsVideoVisible());
    EXPECT_EQ(player.Props().messageText, L"");
    EXPECT_EQ(player.GetSession(), nullptr);
  });
  EXPECT_GT(renderers.video.Count(), 0u);
  ASSERT_EQ(answers.requests().size(), 1u);
  const std::wstring& text = answers.requests()[0].text;
  EXPECT_EQ(text.find(message), 0u) << Narrow(text);
  wchar_t hex[16];
  swprintf(hex, 16, L"0x%08X", code);
  EXPECT_NE(text.find(hex), std::wstring::npos) << Narrow(text);
  EXPECT_EQ(answers.requests()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONHAND));
  // Connecting, streaming, then not connected, which stays.
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), L"Not connected") << seen();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), L"Streaming"), statuses.end()) << seen();
  std::string log = ReadLog();
  log = log.size() >= logged ? log.substr(logged) : log;
  char line[40];
  snprintf(line, sizeof line, "On player error: %08X", code);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  if (askedAgain) {
    EXPECT_GE(streamsAtMessage, 2u);
  } else {
    EXPECT_EQ(streamsAtMessage, 1u);
  }
  EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), streamsAtMessage);
  EXPECT_EQ(PeerRecords(ctl_, "LOGIN").size(), 1u);
}

// The box's own kind of stream, whose end its header does not tell: the
// picture stops, and after the minute of silence the transport gives up
// and the graph stops with an error.
TEST_F(PlayerWizard, AStreamThatStopsForGoodEndsTheSessionWithAMessage) {
  CheckAStreamThatEnds("/boxclip/box.asf", L"The player cannot be built.", 0x93250002);
}

// The box closes the stream's connection at the clip's end and answers
// each new one with its HTTP header alone: those connections bring no
// stream, so they are connects that failed, asked again ever less often
// until the stream has been without a byte for the transport's minute; then
// the stream ends as after a failed connect (the connection error's text
// of the language file).
TEST_F(PlayerWizard, AStreamThatTheBoxClosesEndsTheSessionWithAMessage) {
  CheckAStreamThatEnds("/boxclip/box.asf", L"Unable to connect to the ", 0x93200005, R"(, "end": "close")",
                       true);
}

// A live box that drops the stream's connection once, a fifth into its half
// minute of clip, and streams on at the next connection: the player plays
// on through it (more than half of the clip's 750 pictures shown, so most
// of them came on the second connection) with no message, in the same
// session and stream.
TEST_F(PlayerWizard, ALiveStreamTheBoxDropsOncePlaysOn) {
  test::StreamDecoders decoders;
  ASSERT_TRUE(decoders.registered);
  test::CGrabberRenderers renderers;
  const std::string clip = test::ReadFile(test::Env("OX_TEST_DATA") + "/boxclip/box.asf");
  ASSERT_GT(clip.size(), 1000000u);
  Streaming(false,
            R"(, "live": true, "connections": [{"close_after": )" + std::to_string(clip.size() / 5) + "}, {}]",
            "/boxclip/box.asf");
  test::MessageBoxAnswers answers({}, IDOK);
  Run(Finder().c_str(), SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVideoPlayer& player = *main.GetPlayer();
    ASSERT_TRUE(RunProgramUntil([&] { return PeerRecords(ctl_, "STREAM").size() == 2; }, 60000))
        << "play state " << player.GetPlayState() << ", pictures " << player.GetPicturesAtRenderer();
    EXPECT_EQ(PeerRecords(ctl_, "STREAMEND")[0]["how"], "closed");
    ASSERT_TRUE(RunProgramUntil([&] { return player.GetPicturesAtRenderer() > 375 || !answers.requests().empty(); },
                                60000))
        << "play state " << player.GetPlayState() << ", pictures " << player.GetPicturesAtRenderer();
    EXPECT_TRUE(main.IsConnected());
    EXPECT_EQ(player.GetPlayState(), kPlayStateStreaming);
  });
  for (const auto& asked : answers.requests()) ADD_FAILURE() << "asked: " << Narrow(asked.text);
  EXPECT_EQ(PeerRecords(ctl_, "STREAM").size(), 2u);
  EXPECT_EQ(PeerRecords(ctl_, "LOGIN").size(), 1u);
}

// A clip whose header tells its end (the decoders' test clip): the reader
// reports the end of its data there, which ends the stream at once (the
// language file has no text of its own for that code).
TEST_F(PlayerWizard, AStreamThatReachesItsEndEndsTheSessionWithAMessage) {
  CheckAStreamThatEnds("/oxds/av.asf", L"The operation failed.", 0x93300005);
}

// The periodic timer offers a newer client that the update check recorded,
// once, and only while the player's frame is there to be used.
TEST_F(PlayerWizard, PeriodicTimerOffersANewerClientOnce) {
  Quiet();
  const std::wstring offer = GetProgramFolder() + L"_UPDATE.INI";
  test::WriteTextFile(offer, L"[Main]\r\nFlags=0\r\n[Client]\r\nVersion=9.0.0.1\r\nURL=http://127.0.0.1/client\r\n",
                      test::TextEncoding::kAnsi);
  test::RecordingShellLauncher launcher;
  test::MessageBoxAnswers answers({IDYES});
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    HWND frame = main.GetActiveFrame();
    ASSERT_NE(frame, nullptr);
    // A disabled frame (a modal dialog over it): not now.
    ::EnableWindow(frame, FALSE);
    main.SendMessage(WM_TIMER, kTimerPeriodic, 0);
    EXPECT_TRUE(answers.requests().empty());
    ::EnableWindow(frame, TRUE);
    main.SendMessage(WM_TIMER, kTimerPeriodic, 0);
    main.SendMessage(WM_TIMER, kTimerPeriodic, 0);
  });
  DeleteFileW(offer.c_str());
  size_t offers = 0;
  for (const auto& request : answers.requests())
    if (request.text.find(L"9.0.0.1") != std::wstring::npos) ++offers;
  EXPECT_EQ(offers, 1u);
  EXPECT_EQ(launcher.opened, (std::vector<std::wstring>{L"http://127.0.0.1/client"}));
}

}  // namespace
}  // namespace ox
