// The UI helpers under Wine: character sets, the accelerator map with key
// names through the seam, unsigned ranges, data exchange on a windres-built
// dialog, menus built in code and localised, window owners and sizes.
#include "core/skin/toolkit/ui_helpers.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "core/skin/toolkit/testing/language.h"
#include "framework/dialog/testing/dialog_fixture.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

// Shared by the dialog and menu tests. Both %u in the port text are filled by DDV_RangeMessage,
// minimum first, and ids.error.select.list is the text a failed save shows when the caller passes
// none of its own.
const char kLanguage[] =
    "[Main]\r\nResDBVersion=1\r\n"
    "[strings]\r\nids.error.select.list=Please select an item.\r\n"
    "ids.mode.auto=Automatic\r\nids.mode.manual=Manual\r\n"
    "[ranges]\r\nport=Enter a number from %u to %u.\r\n"
    "[Menu]\r\nid.file=&File\r\nid.open=&Open...\r\nid.recent=Recent\r\n";

TEST(CharSetTest, SinglesAndRanges) {
  const CharSet hex = {L"xX", L"09afAF"};
  const CharSet odd = {nullptr, L"aek"};  // a-e, then k alone
  struct Case {
    wchar_t ch;
    const CharSet* set;
    BOOL in;
  };
  // The probes sit on the edges: '/' is the character just before '0', 'g' the one just after 'f',
  // and 'j' and 'l' enclose the unpaired 'k', which must not stretch into a longer range.
  const Case cases[] = {{L'0', &hex, TRUE},  {L'9', &hex, TRUE},  {L'c', &hex, TRUE},
                        {L'F', &hex, TRUE},  {L'x', &hex, TRUE},  {L'g', &hex, FALSE},
                        {L'/', &hex, FALSE}, {L'e', &odd, TRUE},  {L'k', &odd, TRUE},
                        {L'j', &odd, FALSE}, {L'l', &odd, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(IsCharInSet(c.ch, *c.set), c.in) << char(c.ch);
  EXPECT_FALSE(IsCharInSet(L'a', CharSet{}));
  // '0', 'x', '1' and 'f' belong to the set, so the first outsider is 'z' at index 4.
  EXPECT_EQ(FindCharBySetMembership(L"0x1fz9", hex, FALSE), 4);
  EXPECT_EQ(FindCharBySetMembership(L"zz7", hex, TRUE), 2);
  EXPECT_EQ(FindCharBySetMembership(L"abc", hex, FALSE), -1);
  EXPECT_EQ(FindCharBySetMembership(nullptr, hex, TRUE), -1);
  // A set with neither singles nor ranges answers -1 even when non-members are wanted, not index 0
  // for the 'a'.
  EXPECT_EQ(FindCharBySetMembership(L"abc", CharSet{}, FALSE), -1);
}

// Replaces the keyboard layout's key names with a fixed table, so the expected texts do not depend
// on the machine's layout. The source outlives a single test, hence the saved previous one.
class AccelTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetKeyNameSource([](UINT vk) -> std::wstring {
      static const std::map<UINT, std::wstring> names = {
          {VK_OEM_COMMA, L","}, {VK_OEM_PERIOD, L"."}, {'K', L"K"}, {'5', L"5"},
          {VK_F5, L"F5"},       {VK_ADD, L"Num +"},    {VK_SUBTRACT, L"Num -"}};
      auto it = names.find(vk);
      // A key absent from the table shows as "?", so an unexpected lookup appears in the compared
      // text.
      return it == names.end() ? L"?" : it->second;
    });
  }
  // Also needed after a test that has itself cleared the source, as TableIsCopiedIn does.
  void TearDown() override { SetKeyNameSource(previous_); }
  static ACCEL Accel(BYTE flags, WORD key, WORD cmd) { return ACCEL{flags, key, cmd}; }
  KeyNameSource previous_;
};

