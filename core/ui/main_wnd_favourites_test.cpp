// The favourites toolbar, its dialogs and drop-down panel, the tuning check
// and the partner link menu through the program's own run: the toolbar the
// main window made in the video frame, groups made in the program folder's
// "Favorites\" at test time, menus through the popup-menu seam, dialogs
// through the modal-dialog driver and message boxes through the scripted
// answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/settings/command_ranges.h"
#include "core/system/testing/recording_launcher.h"
#include "core/system/url.h"
#include "core/skin/layout/control.h"
#include "core/skin/layout/layout.h"
#include "core/ui/favourites/fvr_dialogs.h"
#include "core/ui/favourites/fvr_resource.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "core/ui/partner_menu.h"
#include "core/ui/testing/player_window_test.h"
#include "framework/app/testing/program_folder.h"
#include "framework/dialog/dialog.h"
#include "framework/gdi/gdi.h"
#include "framework/seams/seams.h"
#include "tests/support/screenshot.h"

namespace ox {
namespace {

using test::PlayerRun;

// A menu as the seam saw it: (id, text, enabled) per item, sub-menus
// flattened after their item.
struct MenuItem {
  UINT id;
  std::wstring text;
  bool ownerDrawn;
};
void ReadMenu(HMENU menu, std::vector<MenuItem>* out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW info = {sizeof info, MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING};
    wchar_t text[128] = {};
    info.dwTypeData = text;
    info.cch = 127;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
    out->push_back({info.hSubMenu ? 0 : info.wID, text, (info.fType & MFT_OWNERDRAW) != 0});
    if (info.hSubMenu) ReadMenu(info.hSubMenu, out);
  }
}

class MenuRecorder {
 public:
  explicit MenuRecorder(UINT answer = 0)
      : previous_(SetPopupMenuHook([this, answer](const PopupMenuRequest& request) {
          items.clear();
          ReadMenu(request.menu, &items);
          owner = request.owner;
          ++shown;
          return answer;
        })) {}
  ~MenuRecorder() { SetPopupMenuHook(std::move(previous_)); }
  bool Has(UINT id) const {
    for (const MenuItem& item : items)
      if (item.id == id) return true;
    return false;
  }
  std::vector<MenuItem> items;
  HWND owner = nullptr;
  int shown = 0;

 private:
  PopupMenuHook previous_;
};

class FavouritesRun : public PlayerRun {
 protected:
  void SetUp() override {
    PlayerRun::SetUp();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(GetProgramFolder()) / L"Favorites", ignored);
  }

  static FavoriteItem Channel(const wchar_t* caption, const wchar_t* number) {
    FavoriteItem item;
    item.type = kFavoriteChannel;
    item.caption = caption;
    item.number = number;
    item.isImage = false;
    return item;
  }
  static FavoriteItem Control(const wchar_t* caption, const wchar_t* command) {
    FavoriteItem item;
    item.type = kFavoriteControl;
    item.caption = caption;
    item.id = command;
    item.isImage = false;
    return item;
  }
  static std::vector<uint32_t> Ids(CVXWindow* strip) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < strip->GetControlCount(); ++i) ids.push_back(strip->GetControlAt(i)->commandId);
    return ids;
  }
  static int Check(CWnd& frame, UINT id) {
    CTestCmdUI state;
    state.m_nID = id;
    frame.RouteCmdMsg(id, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.m_nCheck;
  }
};

