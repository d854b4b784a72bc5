// The skinned menu bar (Wine, null driver): items cut from the template,
// mnemonics, and the menu mode driven by keys and messages posted to the
// bar; popups answered through the popup-menu seam, and the message-filter
// hook reached through CallMsgFilter while a popup is "open".
#include "core/skin/window/menu_bar.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/skin/window/testing/window_fixture.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

using namespace skintest;

constexpr UINT kOpen = 5001, kClose = 5002, kZoom = 5101, kSize1 = 5201, kSize2 = 5202, kAbout = 5301;

class MenuBarTest : public WindowTestBase {
 protected:
  void SetUp() override {
    WindowTestBase::SetUp();
    SetCursorPos(900, 700);  // away from the bar (a capture change moves the mouse)
    MakeFrame();
    ASSERT_TRUE(bar_.Create(&theme_, L"menubar", WS_VISIBLE, &frame_, 0xE830));
    bar_.MoveWindow(0, 0, 360, 24);
    // &File (Open, Close), &View (Zoom, Size > (1, 2)), &Help (About).
    file_ = CreatePopupMenu();
    AppendMenuW(file_, MF_STRING, kOpen, L"&Open");
    AppendMenuW(file_, MF_STRING, kClose, L"&Close");
    view_ = CreatePopupMenu();
    size_ = CreatePopupMenu();
    AppendMenuW(size_, MF_STRING, kSize1, L"&1");
    AppendMenuW(size_, MF_STRING, kSize2, L"&2");
    AppendMenuW(view_, MF_STRING, kZoom, L"&Zoom");
    AppendMenuW(view_, MF_POPUP, reinterpret_cast<UINT_PTR>(size_), L"&Size");
    help_ = CreatePopupMenu();
    AppendMenuW(help_, MF_STRING, kAbout, L"&About");
    HMENU menu = CreateMenu();
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file_), L"&File");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view_), L"&View");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(help_), L"he&lp");
    ASSERT_EQ(bar_.SetMenu(menu, &frame_, Id(u"id.menu.item")), S_OK);
    previous_ = SetPopupMenuHook([this](const PopupMenuRequest& r) {
      requests_.push_back(r);
      return answer_ ? answer_(r) : 0u;
    });
  }
  void TearDown() override {
    SetPopupMenuHook(previous_);
    WindowTestBase::TearDown();
  }
  void Key(UINT vk) { bar_.PostMessage(WM_KEYDOWN, vk, 0); }
  // Runs the menu mode as the frame's Alt (letter 0) or Alt+letter does.
  BOOL Alt(wchar_t letter = 0) {
    LRESULT result = -1;
    const BOOL handled = bar_.OnOwnerWndMsg(WM_SYSCOMMAND, SC_KEYMENU, letter, &result);
    EXPECT_EQ(result, 0);
    Pump();
    return handled;
  }
  std::vector<std::string> Selects() const {
    std::vector<std::string> out;
    for (const std::string& m : frame_.menuMessages)
      if (m.rfind("select", 0) == 0) out.push_back(m);
    return out;
  }
  // A message as a menu's loop hands it to the filter hook.
  static BOOL Filter(UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = {nullptr, message, wParam, lParam};
    return CallMsgFilterW(&msg, MSGF_MENU);
  }
  POINT ScreenCentre(int item) {
    const CVXControl* c = bar_.GetControlAt(1 + item);
    POINT pt = Centre(c);
    ClientToScreen(bar_.m_hWnd, &pt);
    return pt;
  }

  CVXMenuBar bar_;
  HMENU file_, view_, size_, help_;
  std::vector<PopupMenuRequest> requests_;
  std::function<UINT(const PopupMenuRequest&)> answer_;
  PopupMenuHook previous_;
};

TEST_F(MenuBarTest, ItemsAreCutFromTheTemplate) {
  ASSERT_EQ(bar_.GetItemCount(), 3);
  CVXControl* tmpl = bar_.GetControlAt(0);
  EXPECT_TRUE(tmpl->state & skin::kStateHidden);
  SIZE spacing = {}, text = {};
  tmpl->foreground->GetSize(&spacing, L"MM");
  ASSERT_GT(spacing.cx, 0);
  int left = tmpl->rect.left + (tmpl->rect.right - tmpl->rect.left) / 2;
  const wchar_t* texts[] = {L"&File", L"&View", L"he&lp"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* item = dynamic_cast<CVXMenuControl*>(bar_.GetControlAt(1 + i));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, texts[i]);
    tmpl->foreground->GetSize(&text, texts[i]);
    EXPECT_EQ(item->rect.left, left);
    EXPECT_EQ(item->rect.right - item->rect.left, text.cx + spacing.cx);
    EXPECT_EQ(item->rect.top, tmpl->rect.top);
    EXPECT_EQ(item->rect.bottom, tmpl->rect.bottom);
    left = item->rect.right;
  }
  EXPECT_EQ(dynamic_cast<CVXMenuControl*>(bar_.GetControlAt(2))->submenu, view_);
}

