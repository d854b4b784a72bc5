// The thread's tool tip under Wine's comctl32: tools found by a window's
// OnToolHitTest as the mouse moves, and their texts asked for along the
// command route (the window, its frame, the main window).
#include "framework/tooltip/tooltip.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/app/app.h"
#include "framework/frame/frame.h"

namespace ox {
namespace {

// A skin-like window: three tools side by side, 50 pixels each, with ids
// 601, 602 and 603 and their texts asked for.
class ToolWindow : public CWnd {
 public:
  ToolWindow() {
    AddNotify(TTN_NEEDTEXTW, 602, 602, [](UINT, NMHDR* header, LRESULT*) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
      info->lpszText = const_cast<wchar_t*>(L"Tip from the window");
      return true;
    });
  }
  INT_PTR OnToolHitTest(POINT pt, TOOLINFOW* info) const override {
    if (pt.x < 0 || pt.x >= 150 || pt.y < 0 || pt.y >= 50) return -1;
    const int slot = pt.x / 50;
    info->hwnd = m_hWnd;
    info->uId = 601 + static_cast<UINT_PTR>(slot);
    info->rect = {slot * 50, 0, slot * 50 + 50, 50};
    info->lpszText = LPSTR_TEXTCALLBACKW;
    info->uFlags = TTF_ALWAYSTIP | TTF_ABSOLUTE;
    return static_cast<INT_PTR>(info->uId);
  }
};

class MainFrame : public CFrameWnd, public IMainWindow {
 public:
  MainFrame() {
    m_bAutoDelete = FALSE;
    AddNotify(TTN_NEEDTEXTW, 603, 603, [](UINT, NMHDR* header, LRESULT*) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
      lstrcpynW(info->szText, L"Tip from the main window", 80);
      info->lpszText = info->szText;
      return true;
    });
  }
  HWND GetHwnd() const override { return m_hWnd; }
  int ShowMessage(const wchar_t*, UINT, UINT) override { return IDOK; }
  HWND GetActiveFrame() const override { return nullptr; }
  HWND GetVideoPlayer() const override { return nullptr; }
};

TEST(ToolTipTest, TextsComeAlongTheRoute) {
  CAppBase app;
  SetApp(&app);
  MainFrame main;
  ASSERT_TRUE(main.Create(nullptr, L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 100, 100}));
  SetThreadMainWindow(&main);
  CFrameWnd frame;
  frame.m_bAutoDelete = FALSE;
  // A frame owned by the main window (as the player's floating frames are).
  ASSERT_TRUE(frame.Create(nullptr, L"frame", WS_POPUP | WS_VISIBLE, {0, 0, 300, 100}, &main));
  ToolWindow tools;
  ASSERT_TRUE(tools.Create(nullptr, L"", WS_VISIBLE, {10, 10, 200, 80}, &frame, 1));
  tools.EnableToolTips();

  auto moveTo = [&](int x, int y) {
    tools.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    RunOptions options;
    options.timeoutMs = 100;
    options.idle = false;
    RunUntil(nullptr, options);
  };
  struct Case {
    int x;
    UINT_PTR id;
    const wchar_t* text;
  } cases[] = {
      {10, 601, L"Tip from the frame's strings"},  // the frame's default
      {60, 602, L"Tip from the window"},           // the window's own handler
      {110, 603, L"Tip from the main window"},     // on to the main window
  };
  for (const Case& c : cases) {
    moveTo(c.x, 20);
    CToolTipCtrl* tip = GetThreadToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->GetToolCount(), 1) << c.x;
    EXPECT_EQ(tip->GetText(tools.m_hWnd, c.id), c.text) << c.x;
  }
  // Off every tool: the tool goes.
  moveTo(170, 20);
  EXPECT_EQ(GetThreadToolTip()->GetToolCount(), 0);
  // A window without tool tips has none.
  moveTo(20, 20);
  EXPECT_EQ(GetThreadToolTip()->GetToolCount(), 1);
  tools.EnableToolTips(FALSE);
  moveTo(20, 20);
  EXPECT_EQ(GetThreadToolTip()->GetToolCount(), 0);

  DestroyThreadToolTip();
  SetThreadMainWindow(nullptr);
  SetApp(nullptr);
}

}  // namespace
}  // namespace ox
