#include "framework/dialog/dialog.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/property_sheet.h"
#include "framework/dialog/testing/dialog_fixture.h"
#include "framework/menu/menu.h"
#include "framework/seams/seams.h"
#include "tests/support/screenshot.h"

namespace ox::test {
void PopulateProgramFolder(const std::wstring&) {}
}  // namespace ox::test

namespace ox {
namespace {

using test::MessageBoxAnswers;

// The settings dialog of the tests: every exchange kind on one template.
class CSettingsDlg : public CDialog {
 public:
  explicit CSettingsDlg(CWnd* parent) : CDialog(100, parent) {}

  BOOL OnInitDialog() override {
    HWND combo = ::GetDlgItem(m_hWnd, 1006);
    const wchar_t* names[] = {L"Composite", L"S-Video", L"Tuner"};
    for (int i = 0; i < 3; ++i) {
      ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    }
    ::SendMessageW(::GetDlgItem(m_hWnd, 1009), TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    return CDialog::OnInitDialog();
  }

  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1001, port);
    DDV_MinMaxInt(dx, port, 1, 65535);
    DDX_Text(dx, 1010, name);
    DDX_Check(dx, 1002, remember);
    DDX_Radio(dx, 1003, quality);
    DDX_CBIndex(dx, 1006, input);
    DDX_Slider(dx, 1009, volume);
    DDX_Control(dx, 1010, nameEdit);
  }

  OptResult OnKickIdle(UINT, LONG count) override {
    kicks.push_back(count);
    return count < 2 ? TRUE : FALSE;  // asks for two more idle calls
  }