TEST_F(AccelTest, EntriesAreNormalisedSortedAndUnique) {
  CAccelMap map;
  // The number-pad 5 is turned into '5' before the map is searched. That is why the two later
  // adds, one with each key code, find this entry and answer its index 0.
  EXPECT_EQ(map.Add(Accel(FVIRTKEY | FCONTROL, VK_NUMPAD5, 300)), 0);
  EXPECT_EQ(map[0].key, '5');
  EXPECT_EQ(map.Add(Accel(FVIRTKEY | FCONTROL, VK_NUMPAD5, 300)), 0);  // the same key again
  EXPECT_EQ(map.Add(Accel(FVIRTKEY | FCONTROL, '5', 300)), 0);
  EXPECT_EQ(map.GetSize(), 1);
  // Command 100 sorts before 300, so the new entry takes index 0 and the existing one moves to 1.
  // An index returned by Add is therefore good only until the next insertion.
  EXPECT_EQ(map.Add(Accel(FVIRTKEY, VK_F5, 100)), 0);
  EXPECT_EQ(map.Add(Accel(FVIRTKEY | FALT, 'K', 300)), 2);  // after the first key of 300
  // Command 200 belongs between 100 at index 0 and the two keys of 300, which move on to 2 and 3.
  EXPECT_EQ(map.Add(Accel(FVIRTKEY | FSHIFT, VK_OEM_PLUS, 200)), 1);
  EXPECT_EQ(map[1].key, VK_ADD);
  EXPECT_EQ(map[1].fVirt, FVIRTKEY);  // Shift is gone with the plus key
  std::vector<WORD> commands;
  for (const ACCEL& a : map.entries()) commands.push_back(a.cmd);
  EXPECT_EQ(commands, (std::vector<WORD>{100, 200, 300, 300}));

  BOOL found = TRUE;
  // No entry has command 250, so the answer is the first one above it, the first key of 300 at
  // index 2. Only the found flag tells this from a hit, as the next lookup gives the same index.
  EXPECT_EQ(map.FindCommand(250, &found), 2);
  EXPECT_FALSE(found);
  EXPECT_EQ(map.FindCommand(300, &found), 2);
  EXPECT_TRUE(found);
  EXPECT_EQ(map.FindCommand(400, &found), 4);
  EXPECT_FALSE(found);
  // ACCEL holds the command in 16 bits. Cut to that width 0x10000 would become 0, so such ids are
  // refused with -1 instead of being searched for.
  EXPECT_EQ(map.FindCommand(0x10000, &found), -1);

  // The shortcut text is appended, so a menu label ending in a tab can be passed in and keeps its
  // start.
  std::wstring text = L"Open\t";
  EXPECT_EQ(map.GetShortcutText(text, 300), 2);
  EXPECT_EQ(text, L"Open\tCtrl+5, Alt+K");
  text.clear();
  EXPECT_EQ(map.GetShortcutText(text, 999), 0);
  EXPECT_EQ(text, L"");
}

TEST_F(AccelTest, KeyTexts) {
  struct Case {
    ACCEL accel;
    const wchar_t* text;
  };
  // The modifiers come out as Alt, Ctrl, Shift whatever order the flags are written in. The entry
  // without FVIRTKEY holds a character, so its 'x' is used as it is and no key name is looked up.
  const Case cases[] = {
      {Accel(FVIRTKEY | FCONTROL, VK_OEM_COMMA, 1), L"Ctrl+<"},
      {Accel(FVIRTKEY, VK_OEM_PERIOD, 1), L">"},
      {Accel(FVIRTKEY | FSHIFT | FCONTROL | FALT, VK_F5, 1), L"Alt+Ctrl+Shift+F5"},
      {Accel(0, 'x', 1), L"x"},
      {Accel(FVIRTKEY, VK_SUBTRACT, 1), L"Num -"},
  };
  for (const Case& c : cases) {
    // A new string for each case, because the helper appends to what is there.
    std::wstring text;
    EXPECT_TRUE(AppendAccelKeyText(c.accel, text));
    EXPECT_EQ(text, c.text);
  }
  ACCEL minus = Accel(FVIRTKEY | FSHIFT, VK_OEM_MINUS, 1);
  EXPECT_TRUE(NormalizeAccelKey(minus));
  EXPECT_EQ(minus.key, VK_SUBTRACT);
  EXPECT_EQ(minus.fVirt, FVIRTKEY);
  ACCEL letter = Accel(0, 'a', 1);  // a character, not the number pad's 1 (also 97)
  EXPECT_FALSE(NormalizeAccelKey(letter));
  EXPECT_EQ(letter.key, 'a');
}

