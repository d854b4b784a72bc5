#include "framework/dialog/property_sheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/testing/dialog_fixture.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using test::MessageBoxAnswers;

constexpr int kApply = 0x3021, kBack = 0x3023, kNext = 0x3024, kFinish = 0x3025;

// A page with one number (edit 1101, 1 to 100) and counters of what the
// sheet asked of it.
class CTestPage : public CPropertyPage {
 public:
  CTestPage(UINT id, std::vector<UINT>* visits = nullptr) : CPropertyPage(id), visits_(visits) {
    AddCommand(ID_HELP, [this] { ++helps; });
  }
  BOOL OnSetActive() override {
    if (visits_) visits_->push_back(m_nIDTemplate);
    if (skip) return FALSE;
    if (buttons && GetParentSheet()) GetParentSheet()->SetWizardButtons(buttons);
    ++activations;
    return CPropertyPage::OnSetActive();
  }
  BOOL OnKillActive() override {
    ++kills;
    return CPropertyPage::OnKillActive();
  }
  BOOL OnApply() override {
    ++applies;
    return CPropertyPage::OnApply();
  }
  LRESULT OnWizardNext() override { return next; }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1101, value);
    DDV_MinMaxInt(dx, value, 1, 100);
  }
  OptResult OnKickIdle(UINT, LONG) override {
    ++idles;
    return FALSE;
  }

  int value = 7;
  bool skip = false;
  DWORD buttons = 0;
  LRESULT next = 0;
  int activations = 0, kills = 0, applies = 0, helps = 0, idles = 0;

 private:
  std::vector<UINT>* visits_;
};

// A sheet that notes the keys its pre-translation sees.
class CTestSheet : public CPropertySheet {
 public:
  using CPropertySheet::CPropertySheet;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN) keys.push_back(static_cast<UINT>(msg->wParam));
    return CPropertySheet::PreTranslateMessage(msg);
  }
  std::vector<UINT> keys;
};

// The pixels of a window's top band (its Wizard97 header), as printed.
std::vector<uint32_t> HeaderPixels(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return test::PrintWindowPixels(hwnd, r.right, 60);
}

class PropertySheetTest : public test::DialogFixture {
 protected:
  static bool Enabled(CWnd& sheet, int id) {
    return ::IsWindowEnabled(::GetDlgItem(sheet.m_hWnd, id));
  }
  static bool Visible(CWnd& sheet, int id) {
    return ::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, id));
  }
};