  int port = 8080;
  std::wstring name = L"box";
  int remember = BST_CHECKED;
  int quality = 2;
  int input = 1;
  int volume = 40;
  CWnd nameEdit;
  std::vector<LONG> kicks;
};

class DialogTest : public test::DialogFixture {
 protected:
  std::wstring Text(CWnd& dlg, int id) { return dlg.GetDlgItemText(id); }
  void Type(CWnd& dlg, int id, const wchar_t* text) { dlg.SetDlgItemText(id, text); }
};

// The whole life of a modal dialog driven by a test inside its own loop:
// the controls get the members, the owner is disabled, idle time reaches
// the dialog, a value out of range or not a number fails the exchange with
// a message and the focus on the control, and OK with good values ends the
// dialog with IDOK and the members updated.
TEST_F(DialogTest, ModalDialogExchangesDataAndKeepsFocusOnAFailedControl) {
  CSettingsDlg dlg(&owner_);
  MessageBoxAnswers answers({IDOK, IDOK});
  bool ownerDisabled = false;
  int focusAfterRange = 0, focusAfterText = 0;
  DWORD selection = 99, selectionEnd = 0;
  // A whole idle pass (the calls 0, 1 and 2 in a row) reached the dialog.
  auto wholeIdlePass = [&] {
    for (size_t i = 0; i + 2 < dlg.kicks.size(); ++i) {
      if (dlg.kicks[i] == 0 && dlg.kicks[i + 1] == 1 && dlg.kicks[i + 2] == 2) return true;
    }
    return false;
  };
  ModalDriver driver({
      // A busy machine may break an idle pass with the driver's own timer:
      // wait for a whole one before the dialog ends.
      ModalDriver::WaitFor(wholeIdlePass),
      [&](CWnd& modal) {
        ownerDisabled = !owner_.IsWindowEnabled();
        EXPECT_EQ(&modal, &dlg);
        EXPECT_EQ(Text(dlg, 1001), L"8080");
        EXPECT_EQ(Text(dlg, 1010), L"box");
        EXPECT_EQ(dlg.IsDlgButtonChecked(1002), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(dlg.IsDlgButtonChecked(1005), static_cast<UINT>(BST_CHECKED));
        EXPECT_EQ(Text(dlg, 1006), L"S-Video");
        EXPECT_EQ(SendMessageW(::GetDlgItem(dlg.m_hWnd, 1009), TBM_GETPOS, 0, 0), 40);
        EXPECT_EQ(dlg.nameEdit.m_hWnd, ::GetDlgItem(dlg.m_hWnd, 1010));
      },
      [&](CWnd&) {
        Type(dlg, 1001, L"70000");
        Type(dlg, 1010, L"Kitchen box");
        ::SetFocus(::GetDlgItem(dlg.m_hWnd, 1010));
        Click(dlg, IDOK);
        focusAfterRange = GetDlgCtrlID(GetFocus());
        SendMessageW(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&selection),
                     reinterpret_cast<LPARAM>(&selectionEnd));
      },
      [&](CWnd&) {
        Type(dlg, 1001, L"12a");
        ::SetFocus(::GetDlgItem(dlg.m_hWnd, IDOK));
        Click(dlg, IDOK);
        focusAfterText = GetDlgCtrlID(GetFocus());
      },
      [&](CWnd&) {
        Type(dlg, 1001, L" 554 ");
        Click(dlg, 1003);
        Click(dlg, 1002);
        SendDlgItemMessageW(dlg.m_hWnd, 1006, CB_SETCURSEL, 2, 0);
        SendDlgItemMessageW(dlg.m_hWnd, 1009, TBM_SETPOS, TRUE, 75);
        Click(dlg, IDOK);
      },
  });

  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(driver.stepsRun(), 5u);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(owner_.IsWindowEnabled());
  EXPECT_FALSE(dlg.m_hWnd);

  ASSERT_EQ(answers.requests().size(), 2u);
  EXPECT_EQ(answers.requests()[0].text, L"Please enter an integer between 1 and 65535.");
  EXPECT_EQ(answers.requests()[1].text, L"Please enter an integer.");
  EXPECT_EQ(focusAfterRange, 1001);
  EXPECT_EQ(selection, 0u);  // the whole text is selected
  EXPECT_EQ(selectionEnd, 5u);
  EXPECT_EQ(focusAfterText, 1001);

  EXPECT_EQ(dlg.port, 554);
  EXPECT_EQ(dlg.name, L"Kitchen box");
  EXPECT_EQ(dlg.remember, BST_UNCHECKED);
  EXPECT_EQ(dlg.quality, 0);
  EXPECT_EQ(dlg.input, 2);
  EXPECT_EQ(dlg.volume, 75);
  // Idle time went to the dialog: every pass counts from 0, and a whole
  // pass of three calls (0, 1, 2) ran.
  ASSERT_FALSE(dlg.kicks.empty());
  EXPECT_EQ(dlg.kicks[0], 0);
  EXPECT_TRUE(wholeIdlePass());
}

// Escape reaches the dialog through the loop's pre-translation (IDCANCEL);
// a dialog nobody ends is ended by the driver's time limit (IDABORT): no
// test hangs on a modal dialog.
TEST_F(DialogTest, EscapeCancelsAndTheTimeLimitEndsAForgottenDialog) {
  struct Case {
    const char* name;
    std::vector<ModalDriver::Step> steps;
    INT_PTR result;
    bool timedOut;
  } cases[] = {
      {"escape",
       {[](CWnd& modal) {
         HWND edit = ::GetDlgItem(modal.m_hWnd, 1001);
         ::SetFocus(edit);
         PostMessageW(edit, WM_KEYDOWN, VK_ESCAPE, 0);
       }},
       IDCANCEL,
       false},
      {"forgotten", {}, IDABORT, true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSettingsDlg dlg(&owner_);
    ModalDriver driver(c.steps, 400);
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(driver.timedOut(), c.timedOut);
    EXPECT_EQ(dlg.port, 8080);  // nothing saved
    EXPECT_TRUE(owner_.IsWindowEnabled());
  }
}

TEST_F(DialogTest, ModelessDialogFromTemplate) {
  CSettingsDlg dlg(&owner_);
  ASSERT_TRUE(dlg.Create(100, &owner_));
  EXPECT_FALSE(dlg.IsModal());
  EXPECT_EQ(::GetWindow(dlg.m_hWnd, GW_OWNER), owner_.m_hWnd);
  EXPECT_EQ(Text(dlg, 1001), L"8080");  // OnInitDialog exchanged
  EXPECT_TRUE(owner_.IsWindowEnabled());
  Type(dlg, 1001, L"9000");
  EXPECT_TRUE(dlg.UpdateData(TRUE));
  EXPECT_EQ(dlg.port, 9000);
  Click(dlg, IDCANCEL);  // EndDialog hides a modeless dialog
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_EQ(dlg.GetResult(), IDCANCEL);
  dlg.DestroyWindow();
}

// ---- The other seams -----------------------------------------------------------

class CMenuOwner : public CWnd {
 public:
  CMenuOwner() {
    AddCommand(42, [this] { ++chosen; });
  }
  int chosen = 0;
};

TEST_F(DialogTest, PopupMenusFileDialogsAndTheClockAskTheirHooks) {
  CMenuOwner owner;
  owner.CreateEx(0, CWnd::RegisterWndClass(0), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, 41, L"Mute");
  menu.AppendMenu(MF_STRING, 42, L"Full screen");
  std::vector<PopupMenuRequest> asked;
  PopupMenuHook previous = SetPopupMenuHook([&](const PopupMenuRequest& r) -> UINT {
    asked.push_back(r);
    return 42;
  });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 5, 6, &owner), 42);
  EXPECT_EQ(owner.chosen, 0);
  EXPECT_TRUE(menu.TrackPopupMenu(0, 5, 6, &owner));  // posted as a command
  PumpMessagesUntil([&] { return owner.chosen == 1; }, 1000);
  EXPECT_EQ(owner.chosen, 1);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].menu, menu.m_hMenu);
  EXPECT_EQ(asked[0].point.x, 5);
  EXPECT_EQ(asked[0].owner, owner.m_hWnd);
  SetPopupMenuHook(previous);

  std::vector<FileDialogRequest> files;
  SetFileDialogHook([&](const FileDialogRequest& r) {
    files.push_back(r);
    return files.size() == 1 ? std::wstring(L"C:\\clips\\a.asf") : std::wstring();
  });
  CFileDialog save(FALSE, L"asf", L"clip.asf", OFN_OVERWRITEPROMPT, L"Clips (*.asf)|*.asf||");
  save.m_title = L"Save clip";
  EXPECT_EQ(save.DoModal(), IDOK);
  EXPECT_EQ(save.GetPathName(), L"C:\\clips\\a.asf");
  CFileDialog open(TRUE);
  EXPECT_EQ(open.DoModal(), IDCANCEL);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_FALSE(files[0].open);
  EXPECT_EQ(files[0].title, L"Save clip");
  EXPECT_EQ(files[0].initialPath, L"clip.asf");
  EXPECT_EQ(files[0].filter, L"Clips (*.asf)|*.asf||");
  SetFileDialogHook(nullptr);

  ULONGLONG now = 1000;
  SetClockSource([&] { return now; });
  EXPECT_EQ(TickCount(), 1000u);
  now += 2500;
  EXPECT_EQ(TickCount(), 3500u);
  SetClockSource(nullptr);
  EXPECT_GT(TickCount(), 0u);
  owner.DestroyWindow();
}

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT): the
// settings dialog and a Wizard97 sheet with its header title, saved for a
// person to look at.
TEST_F(DialogTest, ScreenshotOfADialogAndAWizard) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  CSettingsDlg dlg(&owner_);
  ASSERT_TRUE(dlg.Create(100, &owner_));
  dlg.SetWindowPos(nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  dlg.ShowWindow(SW_SHOW);
  CPropertyPage welcome(201), box(202);
  welcome.m_strHeaderTitle = L"Welcome";
  welcome.m_strHeaderSubTitle = L"This wizard connects the player to a box.";
  CPropertySheet sheet(L"Setup wizard", &owner_);
  sheet.SetWizardMode();
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  sheet.AddPage(&welcome);
  sheet.AddPage(&box);
  ASSERT_TRUE(sheet.Create(&owner_));
  sheet.SetWizardButtons(PSWIZB_NEXT);
  sheet.SetHeaderTitle(0, L"Choose your box");
  sheet.SetWindowPos(nullptr, 400, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  PumpMessagesFor(500);
  for (HWND w : {dlg.m_hWnd, sheet.m_hWnd})
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  PumpMessagesFor(500);
  const RECT area = {0, 0, 780, 360};
  std::vector<uint32_t> pixels = test::CaptureScreen(area);
  ASSERT_TRUE(test::SaveBitmap(path, area.right, area.bottom, pixels));
  // Something was painted: more than a few colours.
  std::sort(pixels.begin(), pixels.end());
  EXPECT_GT(std::unique(pixels.begin(), pixels.end()) - pixels.begin(), 4);
  sheet.DestroyWindow();
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace ox
