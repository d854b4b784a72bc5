// The dialog bases under Wine: texts of a windres-built template replaced
// from a language file (own section, then "strings"), the tab captions of a
// sheet, data exchange winning over replaced texts, the white background,
// a modal dialog driven through the layer's ModalDriver.
#include "core/skin/toolkit/base_dlg.h"

#include <gtest/gtest.h>

#include "core/skin/toolkit/testing/language.h"
#include "framework/dialog/testing/dialog_fixture.h"

namespace ox {
namespace {

// Each key sets up one lookup case: id.label is in both sections, id.common.only just in
// "strings", id.cancel is present but empty in the dialog's own section, and own.number is 42
// there against 8 in "strings". [page.two] has no id.caption, so a fallback to "strings" would
// show up in its tab.
const char kLanguage[] =
    "[Main]\r\nResDBVersion=1\r\n"
    "[strings]\r\n"
    "id.common.only=From strings\r\nid.ok=OK\r\nid.cancel=Cancel\r\nid.help=Help\r\n"
    "id.caption=Common caption\r\nid.label=Common label\r\nid.upper=Not used\r\n"
    "number=7\r\nown.number=8\r\n"
    "[test.dlg]\r\n"
    "id.caption=Settings\r\nid.label=Own label\r\nid.edit=Replaced edit\r\n"
    "id.cancel=\r\nid.port.label=Port\r\nown.number=42\r\n"
    "[page.one]\r\nid.caption=First tab\r\nid.page.label=Page one label\r\n"
    "[page.two]\r\nid.page.label=Page two label\r\n";

// Binds template 100 to the section "test.dlg" and two controls to members. Their initial values
// are what the controls show once the dialog is created, and OK brings the typed values back into
// them.
class SettingsDlg : public CBaseDlg {
 public:
  explicit SettingsDlg(CWnd* parent) : CBaseDlg(100, parent, L"test.dlg") {}
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1004, edit);
    DDX_Text(dx, 1007, port);
  }
  std::wstring edit = L"bound value";
  int port = 8080;
};

class BaseDlgTest : public test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    // Must come before a test creates its dialog, because the "id." texts are looked up while the
    // window is being initialised.
    test::UseLanguageFile(kLanguage);
  }
  // An id of 0 reads the window's own text, its caption, instead of a control's.
  static std::wstring Text(HWND window, int id = 0) {
    return CWnd(id ? ::GetDlgItem(window, id) : window).GetWindowText();
  }
};

TEST_F(BaseDlgTest, TextsComeFromTheOwnSectionThenStrings) {
  SettingsDlg dlg(&owner_);
  ASSERT_TRUE(dlg.Create(100, &owner_));
  EXPECT_EQ(Text(dlg), L"Settings");
  EXPECT_EQ(Text(dlg, 1001), L"Own label");         // own section wins
  EXPECT_EQ(Text(dlg, 1002), L"From strings");      // only in "strings"
  EXPECT_EQ(Text(dlg, 1003), L"ID.upper");          // the prefix is exact
  EXPECT_EQ(Text(dlg, 1005), L"");                  // in neither: empty
  EXPECT_EQ(Text(dlg, IDCANCEL), L"Cancel");        // empty in its own section
  EXPECT_EQ(Text(dlg, 1006), L"Port");
  // The data exchange ran again after the replacement: bound values win.
  EXPECT_EQ(Text(dlg, 1004), L"bound value");
  EXPECT_EQ(Text(dlg, 1007), L"8080");

  EXPECT_EQ(dlg.GetString(L"id.label"), L"Own label");
  EXPECT_EQ(dlg.GetString(L"id.label", L"strings"), L"Common label");
  EXPECT_EQ(dlg.GetInt(L"own.number"), 42);
  // "number" is missing from test.dlg, so the value 7 comes from "strings".
  EXPECT_EQ(dlg.GetInt(L"number"), 7);
  EXPECT_EQ(dlg.GetInt(L"absent"), 0);
  // Naming a section bypasses the dialog's own one, hence 8 and not 42.
  EXPECT_EQ(dlg.GetInt(L"own.number", L"strings"), 8);
  dlg.DestroyWindow();
}

TEST_F(BaseDlgTest, DialogAndStaticsArePaintedOnWhite) {
  SettingsDlg dlg(&owner_);
  ASSERT_TRUE(dlg.Create(100, &owner_));
  HDC dc = GetDC(dlg);
  // A WM_CTLCOLOR message answers with a brush handle, so the result can be compared directly with
  // the stock brush.
  const auto white = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(dlg.SendMessage(WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(dlg.m_hWnd)), white);
  EXPECT_EQ(dlg.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(::GetDlgItem(dlg, 1001))), white);
  // The handler set this mode on the device context passed in the message, so it is read before
  // the context is released.
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_NE(dlg.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                            reinterpret_cast<LPARAM>(::GetDlgItem(dlg, 1004))), white);
  ReleaseDC(dlg, dc);
  dlg.DestroyWindow();
}