// An options sheet driven to the end: the start page, Apply enabled by
// SetModified and run by the Apply button, Help as the page's ID_HELP
// command, a failed exchange that keeps the page and the focus, OK.
TEST_F(PropertySheetTest, SheetAppliesKeepsAFailingPageAndRoutesHelp) {
  CTestPage stream(201), connection(202);
  CTestSheet sheet(L"Options", &owner_, 1);
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  connection.m_psp.dwFlags |= PSP_HASHELP;
  sheet.AddPage(&stream);
  sheet.AddPage(&connection);
  MessageBoxAnswers answers({IDOK});
  int focusAfterFail = 0, activeAfterFail = -1;
  bool applyAfterModify = false, applyAfterApply = true, ownerDisabled = false;
  ModalDriver driver({
      [&](CWnd&) {
        ownerDisabled = !owner_.IsWindowEnabled();
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(connection.GetDlgItemText(1101), L"7");
        EXPECT_FALSE(Enabled(sheet, kApply));
        connection.SetModified();
        applyAfterModify = Enabled(sheet, kApply);
        Click(sheet, IDHELP);
      },
      [&](CWnd&) {
        connection.SetDlgItemText(1101, L"500");
        sheet.SetActivePage(0);
        activeAfterFail = sheet.GetActiveIndex();
        focusAfterFail = GetDlgCtrlID(GetFocus());
      },
      [&](CWnd&) {
        connection.SetDlgItemText(1101, L"50");
        Click(sheet, kApply);
        applyAfterApply = Enabled(sheet, kApply);
      },
      [&](CWnd&) {
        sheet.SetActivePage(0);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        Click(sheet, IDOK);
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(owner_.IsWindowEnabled());
  EXPECT_TRUE(applyAfterModify);
  EXPECT_EQ(connection.helps, 1);
  EXPECT_EQ(activeAfterFail, 1);
  EXPECT_EQ(focusAfterFail, 1101);
  ASSERT_EQ(answers.requests().size(), 1u);
  EXPECT_EQ(answers.requests()[0].text, L"Please enter an integer between 1 and 100.");
  EXPECT_FALSE(applyAfterApply);
  EXPECT_EQ(connection.value, 50);
  EXPECT_FALSE(connection.IsModified());
  EXPECT_GE(connection.applies, 1);
  EXPECT_EQ(stream.activations, 1);
  EXPECT_GE(stream.applies, 1);  // OK applies every page that was made
}

// Apply and Help go away before the sheet is made (flags) or afterwards
// (hidden and disabled).
TEST_F(PropertySheetTest, ApplyAndHelpButtonsCanBeRemoved) {
  for (bool before : {true, false}) {
    SCOPED_TRACE(before ? "before" : "after");
    CTestPage page(201);
    CPropertySheet sheet(L"Box", &owner_);
    sheet.m_psh.dwFlags |= PSH_HASHELP;
    sheet.AddPage(&page);
    if (before) {
      sheet.ShowApplyButton(false);
      sheet.ShowHelpButton(false);
    }
    ASSERT_TRUE(sheet.Create(&owner_));
    if (!before) {
      sheet.ShowApplyButton(false);
      sheet.ShowHelpButton(false);
    }
    EXPECT_FALSE(Visible(sheet, kApply));
    EXPECT_FALSE(Visible(sheet, IDHELP));
    EXPECT_TRUE(Visible(sheet, IDOK));
    sheet.DestroyWindow();
  }
}

// A Wizard97 wizard driven to the end: buttons set per page, a page that
// skips itself in the direction of travel (forward and back), a jump by
// resource id, idle time on the active page, the sheet's pre-translation
// seeing keys of a page's control, Finish.
TEST_F(PropertySheetTest, WizardSkipsJumpsAndFinishes) {
  std::vector<UINT> visits;
  CTestPage welcome(201, &visits), box(202, &visits), login(203, &visits), inputs(204, &visits),
      finish(205, &visits);
  welcome.buttons = PSWIZB_NEXT;
  box.buttons = inputs.buttons = PSWIZB_BACK | PSWIZB_NEXT;
  finish.buttons = PSWIZB_BACK | PSWIZB_FINISH;
  login.skip = true;
  box.next = 204;  // jumps over the login page
  welcome.m_strHeaderTitle = L"Welcome";
  finish.m_psp.dwFlags |= PSP_HIDEHEADER;
  CTestSheet sheet(L"Setup", &owner_);
  sheet.SetWizardMode();
  for (CTestPage* p : {&welcome, &box, &login, &inputs, &finish}) sheet.AddPage(p);

  std::vector<int> actives;
  std::vector<uint32_t> headerBefore, headerAfter, headerAgain;
  bool backAtStart = true, nextAtStart = false, finishAtEnd = false, nextAtEnd = true;
  auto press = [&](int button) {
    return [&sheet, &actives, button](CWnd&) {
      actives.push_back(sheet.GetActiveIndex());
      sheet.PressButton(button);
    };
  };
  ModalDriver driver({
      // Idle time reaches the page; on a busy machine it may take a tick.
      ModalDriver::WaitFor([&] { return welcome.idles > 0; }),
      [&](CWnd& modal) {
        backAtStart = Enabled(sheet, kBack);
        nextAtStart = Enabled(sheet, kNext);
        headerBefore = HeaderPixels(sheet.m_hWnd);
        sheet.SetHeaderTitle(0, L"Choose your box");
        headerAfter = HeaderPixels(sheet.m_hWnd);
        sheet.SetHeaderTitle(0, L"Welcome");
        headerAgain = HeaderPixels(sheet.m_hWnd);
        HWND edit = ::GetDlgItem(welcome.m_hWnd, 1101);
        ::SetFocus(edit);
        PostMessageW(edit, WM_KEYDOWN, VK_F5, 0);
      },
      press(PSBTN_NEXT),  // 0 -> 1
      press(PSBTN_NEXT),  // 1 jumps to 204 (index 3)
      press(PSBTN_BACK),  // 3 -> 2 skips back -> 1
      [&](CWnd& modal) {
        box.next = 0;
        press(PSBTN_NEXT)(modal);  // 1 -> 2 skips forward -> 3
      },
      press(PSBTN_NEXT),  // 3 -> 4
      [&](CWnd& modal) {
        finishAtEnd = Visible(sheet, kFinish) && Enabled(sheet, kFinish);
        nextAtEnd = Visible(sheet, kNext);
        press(PSBTN_FINISH)(modal);
      },
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(actives, (std::vector<int>{0, 1, 3, 1, 3, 4}));
  EXPECT_EQ(visits, (std::vector<UINT>{201, 202, 204, 203, 202, 203, 204, 205}));
  EXPECT_FALSE(backAtStart);
  EXPECT_TRUE(nextAtStart);
  EXPECT_TRUE(finishAtEnd);
  EXPECT_FALSE(nextAtEnd);
  EXPECT_EQ(login.activations, 0);
  EXPECT_GT(welcome.idles, 0);
  EXPECT_EQ(sheet.keys, std::vector<UINT>{VK_F5});
  // The header shows the title set while the page is up, and the first
  // title again when it is set back.
  ASSERT_FALSE(headerBefore.empty());
  EXPECT_NE(headerAfter, headerBefore);
  EXPECT_EQ(headerAgain, headerBefore);
}

}  // namespace
}  // namespace ox