// The toolbar stands in the video frame, disabled until a group is open;
// its buttons, their states and the groups menu then follow the group.
TEST_F(FavouritesRun, ToolbarInTheVideoFrameFollowsTheOpenGroup) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetDlgCtrlID(), static_cast<int>(kCmdFavouritesArea));
    EXPECT_EQ(GetParent(toolbar->m_hWnd), video.GetSkinWindow().m_hWnd);
    EXPECT_TRUE(toolbar->IsWindowVisible());
    EXPECT_FALSE(toolbar->IsWindowEnabled());
    // The templates left the layout; the cells are the templates' size.
    EXPECT_EQ(toolbar->GetControlCount(), 0);
    EXPECT_EQ(toolbar->cellWidth, 40);
    EXPECT_EQ(toolbar->cellHeight, 24);
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrAddChannel));
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrNewGroup));
    EXPECT_TRUE(CommandEnabled(video, kCommandsFavouriteGroup.first));

    ASSERT_EQ(toolbar->groups().CreateGroup(L"News", L"The news channels"), S_OK);
    EXPECT_TRUE(toolbar->IsWindowEnabled());
    ASSERT_TRUE(toolbar->AddFavorite(Channel(L"BBC", L"12-1")));
    ASSERT_TRUE(toolbar->AddFavorite(Channel(L"Minus", L"-5")));
    // An imported control favourite naming the close command.
    ASSERT_TRUE(toolbar->AddFavorite(Control(L"Close", L"id.bar.close")));
    const std::vector<uint32_t> ids = Ids(toolbar->masterStrip());
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 41640u);
    EXPECT_EQ(Ids(toolbar), ids);  // all fit the visible strip
    EXPECT_FALSE(toolbar->overflow());
    const RECT second = toolbar->GetControlAt(1)->rect;
    EXPECT_EQ(second.left, 42);
    EXPECT_EQ(second.right, 78);

    // The update table, through the frame's route.
    EXPECT_TRUE(CommandEnabled(video, ids[0]));   // 12-1
    EXPECT_FALSE(CommandEnabled(video, ids[1]));  // -5
    // No box and no simulator: no remote is current, so the toolbar knows
    // no command to run.
    EXPECT_EQ(main.GetCurrentRemote(), nullptr);
    EXPECT_TRUE(toolbar->supportedCommands().empty());
    EXPECT_FALSE(CommandEnabled(video, ids[2]));
    EXPECT_TRUE(CommandEnabled(video, kCmdFvrAddChannel));
    EXPECT_TRUE(CommandEnabled(video, kCmdFvrRemoveAll));
    EXPECT_TRUE(CommandEnabled(video, kCmdFvrExport));
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrDropDown));
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrScrollBack));
    // No box session: the remote-command test fails.
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrGroupsMenu));
    // The control favourite's command never runs: clicking it is refused
    // and the player stays.
    EXPECT_FALSE(toolbar->OnToolbarCommand(ids[2]));
    video.SendMessage(WM_COMMAND, ids[2], 0);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, main.m_hWnd, WM_COMMAND, WM_COMMAND, PM_NOREMOVE));
    EXPECT_TRUE(main.IsWindow());
    // The strip's buttons as 41631...: the n-th visible button.
    EXPECT_FALSE(toolbar->OnToolbarCommand(kCommandsFavouriteStrip.first + 2));

    // Hit test and the tool tip.
    EXPECT_EQ(toolbar->HitTest(45), static_cast<int>(ids[1]));
    EXPECT_EQ(toolbar->contextId(), static_cast<int>(ids[1]));
    EXPECT_EQ(toolbar->HitTest(400), -1);
    std::wstring tip;
    EXPECT_TRUE(toolbar->GetToolTip(ids[0], &tip));
    EXPECT_EQ(tip, L"BBC");

    // A second group; the groups menu lists both, the open one checked.
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Sport", L""), S_OK);
    EXPECT_EQ(toolbar->masterStrip()->GetControlCount(), 0);
    // (An empty group is not listed: it is the one a new group reuses.)
    ASSERT_TRUE(toolbar->AddFavorite(Channel(L"Sport 1", L"40")));
    MenuRecorder menu;
    toolbar->ShowGroupsMenu();
    ASSERT_EQ(menu.shown, 1);
    EXPECT_EQ(menu.owner, main.m_hWnd);
    ASSERT_GE(menu.items.size(), 8u);
    EXPECT_EQ(menu.items[0].id, kCmdFvrNewGroup);
    EXPECT_EQ(menu.items[0].text, L"New group...");
    EXPECT_TRUE(menu.Has(41515) && menu.Has(41516) && !menu.Has(41517));
    EXPECT_TRUE(menu.Has(kCmdFvrGroupProperties) && menu.Has(kCmdFvrDeleteGroup));
    const UINT sport = toolbar->checkedGroupId();
    ASSERT_TRUE(sport == 41515 || sport == 41516);
    EXPECT_EQ(Check(video, sport), 1);
    EXPECT_EQ(Check(video, sport == 41515 ? 41516 : 41515), 0);
    // Choosing the other group through the frame opens it.
    video.SendMessage(WM_COMMAND, sport == 41515 ? 41516 : 41515, 0);
    EXPECT_EQ(toolbar->masterStrip()->GetControlCount(), 3);
    EXPECT_EQ(Ids(toolbar->masterStrip()), ids);
  });
}

// Groups past the 111th have no id in the groups menu: they cannot be
// chosen (a 116th would otherwise take the strip's first button's id).
TEST_F(FavouritesRun, GroupsMenuListsAtMost111Groups) {
  const std::filesystem::path folder = std::filesystem::path(GetProgramFolder()) / L"Favorites";
  for (int i = 0; i < 120; ++i) {
    std::wstring name = std::to_wstring(1000 + i);
    name[0] = L'G';
    const std::filesystem::path group = folder / (name + L".tqf");
    std::filesystem::create_directories(group);
    test::WriteTextFile((group / L"property.xml").wstring(),
                        std::wstring(L"<?xml version=\"1.0\"?>\r\n<VXProperties><VXProperty key=\"Type\" "
                                     L"value=\"VXlibrary\"/><VXProperty key=\"State\" value=\"list\"/>"
                                     L"<VXProperty key=\"Name\" value=\"") + name + L"\"/></VXProperties>",
                        test::TextEncoding::kAnsi);
    test::WriteTextFile((group / L"library.xml").wstring(),
                        L"<?xml version=\"1.0\"?>\r\n<VXFavorites><Item type=\"channel\" caption=\"A\" "
                        L"number=\"1\"/></VXFavorites>",
                        test::TextEncoding::kAnsi);
  }
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVXFvrToolBar* toolbar = main.GetFavourites();
    MenuRecorder menu;
    toolbar->ShowGroupsMenu();
    toolbar->groups().ScanGroups();
    ASSERT_EQ(toolbar->groups().groupPaths().size(), 120u);
    UINT highest = 0;
    size_t groups = 0;
    for (const MenuItem& item : menu.items)
      if (InRange(kCommandsFavouriteGroup, item.id) || item.id > kCommandsFavouriteGroup.last) {
        highest = std::max(highest, item.id);
        ++groups;
      }
    EXPECT_EQ(groups, 111u);
    EXPECT_EQ(highest, kCommandsFavouriteGroup.last);
    // The last listed group opens through the frame.
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCommandsFavouriteGroup.last, 0);
    EXPECT_EQ(toolbar->groups().currentPath(), toolbar->groups().groupPaths()[110]);
    EXPECT_TRUE(toolbar->IsWindowEnabled());
  });
}

