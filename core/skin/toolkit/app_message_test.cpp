// AppMessageBox as the core binds it: through the player's main window (the
// core's stand-in frame) or, without one, the application object; both show
// the customised message box.
#include "core/lang/app_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app/ostrel_app.h"
#include "core/app/testing/stand_in_main_window.h"
#include "core/skin/toolkit/message_box.h"
#include "core/skin/toolkit/testing/box_probe.h"
#include "framework/app/app.h"

namespace ox {
namespace {

// What a timer on the test's thread saw of the open box; it presses Yes.
struct Seen {
  HWND box = nullptr;
  HWND owner = nullptr;
  std::wstring caption, text;
  bool icon = false;
};
Seen* g_seen = nullptr;

void CALLBACK PressYes(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = test::FindThreadMessageBox();
  if (!box || !g_seen || g_seen->box) return;
  g_seen->box = box;
  g_seen->owner = GetWindow(box, GW_OWNER);
  wchar_t buffer[256] = L"";
  GetWindowTextW(box, buffer, 256);
  g_seen->caption = buffer;
  GetDlgItemTextW(box, 0xFFFF, buffer, 256);
  g_seen->text = buffer;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0))
      g_seen->icon = true;
  SendMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
}

int ShowSeen(Seen& seen, const wchar_t* text, UINT type) {
  g_seen = &seen;
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &PressYes);
  int result = AppMessageBox(text, type);
  KillTimer(nullptr, timer);
  g_seen = nullptr;
  return result;
}

TEST(AppMessageBoxTest, ShownThroughTheCustomisedMessageBox) {
  MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  COstrelApp app;
  SetApp(&app);
  app.SetAppTitle(L"Ostrelbox Player");

  // With the main window: its box, owned by it, with the exclamation icon.
  std::unique_ptr<IPlayerMainWindow> window = MakeStandInMainWindow();
  ASSERT_TRUE(window->Create(SW_SHOW));
  SetThreadMainWindow(window.get());
  Seen seen;
  EXPECT_EQ(ShowSeen(seen, L"Create a new profile?", MB_YESNO), IDYES);
  ASSERT_NE(seen.box, nullptr);
  EXPECT_EQ(seen.owner, window->GetHwnd());
  EXPECT_EQ(seen.caption, L"Ostrelbox Player");
  EXPECT_EQ(seen.text, L"Create a new profile?");
  EXPECT_TRUE(seen.icon);
  // It is the window's customised box that shows it: disabled, nothing is
  // shown and the answer is OK.
  ASSERT_NE(window->GetMessageBox(), nullptr);
  int asked = 0;
  SetMessageBoxHandler([&](const MessageBoxRequest&) { return ++asked, IDNO; });
  window->GetMessageBox()->m_bEnabled = FALSE;
  EXPECT_EQ(AppMessageBox(L"Not shown", MB_YESNO), IDOK);
  EXPECT_EQ(asked, 0);
  window->GetMessageBox()->m_bEnabled = TRUE;
  EXPECT_EQ(AppMessageBox(L"Through the seam", MB_YESNO), IDNO);
  EXPECT_EQ(asked, 1);
  SetThreadMainWindow(nullptr);
  window.reset();

  // Without a main window: the application's own box, with its title.
  app.GetMessageBox().m_bEnabled = FALSE;
  EXPECT_EQ(AppMessageBox(L"Not shown", MB_YESNO), IDOK);
  EXPECT_EQ(asked, 1);
  app.GetMessageBox().m_bEnabled = TRUE;
  SetMessageBoxHandler(nullptr);
  Seen alone;
  EXPECT_EQ(ShowSeen(alone, L"No window", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(alone.caption, L"Ostrelbox Player");
  EXPECT_EQ(alone.owner, nullptr);
  SetApp(nullptr);
  SetMessageBoxHandler(previous);
}

}  // namespace
}  // namespace ox
