// Frames under Wine: resource 1 (menu, accelerators, icon, title), bar
// layout with WM_SIZEPARENT, accelerators through the message loop, menu
// and bar command states after one idle pass, the title at idle time,
// WM_FLOATSTATUS while a modal loop keeps the frame disabled, ID_APP_EXIT
// ending the loop and the frame deleting itself.
#include "framework/frame/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/testing/main_window_of.h"
#include "framework/gdi/gdi.h"
#include "framework/menu/menu.h"
#include "framework/routing/cmd_ui.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using Log = std::vector<std::string>;

// kNoHandler gets neither a command nor an update handler, so that its controls show the automatic
// disabling. kBar, kCheck and kText have update handlers only.
constexpr UINT kOne = 501, kOff = 502, kNoHandler = 503, kBar = 504, kCheck = 505,
               kText = 506;

class TestFrame : public CFrameWnd {
 public:
  explicit TestFrame(Log* log) : log_(log) {
    // The tests keep this frame on the stack, where deleting itself would be fatal.
    m_bAutoDelete = FALSE;
    AddCommand(kOne, [this] { log_->push_back("one"); });
    AddCommand(kOff, [this] { log_->push_back("off"); });
    AddUpdate(kOff, [](CCmdUI* ui) { ui->Enable(FALSE); });
    AddUpdate(kBar, [](CCmdUI* ui) { ui->SetCheck(1); });
    AddUpdate(kCheck, [](CCmdUI* ui) { ui->SetCheck(1); });
    AddUpdate(kText, [](CCmdUI* ui) { ui->SetText(L"idle text"); });
  }
  OptResult OnFloatStatus(UINT flags) override {
    // The enabled state is logged as seen inside the handler, which shows that the system changed
    // it before the message came.
    log_->push_back("frame float " + std::to_string(flags) + " enabled " +
                    std::to_string(IsWindowEnabled()));
    return 0;
  }
  Log* log_;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { SetApp(&app_); }
  void TearDown() override {
    SetThreadMainWindow(nullptr);
    SetApp(nullptr);
  }
  CAppBase app_;
  Log log_;
};

TEST_F(FrameTest, LoadFrameTakesResourceOne) {
  TestFrame frame(&log_);
  ASSERT_TRUE(frame.LoadFrame(1));
  EXPECT_EQ(frame.GetWindowText(), L"Test Frame");
  CMenu menu(frame.GetMenu());
  ASSERT_EQ(menu.GetMenuItemCount(), 2);
  EXPECT_EQ(menu.GetMenuString(0, MF_BYPOSITION), L"&File");
  EXPECT_NE(frame.m_hAccelTable, nullptr);
  EXPECT_NE(GetClassLongPtrW(frame.m_hWnd, GCLP_HICON), 0);
  EXPECT_TRUE(frame.IsFrameWnd());
}

TEST_F(FrameTest, BarsTakeTheirEdgesAndThePaneTheRest) {
  TestFrame frame(&log_);
  // WS_POPUP alone has no border or caption, so the client area is the full 300 x 200 and the
  // numbers below are exact.
  ASSERT_TRUE(frame.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, {0, 0, 300, 200}));
  CControlBar top, bottom, left;
  ASSERT_TRUE(top.Create(&frame, CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR, 20));
  ASSERT_TRUE(bottom.Create(&frame, CBRS_ALIGN_BOTTOM, AFX_IDW_STATUS_BAR, 30));
  // The style replaces the default, which has WS_VISIBLE; hidden, the bar must take no room.
  ASSERT_TRUE(left.Create(&frame, CBRS_ALIGN_LEFT, AFX_IDW_TOOLBAR + 2, 40, WS_CHILD));  // hidden
  CWnd pane;
  ASSERT_TRUE(pane.Create(nullptr, L"", WS_VISIBLE, {0, 0, 1, 1}, &frame, AFX_IDW_PANE_FIRST));
  auto placed = [&](const CWnd& w) {
    RECT r = w.GetWindowRect();
    frame.ScreenToClient(&r);
    return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
  };
  frame.RecalcLayout();
  EXPECT_EQ(placed(top), (std::vector<LONG>{0, 0, 300, 20}));
  EXPECT_EQ(placed(bottom), (std::vector<LONG>{0, 170, 300, 200}));
  // The pane starts below the 20 of the top bar and ends at 200 - 30 = 170; the hidden bar's 40
  // are not taken off.
  EXPECT_EQ(placed(pane), (std::vector<LONG>{0, 20, 300, 170}));
  // A new size lays them out again; a shown bar takes its room too.
  left.ShowWindow(SW_SHOWNA);
  // No call to RecalcLayout is needed here: the size message leads to it through OnSize.
  frame.MoveWindow(0, 0, 400, 250);
  EXPECT_EQ(placed(top), (std::vector<LONG>{0, 0, 400, 20}));
  EXPECT_EQ(placed(bottom), (std::vector<LONG>{0, 220, 400, 250}));
  // Asked after top and bottom, it has only the height between them, 20 to 250 - 30 = 220.
  EXPECT_EQ(placed(left), (std::vector<LONG>{0, 20, 40, 220}));
  EXPECT_EQ(placed(pane), (std::vector<LONG>{40, 20, 400, 220}));
}