// More favourites than fit: whole cells only, the drop-down panel holds
// all; a drop moves a button; the menu of empty space cannot modify.
TEST_F(FavouritesRun, OverflowDropDownDropsAndTheButtonMenu) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Many", L""), S_OK);
    for (int i = 0; i < 30; ++i)
      ASSERT_TRUE(toolbar->AddFavorite(Channel((L"C" + std::to_wstring(i)).c_str(), std::to_wstring(i + 1).c_str())));
    RECT client = {};
    toolbar->GetClientRect(&client);
    const int fit = (client.right - 0) / 40;
    EXPECT_TRUE(toolbar->overflow());
    EXPECT_EQ(toolbar->GetControlCount(), fit);
    for (int i = 0; i < toolbar->GetControlCount(); ++i) EXPECT_LE(toolbar->GetControlAt(i)->rect.right, client.right);
    EXPECT_TRUE(CommandEnabled(video, kCmdFvrDropDown));

    // The panel: every favourite, in rows of the toolbar's width.
    video.SendMessage(WM_COMMAND, kCmdFvrDropDown, 0);
    CFVRTBDropDownDlg* panel = toolbar->dropDown();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsWindowVisible());
    EXPECT_EQ(toolbar->masterStrip()->GetControlCount(), 30);
    EXPECT_EQ(panel->Rows(), (30 + panel->Columns() - 1) / panel->Columns());
    const RECT last = toolbar->masterStrip()->GetControlAt(29)->rect;
    EXPECT_EQ(last.left, (29 % panel->Columns()) * 40 + 2);
    toolbar->ShowDropDown(FALSE);

    // Drag the first visible button onto the third: it moves there.
    const std::vector<uint32_t> before = Ids(toolbar->masterStrip());
    const RECT third = toolbar->GetControlAt(2)->rect;
    EXPECT_EQ(toolbar->OnControlDragOver(third.left + 5, third.top + 5), static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(toolbar->hotControl, toolbar->GetControlAt(2));
    ASSERT_TRUE(toolbar->OnControlDrop(toolbar, 0, third.left + 5, third.top + 5));
    EXPECT_EQ(toolbar->hotControl, nullptr);
    std::vector<uint32_t> after = Ids(toolbar->masterStrip());
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[2], before[0]);
    EXPECT_EQ(Ids(toolbar)[2], before[0]);
    // Beyond the last button, or outside the strip: refused.
    EXPECT_EQ(toolbar->OnControlDragOver(client.right - 1, 5), static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_FALSE(toolbar->OnControlDrop(toolbar, 0, -5, 5));
    // The order is written with the group (given to no input: no box).
    toolbar->groups().SaveGroup();
    ASSERT_EQ(toolbar->groups().LoadGroup(toolbar->groups().currentPath()), S_OK);
    EXPECT_EQ(toolbar->groups().Items()[2]->caption, L"C0");

    // Right-click on empty space: the menu without modify and delete.
    MenuRecorder menu;
    toolbar->ShowButtonMenu(toolbar->HitTest(client.right + 100));
    EXPECT_TRUE(menu.Has(kCmdFvrModify) && menu.Has(kCmdFvrDelete) && menu.Has(kCmdFvrNewGroup));
    EXPECT_FALSE(CommandEnabled(video, kCmdFvrModify));
    toolbar->ShowButtonMenu(toolbar->HitTest(5));
    EXPECT_TRUE(CommandEnabled(video, kCmdFvrModify));

    // Delete asks, then the favourite goes.
    test::MessageBoxAnswers answers({IDOK});
    const uint32_t first = Ids(toolbar)[0];
    video.SendMessage(WM_COMMAND, kCmdFvrDelete, 0);
    ASSERT_EQ(answers.requests().size(), 1u);
    EXPECT_EQ(answers.requests()[0].text, L"Remove the favorite \"C1\"?");
    EXPECT_EQ(toolbar->groups().FindItem(first), nullptr);
    EXPECT_EQ(toolbar->masterStrip()->GetControlCount(), 29);
  });
}