TEST_F(MenuBarTest, MnemonicsIgnoreTheCaseOfAsciiLetters) {
  struct Case {
    wchar_t ch;
    int item;
  } cases[] = {{L'f', 0}, {L'F', 0}, {L'v', 1}, {L'L', 2}, {L'h', -1}, {L'x', -1}, {L'&', -1}};
  for (const Case& c : cases) EXPECT_EQ(bar_.FindMnemonic(c.ch), c.item) << char(c.ch);
}

TEST_F(MenuBarTest, AltHighlightsTheFirstItemAndArrowsWrap) {
  Key(VK_LEFT);   // 0 -> 2
  Key(VK_RIGHT);  // 2 -> 0
  Key(VK_RIGHT);  // 0 -> 1
  // The loop tells the frame when it waits; Escape then leaves.
  frame_.onIdle = [this] { Key(VK_ESCAPE); };
  EXPECT_TRUE(Alt());
  EXPECT_TRUE(requests_.empty());  // nothing opened
  EXPECT_EQ(frame_.menuMessages.front(), "enter");
  EXPECT_EQ(frame_.menuMessages[1], "init");
  EXPECT_EQ(frame_.menuMessages.back(), "exit");
  EXPECT_EQ(Selects(), (std::vector<std::string>{"select 0", "select 2", "select 0", "select 1"}));
  EXPECT_FALSE(bar_.InMenuMode());
  EXPECT_EQ(bar_.GetHotItem(), -1);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(frame_.idles, 1);
}

TEST_F(MenuBarTest, AltLetterOpensItsItemAndAChosenCommandIsPostedOnce) {
  answer_ = [](const PopupMenuRequest&) { return kClose; };
  EXPECT_TRUE(Alt(L'F'));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].menu, file_);
  EXPECT_TRUE(requests_[0].flags & TPM_RETURNCMD);
  EXPECT_EQ(requests_[0].owner, frame_.m_hWnd);
  // Under the item's bottom-left corner.
  POINT corner = {bar_.GetControlAt(1)->rect.left, bar_.GetControlAt(1)->rect.bottom};
  ClientToScreen(bar_.m_hWnd, &corner);
  EXPECT_EQ(requests_[0].point.x, corner.x);
  EXPECT_EQ(requests_[0].point.y, corner.y);
  EXPECT_EQ(frame_.posted, (std::vector<UINT>{kClose}));
  EXPECT_FALSE(bar_.InMenuMode());
  EXPECT_FALSE(Alt(L'q'));  // no such mnemonic
}

// Dismissing a popup keeps the menu mode with its item hot; Down opens it
// again, Right moves on.
TEST_F(MenuBarTest, DismissedPopupKeepsMenuMode) {
  answer_ = [this](const PopupMenuRequest&) -> UINT {
    if (requests_.size() == 1) {
      Key(VK_RIGHT);
      Key(VK_DOWN);
    } else {
      Key(VK_ESCAPE);
    }
    return 0;
  };
  EXPECT_TRUE(Alt(L'f'));
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].menu, view_);
  EXPECT_TRUE(frame_.posted.empty());
}