TEST_F(FrameTest, AcceleratorsRunCommandsThatAreEnabled) {
  TestFrame frame(&log_);
  ASSERT_TRUE(frame.LoadFrame(1, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  CWnd pane;
  ASSERT_TRUE(pane.Create(nullptr, L"", WS_VISIBLE, {0, 0, 10, 10}, &frame, AFX_IDW_PANE_FIRST));
  SetThreadMainWindow(nullptr);
  // The keys go to the pane while the table is the frame's, so the frame has to see messages meant
  // for its children. F6 comes first: a command run by it would be logged ahead of "one" and fail
  // the comparison.
  pane.PostMessage(WM_KEYDOWN, VK_F6);
  pane.PostMessage(WM_KEYDOWN, VK_F5);
  RunOptions options;
  options.timeoutMs = 5000;
  // Ends at the first logged command; the 5 seconds are only reached when none runs.
  RunUntil([&] { return !log_.empty(); }, options);
  EXPECT_EQ(log_, Log{"one"});
}

TEST_F(FrameTest, CommandStatesAfterOneIdlePass) {
  TestFrame frame(&log_);
  // Visible from the start, because a bar updates its controls at idle time only while it is
  // visible.
  ASSERT_TRUE(frame.LoadFrame(1, WS_OVERLAPPEDWINDOW | WS_VISIBLE | FWS_ADDTOTITLE));
  CControlBar bar;
  ASSERT_TRUE(bar.Create(&frame, CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR, 24));
  struct Item {
    UINT id;
    DWORD style;
    const wchar_t* cls;
  } items[] = {{kOne, BS_PUSHBUTTON, L"BUTTON"},     {kNoHandler, BS_PUSHBUTTON, L"BUTTON"},
               {kOff, BS_PUSHBUTTON, L"BUTTON"},     {kCheck, BS_AUTOCHECKBOX, L"BUTTON"},
               {kText, 0, L"STATIC"},                {ID_APP_EXIT, BS_PUSHBUTTON, L"BUTTON"}};
  std::vector<HWND> controls;
  for (const Item& item : items)
    controls.push_back(CreateWindowExW(0, item.cls, L"", WS_CHILD | WS_VISIBLE | item.style, 0, 0,
                                       20, 20, bar.m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)),
                                       nullptr, nullptr));
  frame.SetTitle(L"Renamed");
  EXPECT_EQ(frame.GetWindowText(), L"Test Frame");  // not before the idle pass

  RunOptions options;
  options.timeoutMs = 200;
  // Without a condition the loop runs for the whole 200 ms, time enough for an idle pass.
  RunUntil(nullptr, options);

  EXPECT_TRUE(IsWindowEnabled(controls[0]));   // a handler on the frame
  EXPECT_FALSE(IsWindowEnabled(controls[1]));  // no handler anywhere
  EXPECT_FALSE(IsWindowEnabled(controls[2]));  // disabled by its update handler
  // Set by the update handler; as an automatic check box it needs no command handler to stay
  // enabled.
  EXPECT_EQ(SendMessageW(controls[3], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(CWnd(controls[4]).GetWindowText(), L"idle text");
  EXPECT_TRUE(IsWindowEnabled(controls[5]));  // the application's handler
  EXPECT_EQ(frame.GetWindowText(), L"Renamed");

  // The menu's items when its popups open.
  CMenu menu(frame.GetMenu());
  CMenu file(menu.GetSubMenu(0)), view(menu.GetSubMenu(1));
  // The last argument holds the popup's position in its low word and the window menu flag in its
  // high word; 0 and 1 leave the flag clear, so OnInitMenuPopup updates the items.
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file.m_hMenu), 0);
  frame.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(view.m_hMenu), 1);
  EXPECT_FALSE(file.GetMenuState(kOne, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(file.GetMenuState(kOff, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(file.GetMenuState(kNoHandler, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(file.GetMenuState(ID_APP_EXIT, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(view.GetMenuState(kBar, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(FrameTest, FloatingWindowsFollowTheFrameThroughAModalLoop) {
  TestFrame frame(&log_);
  ASSERT_TRUE(frame.Create(nullptr, L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 300, 200}));
  struct Floating : CWnd {
    Floating(Log* log, std::string name) : log(log), name(std::move(name)) {}
    OptResult OnFloatStatus(UINT flags) override {
      log->push_back(name + " float " + std::to_string(flags));
      return 0;
    }
    Log* log;
    std::string name;
  } owned(&log_, "owned"), ownedByOwned(&log_, "owned2"), stranger(&log_, "stranger");
  ASSERT_TRUE(owned.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, frame.m_hWnd, nullptr));
  // Owned through another window: NotifyFloatingWindows must climb from it to owned and then to
  // the frame.
  ASSERT_TRUE(
      ownedByOwned.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, owned.m_hWnd, nullptr));
  // Has no owner, so its name must not turn up in the log.
  ASSERT_TRUE(stranger.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  struct Dialog : CWnd {
    bool ended = false;
    Log* log;
    OptResult OnKickIdle(UINT, LONG) override {
      log->push_back("dialog idle");
      // Posted rather than ending the wait here, so the loop has to handle a further message
      // before it stops.
      PostMessage(WM_APP);
      return 0;
    }
    OptResult OnMessage(UINT message, WPARAM, LPARAM) override {
      if (message == WM_APP) ended = true;
      return {};
    }
  } dialog;
  dialog.log = &log_;
  // The frame owns the dialog too, so it is also sent WM_FLOATSTATUS, but it logs nothing for it.
  ASSERT_TRUE(dialog.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, frame.m_hWnd,
                              nullptr));

  // What a modal dialog does with its owner.
  frame.EnableWindow(FALSE);
  RunOptions options;
  options.kickIdle = dialog.m_hWnd;
  options.timeoutMs = 5000;
  RunUntil([&] { return dialog.ended; }, options);
  frame.EnableWindow(TRUE);

  const std::string off = std::to_string(FS_DISABLE), on = std::to_string(FS_ENABLE);
  // WM_ENABLE is sent, not posted, so the three disable entries are logged before the loop begins.
  Log expected = {"frame float " + off + " enabled 0", "owned float " + off, "owned2 float " + off,
                  "dialog idle", "frame float " + on + " enabled 1", "owned float " + on,
                  "owned2 float " + on};
  // The order among the frame's windows is the system's window order.
  std::sort(log_.begin(), log_.begin() + 3);
  // Each side of the loop is sorted on its own: entries 0 to 2 and 4 to 6. Entry 3, "dialog idle",
  // stays where it is, so the test still proves that disabling came before the loop and enabling
  // after.
  std::sort(log_.begin() + 4, log_.end());
  std::sort(expected.begin(), expected.begin() + 3);
  std::sort(expected.begin() + 4, expected.end());
  EXPECT_EQ(log_, expected);
}

TEST_F(FrameTest, AFrameObjectGoingAwayEndsItsWindowAsAFrame) {
  HWND hwnd;
  {
    auto* frame = new test::MainWindowOf<CFrameWnd>;
    ASSERT_TRUE(frame->LoadFrame(1));
    SetThreadMainWindow(frame);
    hwnd = frame->m_hWnd;
    delete frame;  // not twice: PostNcDestroy must not delete it again
  }
  SetThreadMainWindow(nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  // Its OnDestroy ran: the main window's end asks the loop to end.
  MSG msg;
  // PM_REMOVE also takes the quit message off the queue, where it would end the message loop of
  // the next test on this thread.
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(FrameTest, AppExitEndsTheLoopAndTheFrameDeletesItself) {
  // Static because a local class cannot use the test's automatic variables, and set again each
  // time so that a repeated run starts afresh.
  static bool deleted;
  deleted = false;
  struct MainFrame : test::MainWindowOf<CFrameWnd> {
    ~MainFrame() override { deleted = true; }
  };
  // Not deleted by the test: PostNcDestroy does it once the window is gone.
  auto* frame = new MainFrame;
  ASSERT_TRUE(frame->LoadFrame(1, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
  SetThreadMainWindow(frame);
  frame->PostMessage(WM_COMMAND, ID_APP_EXIT, 0);
  // The 0 is the exit code OnDestroy gives PostQuitMessage for the main window. The frame must not
  // be used after this line.
  EXPECT_EQ(app_.RunMessageLoop(), 0);
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace ox

namespace ox {
namespace {

// Paints on a real display (scripts/xvfb-run sets OX_SCREENSHOT): a frame
// with its menu, a tool bar, a status bar and a pane after one idle pass;
// the picture is saved for a person to look at.
TEST(FrameScreenTest, PaintsAFrameWithItsMenuAndBars) {
  const char* path = getenv("OX_SCREENSHOT");
  if (!path) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  CAppBase app;
  SetApp(&app);
  Log log;
  TestFrame frame(&log);
  ASSERT_TRUE(frame.LoadFrame(1));
  frame.SetWindowPos(nullptr, 20, 20, 420, 300, SWP_NOZORDER);
  CControlBar toolBar, statusBar;
  ASSERT_TRUE(toolBar.Create(&frame, CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR, 32));
  ASSERT_TRUE(statusBar.Create(&frame, CBRS_ALIGN_BOTTOM, AFX_IDW_STATUS_BAR, 24));
  struct Button {
    const wchar_t* text;
    UINT id;
    DWORD style;
  } buttons[] = {{L"One", kOne, BS_PUSHBUTTON},
                 {L"Off", kOff, BS_PUSHBUTTON},
                 {L"No handler", kNoHandler, BS_PUSHBUTTON},
                 {L"Check", kCheck, BS_AUTOCHECKBOX}};
  // Steps of 96 with buttons 90 wide leave gaps of 6: they start at 4, 100, 196 and 292.
  int x = 4;
  for (const Button& b : buttons) {
    CreateWindowExW(0, L"BUTTON", b.text, WS_CHILD | WS_VISIBLE | b.style, x, 4, 90, 24,
                    toolBar.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)),
                    nullptr, nullptr);
    x += 96;
  }
  CreateWindowExW(0, L"STATIC", L"status", WS_CHILD | WS_VISIBLE, 4, 4, 300, 16,
                  statusBar.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kText)), nullptr,
                  nullptr);
  // The id AFX_IDW_PANE_FIRST makes the edit control the pane, so the layout replaces its 10 x 10
  // with the room between the bars.
  CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"The pane: the room the bars leave.",
                  WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 10, 10, frame.m_hWnd,
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)), nullptr,
                  nullptr);
  frame.SetTitle(L"Frame with a menu and two bars");
  frame.ShowWindow(SW_SHOW);
  RunOptions options;
  options.timeoutMs = 500;
  RunUntil(nullptr, options);
  // Repaints the frame and its children at once; the second run lets whatever messages this leaves
  // be handled before the picture is taken.
  RedrawWindow(frame.m_hWnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_ERASE);
  RunUntil(nullptr, options);

  const RECT r = frame.GetWindowRect();
  const int width = r.right - r.left, height = r.bottom - r.top;
  std::vector<uint32_t> pixels = test::CaptureScreen(r);
  ASSERT_TRUE(test::SaveBitmap(path, width, height, pixels));
  EXPECT_EQ(frame.GetWindowText(), L"Frame with a menu and two bars");
  // Something was painted: more than a few colours.
  std::vector<uint32_t> colours = pixels;
  // std::unique drops only equal neighbours, so the pixels are sorted first; what remains is the
  // number of different colours, which must be 5 or more.
  std::sort(colours.begin(), colours.end());
  EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 4);
  SetApp(nullptr);
}

}  // namespace
}  // namespace ox