// The frames close the toolbar's drop-down panel when they hide the
// toolbar: leaving the windowed mode, the full-screen panels sliding out,
// leaving full screen, the video-only layout, leaving a docked mode. In
// full screen an open panel keeps the panels from hiding by themselves.
TEST_F(FavouritesRun, FramesCloseTheDropDownWhenTheyHideTheToolbar) {
  // The docked frame's shell: every app-bar message granted as asked.
  struct GrantingShell : IAppBarShellApi {
    UINT_PTR Message(DWORD, APPBARDATA*) override { return TRUE; }
  } shell;
  IAppBarShellApi* previous = SetAppBarShellApi(&shell);
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Many", L""), S_OK);
    for (int i = 0; i < 80; ++i)
      ASSERT_TRUE(toolbar->AddFavorite(Channel((L"C" + std::to_wstring(i)).c_str(), std::to_wstring(i + 1).c_str())));
    auto open = [&](CWnd& frame) {
      frame.SendMessage(WM_COMMAND, kCmdFvrDropDown, 0);
      return toolbar->IsDropDownVisible();
    };
    ASSERT_TRUE(open(video));
    video.SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowFullScreen);
    EXPECT_FALSE(toolbar->IsDropDownVisible());

    CFrameFullScreen& full = *main.GetFullScreenFrame();
    full.ShowPanels(TRUE, 0);
    ASSERT_TRUE(open(full));
    // The cursor over the picture, away from the panels.
    RECT screen = full.GetWindowRect();
    SetCursorPos((screen.left + screen.right) / 2, (screen.top + screen.bottom) / 3);
    full.CheckAutoHide();
    EXPECT_TRUE(full.ArePanelsShown());
    EXPECT_TRUE(toolbar->IsDropDownVisible());
    full.ShowPanels(FALSE, 0);
    EXPECT_FALSE(toolbar->IsDropDownVisible());
    full.ShowPanels(TRUE, 0);
    ASSERT_TRUE(open(full));
    full.SendMessage(WM_COMMAND, kCmdFullScreen, 0);
    ASSERT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_FALSE(toolbar->IsDropDownVisible());

    ASSERT_TRUE(open(video));
    video.SetLayoutMode(FALSE);
    EXPECT_FALSE(toolbar->IsDropDownVisible());
    video.SetLayoutMode(TRUE);

    video.SendMessage(WM_COMMAND, kCmdDockLeft, 0);
    ASSERT_EQ(main.GetShowMode(), kShowDockedLeft);
    CFrameDocked& docked = *main.GetDockedFrame();
    ASSERT_TRUE(open(docked));
    docked.SendMessage(WM_COMMAND, kCmdDockLeft, 0);
    ASSERT_EQ(main.GetShowMode(), kShowWindowed);
    EXPECT_FALSE(toolbar->IsDropDownVisible());
  });
  SetAppBarShellApi(previous);
}

// The favourite dialog from the frame's command: the number edit keeps
// only "0123456789-", typed digits reach it, OK adds and stays open; the
// modify dialog shows the number without its "+".
TEST_F(FavouritesRun, FavouriteDialogAddsChannelsAndKeepsOnlyNumbers) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Add", L""), S_OK);
    std::wstring afterLetter, afterTyping, afterAdd, okText;
    bool okWhileEmpty = true, typeRadiosShown = false;
    auto edit = [](CWnd& dlg) { return GetDlgItem(dlg.m_hWnd, IDC_FVR_NUMBER); };
    ModalDriver driver(
        {[&](CWnd& dlg) {
           okWhileEmpty = IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDOK)) != FALSE;
           typeRadiosShown = IsWindowVisible(GetDlgItem(dlg.m_hWnd, IDC_FVR_CHANNEL)) != FALSE;
           okText = dlg.GetDlgItemText(IDOK);
           SetWindowTextW(edit(dlg), L"12");
           SetWindowTextW(edit(dlg), L"12a");
           afterLetter = dlg.GetDlgItemText(IDC_FVR_NUMBER);
           // Digits typed into the edit reach it.
           SetFocus(edit(dlg));
           SendMessageW(edit(dlg), EM_SETSEL, 2, 2);
           PostMessageW(edit(dlg), WM_CHAR, L'3', 0);
           PostMessageW(edit(dlg), WM_CHAR, L'x', 0);
         },
         [&](CWnd& dlg) {
           afterTyping = dlg.GetDlgItemText(IDC_FVR_NUMBER);
           dlg.SetDlgItemText(IDC_FVR_CAPTION, L"BBC");
           dlg.CheckDlgButton(IDC_FVR_SEND_ENTER, BST_CHECKED);
           SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
         },
         [&](CWnd& dlg) {
           afterAdd = dlg.GetDlgItemText(IDC_FVR_NUMBER);
           SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
         }},
        10000);
    video.SendMessage(WM_COMMAND, kCmdFvrAddChannel, 0);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_FALSE(okWhileEmpty);
    EXPECT_TRUE(typeRadiosShown);
    EXPECT_EQ(okText, L"Add");
    EXPECT_EQ(afterLetter, L"12");
    EXPECT_EQ(afterTyping, L"123");
    EXPECT_EQ(afterAdd, L"");  // cleared for the next one
    ASSERT_EQ(toolbar->groups().Items().size(), 1u);
    const FavoriteItem& added = *toolbar->groups().Items()[0];
    EXPECT_EQ(added.number, L"123+");
    EXPECT_EQ(added.caption, L"BBC");
    EXPECT_FALSE(added.isImage && !added.image.empty());
    EXPECT_EQ(app().GetProfileInt(L"Main", L"AppendFavoriteEnter", 0), 1);
    EXPECT_EQ(toolbar->propertiesDlg(), nullptr);

    // Modify: the number without "+", the box checked, no type radios.
    std::wstring shownNumber;
    UINT enterChecked = 0;
    bool radios = true;
    ModalDriver modify({[&](CWnd& dlg) {
                          shownNumber = dlg.GetDlgItemText(IDC_FVR_NUMBER);
                          enterChecked = dlg.IsDlgButtonChecked(IDC_FVR_SEND_ENTER);
                          radios = IsWindowVisible(GetDlgItem(dlg.m_hWnd, IDC_FVR_CHANNEL)) != FALSE;
                          dlg.SetDlgItemText(IDC_FVR_CAPTION, L"BBC One");
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                        }},
                       10000);
    {
      MenuRecorder menu;
      toolbar->ShowButtonMenu(toolbar->HitTest(5));
    }
    video.SendMessage(WM_COMMAND, kCmdFvrModify, 0);
    EXPECT_FALSE(modify.timedOut());
    EXPECT_EQ(shownNumber, L"123");
    EXPECT_EQ(enterChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_FALSE(radios);
    EXPECT_EQ(toolbar->groups().Items()[0]->caption, L"BBC One");
    EXPECT_EQ(toolbar->masterStrip()->GetControlAt(0)->GetText(), L"BBC One");
  });
}

