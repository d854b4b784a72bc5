// The frame of the full-screen mode: it covers the whole monitor with the
// video player on black and carries three skinned panels that slide in from
// the screen's edges when the user moves the mouse or presses a key and
// slide out again after a pause: the top panel (caption and menu), the
// bottom panel (status row and the favourites toolbar) and the side panel
// with the remote band. The cursor hides with the panels; Esc leaves full
// screen, and so does another program's window coming to the front on the
// same monitor. UI thread only.
#pragma once

#include <functional>

#include "core/ui/frame_base.h"
#include "core/ui/mode_rules.h"

namespace ox {

class CVideoPlayer;
class IRemoteBand;

// Timers of the full-screen frame.
inline constexpr UINT_PTR kTimerPanelsHide = 101;
inline constexpr UINT_PTR kTimerForeground = 102;
inline constexpr UINT_PTR kTimerCursor = 103;
inline constexpr UINT kPanelsHideMs = 2250;
inline constexpr UINT kForegroundMs = 500;
inline constexpr UINT kCursorMs = 300;
inline constexpr DWORD kPanelSlideMs = 300;
// Commands of the remote panel's side (the main window's menu).
inline constexpr UINT kCmdRemotePanelLeft = 41013;
inline constexpr UINT kCmdRemotePanelRight = 41014;

// One of the panels: a skinned child frame that slides between its stored
// rectangle and off screen. Its commands go on to the full-screen frame.
class CFrameFullScreenPanel : public CFrameBase {
 public:
  CFrameFullScreenPanel(CMainWnd* main, modes::Panel kind);

  modes::Panel GetKind() const { return kind_; }
  BOOL IsShown() const { return shown_; }
  void SetShown(BOOL shown) { shown_ = shown; }
  float GetFraction() const { return fraction_; }
  const RECT& GetStoredRect() const { return rect_; }
  // Takes part in the layout (visible or meant to be shown).
  bool IsLaidOut() const { return m_hWnd && ((GetStyle() & WS_VISIBLE) || shown_); }
  // The strip the panel takes: its height (top, bottom) or width (remote).
  virtual int GetStripSize();
  // Stores the rectangle and moves the panel there.
  void Layout(const RECT& rect);
  RECT GetSlideRect(const RECT& rect, float fraction) const;
  void SetSlide(float x);
  BOOL SavePlacement(BOOL) override { return TRUE; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  OptResult OnNcHitTest(POINT screenPt) override;
  OptResult OnWindowPosChanging(WINDOWPOS*) override { return {}; }
  OptResult OnWindowPosChanged(WINDOWPOS*) override { return {}; }
  virtual int GetSide() const { return 0; }

  modes::Panel kind_;
  BOOL shown_ = FALSE;
  RECT rect_ = {};
  float fraction_ = 0.0f;
};

class CFrameFullScreenTop : public CFrameFullScreenPanel {
 public:
  explicit CFrameFullScreenTop(CMainWnd* main);

 protected:
  OptResult OnLButtonDblClk(UINT flags, POINT pt) override;
};

class CFrameFullScreenBottom : public CFrameFullScreenPanel {
 public:
  explicit CFrameFullScreenBottom(CMainWnd* main);
};

class CFrameFullScreenRemote : public CFrameFullScreenPanel {
 public:
  explicit CFrameFullScreenRemote(CMainWnd* main);
  int GetStripSize() override;
  // modes::kRemoteLeft or kRemoteRight (profile Main "AlignFSRemote").
  int GetSide() const override { return side_; }
  void SetSide(int side) { side_ = side; }
  BOOL SavePlacement(BOOL save) override;

 private:
  int side_ = modes::kRemoteLeft;
};

class CFrameFullScreen : public CFrameBase {
 public:
  explicit CFrameFullScreen(CMainWnd* main);

  // Entering full screen: the player becomes this frame's child, the band
  // the remote panel's and the toolbar the bottom panel's.
  void AttachWindows(CVideoPlayer* player, IRemoteBand* band, CWnd* toolbar);
  void ShowPanels(BOOL show, DWORD ms);
  BOOL ShowFrame(BOOL show, DWORD animateFlags = 0, DWORD ms = 0) override;
  void ShowRemotePanel(BOOL show) override;
  void AnimatePanels(DWORD ms);
  void LayoutPanels();
  void UpdateStatusControls() override;
  BOOL IsSysCommandAllowed(UINT id) override;
  POINT GetSystemMenuPoint() override;
  BOOL SavePlacement(BOOL save) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  // The language text of the remote panel's menu item for side 3 or 4.
  std::wstring GetRemotePanelMenuText(int side) const;

  BOOL ArePanelsShown() const { return shown_; }
  BOOL IsPinned() const { return pinned_; }
  CFrameFullScreenTop& GetTopPanel() { return top_; }
  CFrameFullScreenBottom& GetBottomPanel() { return bottom_; }
  CFrameFullScreenRemote& GetRemotePanel() { return remote_; }
  int GetCursorCount() const { return cursorCount_; }
  // Pictures drawn by the slides so far (each step of AnimatePanels).
  int GetSlideSteps() const { return slideSteps_; }

  // The main window's test of a key that is a remote-control shortcut
  // (such keys are no activity); none: no key is one.
  std::function<bool(const MSG&)> isRemoteShortcut;

  BOOL PreTranslateMessage(MSG* msg) override;
  // The cursor's visibility for the panels' state; true when done.
  bool UpdateCursor();
  void CheckAutoHide();
  void CheckForeground();

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  BOOL OnCreateClient(CREATESTRUCTW* cs, void* context) override;
  OptResult OnEraseBkgnd(HDC dc) override;
  OptResult OnNcHitTest(POINT) override { return HTCLIENT; }
  OptResult OnTimer(UINT_PTR id) override;
  OptResult OnEnable(BOOL enable) override;
  OptResult OnWindowPosChanging(WINDOWPOS*) override { return {}; }
  OptResult OnWindowPosChanged(WINDOWPOS*) override { return {}; }
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void MoveRemotePanel(int side);
  RECT MonitorRect() const;
  bool OwnsVisibleWindow() const;

  CFrameFullScreenTop top_;
  CFrameFullScreenBottom bottom_;
  CFrameFullScreenRemote remote_;
  BOOL shown_ = TRUE;
  BOOL pinned_ = FALSE;
  CWnd* toolbar_ = nullptr;
  int cursorCount_ = 0;
  POINT lastMouse_ = {0, 0};
  int slideSteps_ = 0;
};

}  // namespace ox