TEST_F(AccelTest, TableIsCopiedIn) {
  // The entries are out of command order and one uses a number-pad key, to show that a table's
  // entries get the same sorting and normalising as those passed to Add.
  ACCEL entries[] = {Accel(FVIRTKEY | FCONTROL, 'K', 20), Accel(FVIRTKEY, VK_NUMPAD1, 10),
                     Accel(FVIRTKEY, VK_F5, 20)};
  HACCEL table = CreateAcceleratorTableW(entries, 3);
  ASSERT_NE(table, nullptr);
  CAccelMap map;
  EXPECT_EQ(map.AddTable(table), 3);
  // The map holds copies, so the table can go before the entries are looked at.
  DestroyAcceleratorTable(table);
  ASSERT_EQ(map.GetSize(), 3);
  EXPECT_EQ(map[0].cmd, 10);
  EXPECT_EQ(map[0].key, '1');
  std::wstring text;
  EXPECT_EQ(map.GetShortcutText(text, 20), 2);
  EXPECT_EQ(text, L"Ctrl+K, F5");
  // The system's names are used without a source.
  SetKeyNameSource(nullptr);
  EXPECT_FALSE(GetVirtualKeyName(VK_F5).empty());
  // The arrow and page keys by their own names, not as keys of the number
  // pad that share their scan codes.
  for (UINT key : {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_PRIOR, VK_NEXT, VK_HOME, VK_END, VK_INSERT, VK_DELETE}) {
    const std::wstring name = GetVirtualKeyName(key);
    EXPECT_FALSE(name.empty()) << key;
    EXPECT_EQ(name.find(L"Num"), std::wstring::npos) << key << ": " << std::string(name.begin(), name.end());
  }
  // With no source installed these names come from the keyboard layout, so the two checks expect
  // one with English key names.
  EXPECT_EQ(GetVirtualKeyName(VK_UP), L"Up");
  EXPECT_EQ(GetVirtualKeyName(VK_DOWN), L"Down");
}

// Runs the helpers on a real dialog, template 300: combo box 3001, list view 3002, IP address
// 3003, edit 3004 with its spin control 3005, and 3006 as the last control. Message boxes are
// recorded instead of shown, so a test can check both that a failure was reported and that a load
// stayed silent.
class HelpersTest : public test::DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    test::UseLanguageFile(kLanguage, L"toolkit_helpers.rdb");
    // Answering IDOK at once keeps a failing exchange from waiting for a user. The handler
    // captures this, so it must be removed before the fixture goes away.
    previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
      messages_.push_back(r.text);
      types_.push_back(r.type);
      return IDOK;
    });
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(dlg_.Create(300, &owner_));
  }
  void TearDown() override {
    dlg_.DestroyWindow();
    SetMessageBoxHandler(previous_);
    DialogFixture::TearDown();
  }
  // Runs fn as a data exchange; false when it failed.
  template <class Fn>
  bool Exchange(BOOL save, Fn fn) {
    CDataExchange dx(&dlg_, save);
    try {
      fn(&dx);
    } catch (const DataExchangeFailure&) {
      return false;
    }
    return true;
  }
  CDialog dlg_;
  MessageBoxHandler previous_;
  std::vector<std::wstring> messages_;
  std::vector<UINT> types_;
};