// A logo of a library in "Library\": a channel takes "id.channel." and its
// caption as id, and its picture is copied from the library into the group
// (the second copy under the next free name).
TEST_F(FavouritesRun, FavouriteDialogTakesALogoFromTheLibrary) {
  const char* data = getenv("OX_TEST_DATA");
  if (!data) GTEST_SKIP() << "needs the favourites' packages (OX_TEST_DATA)";
  const std::filesystem::path library = std::filesystem::path(GetProgramFolder()) / L"Library";
  std::error_code ignored;
  std::filesystem::remove_all(library, ignored);
  std::filesystem::create_directories(library);
  std::filesystem::copy_file(std::filesystem::path(data) / "favourites" / "logos" / "all.tql", library / L"all.tql");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Logos", L""), S_OK);
    int listed = -1;
    std::wstring id, caption;
    auto pickBbc = [&](CWnd& dlg) {
      auto& properties = static_cast<CFVRControlProperties&>(dlg);
      listed = properties.logoList().GetItemCount();
      for (int i = 0; i < listed; ++i)
        if (properties.logoList().GetSelectedCaption(i) == L"BBC One") properties.ChooseLogo(i);
      id = properties.id();
      caption = dlg.GetDlgItemText(IDC_FVR_CAPTION);
    };
    auto add = [](const wchar_t* number) {
      return [number](CWnd& dlg) {
        dlg.SetDlgItemText(IDC_FVR_NUMBER, number);
        SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
      };
    };
    ModalDriver driver({[](CWnd&) {}, pickBbc, add(L"101"), pickBbc, add(L"102"),
                        [](CWnd& dlg) { SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0); }},
                       15000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFvrAddChannel, 0);
    EXPECT_FALSE(driver.timedOut());
    EXPECT_EQ(listed, 2);  // BBC One and ITV; the item without an id is not listed
    EXPECT_EQ(id, L"id.channel.BBC One");
    EXPECT_EQ(caption, L"BBC One");
    const auto& items = toolbar->groups().Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->image, L"bbc1.bmp");
    EXPECT_EQ(items[1]->image, L"copy1_bbc1.bmp");
    EXPECT_TRUE(items[0]->isImage);
    EXPECT_TRUE(toolbar->groups().cabinet()->Exists(L"copy1_bbc1.bmp"));
    EXPECT_EQ(items[0]->id, L"id.channel.BBC One");
  });
}

// The group dialogs: a new group gets the name typed; the import dialog's
// OK stays disabled until a file is typed.
TEST_F(FavouritesRun, GroupDialogs) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo& video = *main.GetVideoFrame();
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"First", L""), S_OK);
    std::wstring caption;
    ModalDriver create({[&](CWnd& dlg) {
                          caption = dlg.GetWindowText();
                          dlg.SetDlgItemText(IDC_FVR_GROUP_NAME, L"Films");
                          dlg.SetDlgItemText(IDC_FVR_GROUP_DESCRIPTION, L"Late films");
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDOK), BM_CLICK, 0, 0);
                        }},
                       10000);
    video.SendMessage(WM_COMMAND, kCmdFvrNewGroup, 0);
    EXPECT_FALSE(create.timedOut());
    EXPECT_EQ(caption, L"New favorites group");
    toolbar->groups().ScanGroups();
    const auto& names = toolbar->groups().groupNames();
    EXPECT_NE(std::find(names.begin(), names.end(), L"Films"), names.end());

    bool okBefore = true, okAfter = false;
    ModalDriver import({[&](CWnd& dlg) {
                          okBefore = IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDOK)) != FALSE;
                          dlg.SetDlgItemText(IDC_FVR_IMPORT_PATH, L"C:\\nowhere.tqf");
                          okAfter = IsWindowEnabled(GetDlgItem(dlg.m_hWnd, IDOK)) != FALSE;
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
                        }},
                       10000);
    video.SendMessage(WM_COMMAND, kCmdFvrImport, 0);
    EXPECT_FALSE(import.timedOut());
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(okAfter);
  });
}

