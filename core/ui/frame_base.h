// The base of the player's top-level frames: a frame without a system
// caption whose client area is one skinned window showing a skin layout
// (caption, borders, buttons and status row are the skin's). Real child
// windows (the video player, the remote band, the favourites toolbar, the
// menu bar) sit over placeholder controls of the layout by their ids. A
// frame can be attached to a parent frame (the remote frame to the video
// frame): it snaps to the parent's left or right edge, follows it and can
// take its height. Everything a frame does not handle goes on to the main
// window. UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/skin/window/menu_bar.h"
#include "core/skin/window/vx_window.h"
#include "framework/frame/frame.h"
#include "framework/handle/handle.h"

namespace ox {

class CMainWnd;
class SkinTheme;

// The frames' window class.
inline constexpr wchar_t kFrameClassName[] = L"CFrameXXX";
// The skin window of a frame.
inline constexpr UINT kFrameSkinWindowId = 500;
// What a frame reports for a monitor no higher than this (profile Main
// "SmallResolutionMax"): the ".min" variant of its layout.
inline constexpr int kSmallResolutionMax = 768;

// Registers (once) a class of the player's windows: the module's icon 1,
// the arrow cursor and the white stock brush. The name, or null.
const wchar_t* RegisterPlayerClass(const wchar_t* name, UINT classStyle);

// The monitor seam of the frames: the height of the monitor that decides
// between a layout and its ".min" variant (tests set it; 0: the real one).
void SetFrameMonitorHeightForTest(int height);

class CFrameBase : public CFrameWnd, public IVXWindowCallback {
 public:
  explicit CFrameBase(CMainWnd* main);
  ~CFrameBase() override;

  // ---- The frames' operations -------------------------------------------------

  virtual SIZE GetMinSize();
  virtual SIZE GetPreferredSize() { return GetDefaultSize(); }
  virtual SIZE GetDefaultSize();
  virtual void SnapToParent(WINDOWPOS* pos);
  // Whether a proposed position may be taken (it may be changed).
  virtual BOOL CheckMoveRect(WINDOWPOS* pos);
  virtual void FitToMonitor();
  virtual SIZE GetMaxSize() { return {0, 0}; }
  virtual void ShowRemotePanel(BOOL) {}
  // The layout pass: window region, skin window, status row, repaint.
  virtual void RecalcSkin();
  virtual BOOL ShowFrame(BOOL show, DWORD animateFlags, DWORD ms);
  virtual void UpdateStatusControls();
  virtual BOOL IsSysCommandAllowed(UINT id);
  virtual BOOL IsSysCommandEnabled(UINT) { return TRUE; }
  virtual void TrackSystemMenu(int x, int y);
  virtual POINT GetSystemMenuPoint();
  virtual BOOL SavePlacement(BOOL save);
  virtual void AdjustToChildren(SIZE* size);
  virtual BOOL GetChildFrameSize(UINT id, SIZE* size);

  // ---- Attaching --------------------------------------------------------------

  // child must be attachable; side 1 (left of this frame) or 3 (right).
  void Attach(CFrameBase* child, int side, BOOL sameHeight);
  // The child's side becomes 0; it keeps this frame as its snap target.
  void Detach(CFrameBase* child);
  void SetParentFrame(CFrameBase* parent) { parentFrame_ = parent; }
  CFrameBase* GetParentFrameBase() const { return parentFrame_; }
  int GetAttachSide() const { return side_; }
  void SetAttachSide(int side);
  BOOL IsSameHeight() const { return sameHeight_; }
  const std::vector<CFrameBase*>& GetChildFrames() const { return children_; }

  // Passes the current rectangle through CheckMoveRect (as if sized at the
  // bottom-right corner) and moves there when the size changed.
  void ReapplyRect();

  HMENU GetFrameMenu() const override;
  // The application name, the box name when there is one, and the text of
  // the connection state; the caption only changes when it differs.
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  CVXWindow& GetSkinWindow() { return skin_; }
  CVXMenuBar& GetMenuBar() { return menuBar_; }
  const std::wstring& GetLayoutId() const { return layoutId_; }
  const std::wstring& GetSection() const { return section_; }
  // The layout id that was loaded (the ".min" one on a small monitor).
  const std::wstring& GetLoadedLayoutId() const { return loadedLayoutId_; }
  BOOL HasRegion() const { return region_; }
  CMainWnd* GetMainWindow() const { return main_; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL OnCreateClient(CREATESTRUCTW* cs, void* context) override;
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnDestroy() override;
  OptResult OnClose() override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnSysCommand(UINT id, LPARAM param) override;
  OptResult OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;
  OptResult OnFloatStatus(UINT flags) override;
  OptResult OnActivateApp(BOOL active, DWORD threadId) override;
  OptResult OnWindowPosChanging(WINDOWPOS* pos) override;
  OptResult OnWindowPosChanged(WINDOWPOS* pos) override;
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // IVXWindowCallback: nothing here.
  void OnLayoutControl(CVXControl*) override {}

  // Hides the favourites toolbar's drop-down panel when the toolbar sits in
  // this frame (the frame hides it).
  void HideToolbarDropDown();
  // Creates the skin window (once) and loads the layout (the ".min" one
  // first on a small monitor).
  bool LoadSkinLayout();
  // Progress range, hidden placeholders, row flags of the status row.
  void SetupStatusRow();
  void BuildSystemMenu();
  void ClampSize(WINDOWPOS* pos);
  // Moves the attached children with this frame's new position.
  void MoveChildren(const WINDOWPOS& pos, bool force, bool final);
  // Whether the main window's freeze value is set.
  bool Frozen() const;

  CMainWnd* main_;
  std::wstring section_;
  SIZE defaultMinSize_ = {0, 0};
  SIZE defaultSize_ = {0, 0};
  SIZE lastSize_ = {-1, -1};
  BOOL exactSize_ = FALSE;
  BOOL titleFlag_ = FALSE;
  BOOL attachable_ = FALSE;
  std::wstring layoutId_;
  std::wstring loadedLayoutId_;
  CVXWindow skin_;
  std::wstring menuLayoutId_;
  CVXMenuBar menuBar_;
  UniqueMenu frameMenu_;  // taken off the window; owned until the bar takes it
  BOOL movedByParent_ = FALSE;
  int side_ = 0;
  CFrameBase* parentFrame_ = nullptr;
  BOOL sameHeight_ = FALSE;
  std::vector<CFrameBase*> children_;
  int sizingEdge_ = 0;
  BOOL region_ = FALSE;
  BOOL inLayout_ = FALSE;
  UINT videoControlId_;
  std::wstring caption_;
};

}  // namespace ox
