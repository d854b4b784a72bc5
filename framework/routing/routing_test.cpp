// Command routing and command state through real windows, menus and
// controls: the route (window, frame, main window, application), ranges,
// notifications, control codes, declining handlers, ContinueRouting, disable-if-no-handler,
// the menu and control kinds of CCmdUI and one of our own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/app/app.h"
#include "framework/app/testing/main_window_of.h"
#include "framework/menu/menu.h"
#include "framework/routing/cmd_ui.h"
#include "framework/window/window.h"

namespace ox {
namespace {

using Log = std::vector<std::string>;

// A target that handles the ids it is given and records which ran.
template <class Base>
class Handling : public Base {
 public:
  Handling(Log* log, const char* name, std::vector<UINT> ids) : log_(log), name_(name) {
    // AddCommand's wrapper returns true, so the first target with the id ends the route and a
    // command leaves a single entry, such as "child 1".
    for (UINT id : ids)
      this->AddCommand(id, [this, id] { log_->push_back(name_ + " " + std::to_string(id)); });
  }
  Log* log_;
  std::string name_;
};

class FrameLike : public Handling<CWnd> {
 public:
  using Handling::Handling;
  bool IsFrameWnd() const override { return true; }
};

using MainWindow = test::MainWindowOf<Handling<CWnd>>;

// The id sets are nested: the child has 1, the frame adds 2, the main window 3 and the application
// 4. The name logged for an id therefore shows how far along the route it travelled.
class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(main_.CreateEx(0, nullptr, L"main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                               nullptr));
    // Created with no parent, like main_, so the main window can only be reached through
    // SetThreadMainWindow and not up a parent chain.
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr));
    ASSERT_TRUE(child_.Create(nullptr, L"", WS_VISIBLE, {0, 0, 100, 100}, &frame_, 50));
    SetThreadMainWindow(&main_);
    SetAppCmdTarget(&app_);
  }
  void TearDown() override {
    // Both registrations point at members of this fixture, so they are cleared before those
    // members are destroyed.
    SetThreadMainWindow(nullptr);
    SetAppCmdTarget(nullptr);
  }
  // Commands start at the child, the near end of the route. SendMessage returns after the handling
  // is done, so the log can be checked at once.
  void Command(UINT id, WORD code = 0) { child_.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), 0); }

  // Declared before the targets, which keep its address, so that it is built first and destroyed
  // last.
  Log log_;
  Handling<CCmdTarget> app_{&log_, "app", {1, 2, 3, 4}};
  MainWindow main_{&log_, "main", {1, 2, 3}};
  FrameLike frame_{&log_, "frame", {1, 2}};
  Handling<CWnd> child_{&log_, "child", {1}};
};

TEST_F(RouteTest, ACommandGoesToTheFirstTargetOnTheRoute) {
  // All four targets have id 1, yet only the child logs it. Id 5 is in no table and leaves no
  // entry.
  for (UINT id : {1u, 2u, 3u, 4u, 5u}) Command(id);
  EXPECT_EQ(log_, (Log{"child 1", "frame 2", "main 3", "app 4"}));
  EXPECT_EQ(child_.GetParentFrame(), &frame_);
  EXPECT_EQ(CWnd::GetMainWnd(), &main_);
}

TEST_F(RouteTest, RangesNotificationsControlCodesAndDecliningHandlers) {
  struct Target : FrameLike {
    using FrameLike::FrameLike;
    // A control's notification code is the window's own to decode.
    OptResult OnCommand(UINT id, UINT code, HWND control) override {
      // Only EN_CHANGE from control 78 is taken here. Its EN_SETFOCUS goes to the base class, and
      // the expected log has no entry for it.
      if (id == 78 && code == EN_CHANGE) {
        log_->push_back("change");
        return 0;
      }
      return FrameLike::OnCommand(id, code, control);
    }
  };
  Target frame(&log_, "frame", {});
  ASSERT_TRUE(frame.CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  // Both ends of the range belong to it: 20 and 29 run the handler, while 19 falls just outside
  // and logs nothing.
  frame.AddCommandRange(20, 29, [this](UINT id) { log_.push_back("skin " + std::to_string(id)); });
  // A handler entry that may decline.
  auto maybe = [this](UINT id, void*) {
    log_.push_back("maybe " + std::to_string(id));
    return id == 30;
  };
  frame.AddEntry(CN_COMMAND, 30, 30, maybe);
  // For id 4 the handler logs and returns false, so OnCmdMsg reports it unhandled. The main window
  // lacks id 4, and the application then logs "app 4".
  frame.AddEntry(CN_COMMAND, 4, 4, maybe);
  frame.AddNotify(NM_DBLCLK, 77, 77, [this](UINT, NMHDR* header, LRESULT* result) {
    log_.push_back("dblclk " + std::to_string(header->idFrom));
    *result = 9;
    return true;
  });
  // For a child window the menu argument carries the control id, here 78.
  HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD, 0, 0, 10, 10, frame.m_hWnd,
                              reinterpret_cast<HMENU>(78), nullptr, nullptr);

  for (UINT id : {19u, 20u, 29u, 30u, 4u}) frame.SendMessage(WM_COMMAND, id, 0);
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(78, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
  frame.SendMessage(WM_COMMAND, MAKEWPARAM(78, EN_SETFOCUS), reinterpret_cast<LPARAM>(edit));
  NMHDR header = {nullptr, 77, static_cast<UINT>(NM_DBLCLK)};
  EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&header)), 9);
  header.idFrom = 76;  // no handler: default processing
  EXPECT_EQ(frame.SendMessage(WM_NOTIFY, 76, reinterpret_cast<LPARAM>(&header)), 0);
  // A handler that declines lets the route go on (to the app).
  EXPECT_EQ(log_, (Log{"skin 20", "skin 29", "maybe 30", "maybe 4", "app 4", "change", "dblclk 77"}));
}