TEST_F(HelpersTest, RangeIsCheckedUnsignedAndOnlyWhenSaving) {
  auto range = [&](UINT value) {
    // The value is captured by copy because the returned function runs after range has returned
    // and its parameter is gone.
    return [value](CDataExchange* dx) { DDV_RangeMessage(dx, value, 0, 10, L"port", L"ranges"); };
  };
  EXPECT_TRUE(Exchange(TRUE, range(5)));
  // The maximum itself is accepted; both ends belong to the range.
  EXPECT_TRUE(Exchange(TRUE, range(10)));
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(Exchange(TRUE, range(0xFFFFFFFF)));  // not -1 < 10
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], L"Enter a number from 0 to 10.");
  EXPECT_EQ(types_[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // The same value passes when loading, and the message count stays at 1.
  EXPECT_TRUE(Exchange(FALSE, range(0xFFFFFFFF)));
  EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(HelpersTest, ComboFilledAndExchangedByItemData) {
  HWND combo = ::GetDlgItem(dlg_, 3001);
  const int values[] = {10, 20, 30};
  EXPECT_TRUE(FillComboBox(combo, values, 3));
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  wchar_t text[16];
  // Without keys the items show their values in decimal, so item 1 reads "20".
  SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"20");
  const wchar_t* keys[] = {L"ids.mode.auto", L"ids.mode.manual"};
  EXPECT_TRUE(FillComboBox(combo, values, 2, keys));  // has items: unchanged
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);

  DWORD_PTR value = 20;
  EXPECT_TRUE(Exchange(FALSE, [&](CDataExchange* dx) { DDX_ComboItemData(dx, 3001, value); }));
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  value = 99;  // a failed load is silent
  // Starts as true so that the FALSE seen below must come from the call. The exchange as a whole
  // still succeeds, since a load without a match does not throw.
  bool loaded = true;
  EXPECT_TRUE(Exchange(FALSE, [&](CDataExchange* dx) { loaded = DDX_ComboItemData(dx, 3001, value); }));
  EXPECT_FALSE(loaded);
  SendMessageW(combo, CB_SETCURSEL, 2, 0);
  EXPECT_TRUE(Exchange(TRUE, [&](CDataExchange* dx) { DDX_ComboItemData(dx, 3001, value); }));
  EXPECT_EQ(value, 30u);
  // Checked before the failing saves, so it covers the unmatched load of 99 too.
  EXPECT_TRUE(messages_.empty());
  // Index -1 clears the selection, leaving the save nothing to read.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  EXPECT_FALSE(Exchange(TRUE, [&](CDataExchange* dx) { DDX_ComboItemData(dx, 3001, value); }));
  EXPECT_FALSE(Exchange(TRUE, [&](CDataExchange* dx) { DDX_ComboItemData(dx, 3001, value, L"Pick a mode."); }));
  EXPECT_EQ(messages_, (std::vector<std::wstring>{L"Please select an item.", L"Pick a mode."}));

  // A second, empty combo box is needed because the first has items and would be left unchanged.
  // As a child of the dialog it is destroyed with it.
  HWND other = CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100,
                               dlg_, nullptr, nullptr, nullptr);
  EXPECT_TRUE(FillComboBox(other, values, 2, keys));
  SendMessageW(other, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"Manual");
}

TEST_F(HelpersTest, ListViewAndIpAddressExchange) {
  HWND list = ::GetDlgItem(dlg_, 3002);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  const wchar_t* names[] = {L"Kitchen", L"Living room", L"Office"};
  for (int i = 0; i < 3; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    // The structure wants a non-const pointer, but inserting only copies the text from it.
    item.pszText = const_cast<wchar_t*>(names[i]);
    item.lParam = 100 + i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Starting at -1 searches from the first row, so this gives the lowest selected row, or -1.
  auto selected = [&] { return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); };
  LPARAM data = 102;
  EXPECT_TRUE(Exchange(FALSE, [&](CDataExchange* dx) { DDX_ListViewItemData(dx, 3002, data); }));
  EXPECT_EQ(selected(), 2);
  // Cleared so that the 102 below can only have been written by the save.
  data = 0;
  EXPECT_TRUE(Exchange(TRUE, [&](CDataExchange* dx) { DDX_ListViewItemData(dx, 3002, data); }));
  EXPECT_EQ(data, 102);
  std::wstring text = L"Kitchen";
  EXPECT_TRUE(ExchangeListViewItemText(FALSE, dlg_, 3002, text));
  text = L"living room";  // case matters
  EXPECT_FALSE(ExchangeListViewItemText(FALSE, dlg_, 3002, text));
  data = 100;
  EXPECT_TRUE(ExchangeListViewItemData(FALSE, dlg_, 3002, data));
  // Loading deselects the rows before the match, and row 0 has none before it. This therefore
  // checks the first selected row, not that no later row is selected.
  EXPECT_EQ(selected(), 0);
  EXPECT_TRUE(ExchangeListViewItemText(TRUE, dlg_, 3002, text));
  EXPECT_EQ(text, L"Kitchen");

  // The first number goes into the highest byte, giving 0xC0A80114. Field 3 in the load below is
  // the last of the four, as fields count from 0.
  DWORD address = MAKEIPADDRESS(192, 168, 1, 20);
  EXPECT_TRUE(Exchange(FALSE, [&](CDataExchange* dx) { DDX_IPAddressEx(dx, 3003, address, 3); }));
  address = 0;
  EXPECT_TRUE(Exchange(TRUE, [&](CDataExchange* dx) { DDX_IPAddressEx(dx, 3003, address); }));
  EXPECT_EQ(address, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 20)));
}