// Inside a popup: Right on an entry with a submenu stays (the menu opens
// the submenu itself), Right on a plain entry opens the next bar item, Left
// in a nested submenu stays; a mouse move over another bar item switches
// once the cursor has moved.
TEST_F(MenuBarTest, ArrowsAndMouseInsideAPopupSwitchItems) {
  std::vector<int> hotAtOpen;
  answer_ = [&](const PopupMenuRequest& r) -> UINT {
    hotAtOpen.push_back(bar_.GetHotItem());
    if (r.menu == file_) {
      Filter(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP | MF_HILITE), reinterpret_cast<LPARAM>(view_));
      Filter(WM_KEYDOWN, VK_LEFT, 0);  // a nested menu: Left closes only it
      EXPECT_EQ(bar_.GetHotItem(), 0);
      Filter(WM_MENUSELECT, MAKEWPARAM(0, MF_HILITE), reinterpret_cast<LPARAM>(file_));
      Filter(WM_KEYDOWN, VK_RIGHT, 0);  // a plain entry of the item's own popup
      EXPECT_EQ(bar_.GetHotItem(), 1);
      return 0;
    }
    if (r.menu == view_) {
      Filter(WM_MENUSELECT, MAKEWPARAM(1, MF_POPUP | MF_HILITE), reinterpret_cast<LPARAM>(view_));
      Filter(WM_KEYDOWN, VK_RIGHT, 0);  // "Size" opens its submenu instead
      EXPECT_EQ(bar_.GetHotItem(), 1);
      POINT cursor;
      GetCursorPos(&cursor);
      Filter(WM_MOUSEMOVE, 0, MAKELPARAM(cursor.x, cursor.y));  // not moved yet
      EXPECT_EQ(bar_.GetHotItem(), 1);
      const POINT help = ScreenCentre(2);
      Filter(WM_MOUSEMOVE, 0, MAKELPARAM(help.x, help.y));
      EXPECT_EQ(bar_.GetHotItem(), 2);
      return 0;
    }
    Key(VK_ESCAPE);
    return 0;
  };
  EXPECT_TRUE(Alt(L'f'));
  ASSERT_EQ(requests_.size(), 3u);
  EXPECT_EQ(requests_[2].menu, help_);
  EXPECT_EQ(hotAtOpen, (std::vector<int>{0, 1, 2}));
  EXPECT_FALSE(bar_.InMenuMode());
}

TEST_F(MenuBarTest, ClicksOpenItemsAndAClickElsewhereLeaves) {
  // A click on an item enters the menu mode with its popup; once dismissed,
  // a click outside the items ends the mode (and stays for its window).
  answer_ = [this](const PopupMenuRequest&) -> UINT {
    bar_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(350, 12));
    return 0;
  };
  const POINT help = Centre(bar_.GetControlAt(3));
  bar_.PostMessage(WM_MOUSEMOVE, 0, At(help));
  bar_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(help));
  Pump();
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].menu, help_);
  EXPECT_FALSE(bar_.InMenuMode());
  EXPECT_EQ(frame_.menuMessages.back(), "exit");
}

// A message dispatched in the menu mode destroys the owner frame, and with
// it the self-deleting bar: the mode ends and nothing is written into the
// freed bar.
TEST_F(MenuBarTest, MenuModeEndsWhenADispatchedMessageDestroysTheBar) {
  using Watched = FreedWatch<CVXMenuBar>;
  auto* bar = Watched::Make();
  ASSERT_TRUE(bar->Create(&theme_, L"menubar", WS_VISIBLE, &frame_, 0xE831));
  bar->MoveWindow(0, 30, 360, 24);
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, kOpen, L"&Open");
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), L"&File");
  ASSERT_EQ(bar->SetMenu(menu, &frame_, Id(u"id.menu.item")), S_OK);
  constexpr UINT kDestroyFrame = WM_APP + 1;
  frame_.onMessage[kDestroyFrame] = [this] {
    frame_.DestroyWindow();
    return LRESULT(0);
  };
  frame_.PostMessage(kDestroyFrame);
  LRESULT result = -1;
  EXPECT_TRUE(bar->OnOwnerWndMsg(WM_SYSCOMMAND, SC_KEYMENU, 0, &result));
  ASSERT_TRUE(Watched::Freed());
  EXPECT_TRUE(Watched::Unchanged());
  Watched::Free();
  EXPECT_EQ(GetCapture(), nullptr);
}

// A popup of an item near the monitor's top-left edge opens inside it.
TEST_F(MenuBarTest, PopupsOpenInsideTheMonitor) {
  bar_.SetWindowPos(nullptr, -200, -100, 360, 24, SWP_NOZORDER | SWP_NOACTIVATE);
  frame_.SetWindowPos(nullptr, -100, -100, 360, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  answer_ = [this](const PopupMenuRequest&) -> UINT { return kAbout; };
  EXPECT_TRUE(Alt(L'l'));
  ASSERT_EQ(requests_.size(), 1u);
  POINT origin = {0, 0};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST), &monitor));
  EXPECT_GE(requests_[0].point.x, monitor.rcMonitor.left);
  EXPECT_GE(requests_[0].point.y, monitor.rcMonitor.top);
  EXPECT_EQ(frame_.posted, (std::vector<UINT>{kAbout}));
}

}  // namespace
}  // namespace ox
