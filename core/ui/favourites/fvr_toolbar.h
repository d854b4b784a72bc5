// The favourites toolbar: a skin-drawn strip of buttons, one per favourite
// of the open group, in the player's frame. A click on a channel button
// dials the channel, a click on a control button sends its remote-control
// command. The strip shows the buttons that fit; all of them are in the
// drop-down panel's master strip (CFVRTBDropDownDlg), which holds the
// buttons themselves (the toolbar shows copies of the first ones). Right
// clicks show the menus that add, modify and delete favourites and manage
// groups; buttons are reordered by drag and drop.
//
// CVXFvrToolBarBase is the button strip (templates of the three button
// kinds, empty cells, the drop rules); CVXFvrToolBar is the toolbar and the
// view of the favourites' groups (CFavoriteGroups). The main window owns
// the toolbar, routes the command ids it does not handle to it, and answers
// what the toolbar asks of it through IFvrToolbarHost. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/skin/window/vx_window.h"
#include "core/ui/favourites/favorite_groups.h"
#include "framework/menu/menu.h"

namespace ox {

class CFVRTBDropDownDlg;
class CFVRControlProperties;
class ProfileStore;

// Command ids of the toolbar.
enum : UINT {
  kCmdFvrGroupsMenu = 41080,
  kCmdFvrDropDown = 41081,
  kCmdFvrScrollBack = 41083,
  kCmdFvrScrollForward = 41084,
  kCmdFvrTemplateDefault = 41085,
  kCmdFvrTemplateChannel = 41086,
  kCmdFvrTemplateControl = 41087,
  kCmdFvrAddChannelButton = 41500,
  kCmdFvrAddChannel = 41501,
  kCmdFvrAddControl = 41502,
  kCmdFvrImport = 41503,
  kCmdFvrExport = 41504,
  kCmdFvrModify = 41505,
  kCmdFvrDelete = 41506,
  kCmdFvrRemoveAll = 41507,
  kCmdFvrNewGroup = 41508,
  kCmdFvrDeleteGroup = 41509,
  kCmdFvrGroupProperties = 41510,
};
inline constexpr int kDefaultFvrCell = 40;
// The drop position's highlight.
inline constexpr uint32_t kFvrHotState = 0x8;

// What the toolbar asks of the main window.
class IFvrToolbarHost {
 public:
  // The window that owns menus and message boxes and gets the commands of
  // control favourites.
  virtual CWnd* GetMainWindow() = 0;
  // The test that enables the remote-control key buttons.
  virtual bool CanSendRemoteCommands() = 0;
  // Sends a channel number to the box; false when it cannot.
  virtual bool DialChannel(const std::wstring& number) = 0;
  // A copy of the current remote control's command menu (null: none) and
  // the packages of the remote controls offered, the current one first.
  virtual HMENU CopyRemoteCommandMenu(std::vector<std::wstring>* packages) = 0;
  virtual bool GetInputNames(int input, std::wstring* displayName, std::wstring* connector) = 0;
  virtual ProfileStore* GetProfile() = 0;
  virtual ~IFvrToolbarHost() = default;
};

class CVXFvrToolBarBase : public CVXWindow {
 public:
  struct Template {
    ComPtr<IVXDrawTool> tool;
    RECT margins = {};
  };

  CVXFvrToolBarBase();
  ~CVXFvrToolBarBase() override;

  // The skin window with the layout, then the three template controls
  // taken out of the layout (their tools, margins and the cell size).
  BOOL Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent, UINT id);

  // -1 outside the client area, -3 without buttons or beyond the last
  // one, -2 between buttons, else the index of the button at the point.
  int HitTestIndex(POINT pt) const;
  // The template of a favourite type (channel, control, else default).
  const Template& TemplateOf(int type) const;
  // Removes every button.
  void RemoveAllButtons();

  virtual BOOL RemoveDraggedControl(CVXFvrToolBarBase* source, CVXControl* control, int index);
  virtual BOOL InsertDroppedControl(CVXControl* control, int index);

  // The drop handlers (also what a test drives without a real drag).
  DWORD OnControlDragOver(int x, int y) override;
  BOOL OnControlDrop(CVXWindow* source, int sourceIndex, int x, int y) override;

  CVXControl* hotControl = nullptr;
  CVXFvrToolBarBase* linkedBar = nullptr;
  Template defaultTemplate, channelTemplate, controlTemplate;
  int cellWidth = 0, cellHeight = 0;

 protected:
  BOOL CanDragControls() override { return TRUE; }
  BOOL BeginControlDrag(int index) override;
  void DrawContent(HDC dc, const RECT* clip) override;
  OptResult OnRButtonDown(UINT flags, POINT pt) override;
  void SetHot(CVXControl* control);
};

