/*
 * Runs the player's main window, which stays hidden itself and decides which of its frames is on
 * screen. The player window, the remote band and the favourites toolbar exist once and are
 * attached to whichever frame the current mode shows. Commands go through SetShowMode, and size
 * changes of the video frame through OnVideoFrameSized; both settle the new mode in showMode_ and
 * then call ApplyMode, which hides, fills and shows the frames. OnCreate builds the parts that the
 * first mode needs and leaves the others to timers or first use. OnDestroy saves the settings
 * while the windows still exist, then takes the shared windows back before the frames go.
 */
#include "core/ui/main_wnd.h"

#include <algorithm>
#include <vector>

#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/theme/skin_theme.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/frame_base.h"
#include "core/ui/frame_docked.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_geometry.h"
#include "core/ui/frame_services.h"
#include "core/ui/guide_control.h"
#include "core/ui/frame_remote.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd_factory.h"
#include "core/ui/options/options_dlg.h"
#include "core/ui/remote_band.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"

namespace ox {

namespace {

// The main window's creation style: never visible.
constexpr DWORD kMainFrameStyle = 0x00CF8000;
constexpr UINT kFirstStartDelayMs = 100;
constexpr UINT kPeriodicMs = 15000;
// Passed to the band for both directions when a windowed or minimized mode takes it over.
constexpr int kBandSpacing = 16;
constexpr wchar_t kMain[] = L"Main";

// Dereferences without a test, so it is for code that runs only with an application object; the
// constructor, Create and ShowMessage test GetApp() themselves.
CAppBase& App() { return *GetApp(); }

// A fatal step of the creation: logged, and the creation fails.
LRESULT Fail(const char* what) {
  // Returning -1 from the handling of WM_CREATE makes Windows destroy the window and the creation
  // call fail.
  BoxLog(1, "MAIN", "The main window cannot be created: %s failed\n", what);
  return -1;
}

}  // namespace

// Bits per pixel of the monitor. A null monitor, a failed query, a device context that cannot be
// made or a reading of 0 all give 32, so callers need no error path.
int GetMonitorColorDepth(HMONITOR monitor) {
  MONITORINFOEXW info = {};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return 32;
  CDC dc;
  if (!dc.CreateDC(info.szDevice, info.szDevice)) return 32;
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  return bits > 0 ? bits : 32;
}

std::unique_ptr<IPlayerMainWindow> MakePlayerMainWindow(SkinTheme* theme) {
  return std::make_unique<CMainWnd>(theme);
}

CMainWnd::CMainWnd(SkinTheme* theme) : theme_(theme) {
  // Owned by the run, which deletes it after the message loop.
  m_bAutoDelete = FALSE;
  if (CAppBase* app = GetApp()) {
    // A positive setting is held negated: 1 becomes -1. Only a positive freeze_ blocks mode
    // changes, so the first mode can still be applied; ApplyMode turns -1 into 1 once a windowed
    // or minimized mode is up, and from then on SetShowMode refuses.
    const int n = static_cast<int>(app->GetProfileInt(kMain, L"FreezePlayer", 0));
    if (n > 0) freeze_ = -n;
  }
  // The display commands of the frames' skins.
  AddCommand(ID_APP_EXIT, [this] { PostMessage(WM_CLOSE); });
  // FALSE lets the command run even when its mode is already the current one, so the frames are
  // shown and arranged again.
  AddCommand(kCmdMinimize, [this] { SetShowMode(kShowMinimized, FALSE); });
  AddCommand(kCmdWindowed, [this] { SetShowMode(kShowWindowed, FALSE); });
  AddCommand(kCmdViewRemote, [this] { SetShowRemote(!showRemote_); });
  AddCommand(kCmdVideoSizeFit, [this] {
    if (videoFrame_ && videoFrame_->IsWindowVisible()) videoFrame_->ReapplyRect();
    ResizeVideoPrompt();
  });
  // Both mode commands grey out once the freeze has taken hold; a pending, negative freeze_ leaves
  // them enabled.
  AddUpdate(kCmdMinimize, [this](CCmdUI* ui) {
    ui->Enable(freeze_ <= 0);
    ui->SetRadio(showMode_ == kShowMinimized);
  });
  AddUpdate(kCmdWindowed, [this](CCmdUI* ui) {
    ui->Enable(freeze_ <= 0);
    ui->SetRadio(showMode_ == kShowWindowed);
  });
  AddUpdate(kCmdViewRemote, [this](CCmdUI* ui) {
    ui->Enable(HasRemotes());
    ui->SetCheck(showRemote_ ? 1 : 0);
  });
  AddModeCommands();
  AddDialogCommands();
  AddPartnerCommands();
  // The rest of the routed range (main_wnd_commands.cpp).
  InstallCommandDispatch();
}

CMainWnd::~CMainWnd() {
  // Done here, while the members are still alive, because OnDestroy uses the frames, the band and
  // the player.
  if (m_hWnd) DestroyWindow();
}

bool CMainWnd::Create(int showCommand) {
  // Must be stored before LoadFrame, since OnCreate runs inside that call and reads it to choose
  // the first mode.
  launcherShow_ = showCommand;
  if (CAppBase* app = GetApp()) SetTitle(app->GetAppTitle());
  return LoadFrame(1, kMainFrameStyle) != FALSE;
}

BOOL CMainWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  cs.lpszClass = RegisterPlayerClass(kMainWindowClass, 0);
  if (!cs.lpszClass) return FALSE;
  // Replaces the style given to LoadFrame. WS_VISIBLE is not among the bits, which keeps this
  // window off the screen.
  cs.style = WS_SYSMENU | WS_THICKFRAME;
  return TRUE;
}