// The dialog templates of the favourites and the guide, read from the
// program's resources: present under their ids, the guide at 300 x 300
// dialog units and the drop-down a bordered pop-up with a vertical scroll bar.
TEST(FavouriteTemplates, IdsSizesAndStyles) {
  struct Case {
    WORD id;
    short cx, cy;  // 0: any size
    DWORD style;   // bits that must be set
  };
  const Case cases[] = {
      {IDD_FVR_PROPERTIES, 0, 0, 0},
      {IDD_FVR_LIST_IMPORT, 0, 0, 0},
      {IDD_FVR_LIST_PROPERTIES, 0, 0, 0},
      {IDD_FVR_DROPDOWN, 0, 0, WS_POPUP | WS_BORDER | WS_VSCROLL | WS_CLIPCHILDREN},
      {1380, 300, 300, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(c.id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    ASSERT_NE(found, nullptr);
    const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(data, nullptr);
    ASSERT_GE(SizeofResource(module, found), 26u);
    // DLGTEMPLATEEX: dlgVer 1, signature 0xFFFF; otherwise a DLGTEMPLATE.
    const WORD* words = reinterpret_cast<const WORD*>(data);
    DWORD style;
    short cx, cy;
    if (words[0] == 1 && words[1] == 0xFFFF) {
      memcpy(&style, data + 12, sizeof style);
      memcpy(&cx, data + 22, sizeof cx);
      memcpy(&cy, data + 24, sizeof cy);
    } else {
      memcpy(&style, data, sizeof style);
      memcpy(&cx, data + 14, sizeof cx);
      memcpy(&cy, data + 16, sizeof cy);
    }
    if (c.cx) EXPECT_EQ(cx, c.cx);
    if (c.cy) EXPECT_EQ(cy, c.cy);
    EXPECT_EQ(style & c.style, c.style);
  }
}

// The favourite dialog's picture Browse opens a file without asking about
// overwriting, with the filter of the language file.
TEST_F(FavouritesRun, PictureBrowseOpensWithTheLanguagesFilter) {
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    ASSERT_EQ(main.GetFavourites()->groups().CreateGroup(L"Pictures", L""), S_OK);
    FileDialogRequest asked{};
    int dialogs = 0;
    FileDialogHook previous = SetFileDialogHook([&](const FileDialogRequest& r) {
      asked = r;
      ++dialogs;
      return std::wstring();  // cancelled
    });
    ModalDriver driver({[](CWnd& dlg) {
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDC_FVR_BROWSE), BM_CLICK, 0, 0);
                          SendMessageW(GetDlgItem(dlg.m_hWnd, IDCANCEL), BM_CLICK, 0, 0);
                        }},
                       10000);
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdFvrAddChannel, 0);
    SetFileDialogHook(previous);
    EXPECT_FALSE(driver.timedOut());
    ASSERT_EQ(dialogs, 1);
    EXPECT_TRUE(asked.open);
    EXPECT_EQ(asked.filter, L"Images (*.bmp;*.tif;*.jpg;*.gif)|*.bmp;*.tif;*.jpg;*.gif||");
    EXPECT_EQ(asked.flags & OFN_OVERWRITEPROMPT, 0u);
    EXPECT_EQ(asked.flags & OFN_HIDEREADONLY, DWORD(OFN_HIDEREADONLY));
  });
}

// The partner link menu: links up to the first missing one, owner drawn
// from the strip; an item without a cell draws its text.
TEST_F(FavouritesRun, PartnerLinkMenu) {
  app().WriteProfileString(L"URL_OEM", L"url.name.1", L"Shop");
  app().WriteProfileString(L"URL_OEM", L"url.link.1", L"http://127.0.0.1:9/shop");
  app().WriteProfileString(L"URL_OEM", L"url.name.2", L"Help");
  app().WriteProfileString(L"URL_OEM", L"url.link.2", L"http://127.0.0.1:9/help");
  app().WriteProfileString(L"URL_OEM", L"url.link.3", L"http://127.0.0.1:9/three");
  app().WriteProfileString(L"URL_OEM", L"url.name.4", L"Four");
  app().WriteProfileString(L"URL_OEM", L"url.link.4", L"http://127.0.0.1:9/four");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    MenuRecorder menu;
    main.GetVideoFrame()->SendMessage(WM_COMMAND, kCmdPartnerMenu, 0);
    ASSERT_EQ(menu.shown, 1);
    ASSERT_EQ(menu.items.size(), 2u);
    EXPECT_EQ(menu.items[0].id, 41300u);
    EXPECT_EQ(menu.items[1].id, 41301u);
    EXPECT_TRUE(menu.items[0].ownerDrawn && menu.items[1].ownerDrawn);
    EXPECT_EQ(menu.owner, main.m_hWnd);
  });

  CHalvernCustomMenu menu;
  ASSERT_NE(menu.bitmap().m_hObject, nullptr);
  MEASUREITEMSTRUCT measure = {ODT_MENU, 0, 41300};
  menu.MeasureItem(&measure);
  EXPECT_EQ(measure.itemWidth, 88u);
  EXPECT_EQ(measure.itemHeight, 25u);
  // Item 2 (top 25) into a memory DC: the strip's cell of column 1, row 0
  // normal and row 2 selected.
  CClientDC screen(nullptr);
  CDC dc;
  CBitmap target;
  ASSERT_TRUE(dc.CreateCompatibleDC(screen));
  ASSERT_TRUE(target.CreateCompatibleBitmap(screen, 100, 130));
  CSelectObject selectTarget(dc, target);
  // The strip's pixel at (x, y); the strip is selected only while read
  // (a bitmap goes into one DC at a time).
  auto stripPixel = [&](int x, int y) {
    CDC strip;
    strip.CreateCompatibleDC(screen);
    CSelectObject select(strip, menu.bitmap());
    return GetPixel(strip, x, y);
  };
  const POINT probes[] = {{9, 6}, {50, 12}, {3, 3}};
  DRAWITEMSTRUCT draw = {ODT_MENU, 0, 41301, ODA_DRAWENTIRE, 0, nullptr, dc, {0, 25, 88, 50}, 0};
  menu.DrawItem(&draw);
  for (POINT p : probes) EXPECT_EQ(GetPixel(dc, p.x, 25 + p.y), stripPixel(100 + p.x, p.y)) << p.x << "," << p.y;
  draw.itemState = ODS_SELECTED;
  menu.DrawItem(&draw);
  for (POINT p : probes)
    EXPECT_EQ(GetPixel(dc, p.x, 25 + p.y), stripPixel(100 + p.x, 50 + p.y)) << p.x << "," << p.y;
  EXPECT_NE(stripPixel(150, 55), stripPixel(150, 5));
  // Item 5 has no cell: its text on the menu colour.
  menu.SetItemText(41304, L"Five");
  DRAWITEMSTRUCT fifth = {ODT_MENU, 0, 41304, ODA_DRAWENTIRE, 0, nullptr, dc, {0, 100, 88, 125}, 0};
  menu.DrawItem(&fifth);
  EXPECT_EQ(GetPixel(dc, 1, 101), GetSysColor(COLOR_MENU));
}