TEST_F(BaseDlgTest, ModalDialogRunsThroughTheModalDriver) {
  SettingsDlg dlg(&owner_);
  std::wstring caption, port;
  // The driver has to exist before DoModal, which returns only once the dialog has closed. The
  // first step reads the texts and types a port, the second presses OK.
  ModalDriver driver({[&](CWnd& modal) {
                        caption = Text(modal);
                        port = Text(modal, 1006);
                        ::SetDlgItemTextW(modal, 1007, L"9090");
                      },
                      [&](CWnd& modal) { Click(modal, IDOK); }});
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(caption, L"Settings");
  EXPECT_EQ(port, L"Port");
  // OK ran the data exchange from the controls to the members, so the typed 9090 replaced the
  // initial 8080.
  EXPECT_EQ(dlg.port, 9090);
}

TEST_F(BaseDlgTest, SheetTabsUseOnlyEachPageOwnSection) {
  // Declared before the sheet, which holds pointers to them, so the pages are destroyed after it.
  CBasePropPage one(201, L"page.one"), two(202, L"page.two");
  CBasePropertySheet sheet(L"Options", &owner_);
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  ASSERT_TRUE(sheet.Create(&owner_));
  CWnd* tab = sheet.GetTabControl();
  ASSERT_NE(tab, nullptr);
  auto tabText = [&](int i) {
    // Starts out empty, so a tab without text reads as an empty string.
    wchar_t buffer[300] = L"";
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 300;
    tab->SendMessage(TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    return std::wstring(buffer);
  };
  EXPECT_EQ(tabText(0), L"First tab");
  // "strings" has an "id.caption", but a tab takes none from there.
  EXPECT_EQ(tabText(1), L"");
  // The page's texts: own section, then "strings".
  EXPECT_EQ(Text(one, 2001), L"Page one label");
  EXPECT_EQ(Text(one, 2002), L"From strings");
  // A property page's window is normally made when the page is first shown, so page two is
  // activated before its controls are read.
  sheet.SetActivePage(1);
  EXPECT_EQ(Text(two, 2001), L"Page two label");
  sheet.DestroyWindow();

  CBasePropPage made;  // made by the program: no template, "strings"
  EXPECT_EQ(made.m_nIDTemplate, 0u);
  EXPECT_EQ(made.GetSection(), L"strings");
  EXPECT_TRUE(made.m_psp.dwFlags & PSP_USETITLE);
}

TEST_F(BaseDlgTest, EnableAndShowAnItemWithItsLabel) {
  SettingsDlg dlg(&owner_);
  ASSERT_TRUE(dlg.Create(100, &owner_));
  // IsWindowVisible also depends on the parent, so with a hidden dialog the checks for hidden
  // controls below would pass whatever ShowDlgItem did.
  dlg.ShowWindow(SW_SHOW);
  // The label 1006 comes just before 1007 in z-order, which is how the helpers find it; 1005 shows
  // that other controls stay untouched.
  HWND edit = ::GetDlgItem(dlg, 1007), label = ::GetDlgItem(dlg, 1006), other = ::GetDlgItem(dlg, 1005);
  EXPECT_TRUE(EnableDlgItem(dlg, 1007, FALSE, TRUE));
  EXPECT_FALSE(IsWindowEnabled(edit));
  EXPECT_FALSE(IsWindowEnabled(label));
  EXPECT_TRUE(IsWindowEnabled(other));
  // Without alsoPrevious only the edit is enabled again; the label keeps the disabled state from
  // the call above.
  EXPECT_TRUE(EnableDlgItem(dlg, 1007, TRUE, FALSE));
  EXPECT_TRUE(IsWindowEnabled(edit));
  EXPECT_FALSE(IsWindowEnabled(label));
  EXPECT_TRUE(ShowDlgItem(dlg, 1007, FALSE, TRUE));
  EXPECT_FALSE(IsWindowVisible(edit));
  EXPECT_FALSE(IsWindowVisible(label));
  EXPECT_FALSE(EnableDlgItem(dlg, 4242, TRUE, TRUE));
  EXPECT_FALSE(ShowDlgItem(dlg, 4242, TRUE, TRUE));
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace ox