// Records what an update handler asked of it.
class RecordingCmdUI : public CCmdUI {
 public:
  // The base call sets m_bEnableChanged, which DoUpdate relies on. It changes no item here, since
  // m_pMenu and m_pOther are null.
  void Enable(BOOL on) override {
    calls.push_back(on ? "enable" : "disable");
    CCmdUI::Enable(on);
  }
  void SetCheck(int check) override { calls.push_back("check " + std::to_string(check)); }
  std::vector<std::string> calls;
};

TEST_F(RouteTest, UpdatesContinueAlongTheRouteWhenAsked) {
  // ContinueRouting makes the frame's answer count as unhandled, so the update goes on to the
  // application. That handler disables the item and ends the route, which is why both calls are
  // recorded in this order.
  frame_.AddUpdate(2, [](CCmdUI* ui) {
    ui->SetCheck(1);
    ui->ContinueRouting();
  });
  app_.AddUpdate(2, std::function<void(CCmdUI*)>([](CCmdUI* ui) { ui->Enable(FALSE); }));
  RecordingCmdUI ui;
  ui.m_nID = 2;
  EXPECT_TRUE(ui.DoUpdate(&child_, TRUE));
  EXPECT_EQ(ui.calls, (std::vector<std::string>{"check 1", "disable"}));

  // Without an update handler: enabled exactly when some target on the
  // route has the command; never touched when not asked to.
  for (auto [id, disable, expected] : {std::tuple{3u, TRUE, "enable"}, {4u, TRUE, "enable"},
                                       {6u, TRUE, "disable"}}) {
    RecordingCmdUI probe;
    probe.m_nID = id;
    // The result tells whether an update handler answered, so it is false even when a command
    // handler was found. Id 3 is enabled through the main window and id 4 through the application;
    // id 6 has no handler and is disabled.
    EXPECT_FALSE(probe.DoUpdate(&child_, disable));
    EXPECT_EQ(probe.calls, std::vector<std::string>{expected}) << id;
  }
  RecordingCmdUI untouched;
  // The same id was disabled in the loop above; here only the flag differs.
  untouched.m_nID = 6;
  untouched.DoUpdate(&child_, FALSE);
  EXPECT_TRUE(untouched.calls.empty());
  EXPECT_TRUE(log_.empty());  // probing never runs a command
}

TEST_F(RouteTest, MenuAndAcceleratorCommandsThatAreDisabledAreDropped) {
  // The frame and the main window both have a command handler for id 2, so its absence from the
  // log comes from this update handler alone. Id 1 has no update handler and still runs.
  frame_.AddUpdate(2, [](CCmdUI* ui) { ui->Enable(FALSE); });
  Command(2, 1);  // accelerator
  Command(2, 0);  // menu
  Command(1, 1);
  EXPECT_EQ(log_, Log{"child 1"});
}