// The partner links from the frame's own menu: the Help pop-up's item (the
// language's text) opens the link menu through the menu bar, and the link
// chosen opens in the browser. Without links the menu has nothing to choose
// and nothing opens.
TEST_F(FavouritesRun, PartnerLinksFromTheFrameMenu) {
  test::RecordingShellLauncher launcher;
  struct Case {
    bool links;
    std::vector<UINT> offered;
    std::vector<std::wstring> opened;
  };
  for (const Case& c : {Case{false, {}, {}}, Case{true, {41300, 41301}, {L"http://127.0.0.1:9/help"}}}) {
    SCOPED_TRACE(c.links);
    launcher.opened.clear();
    // Not a first start: a box found on the network would get the setup
    // wizard.
    app().WriteProfileInt(L"Main", L"FirstTimeDlg", 0);
    if (c.links) {
      app().WriteProfileString(L"URL_OEM", L"url.name.1", L"Shop");
      app().WriteProfileString(L"URL_OEM", L"url.link.1", L"http://127.0.0.1:9/shop");
      app().WriteProfileString(L"URL_OEM", L"url.name.2", L"Help");
      app().WriteProfileString(L"URL_OEM", L"url.link.2", L"http://127.0.0.1:9/help");
    }
    Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
      CFrameVideo* video = main.GetVideoFrame();
      HMENU help = GetSubMenu(video->GetFrameMenu(), 3);
      ASSERT_NE(help, nullptr);
      // The bar's pop-up, then the link menu: each as the seam saw it.
      std::vector<std::vector<MenuItem>> menus;
      std::vector<HWND> owners;
      UINT partnerState = MF_GRAYED;
      PopupMenuHook previous = SetPopupMenuHook([&](const PopupMenuRequest& request) -> UINT {
        menus.emplace_back();
        ReadMenu(request.menu, &menus.back());
        owners.push_back(request.owner);
        if (request.menu == help) {
          partnerState = GetMenuState(help, kCmdPartnerMenu, MF_BYCOMMAND);
          return kCmdPartnerMenu;
        }
        return c.links ? 41301 : 0;
      });
      video->GetMenuBar().OpenPopup(3);
      PumpMessagesUntil([&] { return menus.size() >= 2 && (!c.links || !launcher.opened.empty()); }, 10000);
      PumpMessagesUntil([] { return false; }, 200);
      SetPopupMenuHook(std::move(previous));
      ASSERT_EQ(menus.size(), 2u);
      // About first, then Partner Links among the help items.
      ASSERT_GE(menus[0].size(), 2u);
      EXPECT_EQ(menus[0][0].id, static_cast<UINT>(kCmdHelpAbout));
      auto partner = std::find_if(menus[0].begin(), menus[0].end(),
                                  [](const MenuItem& item) { return item.id == static_cast<UINT>(kCmdPartnerMenu); });
      ASSERT_NE(partner, menus[0].end());
      EXPECT_EQ(partner->text, L"&Partner Links");
      EXPECT_EQ(partnerState & (MF_GRAYED | MF_DISABLED), 0u);
      EXPECT_EQ(owners[1], main.m_hWnd);
      std::vector<UINT> offered;
      for (const MenuItem& item : menus[1]) {
        offered.push_back(item.id);
        EXPECT_TRUE(item.ownerDrawn);
      }
      EXPECT_EQ(offered, c.offered);
    });
    EXPECT_EQ(launcher.opened, c.opened);
  }
}

