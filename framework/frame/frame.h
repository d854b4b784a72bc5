// Frames and their bars.
//
// A CFrameWnd is a top-level (or child) window with a menu, accelerators,
// an icon and a title, bars along its edges and a pane in the room they
// leave (the child with id AFX_IDW_PANE_FIRST). It is a command target on
// every window's route, keeps its menu's items up to date when a popup
// opens (WM_INITMENUPOPUP), translates its accelerators, lays its bars out
// with WM_SIZEPARENT, updates its title at idle time and tells its floating
// windows (WM_FLOATSTATUS) when it is enabled or disabled, which is what a
// modal loop does to its owner. A frame deletes itself after its window is
// gone unless m_bAutoDelete is cleared.
//
// A CControlBar docks at one edge of its frame and keeps the command states
// of its controls (or its own kind of items, OnUpdateCmdUI) up to date at
// idle time.
#pragma once

#include <windows.h>

#include <string>

#include "framework/window/window.h"

namespace ox {

// The frame shows its title (SetTitle) as its caption.
inline constexpr DWORD FWS_ADDTOTITLE = 0x00008000;

// Edges of a bar.
inline constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
inline constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
inline constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
inline constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
inline constexpr DWORD CBRS_ALIGN_ANY = 0xF000;

// Lays out the children of parent with ids in [first, last] (bars: they
// answer WM_SIZEPARENT), then gives the child leftOver the room that is
// left. With queryOnly the room left is only stored in *rectParam.
void RepositionBars(HWND parent, UINT first, UINT last, UINT leftOver, bool queryOnly = false,
                    RECT* rectParam = nullptr, const RECT* rectClient = nullptr,
                    BOOL stretch = TRUE);

class CFrameWnd : public CWnd {
 public:
  CFrameWnd();
  // Destroys a window that is still there, as a frame (its OnDestroy runs).
  ~CFrameWnd() override;

  bool IsFrameWnd() const override { return true; }

  // Creates the frame with the menu, the accelerators, the icon and the
  // title (the string of the id, up to a line break) of resource id, each
  // from the module the application finds it in; what is missing is left
  // out. The rectangle is the system's default.
  virtual BOOL LoadFrame(UINT resourceId,
                         DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, void* context = nullptr);
  BOOL Create(const wchar_t* className, const wchar_t* title, DWORD style, const RECT& rect,
              CWnd* parent = nullptr, HMENU menu = nullptr, DWORD exStyle = 0,
              void* context = nullptr);
  // Called from OnCreate: makes the frame's client windows; false fails
  // the creation.
  virtual BOOL OnCreateClient(CREATESTRUCTW* cs, void* context);

  // The menu the frame offers (its windows' context menus take from it):
  // the window's menu here; a frame that keeps its menu elsewhere (a
  // skinned frame draws its own menu bar) answers with that one.
  virtual HMENU GetFrameMenu() const { return m_hWnd ? ::GetMenu(m_hWnd) : nullptr; }

  // The title; shown at the next idle pass (FWS_ADDTOTITLE).
  void SetTitle(const std::wstring& title);
  const std::wstring& GetTitle() const { return title_; }
  virtual void OnUpdateFrameTitle(BOOL addToTitle);
  void DelayUpdateFrameTitle() { idleFlags_ |= kIdleTitle; }

  // Lays the bars and the pane out (now, or at the next idle pass).
  virtual void RecalcLayout(BOOL notify = TRUE);
  void DelayRecalcLayout(BOOL notify = TRUE);

  // Sends WM_FLOATSTATUS (flags) to this frame and every top-level window
  // it owns (directly or through other owned windows).
  void NotifyFloatingWindows(UINT flags);

  // Loaded from resources (owned by the module) or set by the frame.
  HACCEL m_hAccelTable = nullptr;
  // Menu items without a handler are disabled when a popup opens.
  BOOL m_bAutoMenuEnable = TRUE;
  // The frame deletes itself after its window is destroyed.
  BOOL m_bAutoDelete = TRUE;

  BOOL PreTranslateMessage(MSG* msg) override;
  // A frame being loaded (LoadFrame) that names no class of its own gets the
  // class with the icon of its resources.
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnDestroy() override;
  OptResult OnSize(UINT type, int cx, int cy) override;
  OptResult OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;
  OptResult OnEnable(BOOL enable) override;
  void PostNcDestroy() override;

  // TTN_NEEDTEXT for any id (the end of the route of tool tips): the
  // second line of the id's string (its tool tip), else the whole string.
  bool OnToolTipText(UINT id, NMHDR* header, LRESULT* result);

 private:
  static constexpr UINT kIdleTitle = 1;
  static constexpr UINT kIdleLayout = 2;
  static constexpr UINT kIdleNotify = 4;
  UINT idleFlags_ = 0;
  std::wstring title_;
  bool inRecalcLayout_ = false;
  bool addToTitle_ = true;
  // The resource id of the frame LoadFrame is making (0: none).
  UINT loadingResource_ = 0;
};

class CControlBar : public CWnd {
 public:
  // A bar at the edge barStyle names (CBRS_ALIGN_*), size pixels deep.
  BOOL Create(CWnd* parent, DWORD barStyle, UINT id, int size,
              DWORD style = WS_CHILD | WS_VISIBLE);
  DWORD GetBarStyle() const { return barStyle_; }
  // The bar's size along (horz) or across its edge.
  virtual SIZE CalcFixedLayout(BOOL stretch, BOOL horz);
  // Brings the bar's items up to date through target: the base updates
  // each child control with its id (push buttons without a handler are
  // disabled when disableIfNoHandler is set).
  virtual void OnUpdateCmdUI(CCmdTarget* target, BOOL disableIfNoHandler);

  OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* layout) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;

 protected:
  DWORD barStyle_ = CBRS_ALIGN_TOP;
  int size_ = 0;
};

}  // namespace ox
