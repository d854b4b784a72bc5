// The remote menu's items and their ids: the definitions in reverse order
// with the current one marked, at most ten of them, and at most 51
// simulator entries.
#include "core/ui/remote/remote_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ox {
namespace {

// Texts of more than 127 characters come back cut, as the buffer also holds the terminating null.
std::wstring ItemText(HMENU menu, int position) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
  return text;
}

// Both bits are needed: the type says the mark is drawn as a radio bullet, the state says it is
// set. An ordinary check mark sets only the state.
bool Radio(HMENU menu, int position) {
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_FTYPE | MIIM_STATE;
  GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
  return (item.fType & MFT_RADIOCHECK) && (item.fState & MFS_CHECKED);
}

TEST(RemoteMenu, DefinitionsInReverseOrderWithTheCurrentMarked) {
  HMENU menu = CreatePopupMenu();
  // An item that is there beforehand shows that the definitions go above existing ones: it ends up
  // at position 3.
  AppendMenuW(menu, MF_STRING, 43000, L"Commands");
  EXPECT_EQ(InsertDefinitionItems(menu, {L"One", L"Two", L"Three"}, 1), 3);
  EXPECT_EQ(ItemText(menu, 0), L"Three");
  EXPECT_EQ(ItemText(menu, 1), L"Two");
  EXPECT_EQ(ItemText(menu, 2), L"One");
  // Position 0 holds the name inserted last, index 2, hence 41090 + 2.
  EXPECT_EQ(GetMenuItemID(menu, 0), 41092u);
  EXPECT_EQ(GetMenuItemID(menu, 2), 41090u);
  EXPECT_TRUE(Radio(menu, 1));
  EXPECT_FALSE(Radio(menu, 0));
  DestroyMenu(menu);
}

TEST(RemoteMenu, AnEleventhDefinitionGetsNoIdOfAnotherCommand) {
  HMENU menu = CreatePopupMenu();
  std::vector<std::wstring> names;
  for (int i = 0; i < 11; ++i) names.push_back(L"Remote " + std::to_wstring(i));
  // The current index 10 is the eleventh name, for which the loop stops before inserting or
  // marking anything.
  EXPECT_EQ(InsertDefinitionItems(menu, names, 10), 10);
  ASSERT_EQ(GetMenuItemCount(menu), 10);
  for (int i = 0; i < 10; ++i) {
    const UINT id = GetMenuItemID(menu, i);
    EXPECT_GE(id, 41090u);
    EXPECT_LE(id, 41099u);  // 41100 is the video-size command
  }
  DestroyMenu(menu);
}

TEST(RemoteMenu, SimulatorEntriesStopAtTheirRange) {
  std::vector<SRemoteInfo> list;
  // Sixty entries exceed the range of 51, so the indexes 51 to 59 get no item.
  for (int i = 0; i < 60; ++i)
    list.push_back({L"{guid}", L"Device " + std::to_wstring(i), L"type.brand." + std::to_wstring(i)});
  HMENU menu = BuildSimulatorMenu(list, L"type.brand.3");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 51);
  EXPECT_EQ(GetMenuItemID(menu, 0), 41800u);
  EXPECT_EQ(GetMenuItemID(menu, 50), 41850u);
  // Entries are appended, so unlike the definitions they keep the list's order and index 3 is also
  // position 3.
  EXPECT_TRUE(Radio(menu, 3));
  EXPECT_FALSE(Radio(menu, 4));
  // BuildSimulatorMenu has detached the handle, which leaves destroying it to the test.
  DestroyMenu(menu);
  EXPECT_EQ(BuildSimulatorMenu({}, L""), nullptr);
  // No definition, no menu.
  RemoteDatabase db;
  RemoteMenuRequest request;
  request.db = &db;
  EXPECT_EQ(BuildRemoteMenu(request, nullptr), nullptr);
}

}  // namespace
}  // namespace ox