// The tuning check: the first question once (No never asks it again),
// then the changed monitor with its check box, which stops later checks.
TEST_F(FavouritesRun, TuningCheckAsksOnceThenAboutAChangedMonitor) {
  app().WriteProfileString(L"TQTuning", L"TuningWizard", L"NoSuchTuning.exe");
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    const std::wstring id = GetMonitorId(main.GetMonitor());
    EXPECT_NE(id.find(L";"), std::wstring::npos);
    std::vector<MessageBoxRequest> seen;
    int checkTo = 0;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
      seen.push_back(r);
      if (r.check_state) *r.check_state = checkTo;
      return IDNO;
    });
    EXPECT_FALSE(main.CheckTuningMonitor());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].text.find(L"video tuning wizard"), std::wstring::npos);
    EXPECT_EQ(app().GetProfileInt(L"TQTuning", L"TuningFirstTime", 1), 0);
    // The same monitor as tuned: no question.
    app().WriteProfileString(L"TQTuning", L"LastTuningMonitor", id.c_str());
    EXPECT_FALSE(main.CheckTuningMonitor());
    EXPECT_EQ(seen.size(), 1u);
    // Another one: asked, with the check box; ticked, never again.
    app().WriteProfileString(L"TQTuning", L"LastTuningMonitor", L"\\\\.\\DISPLAY9;1x1;8");
    EXPECT_FALSE(main.CheckTuningMonitor());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].check_state, nullptr);
    EXPECT_FALSE(main.TestWarningFlags(kWarnNoMonitorCheck));
    checkTo = 1;
    EXPECT_FALSE(main.CheckTuningMonitor());
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(main.TestWarningFlags(kWarnNoMonitorCheck));
    EXPECT_FALSE(main.CheckTuningMonitor());
    EXPECT_EQ(seen.size(), 3u);
    SetMessageBoxHandler(std::move(previous));
  });
}

// On a virtual display (run through scripts/xvfb-run as the frames' screen
// test): the strip with pictures and texts in the video frame, and the
// drop-down panel over it, saved beside the frames' pictures.
TEST_F(FavouritesRun, OnScreenStripWithPicturesAndTheDropDown) {
  const char* shot = getenv("OX_SCREENSHOT");
  if (!shot) GTEST_SKIP() << "paints on a display: run through scripts/xvfb-run";
  auto save = [&](const RECT& r, const std::string& suffix) {
    std::vector<uint32_t> pixels = test::CaptureScreen(r);
    std::string path = shot;
    path.insert(path.rfind('.'), suffix);
    EXPECT_TRUE(test::SaveBitmap(path.c_str(), r.right - r.left, r.bottom - r.top, pixels)) << path;
    return pixels;
  };
  // Three pictures: a red, a green and a blue logo with a white band.
  std::vector<std::wstring> files;
  const uint32_t colours[] = {0xD02020, 0x20A040, 0x2040D0};
  for (int i = 0; i < 3; ++i) {
    std::vector<uint32_t> pixels(96 * 72, colours[i]);
    for (int y = 30; y < 42; ++y)
      for (int x = 0; x < 96; ++x) pixels[static_cast<size_t>(y) * 96 + x] = 0xFFFFFF;
    const std::string path = std::string(getenv("TEMP") ? getenv("TEMP") : ".") + "\\logo" + std::to_string(i) + ".bmp";
    ASSERT_TRUE(test::SaveBitmap(path.c_str(), 96, 72, pixels));
    files.emplace_back(path.begin(), path.end());
  }
  Run(L"", SW_SHOWNORMAL, [&](CMainWnd& main) {
    CFrameVideo* video = main.GetVideoFrame();
    video->SetWindowPos(nullptr, 40, 40, 640, 480, SWP_NOZORDER);
    CVXFvrToolBar* toolbar = main.GetFavourites();
    ASSERT_EQ(toolbar->groups().CreateGroup(L"Screen", L""), S_OK);
    for (int i = 0; i < 16; ++i) {
      FavoriteItem item = Channel((L"Ch " + std::to_wstring(i + 1)).c_str(), std::to_wstring(i + 1).c_str());
      if (i < 3) {
        item.image = CFavoriteGroups::StoreThumbnail(toolbar->groups().cabinet(), files[static_cast<size_t>(i)]);
        item.isImage = !item.image.empty();
        ASSERT_FALSE(item.image.empty());
      }
      ASSERT_TRUE(toolbar->AddFavorite(item));
    }
    // The first button shows the red picture, once the strip has painted.
    const RECT r = video->GetWindowRect();
    RECT strip = toolbar->GetWindowRect();
    const RECT first = toolbar->GetControlAt(0)->rect;
    const int x = strip.left - r.left + (first.left + first.right) / 2;
    const int y = strip.top - r.top + first.top + 3;
    uint32_t rgb = 0;
    auto red = [&] { return ((rgb >> 16) & 0xFF) > 0x90u && ((rgb >> 8) & 0xFF) < 0x60u; };
    PumpMessagesUntil([&] {
      const std::vector<uint32_t> pixels = test::CaptureScreen(r);
      rgb = pixels[static_cast<size_t>(y) * (r.right - r.left) + x] & 0xFFFFFF;
      return red();
    }, 10000);
    save(r, "_favourites");
    EXPECT_TRUE(red()) << std::hex << rgb;
    EXPECT_TRUE(toolbar->overflow());
    // The drop-down panel: every favourite in rows over the toolbar.
    video->SendMessage(WM_COMMAND, kCmdFvrDropDown, 0);
    // Shown and painted.
    ASSERT_TRUE(PumpMessagesUntil([&] {
      return toolbar->IsDropDownVisible() && !::GetUpdateRect(toolbar->dropDown()->m_hWnd, nullptr, FALSE);
    }, 10000));
    RECT panel = toolbar->dropDown()->GetWindowRect();
    RECT both;
    UnionRect(&both, &r, &panel);
    save(both, "_dropdown");
    toolbar->ShowDropDown(FALSE);
  });
}

}  // namespace
}  // namespace ox