TEST_F(RouteTest, ControlsTakeTheStateTheirHandlersGive) {
  struct Control {
    const wchar_t* cls;
    DWORD style;
    UINT id;
  };
  // Ids 1 to 3 get update handlers below. Id 9 has neither an update nor a command handler, and
  // 0xFFFF makes DoUpdate return before any routing.
  const Control controls[] = {{L"BUTTON", BS_AUTOCHECKBOX, 1}, {L"BUTTON", BS_AUTORADIOBUTTON, 2},
                              {L"STATIC", 0, 3}, {L"BUTTON", BS_PUSHBUTTON, 9},
                              {L"BUTTON", BS_PUSHBUTTON, 0xFFFF}};
  HWND hwnd[5];
  for (int i = 0; i < 5; ++i)
    hwnd[i] = CreateWindowExW(0, controls[i].cls, L"old", WS_CHILD | WS_VISIBLE | controls[i].style,
                              0, 20 * i, 80, 20, child_.m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controls[i].id)),
                              nullptr, nullptr);
  frame_.AddUpdate(1, [](CCmdUI* ui) { ui->SetCheck(1); });
  // A control has no bullet to set, so SetRadio comes down to SetCheck(1), which sends BM_SETCHECK
  // because a button answers WM_GETDLGCODE with DLGC_BUTTON.
  frame_.AddUpdate(2, [](CCmdUI* ui) { ui->SetRadio(TRUE); });
  frame_.AddUpdate(3, [](CCmdUI* ui) { ui->SetText(L"new text"); });
  for (int i = 0; i < 5; ++i) {
    CWnd control(hwnd[i]);
    CCmdUI ui;
    ui.m_nID = controls[i].id;
    ui.m_pOther = &control;
    ui.DoUpdate(&child_, TRUE);
  }
  EXPECT_EQ(SendMessageW(hwnd[0], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(hwnd[1], BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(CWnd(hwnd[2]).GetWindowText(), L"new text");
  // A handler that sets only the check mark still counts as having handled the update, so the
  // enabled state is left alone.
  EXPECT_TRUE(IsWindowEnabled(hwnd[0]));
  EXPECT_FALSE(IsWindowEnabled(hwnd[3]));  // id 9: no handler anywhere
  // No command at all (a submenu's entry kept in 16 bits, as the skinned
  // menu bar's items are): left enabled.
  EXPECT_TRUE(IsWindowEnabled(hwnd[4]));
}

TEST_F(RouteTest, MenuItemsTakeTheirStateAndMayDeleteThemselves) {
  CMenu popup, sub;
  ASSERT_TRUE(popup.CreatePopupMenu());
  ASSERT_TRUE(sub.CreatePopupMenu());
  sub.AppendMenu(MF_STRING, 4, L"sub item");
  popup.AppendMenu(MF_STRING, 1, L"checked");
  popup.AppendMenu(MF_STRING, 2, L"radio");
  popup.AppendMenu(MF_SEPARATOR);
  popup.AppendMenu(MF_STRING, 7, L"removed");
  popup.AppendMenu(MF_STRING, 3, L"text");
  popup.AppendMenu(MF_STRING, 6, L"no handler");
  // The popup destroys its submenus along with itself, so sub gives up the handle here to keep it
  // from having two owners.
  popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), L"submenu");
  frame_.AddUpdate(1, [](CCmdUI* ui) { ui->SetCheck(1); });
  frame_.AddUpdate(2, [](CCmdUI* ui) { ui->SetRadio(TRUE); });
  frame_.AddUpdate(3, [](CCmdUI* ui) { ui->SetText(L"changed"); });
  int removedCalls = 0;
  frame_.AddUpdate(7, [&](CCmdUI* ui) {
    ++removedCalls;
    // Deleting position 3 cuts the count from 7 to 6. UpdateMenuCmdUI steps its index back to 2,
    // finds the separator there instead of id 7, and the loop's increment brings it to 3, where
    // "text" now stands. No item is skipped or updated twice.
    ui->m_pMenu->DeleteMenu(ui->m_nIndex, MF_BYPOSITION);
  });
  // The submenu item is updated under the id of its first item, 4. The application also has a
  // command handler for 4, so the graying can only come from this handler.
  app_.AddUpdate(4, std::function<void(CCmdUI*)>([](CCmdUI* ui) { ui->Enable(FALSE); }));

  UpdateMenuCmdUI(popup, &child_, TRUE);

  EXPECT_EQ(removedCalls, 1);
  ASSERT_EQ(popup.GetMenuItemCount(), 6);
  // Positions are those after the deletion: 0 checked, 1 radio, 2 separator, 3 text, 4 no handler,
  // 5 submenu.
  auto state = [&](int pos) { return popup.GetMenuState(pos, MF_BYPOSITION); };
  EXPECT_TRUE(state(0) & MF_CHECKED);
  EXPECT_TRUE(state(1) & MF_CHECKED);
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  // The bullet belongs to the item's type and not to its state, so it is read separately from
  // MF_CHECKED.
  info.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(popup, 1, TRUE, &info));
  EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
  EXPECT_EQ(popup.GetMenuString(3, MF_BYPOSITION), L"changed");
  EXPECT_FALSE(state(3) & MF_GRAYED);
  EXPECT_TRUE(state(4) & MF_GRAYED);  // "no handler"
  EXPECT_TRUE(state(5) & MF_GRAYED);  // the submenu, by its first item's handler
}

}  // namespace
}  // namespace ox