// Builds in order of need: the player, band and toolbar first, because the frames take them over,
// then the video frame, the settings and the first mode. A failure up to there returns -1; later
// steps are timers and posted commands, which run after creation.
OptResult CMainWnd::OnCreate(CREATESTRUCTW* cs) {
  // An empty result from the base class, or a value other than -1, lets the creation go on.
  if (OptResult r = CFrameWnd::OnCreate(cs); r && *r == -1) return -1;
  if (!theme_ || !player_.Create(this, kCmdVideoArea)) return Fail("the player window");
  // The band's window is made with the first frame or remote that needs it
  // (no later than after the first paint): the first window shows no band.
  band_ = MakeRemoteBand(theme_);
  if (!band_) return Fail("the remote band");
  if (!CreateFavouritesToolbar()) return Fail("the favourites toolbar");

  videoFrame_ = new CFrameVideo(this);
  if (!videoFrame_->LoadFrame(1, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    videoFrame_ = nullptr;  // a frame whose creation failed deletes itself
    return Fail("the video frame");
  }
  // The remote frame is made when it first shows (the remotes come with a
  // box's input or the simulator) or after the first paint.
  // The guide line-up comes with the box's input: none until one connects.
  SetEpgLineupId(L"");

  // Needs the player, whose size mode it sets, and must come before the mode is chosen below,
  // because it fills showMode_.
  ExchangeSettings(FALSE);
  videoFrame_->FitToMonitor();

  // The launcher's request overrides the stored mode for minimized and maximized starts: a stored
  // docked mode with SW_SHOWMINIMIZED opens minimized. Other show commands keep the stored mode.
  int mode = showMode_;
  if (launcherShow_ == SW_SHOWMINIMIZED || launcherShow_ == SW_MINIMIZE) mode = kShowMinimized;
  else if (launcherShow_ == SW_SHOWMAXIMIZED) mode = kShowFullScreen;
  // Makes the first SetShowMode start from windowed. For a minimized start this records windowed
  // as previousMode_, so a later restore has a mode to return to.
  showMode_ = kShowWindowed;
  // Only a start in another mode waits for the other modes' frames; a
  // windowed start shows first and makes them when the first paint is done
  // (a timer comes after the window's paint).
  if (IsModeOfItsOwnFrame(mode) && !EnsureModeFrames())
    return Fail("the full-screen or docked frame");
  // A mode whose frame is not made opens windowed.
  if (!SetShowMode(mode, FALSE)) SetShowMode(kShowWindowed, FALSE);
  // The flags tell whether creation was tried, not whether it worked, so a frame that has already
  // failed is not tried again from here.
  if (!modeFramesTried_ || !remoteFrameTried_) SetTimer(kTimerModeFrames, 0);
  if (!player_.IsGraphMade()) SetTimer(kTimerPlayerGraph, 0);
  StartRemoteSimulator();

  CAppBase& app = App();
  // At most one of these start-up actions is chosen, in this order. The first-run flag is cleared
  // before its timer fires, so the next start takes another branch even if this run ends early.
  if (app.GetProfileInt(kMain, L"FirstTimeDlg", 1) != 0) {
    app.WriteProfileInt(kMain, L"FirstTimeDlg", 0);
    SetTimer(kTimerFirstStart, kFirstStartDelayMs);
  } else if (!startFinderId_.empty()) {
    // Posted rather than called, so the command runs from the message loop when this window is
    // complete.
    PostMessage(WM_COMMAND, kCmdConnectFinder, 0);
  } else if ((warningFlags_ & kWarnConnectLastBox) &&
             app.GetProfileString(kMain, L"LastConnected", L"").size() == 32) {
    PostMessage(WM_COMMAND, kCmdConnectLast, 0);
  } else if (app.GetProfileString(kMain, L"RemoteSimulator", L"").empty()) {
    PostMessage(WM_COMMAND, kCmdViewDevices, 0);
  }
  SetTimer(kTimerPeriodic, kPeriodicMs);
  // The baseline that OnDisplayChange compares with; without it the first display message could
  // report a change that never happened.
  colorDepth_ = GetMonitorColorDepth(GetMonitor());
  return 0;
}

// The order matters: hide the frames, stop the timers, let go of the box, save the settings, bring
// the shared windows home, and only then destroy the frames.
OptResult CMainWnd::OnDestroy() {
  HideModeFrames();
  for (CFrameBase* frame : {static_cast<CFrameBase*>(remoteFrame_), static_cast<CFrameBase*>(videoFrame_)})
    if (frame && frame->m_hWnd) frame->ShowWindow(SW_HIDE);
  KillTimer(kTimerPeriodic);
  KillTimer(kTimerFindBoxAgain);
  KillTimer(kTimerModeFrames);
  KillTimer(kTimerPlayerGraph);
  ShowStreamTip(FALSE, "");
  if (controlTip_.m_hWnd) controlTip_.DestroyWindow();
  // The connection is closed while the box still knows this window as its listener; the
  // registration ends next, and the pointer is cleared last.
  if (box_) {
    Disconnect();
    ResetConnection();
    box_->Unadvise(this);
    box_ = nullptr;
  }
  // Must come before the frames are destroyed: the video frame's placement is saved only while it
  // has a window, and the size mode is read from the player.
  ExchangeSettings(TRUE);
  // The shared windows come home first: they go with this window, not
  // with a frame.
  for (CWnd* child : {static_cast<CWnd*>(&player_), band_ ? band_->GetWindow() : nullptr,
                      static_cast<CWnd*>(toolbar_.get())})
    if (child && child->m_hWnd) ::SetParent(child->m_hWnd, m_hWnd);
  DestroyModeFrames();
  // Goes before the video frame, which was given as its parent when it was created.
  if (remoteFrame_ && remoteFrame_->m_hWnd) remoteFrame_->DestroyWindow();
  if (videoFrame_ && videoFrame_->m_hWnd) videoFrame_->DestroyWindow();
  remoteFrame_ = nullptr;
  videoFrame_ = nullptr;
  return CFrameWnd::OnDestroy();
}

// ---- Settings ------------------------------------------------------------------------

BOOL CMainWnd::ExchangeSettings(BOOL save) {
  // One function for both directions, so the keys stay paired. When loading, each member's current
  // value is the default, which leaves it unchanged if the key is missing. ControlModeTimeout is
  // only read.
  CAppBase& app = App();
  if (save) {
    if (videoFrame_ && videoFrame_->m_hWnd) videoFrame_->SavePlacement(TRUE);
    app.WriteProfileInt(kMain, L"ShowMode", showMode_);
    app.WriteProfileInt(kMain, L"ShowRemote", showRemote_);
    app.WriteProfileInt(kMain, L"ShowEPG", showGuide_);
    app.WriteProfileInt(kMain, L"WRNFlags", static_cast<int>(warningFlags_));
    app.WriteProfileInt(kMain, L"DNDFlag", dndLevel_);
    app.WriteProfileInt(kMain, L"AlwaysOnTop", alwaysOnTop_);
    // A size mode of 1 is applied once and held as 0.
    const int size = player_.GetVideoSizeMode();
    app.WriteProfileInt(kMain, L"MaxVideoSize", size == 1 ? 0 : size);
    app.WriteProfileInt(kMain, L"CurStats", currentStatistic_);
  } else {
    showMode_ = static_cast<int>(app.GetProfileInt(kMain, L"ShowMode", showMode_));
    // A run that ended minimized opens windowed, and so does a stored number outside the range of
    // modes.
    if (showMode_ == kShowMinimized || showMode_ < kShowWindowed || showMode_ > kShowDockedRight)
      showMode_ = kShowWindowed;
    showRemote_ = app.GetProfileInt(kMain, L"ShowRemote", showRemote_) != 0;
    showGuide_ = app.GetProfileInt(kMain, L"ShowEPG", showGuide_) != 0;
    controlModeTimeout_ = static_cast<int>(app.GetProfileInt(kMain, L"ControlModeTimeout", controlModeTimeout_));
    warningFlags_ = app.GetProfileInt(kMain, L"WRNFlags", static_cast<int>(warningFlags_));
    // Stored numbers are forced into range: 9 becomes 4 and -1 becomes 0.
    dndLevel_ = std::clamp(static_cast<int>(app.GetProfileInt(kMain, L"DNDFlag", dndLevel_)), 0, 4);
    alwaysOnTop_ = static_cast<int>(app.GetProfileInt(kMain, L"AlwaysOnTop", alwaysOnTop_));
    player_.SetVideoSizeMode(
        static_cast<int>(app.GetProfileInt(kMain, L"MaxVideoSize", player_.GetVideoSizeMode())));
    currentStatistic_ = std::clamp(static_cast<int>(app.GetProfileInt(kMain, L"CurStats", currentStatistic_)), 0, 2);
  }
  player_.ExchangeSettings(save);
  return TRUE;
}

void CMainWnd::SetWarningFlags(DWORD mask, BOOL on) {
  // Changes only the bits in mask: flags 5 with mask 4 switched off become 1, and switched on
  // again 5.
  warningFlags_ = on ? (warningFlags_ | mask) : (warningFlags_ & ~mask);
}

// ---- Display modes -------------------------------------------------------------------

CFrameBase* CMainWnd::FrameOfMode(int mode) const {
  // Windowed and minimized share the video frame, and both docked sides share one frame. The
  // result is also null when the mode's frame has not been made, which callers use to refuse the
  // mode.
  switch (mode) {
    case kShowWindowed:
    case kShowMinimized:
      return videoFrame_;
    case kShowFullScreen:
      return fullScreenFrame_;
    case kShowDockedLeft:
    case kShowDockedRight:
      return dockedFrame_;
    default:
      return nullptr;
  }
}

// The ShowWindow command that fits the frame in the current mode, with 0 meaning it should be
// hidden. It depends on showMode_, so callers that want the old answer must ask before changing
// the mode.
int CMainWnd::GetFrameShowCommand(const CWnd* frame) const {
  if (!frame) return 0;
  if (frame == videoFrame_) {
    if (showMode_ == kShowWindowed) return SW_RESTORE;
    if (showMode_ == kShowMinimized) return SW_SHOWMINIMIZED;
    return 0;
  }
  // Apart from the user's choice, the remote frame needs at least one remote and the windowed
  // mode; full screen and docked show the remotes in a panel of their own frame.
  if (frame == remoteFrame_)
    return showRemote_ && HasRemotes() && showMode_ == kShowWindowed ? SW_SHOWNORMAL : 0;
  if (frame == fullScreenFrame_) return showMode_ == kShowFullScreen ? SW_SHOW : 0;
  if (frame == dockedFrame_) return IsDocked() ? SW_SHOW : 0;
  return 0;
}

HWND CMainWnd::GetActiveFrame() const {
  // The first visible frame wins. A minimized video frame still counts, because IsWindowVisible
  // stays true for an iconic window.
  for (CFrameBase* frame : {static_cast<CFrameBase*>(videoFrame_), static_cast<CFrameBase*>(dockedFrame_),
                            static_cast<CFrameBase*>(fullScreenFrame_)})
    if (frame && frame->m_hWnd && frame->IsWindowVisible()) return frame->m_hWnd;
  return nullptr;
}

HWND CMainWnd::GetVideoPlayer() const { return player_.m_hWnd; }

BOOL CMainWnd::HasRemotes() const { return band_ && band_->GetRemoteCount() > 0; }

// Changes the mode and returns TRUE when the mode is in force. It returns FALSE, with showMode_
// untouched, when the mode is frozen or its frame cannot be had.
BOOL CMainWnd::SetShowMode(int mode, BOOL onlyIfChanged) {
  if (freeze_ > 0) return FALSE;
  CloseBalloonTips();
  if (mode == showMode_ && onlyIfChanged) return TRUE;
  // Asking for windowed while minimized means restore: a player minimized from docked left returns
  // to docked left. If previousMode_ is itself minimized, it really becomes windowed.
  int target = mode;
  if (showMode_ == kShowMinimized && mode == kShowWindowed && previousMode_ != kShowMinimized)
    target = previousMode_;
  // The result is not needed here, as the FrameOfMode test that follows catches a frame that is
  // still absent.
  if (IsModeOfItsOwnFrame(target)) EnsureModeFrames();
  if (!FrameOfMode(target)) return FALSE;
  // Taken before any frame is hidden; ApplyMode compares it with the frame that is active
  // afterwards.
  CWnd* activeBefore = CWnd::FromHandle(GetActiveFrame());
  // Asked while showMode_ still holds the old mode. The placement is kept when leaving or
  // reapplying the windowed mode, but not when minimizing or restoring, when the frame's rectangle
  // is not one the user chose.
  if (GetFrameShowCommand(videoFrame_) && target != kShowMinimized &&
      !(showMode_ == kShowMinimized && mode == kShowWindowed))
    videoFrame_->SavePlacement(TRUE);
  // Recorded only on entering minimized; a second minimize command would otherwise overwrite the
  // mode to return to.
  if (target == kShowMinimized && showMode_ != kShowMinimized) previousMode_ = showMode_;
  const int oldMode = showMode_;
  showMode_ = target;
  if (target == kShowFullScreen && oldMode != kShowFullScreen) ResizeVideoPrompt();
  ApplyMode(target, oldMode, activeBefore);
  return TRUE;
}

// Carries out a mode that is already in showMode_, since GetFrameShowCommand reads it from there.
// Frames that leave are hidden first, then the shared windows are attached and the new frame is
// shown.
void CMainWnd::ApplyMode(int mode, int, CWnd* activeBefore) {
  // Showing a frame sends its size messages at once; while this is set OnVideoFrameSized ignores
  // them, so a mode change cannot start another inside itself.
  inModeChange_ = true;
  // Frames that leave.
  if (mode == kShowDockedLeft || mode == kShowDockedRight) {
    for (CFrameBase* f : {static_cast<CFrameBase*>(videoFrame_), static_cast<CFrameBase*>(remoteFrame_),
                          static_cast<CFrameBase*>(fullScreenFrame_)})
      if (f) f->ShowFrame(FALSE, AW_BLEND, 200);
  } else {
    if (dockedFrame_) dockedFrame_->ShowFrame(FALSE, AW_BLEND, 200);
    if (mode == kShowFullScreen) {
      if (videoFrame_) videoFrame_->ShowFrame(FALSE, AW_BLEND, 200);
      if (remoteFrame_) remoteFrame_->ShowFrame(FALSE, AW_BLEND, 200);
    } else if (fullScreenFrame_) {
      fullScreenFrame_->ShowFrame(FALSE, AW_BLEND, 200);
    }
  }
  // Frames that come.
  if (mode == kShowWindowed || mode == kShowMinimized) {
    band_->SetSpacing(kBandSpacing, kBandSpacing);
    // Attached before the frame is shown, so it appears with the player and toolbar already
    // inside.
    videoFrame_->AttachWindows(&player_, toolbar_.get());
    // (A remote frame made here takes the band as it is made.)
    if (!remoteFrame_ && mode == kShowWindowed && IsRemotePanelWanted())
      EnsureRemoteFrame();
    else if (remoteFrame_)
      remoteFrame_->AttachWindows(band_.get());
    // Shows or hides one frame as GetFrameShowCommand decides. The command states are updated
    // before ShowWindow, so the buttons do not appear in an old state first.
    auto showByRule = [this](CFrameBase* frame) {
      const int command = GetFrameShowCommand(frame);
      if (!command) {
        frame->ShowFrame(FALSE, AW_BLEND, 200);
        return;
      }
      frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
      frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
      frame->ShowWindow(command);
    };
    // When minimizing, the remote frame is detached and hidden before the video frame shrinks; its
    // show command is 0 in this mode.
    if (mode == kShowMinimized) {
      if (remoteFrame_) {
        remoteFrame_->SetAttachSide(0);
        showByRule(remoteFrame_);
      }
      showByRule(videoFrame_);
    } else {
      // The video frame comes first because PlaceRemoteFrame docks the remote frame to it and does
      // nothing until both are visible.
      showByRule(videoFrame_);
      if (remoteFrame_) {
        showByRule(remoteFrame_);
        remoteFrame_->FitToMonitor();
        PlaceRemoteFrame();
      }
      videoFrame_->RecalcSkin();
      videoFrame_->SetFocus();
    }
    // The pending freeze takes hold here: -1 becomes 1, and later mode changes are refused.
    if (freeze_ < 0) freeze_ = -freeze_;
  } else {
    ShowModeFrame(mode);
  }
  // Passes the flag's own value, so the choice stays the same and the services frame is set again
  // after the mode change.
  SetShowEPG(showGuide_);
  CWnd* activeAfter = CWnd::FromHandle(GetActiveFrame());
  // Only when another frame has become active: ownership passes from the old frame to the new one,
  // which is then raised within its own layer, topmost or normal, without being activated or
  // moved.
  if (activeBefore && activeAfter && activeBefore->m_hWnd != activeAfter->m_hWnd) {
    ReassignThreadWindowOwner(activeBefore->m_hWnd, activeAfter->m_hWnd);
    const bool top = (activeAfter->GetExStyle() & WS_EX_TOPMOST) != 0;
    activeAfter->SetWindowPos(top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                              SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  inModeChange_ = false;
}

// Turns a size change made on the video frame itself, such as its maximize, minimize or restore
// button, into a display mode. It follows the steps of SetShowMode, but starts from what the
// window has already become.
void CMainWnd::OnVideoFrameSized(CFrameVideo* frame) {
  if (inModeChange_ || frame != videoFrame_ || !frame->m_hWnd || !frame->IsWindowVisible()) return;
  // A maximized video frame stands for the full-screen mode, so the video moves to the full-screen
  // frame.
  const int mode = IsZoomed(frame->m_hWnd)   ? kShowFullScreen
                   : IsIconic(frame->m_hWnd) ? kShowMinimized
                                             : kShowWindowed;
  if (mode == showMode_ || freeze_ > 0) return;
  if (IsModeOfItsOwnFrame(mode)) EnsureModeFrames();
  if (!FrameOfMode(mode)) return;
  CloseBalloonTips();
  CWnd* activeBefore = CWnd::FromHandle(GetActiveFrame());
  if (GetFrameShowCommand(videoFrame_) && mode != kShowMinimized &&
      !(showMode_ == kShowMinimized && mode == kShowWindowed))
    videoFrame_->SavePlacement(TRUE);
  int target = mode;
  // The mode differs from showMode_ at this point, so minimized is never stored as the mode to
  // return to.
  if (mode == kShowMinimized) previousMode_ = showMode_;
  // A restore returns to the mode before minimizing, but only if that mode's frame exists;
  // otherwise it stays windowed.
  if (showMode_ == kShowMinimized && mode == kShowWindowed && previousMode_ != kShowMinimized &&
      FrameOfMode(previousMode_))
    target = previousMode_;
  const int oldMode = showMode_;
  showMode_ = target;
  ApplyMode(target, oldMode, activeBefore);
}

void CMainWnd::PlaceRemoteFrame() {
  if (remotePlaced_ || !remoteFrame_ || !videoFrame_ || !remoteFrame_->IsWindowVisible() ||
      !videoFrame_->IsWindowVisible())
    return;
  // Set only once both frames are visible, so an early call leaves the work to a later one. After
  // that the user's own arrangement is left alone for the rest of the run.
  remotePlaced_ = true;
  // A place stored by an earlier run is kept only when the person put the
  // frame away from the video frame: one against its edge is where an
  // attached frame was (attachment is not stored), and one over it (as a
  // run without a display leaves both frames) would cover its menu bar.
  // (One restored against the edge is attached already, at its stored
  // height: it is docked all the same, to the video frame's height.)
  std::vector<BYTE> placement;
  const RECT r = remoteFrame_->GetWindowRect(), v = videoFrame_->GetWindowRect();
  if (App().GetProfileBinary(L"Remote", L"Placement", &placement) &&
      frames::ClearOfParent({r.left, r.top, r.right, r.bottom}, {v.left, v.top, v.right, v.bottom}))
    return;
  remoteFrame_->DockToParent();
}

void CMainWnd::SetShowRemote(BOOL show) {
  // In a docked mode the panel follows only whether there are remotes; showRemote_ is left as it
  // was for the other modes.
  if (IsDocked()) {
    if (dockedFrame_) dockedFrame_->ShowRemotePanel(HasRemotes());
    return;
  }
  showRemote_ = show != FALSE;
  if (showMode_ == kShowFullScreen) {
    if (fullScreenFrame_) fullScreenFrame_->ShowRemotePanel(IsRemotePanelWanted());
    return;
  }
  if (!videoFrame_) return;
  // While minimized only the flag changes; the remote frame follows it when ApplyMode next shows
  // the windowed mode.
  const int video = GetFrameShowCommand(videoFrame_);
  if (video == SW_SHOWMINIMIZED || !video) return;
  if (IsRemotePanelWanted()) EnsureRemoteFrame();
  if (remoteFrame_) remoteFrame_->ShowRemotePanel(IsRemotePanelWanted());
}

bool CMainWnd::EnsureRemoteBand() {
  // One attempt per run: after it, the stored result is returned. A call that comes before the
  // main window or the band object exists does not count as the attempt.
  if (bandTried_) return bandMade_;
  if (!m_hWnd || !band_) return false;
  bandTried_ = true;
  bandMade_ = band_->Create(this, kCmdRemoteArea) != FALSE;
  if (!bandMade_) BoxLog(1, "MAIN", "The remote band cannot be created: no remotes show\n");
  return bandMade_;
}

bool CMainWnd::EnsureRemoteFrame() {
  // Tried once, like the band, but the answer comes from the pointer, so it turns false again when
  // OnDestroy clears it.
  if (remoteFrameTried_) return remoteFrame_ != nullptr;
  if (!m_hWnd || !videoFrame_ || !EnsureRemoteBand()) return false;
  remoteFrameTried_ = true;
  remoteFrame_ = new CFrameRemote(this);
  if (!remoteFrame_->LoadFrame(1, WS_OVERLAPPEDWINDOW, videoFrame_)) {
    remoteFrame_ = nullptr;  // deleted itself
    BoxLog(1, "MAIN", "The remote frame cannot be created: the remotes show only in the other modes\n");
    return false;
  }
  remoteFrame_->SetParentFrame(videoFrame_);
  remoteFrame_->FitToMonitor();
  // As the other frames are: disabled while a dialog of the player's is up.
  remoteFrame_->EnableWindow(videoFrame_->IsWindowEnabled());
  // In the windowed modes the band is the remote frame's.
  if (showMode_ == kShowWindowed || showMode_ == kShowMinimized) remoteFrame_->AttachWindows(band_.get());
  return true;
}

// The choice is remembered even when the services frame or the guide does not exist yet; what is
// shown is decided by IsGuideShown, not by the flag alone.
void CMainWnd::SetShowEPG(BOOL show) {
  showGuide_ = show != FALSE;
  if (servicesFrame_ && servicesFrame_->m_hWnd && guide_)
    servicesFrame_->SetMode(IsGuideShown() ? CFrameServices::kModeGuide : CFrameServices::kModeNone,
                            IsGuideShown());
}

BOOL CMainWnd::HasGuide() const {
  // A guide counts as present when a line-up id is set. OnCreate sets an empty one, so the answer
  // starts as FALSE.
  std::wstring id;
  GetEpgLineupId(&id);
  return !id.empty();
}

// Closing the remote or services frame only switches that part off, while closing a frame that
// carries the video closes the player. WM_CLOSE is posted so that the frame's own close handling
// can return first.
void CMainWnd::OnFrameClosed(CFrameBase* frame) {
  if (frame && frame == remoteFrame_)
    SetShowRemote(FALSE);
  else if (frame && (frame == videoFrame_ || frame == dockedFrame_ || frame == fullScreenFrame_))
    PostMessage(WM_CLOSE);
  else if (frame && frame == servicesFrame_)
    SetShowEPG(FALSE);
}

HMONITOR CMainWnd::GetMonitor() const {
  if (videoFrame_ && videoFrame_->m_hWnd)
    return MonitorFromWindow(videoFrame_->m_hWnd, MONITOR_DEFAULTTOPRIMARY);
  // Without a video frame the primary monitor is used; the point 0,0 lies on it.
  return MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// Finds the window a dialog should belong to, and prepares it: a full-screen frame shows its
// panels, and the visible root window is made active. It falls back to the main window when no
// frame is visible.
CWnd* CMainWnd::GetDialogParent() {
  HWND parent = GetActiveFrame();
  if (fullScreenFrame_ && parent && parent == fullScreenFrame_->m_hWnd) fullScreenFrame_->ShowPanels(TRUE, 0);
  if (!parent) parent = m_hWnd;
  // An open dialog of that frame becomes the parent, so a second dialog stacks on the first and
  // not behind it. With no popup open the call returns the frame itself.
  if (HWND popup = GetLastActivePopup(parent); popup && ::IsWindow(popup)) parent = popup;
  HWND top = GetAncestor(parent, GA_ROOT);
  if (top && ::IsWindowVisible(top)) ::SetActiveWindow(top);
  return CWnd::FromHandle(parent);
}

int CMainWnd::ShowMessage(const wchar_t* text, UINT type, UINT) {
  // A type without an icon gets the exclamation mark: plain MB_YESNO is shown as MB_YESNO with
  // MB_ICONEXCLAMATION.
  if (!(type & MB_ICONMASK)) type |= MB_ICONEXCLAMATION;
  CAppBase* app = GetApp();
  const std::wstring title = app ? app->GetAppTitle() : std::wstring();
  CWnd* parent = GetDialogParent();
  return messageBox_.Show(parent ? parent->m_hWnd : nullptr, text, title.c_str(), type);
}

void CMainWnd::RefreshCommandState(BOOL now) {
  for (CFrameBase* frame : {static_cast<CFrameBase*>(videoFrame_), static_cast<CFrameBase*>(dockedFrame_),
                            static_cast<CFrameBase*>(fullScreenFrame_)})
    if (frame && frame->m_hWnd) frame->DelayUpdateFrameTitle();
  PostMessage(WM_KICKIDLE, 0, 0);
  // Runs two idle passes at once for callers that cannot wait for the message loop to become idle.
  if (now) {
    if (CAppBase* app = GetApp()) {
      app->OnIdle(0);
      app->OnIdle(1);
    }
  }
}

// ---- Messages ------------------------------------------------------------------------

OptResult CMainWnd::OnFloatStatus(UINT flags) {
  // Enabling or disabling a frame sends messages that may lead back here; the flag ends such a
  // nested call at once. Flags without an enable or disable bit are ignored.
  if (!(flags & (FS_ENABLE | FS_DISABLE)) || inFloatStatus_) return 0;
  inFloatStatus_ = true;
  const BOOL enable = (flags & FS_ENABLE) != 0;
  for (CFrameBase* frame : {static_cast<CFrameBase*>(videoFrame_), static_cast<CFrameBase*>(remoteFrame_),
                            static_cast<CFrameBase*>(dockedFrame_), static_cast<CFrameBase*>(fullScreenFrame_)})
    if (frame && frame->m_hWnd) frame->EnableWindow(enable);
  inFloatStatus_ = false;
  return 0;
}

OptResult CMainWnd::OnActivateApp(BOOL active, DWORD) {
  if (!active) CloseBalloonTips();
  return {};
}

OptResult CMainWnd::OnIdleUpdateCmdUI(BOOL disableIfNoHandler) {
  CFrameWnd::OnIdleUpdateCmdUI(disableIfNoHandler);
  return 0;
}

void CMainWnd::OnDisplayChange() {
  // The new depth is stored before the box opens, so the same change is reported once. A change
  // that leaves the depth alone, such as a new resolution, stays silent.
  static bool busy = false;  // the message box below lets another change in
  if (busy) return;
  busy = true;
  const int depth = GetMonitorColorDepth(GetMonitor());
  if (depth != colorDepth_) {
    colorDepth_ = depth;
    AppMessageBox(LanguageText("msg.display.settings.changed").c_str(), MB_ICONEXCLAMATION);
  }
  busy = false;
}

OptResult CMainWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    OnDisplayChange();
    return 0;
  }
  // This message number comes from a function and is not a compile-time constant, so it is
  // compared here and cannot be a case label. The dialog pointer travels in lParam.
  if (message == GetOptionsApplyMessage())
    return OnOptionsApply(static_cast<int>(wParam), reinterpret_cast<COptionsDlg*>(lParam));
  if (message == WM_POWERBROADCAST) return OnPowerBroadcast(wParam, lParam);
  return {};
}

}  // namespace ox