class CVXFvrToolBar : public CVXFvrToolBarBase, public IFavoriteGroupsView {
 public:
  explicit CVXFvrToolBar(IFvrToolbarHost* host);
  ~CVXFvrToolBar() override;

  // The toolbar window (layout "layout.favorite.toolbar"), disabled until a
  // group is open.
  BOOL CreateToolbar(SkinTheme* theme, CWnd* parent, UINT id);

  // The main window's route: TRUE when handled.
  BOOL OnToolbarCommand(UINT id);
  BOOL OnUpdateCommand(CCmdUI* ui);
  BOOL GetToolTip(UINT id, std::wstring* text);

  BOOL AddFavorite(const FavoriteItem& item);
  BOOL RemoveFavorite(uint32_t id);
  BOOL RemoveAll();
  void AddFavoriteDialog(UINT id);
  BOOL ModifyFavorite(uint32_t id);
  // The foreground of a button: the favourite's picture (empty: its text).
  BOOL SetButtonImage(const std::wstring& image, CVXControl* button);
  IVXDrawTool* FindToolByImage(const std::wstring& image, const CVXControl* except);
  void RebuildVisible();
  void ScrollVisible(int dx);
  int HitTest(int x);
  UINT ShowButtonMenu(int id);
  UINT ShowGroupsMenu();
  BOOL AppendGroupsToMenu(CMenu& menu, std::wstring* name);
  BOOL EnsureDropDown();
  BOOL IsDropDownVisible() const;
  void ShowDropDown(BOOL show);
  // The box and input whose group is shown (boxId: 32 hex digits).
  HRESULT SetInput(const std::wstring& boxId, int input) { return groups_.SetInput(boxId, input); }

  CFavoriteGroups& groups() { return groups_; }
  CVXFvrToolBarBase* masterStrip() const { return masterStrip_; }
  CFVRTBDropDownDlg* dropDown() const { return dropDown_.get(); }
  CFVRControlProperties* propertiesDlg() const { return propertiesDlg_; }
  IFvrToolbarHost* host() const { return host_; }
  bool overflow() const { return overflow_; }
  int scrollOffset() const { return scrollOffset_; }
  int contextId() const { return contextId_; }
  void SetContextId(int id) { contextId_ = id; }
  UINT checkedGroupId() const { return checkedGroupId_; }
  const std::vector<std::wstring>& remotePackages() const { return remotePackages_; }
  const std::vector<std::wstring>& supportedCommands() const { return supportedCommands_; }
  const std::map<std::wstring, std::wstring>& commandTexts() const { return commandTexts_; }
  HMENU commandMenu() const { return commandMenu_.GetSafeHmenu(); }
  SkinTheme* theme() const { return theme_; }

  // ---- IFavoriteGroupsView ----
  void OnFavoritesChanged() override;
  void OnGroupOpened(bool open) override;
  int ShowMessage(const std::wstring& text, UINT type) override;
  bool EditGroupProperties(bool create, std::wstring* name, std::wstring* description) override;
  bool ChooseImportFile(std::wstring* path) override;
  bool GetInputNames(int input, std::wstring* displayName, std::wstring* connector) override;
  void OnRemoteChanged() override;

  BOOL RemoveDraggedControl(CVXFvrToolBarBase* source, CVXControl* control, int index) override;
  BOOL InsertDroppedControl(CVXControl* control, int index) override;

 protected:
  OptResult OnDestroy() override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnRButtonDown(UINT flags, POINT pt) override;
  OptResult OnMouseWheel(UINT flags, short delta, POINT screenPt) override;

 private:
  HRESULT AddItem(FavoriteItem* item, BOOL relayout);
  void Dispatch(UINT id);
  CWnd* MessageOwner();
  // The group sub-menu's items (new, import, export, groups, rename,
  // delete group).
  void FillGroupsMenu(CMenu& menu);
  int VisibleCount() const { return GetControlCount(); }

  IFvrToolbarHost* host_;
  SkinTheme* theme_ = nullptr;
  CFavoriteGroups groups_;
  std::unique_ptr<CFVRTBDropDownDlg> dropDown_;
  CVXFvrToolBarBase* masterStrip_ = nullptr;  // the drop-down's strip
  CVXDropSource dropSource_;
  CFVRControlProperties* propertiesDlg_ = nullptr;
  int contextId_ = -1;
  int menuContextId_ = -1;
  bool overflow_ = false;
  int scrollOffset_ = 0;
  UINT checkedGroupId_ = 0;
  std::vector<std::wstring> remotePackages_;
  std::vector<std::wstring> supportedCommands_;
  std::map<std::wstring, std::wstring> commandTexts_;
  CMenu commandMenu_;
  bool rebuilding_ = false;
};

}  // namespace ox
