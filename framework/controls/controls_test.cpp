// The control wrappers over Wine's comctl32 and user32 controls: what a
// wrapper sets, the control reports back.
#include "framework/controls/controls.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

// Each test gets a fresh fixture and so a new parent window. The controls are locals of the test
// body and are gone before parent_ is.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ICC_WIN95_CLASSES covers the list view, slider, spin button and progress bar; the other two
    // flags add ComboBoxEx and the IP address control.
    INITCOMMONCONTROLSEX init = {sizeof init, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES |
                                                  ICC_INTERNET_CLASSES};
    InitCommonControlsEx(&init);
    // The popup lacks WS_VISIBLE, so nothing appears on screen. If it cannot be made, the fatal
    // assertion keeps the test body from running.
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr));
  }
  static constexpr RECT kRect = {0, 0, 200, 100};
  CWnd parent_;
};

TEST_F(ControlsTest, ListsKeepTextsAndData) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, kRect, &parent_, 1));
  // There is no CBS_SORT here, so indexes follow the order of insertion.
  EXPECT_EQ(combo.AddString(L"first"), 0);
  EXPECT_EQ(combo.AddString(L"second"), 1);
  combo.SetItemData(1, 77);
  EXPECT_EQ(combo.SetCurSel(1), 1);
  EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 77u);
  EXPECT_EQ(combo.GetLBText(1), L"second");
  EXPECT_EQ(combo.FindStringExact(-1, L"first"), 0);
  // Only indexes 0 and 1 exist; a bad index must give an empty string.
  EXPECT_EQ(combo.GetLBText(5), L"");

  CComboBoxEx comboEx;
  ASSERT_TRUE(comboEx.Create(WS_VISIBLE | CBS_DROPDOWNLIST, kRect, &parent_, 2));
  EXPECT_EQ(comboEx.InsertItem(-1, L"item", -1, 55), 0);
  COMBOBOXEXITEMW item = {};
  // The mask asks for the data alone, so no text buffer is needed.
  item.mask = CBEIF_LPARAM;
  item.iItem = 0;
  ASSERT_TRUE(comboEx.GetItem(&item));
  EXPECT_EQ(item.lParam, 55);

  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, kRect, &parent_, 3));
  EXPECT_EQ(list.InsertColumn(0, L"Name", LVCFMT_LEFT, 80), 0);
  EXPECT_EQ(list.InsertColumn(1, L"Value", LVCFMT_LEFT, 80), 1);
  EXPECT_EQ(list.InsertItem(0, L"a"), 0);
  EXPECT_EQ(list.InsertItem(1, L"b"), 1);
  // Item 1 must exist before its second column can be filled.
  EXPECT_TRUE(list.SetItemText(1, 1, L"b's value"));
  EXPECT_TRUE(list.SetItemData(1, 99));
  EXPECT_TRUE(list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(list.GetItemText(1, 1), L"b's value");
  EXPECT_EQ(list.GetItemText(0, 0), L"a");
  EXPECT_EQ(list.GetFirstSelected(), 1);
  EXPECT_EQ(list.GetItemData(list.GetFirstSelected()), 99u);
}

TEST_F(ControlsTest, RangesPositionsAndAddresses) {
  CSliderCtrl slider;
  ASSERT_TRUE(slider.Create(WS_VISIBLE, kRect, &parent_, 4));
  slider.SetRange(10, 50);
  slider.SetPos(60);  // clamped by the control
  EXPECT_EQ(slider.GetRangeMin(), 10);
  EXPECT_EQ(slider.GetRangeMax(), 50);
  EXPECT_EQ(slider.GetPos(), 50);

  CEdit edit;
  ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_AUTOHSCROLL, kRect, &parent_, 5));
  CSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Create(WS_VISIBLE | UDS_SETBUDDYINT, kRect, &parent_, 6));
  // The buddy comes before the position: with UDS_SETBUDDYINT, SetPos32 then writes 250 into the
  // edit control, which is checked below.
  spin.SetBuddy(edit);
  spin.SetRange32(-5, 500);
  spin.SetPos32(250);
  int lower = 0, upper = 0;
  spin.GetRange32(lower, upper);
  EXPECT_EQ(lower, -5);
  EXPECT_EQ(upper, 500);
  EXPECT_EQ(spin.GetPos32(), 250);
  EXPECT_EQ(spin.GetBuddy(), edit.m_hWnd);
  EXPECT_EQ(edit.GetWindowText(), L"250");
  edit.SetLimitText(8);
  EXPECT_EQ(edit.GetLimitText(), 8u);
  // Positions lie between characters, so 1 to 2 selects just the 5 of 250.
  edit.SetSel(1, 2);
  int start = 0, end = 0;
  edit.GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 2);

  CIPAddressCtrl address;
  ASSERT_TRUE(address.Create(WS_VISIBLE, kRect, &parent_, 7));
  EXPECT_TRUE(address.IsBlank());
  address.SetAddress(MAKEIPADDRESS(192, 168, 1, 20));
  DWORD value = 0;
  // All four fields are filled, so the count is 4.
  EXPECT_EQ(address.GetAddress(value), 4);
  EXPECT_EQ(value, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 20)));

  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, kRect, &parent_, 8));
  progress.SetRange32(0, 10);
  progress.SetStep(3);
  progress.StepIt();
  progress.StepIt();
  // Two steps of 3 from 0 give 6, still below the upper bound of 10, so the bar does not wrap.
  EXPECT_EQ(progress.GetPos(), 6);
}

TEST_F(ControlsTest, ImageListsAndButtons) {
  // Declared outside the block so that the handle outlives the first CImageList.
  HIMAGELIST handle;
  {
    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2));
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    EXPECT_EQ(images.Add(icon), 0);
    EXPECT_EQ(images.Add(icon), 1);
    EXPECT_EQ(images.GetImageCount(), 2);
    // The second icon moves to index 0, leaving one image for the new owner to find.
    EXPECT_TRUE(images.Remove(0));
    EXPECT_EQ(images.GetImageCount(), 1);
    handle = images.Detach();
  }
  CImageList owner;
  ASSERT_TRUE(owner.Attach(handle));  // still alive: it was given away
  EXPECT_EQ(owner.GetImageCount(), 1);

  CButton check;
  ASSERT_TRUE(check.Create(L"check", WS_VISIBLE | BS_AUTOCHECKBOX, kRect, &parent_, 9));
  check.SetCheck(BST_CHECKED);
  EXPECT_EQ(check.GetCheck(), BST_CHECKED);
  // The mask strips flags that share the low word with the type.
  EXPECT_EQ(check.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_AUTOCHECKBOX));
  CStatic label;
  // Uses the default id, as nothing looks this label up.
  ASSERT_TRUE(label.Create(L"label", WS_VISIBLE, kRect, &parent_));
  EXPECT_EQ(label.GetWindowText(), L"label");
}

}  // namespace
}  // namespace ox