TEST_F(HelpersTest, SpinControlIsTheWindowAfterTheEdit) {
  // The caller names the edit, yet the range lands on 3005. In a dialog template z-order follows
  // the order of the controls, so a spin control has to come directly after its edit.
  EXPECT_TRUE(SetSpinRange(dlg_, 3004, 1, 500));
  int lower = 0, upper = 0;
  SendMessageW(::GetDlgItem(dlg_, 3005), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
               reinterpret_cast<LPARAM>(&upper));
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 500);
  SetSpinPos(dlg_, 3004, 40);
  // Sets 41 and returns the 40 set just before; both lie inside the range 1 to 500, so neither is
  // clamped.
  EXPECT_EQ(SetSpinPos(dlg_, 3004, 41), 40);
  EXPECT_FALSE(SetSpinRange(dlg_, 3006, 0, 1));  // the last control: nothing after it
  EXPECT_EQ(SetSpinPos(dlg_, 3006, 1), -1);
}

// Builds a bar holding the file menu, which holds four items including the recent submenu, so
// copying and localising must both go two levels down.
TEST(MenuTest, DuplicatedAndLocalized) {
  HMENU recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, 11, L"Keep me");
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 10, L"id.open");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(recent), L"id.recent");
  AppendMenuW(file, MF_STRING | MF_CHECKED | MF_GRAYED, 12, L"ID.upper");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"id.file");
  test::UseLanguageFile(kLanguage, L"toolkit_menu.rdb");

  // Reads by position because separators and submenu items have no command id to look them up by.
  auto text = [](HMENU menu, int pos) {
    wchar_t buffer[64] = L"";
    GetMenuStringW(menu, static_cast<UINT>(pos), buffer, 64, MF_BYPOSITION);
    return std::wstring(buffer);
  };
  HMENU copy = DuplicateMenu(bar);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(GetMenuItemCount(copy), 1);
  HMENU copyFile = GetSubMenu(copy, 0);
  ASSERT_NE(copyFile, nullptr);
  // A submenu handle shared with the source would let LocalizeMenu change the source too, and the
  // two DestroyMenu calls at the end would destroy the same submenu twice.
  EXPECT_NE(copyFile, file);
  EXPECT_EQ(GetMenuItemCount(copyFile), 4);
  EXPECT_EQ(GetMenuItemID(copyFile, 0), 10u);
  EXPECT_TRUE(GetMenuState(copyFile, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(copyFile, 3, MF_BYPOSITION) & MF_CHECKED);
  EXPECT_TRUE(GetMenuState(copyFile, 3, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_EQ(text(GetSubMenu(copyFile, 2), 0), L"Keep me");

  EXPECT_TRUE(LocalizeMenu(copy));
  EXPECT_EQ(text(copy, 0), L"&File");
  EXPECT_EQ(text(copyFile, 0), L"&Open...");
  EXPECT_EQ(text(copyFile, 2), L"Recent");
  // The "id." prefix is matched with case, so this item keeps its text, as does "Keep me", which
  // has no prefix.
  EXPECT_EQ(text(copyFile, 3), L"ID.upper");
  EXPECT_EQ(text(GetSubMenu(copyFile, 2), 0), L"Keep me");
  EXPECT_EQ(text(file, 0), L"id.open");  // the source is not changed
  HMENU empty = CreatePopupMenu();
  EXPECT_FALSE(LocalizeMenu(empty));
  EXPECT_FALSE(LocalizeMenu(nullptr));
  DestroyMenu(empty);
  // Destroying a menu destroys its submenus as well, so file and recent need no call of their own.
  DestroyMenu(copy);
  DestroyMenu(bar);
}

TEST(WindowHelpersTest, OwnersSizesFontsAndWorkAreas) {
  auto popup = [](HWND owner, bool visible) {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | (visible ? WS_VISIBLE : 0), 0, 0, 200,
                           100, owner, nullptr, nullptr, nullptr);
  };
  HWND a = popup(nullptr, true), b = popup(nullptr, true);
  // One owned window is visible and one hidden: only the first is counted, but both are given the
  // new owner. All are created on this thread, the only one the two helpers look at.
  HWND owned1 = popup(a, true), owned2 = popup(a, false);
  EXPECT_EQ(CountVisibleOwnedWindows(a), 1);
  EXPECT_EQ(ReassignThreadWindowOwner(a, a), 0);
  EXPECT_EQ(ReassignThreadWindowOwner(a, b), 2);
  EXPECT_EQ(GetWindow(owned1, GW_OWNER), b);
  EXPECT_EQ(GetWindow(owned2, GW_OWNER), b);
  EXPECT_EQ(CountVisibleOwnedWindows(a), 0);
  EXPECT_EQ(CountVisibleOwnedWindows(b), 1);

  SIZE size = {};
  EXPECT_TRUE(GetWindowExtent(a, &size, kExtentWindow));
  EXPECT_EQ(size.cx, 200);
  // 3 sets both kind bits and so names neither the window nor the client area.
  EXPECT_FALSE(GetWindowExtent(a, &size, 3));
  SetWindowPos(b, nullptr, 0, 0, 260, 130, SWP_NOMOVE | SWP_NOZORDER);
  size = {10, 10};
  // The low two bits choose the extent of a, bits 4 and 5 that of b. The width becomes 10 + (260 -
  // 200) = 70 and the height 10 + (130 - 100) = 40.
  EXPECT_TRUE(AddWindowSizeDelta(a, b, &size, kExtentWindow | (kExtentWindow << 4)));
  EXPECT_EQ(size.cx, 70);
  EXPECT_EQ(size.cy, 40);
  // Owned windows go first, since destroying an owner destroys them too and would leave their
  // handles stale.
  for (HWND w : {owned1, owned2, a, b}) DestroyWindow(w);

  // The stock font belongs to the system and is not deleted; the bold copy belongs to the caller.
  HFONT bold = CreateBoldFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  ASSERT_NE(bold, nullptr);
  LOGFONTW logFont;
  GetObjectW(bold, sizeof logFont, &logFont);
  EXPECT_EQ(logFont.lfWeight, 700);
  DeleteObject(bold);
  EXPECT_EQ(CreateBoldFont(nullptr), nullptr);

  // Stands in for the machine's monitors with two side by side, chosen by whether the rectangle
  // starts at x 1024 or beyond; a null rectangle gives the primary one.
  MonitorLayoutHook previous = SetMonitorLayoutHook([](const RECT* nearTo, MonitorAreas* out) {
    const MonitorAreas primary = {{0, 0, 1024, 768}, {0, 0, 1024, 728}, true};
    const MonitorAreas second = {{1024, 0, 2048, 900}, {1024, 20, 2048, 900}, false};
    *out = nearTo && nearTo->left >= 1024 ? second : primary;
    return true;
  });
  RECT onSecond = {1100, 100, 1200, 200};
  EXPECT_TRUE(GetCombinedWorkArea(&onSecond));
  // The union of the work areas: right and bottom come from the second monitor, while top stays 0
  // from the primary although the second's work area starts at 20.
  EXPECT_TRUE(EqualRect(&onSecond, std::array<RECT, 1>{RECT{0, 0, 2048, 900}}.data()));
  // Starting on the primary monitor: the monitor of the bottom-right corner.
  RECT across = {900, 100, 1100, 200};
  // The left edge 900 finds the primary monitor, so the corner at (1100, 200) is tried next and
  // finds the second, which widens the result to 2048.
  EXPECT_TRUE(GetCombinedWorkArea(&across));
  EXPECT_EQ(across.right, 2048);
  RECT onPrimary = {10, 10, 20, 20};
  EXPECT_TRUE(GetCombinedWorkArea(&onPrimary));
  // Both corners are on the primary monitor, so only its work area remains: 728, not the full
  // height of 768.
  EXPECT_EQ(onPrimary.bottom, 728);
  SetMonitorLayoutHook(previous);
}

}  // namespace
}  // namespace ox
