// The player's main window: one hidden frame that owns everything the
// player shows. It is never visible itself; the user sees the frames it
// creates and switches between by the display mode (windowed, full screen,
// minimized, docked left or right). It owns the video player window, the
// remote band and the favourites toolbar and hands them to the frame of the
// current mode, keeps the display settings ([Main] of the settings file),
// and is the target of every command a frame does not handle itself.
//
// The full-screen, docked and services frames are not made yet: the modes
// that need them are refused (their commands disabled), and a start in
// them opens windowed. UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "core/app/ostrel_app.h"
#include "core/playback/player/video_player.h"
#include "core/skin/toolkit/message_box.h"
#include "core/skin/window/vx_window.h"
#include "framework/frame/frame.h"

namespace ox {

class CFrameBase;
class CFrameVideo;
class CFrameRemote;
class IRemoteBand;
class SkinTheme;

// The display modes.
enum : int {
  kShowWindowed = 0,
  kShowFullScreen = 1,
  kShowMinimized = 2,
  kShowDockedLeft = 3,
  kShowDockedRight = 4,
};

// Warning flags ([Main] WRNFlags).
enum : DWORD {
  kWarnStoreBoxOnStream = 0x1,
  kWarnConnectLastBox = 0x2,
  kWarnNoResizePrompt = 0x100,
  kWarnControlModeTip = 0x200,
  kWarnNoMonitorCheck = 0x400,
  kWarnNoStreamTips = 0x800,
};
inline constexpr DWORD kDefaultWarningFlags = 513;

inline constexpr wchar_t kMainWindowClass[] = L"CMainWnd";
// Timers started at creation (their work is the timers' part).
inline constexpr UINT_PTR kTimerFirstStart = 7;
inline constexpr UINT_PTR kTimerPeriodic = 10;

// Bits per pixel of a monitor; 32 when it cannot be read.
int GetMonitorColorDepth(HMONITOR monitor);

class CMainWnd : public CFrameWnd, public IPlayerMainWindow {
 public:
  // theme: the application skin the frames show (not owned).
  explicit CMainWnd(SkinTheme* theme);
  ~CMainWnd() override;

  // ---- IPlayerMainWindow --------------------------------------------------------

  // Creates the window and its frames; the launcher's show command decides
  // the start mode.
  bool Create(int showCommand) override;
  HWND GetHwnd() const override { return m_hWnd; }
  int ShowMessage(const wchar_t* text, UINT type, UINT helpId) override;
  CVXMessageBox* GetMessageBox() override { return &messageBox_; }
  HWND GetActiveFrame() const override;
  HWND GetVideoPlayer() const override;

  // ---- Display ------------------------------------------------------------------

  // FALSE while frozen or when the mode's frame does not exist.
  BOOL SetShowMode(int mode, BOOL onlyIfChanged);
  int GetShowMode() const { return showMode_; }
  int GetPreviousMode() const { return previousMode_; }
  // The show command of a frame in the current mode (0 for other windows).
  int GetFrameShowCommand(const CWnd* frame) const;
  void OnVideoFrameSized(CFrameVideo* frame);
  void SetShowRemote(BOOL show);
  BOOL GetShowRemote() const { return showRemote_; }
  void SetShowEPG(BOOL show);
  BOOL HasGuide() const;
  BOOL IsGuideShown() const { return showGuide_ && HasGuide(); }
  void OnFrameClosed(CFrameBase* frame);
  BOOL IsDocked() const { return showMode_ == kShowDockedLeft || showMode_ == kShowDockedRight; }
  BOOL HasRemotes() const;
  BOOL IsRemotePanelWanted() const { return showRemote_ && HasRemotes(); }
  // The window to own a message box or dialog.
  CWnd* GetDialogParent();
  HMONITOR GetMonitor() const;
  // Marks the frames for a command-state update and wakes the idle pass;
  // now: runs the idle passes 0 and 1 at once.
  void RefreshCommandState(BOOL now = FALSE);
  int GetFreezeValue() const { return freeze_; }
  void CloseBalloonTips() {}

  // ---- Settings and flags -------------------------------------------------------

  BOOL ExchangeSettings(BOOL save);
  DWORD TestWarningFlags(DWORD mask) const { return warningFlags_ & mask; }
  void SetWarningFlags(DWORD mask, BOOL on);
  int GetDndLevel() const { return dndLevel_; }
  void SetDndLevel(int level) { dndLevel_ = level; }
  int GetCurrentStatistic() const { return currentStatistic_; }
  void SetCurrentStatistic(int n) { currentStatistic_ = n; }
  int GetColorDepth() const { return colorDepth_; }

  // ---- What the frames use ------------------------------------------------------

  SkinTheme* GetTheme() const { return theme_; }
  CVideoPlayer* GetPlayer() { return player_.m_hWnd ? &player_ : nullptr; }
  CFrameVideo* GetVideoFrame() const { return videoFrame_; }
  CFrameRemote* GetRemoteFrame() const { return remoteFrame_; }
  IRemoteBand* GetRemoteBand() const { return band_.get(); }
  CWnd* GetFavouritesToolbar() { return &toolbar_; }
  // The current box's name and connection (none yet: no box is chosen).
  std::wstring GetBoxName() const { return {}; }
  BOOL IsConnected() const { return FALSE; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnDestroy() override;
  OptResult OnFloatStatus(UINT flags) override;
  OptResult OnActivateApp(BOOL active, DWORD threadId) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // The frame that shows mode (null when it is not made).
  CFrameBase* FrameOfMode(int mode) const;
  void ApplyMode(int mode, int oldMode, CWnd* activeBefore);
  void OnDisplayChange();

  SkinTheme* theme_;
  int launcherShow_ = SW_SHOWNORMAL;
  int showMode_ = kShowWindowed;
  int previousMode_ = kShowWindowed;
  BOOL showRemote_ = TRUE;
  BOOL showGuide_ = FALSE;
  int controlModeTimeout_ = 1500;
  DWORD warningFlags_ = kDefaultWarningFlags;
  int dndLevel_ = 2;
  int alwaysOnTop_ = 0;
  int currentStatistic_ = 0;
  int freeze_ = 0;
  int colorDepth_ = 32;
  bool inModeChange_ = false;
  bool inFloatStatus_ = false;
  CFrameVideo* videoFrame_ = nullptr;
  CFrameRemote* remoteFrame_ = nullptr;
  CVideoPlayer player_;
  std::unique_ptr<IRemoteBand> band_;
  CVXWindow toolbar_;
  CVXMessageBox messageBox_;
};

}  // namespace ox
