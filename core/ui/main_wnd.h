// The player's main window: one hidden frame that owns everything the
// player shows. It is never visible itself; the user sees the frames it
// creates and switches between by the display mode (windowed, full screen,
// minimized, docked left or right). It owns the video player window, the
// remote band and the favourites toolbar and hands them to the frame of the
// current mode, keeps the display settings ([Main] of the settings file),
// and is the target of every command a frame does not handle itself.
//
// The frames of the other modes (full screen, docked) and the services
// frame with the programme guide are made with it (main_wnd_modes.cpp).
// UI thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ui/player_main_window.h"
#include "core/box/box_config.h"
#include "core/box/box_model.h"
#include "core/playback/player/video_player.h"
#include "core/skin/toolkit/balloon_tip.h"
#include "core/ui/remote/remote_control.h"
#include "core/skin/toolkit/message_box.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/skin/window/control_effect.h"
#include "core/skin/window/vx_window.h"
#include "core/ui/favourites/fvr_toolbar.h"
#include "core/usage/usage_reporting.h"
#include "framework/frame/frame.h"
#include "framework/menu/menu.h"

namespace ox {

class CEPGControl;
class CFrameBase;
class CFrameDocked;
class CFrameFullScreen;
class CFrameServices;
class COptionsDlg;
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
// The main window's timers.
inline constexpr UINT_PTR kTimerFirstStart = 7;
inline constexpr UINT_PTR kTimerPeriodic = 10;
inline constexpr UINT_PTR kTimerStatus = 11;
inline constexpr UINT_PTR kTimerChannelDigits = 12;
inline constexpr UINT_PTR kTimerControlMode = 13;
inline constexpr UINT_PTR kTimerControlTipShow = 14;
inline constexpr UINT_PTR kTimerControlTipHide = 15;
inline constexpr UINT_PTR kTimerStreamTipShow = 16;
inline constexpr UINT_PTR kTimerStreamTipHide = 17;
inline constexpr UINT_PTR kTimerResumeConnect = 18;
inline constexpr UINT_PTR kTimerConnectTimeout = 19;
inline constexpr UINT_PTR kTimerAdviceStart = 20;
inline constexpr UINT_PTR kTimerAdvicePeriodic = 21;
// The second look for a stored box that is not known yet (500 ms later).
inline constexpr UINT_PTR kTimerFindBoxAgain = 22;
// Watches for the first picture drawn after a connect (logged with the
// time it took).
inline constexpr UINT_PTR kTimerFirstPicture = 23;
// Makes the remote frame and the other modes' frames once the first window
// has shown and painted.
inline constexpr UINT_PTR kTimerModeFrames = 24;
// Makes the player's graph once the first window has shown and painted
// (unless a stream's open made it before).
inline constexpr UINT_PTR kTimerPlayerGraph = 25;

// Results the box connection answers with a dialog or a text of its own.
inline constexpr HRESULT kResultLoginRefused = static_cast<HRESULT>(0x92340068);
inline constexpr HRESULT kResultStreamDisabled = static_cast<HRESULT>(0x92340070);
inline constexpr HRESULT kResultConflict = static_cast<HRESULT>(0x93260013);
// Cookies of the main window's actions.
inline constexpr uint32_t kCookieConfigRead = 0;
inline constexpr uint32_t kCookieInputSwitch = 12;
inline constexpr uint32_t kCookieKeyMapRead = 13;

// Bits per pixel of a monitor; 32 when it cannot be read.
int GetMonitorColorDepth(HMONITOR monitor);

class CMainWnd : public CFrameWnd,
                 public IPlayerMainWindow,
                 public IOXSessionCallback,
                 public IOstrelBoxCallback,
                 public CRemoteControl::IMapCommand {
 public:
  // theme: the application skin the frames show (not owned).
  explicit CMainWnd(SkinTheme* theme);
  ~CMainWnd() override;

  // ---- IPlayerMainWindow --------------------------------------------------------

  // Creates the window and its frames; the launcher's show command decides
  // the start mode.
  bool Create(int showCommand) override;
  void SetStartFinderId(const std::wstring& finderId) override { startFinderId_ = finderId; }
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
  // Never without the guide control.
  BOOL IsGuideShown() const { return showGuide_ && HasGuide() && guide_; }
  void OnFrameClosed(CFrameBase* frame);
  BOOL IsDocked() const { return showMode_ == kShowDockedLeft || showMode_ == kShowDockedRight; }
  // Full screen and docked: the modes shown in a frame of their own.
  static bool IsModeOfItsOwnFrame(int mode) {
    return mode == kShowFullScreen || mode == kShowDockedLeft || mode == kShowDockedRight;
  }
  BOOL HasRemotes() const;
  BOOL IsRemotePanelWanted() const { return showRemote_ && HasRemotes(); }
  // The window to own a message box or dialog.
  CWnd* GetDialogParent() override;
  HMONITOR GetMonitor() const;
  // Marks the frames for a command-state update and wakes the idle pass;
  // now: runs the idle passes 0 and 1 at once.
  void RefreshCommandState(BOOL now = FALSE);
  int GetFreezeValue() const { return freeze_; }
  void CloseBalloonTips() {
    ShowControlModeTip(FALSE);
    ShowStreamTip(FALSE, "");
  }

  // ---- Settings and flags -------------------------------------------------------

  BOOL ExchangeSettings(BOOL save);
  // On entering full screen (and command 42004): while video shows at the
  // fitting size, tells that it is enlarged, with "do not ask again".
  void ResizeVideoPrompt();
  DWORD TestWarningFlags(DWORD mask) const { return warningFlags_ & mask; }
  void SetWarningFlags(DWORD mask, BOOL on);
  int GetDndLevel() const { return dndLevel_; }
  void SetDndLevel(int level) { dndLevel_ = level; }
  int GetCurrentStatistic() const { return currentStatistic_; }
  void SetCurrentStatistic(int n) { currentStatistic_ = n; }
  int GetColorDepth() const { return colorDepth_; }

  // ---- Options and box dialogs (main_wnd_options.cpp) ---------------------------

  // The options sheet on page (-1: the one shown last); TRUE after OK.
  BOOL ShowOptions(int page);
  // "COptionsDlgApply": step 0 fills the sheet, 1 applies it. 0.
  LRESULT OnOptionsApply(int step, COptionsDlg* dialog);

  // ---- Menus and tool tips (main_wnd_menus.cpp) ----------------------------------

  // "\t[<the language's firmware-update text>]"; empty without that text.
  std::wstring GetFirmwareTag() const;
  // A menu item disabled for want of newer firmware gets the tag after
  // its first tab; enabled again, loses it. TRUE when the text changed.
  BOOL UpdateFirmwareTag(BOOL disabled, CCmdUI* ui);
  // The sub-menu of menu whose first id is an AV input's: greyed without a
  // configuration or inputs, else one radio item per input (at most ten).
  // FALSE when menu has no such sub-menu.
  BOOL UpdateInputMenu(HMENU menu, const BoxConfig* config);
  // The names of the command's keys; how many keys it has.
  int GetShortcutText(std::wstring& text, UINT id);
  // The tip of a button or menu item: the language's "tooltips" text of
  // the command, its ';' variant by the check state.
  BOOL GetToolTipText(UINT id, BOOL checked, std::wstring& text, std::wstring& shortcut);
  // TTN_NEEDTEXT: the input items' tips (every id with DebugRemote), cut
  // to the notification's 80-character buffer.
  bool OnToolTipNeedText(UINT id, NMHDR* header, LRESULT* result);

  // ---- The remote menu (main_wnd_remote_menu.cpp) ---------------------------------

  // The remote menu of the current definition (null without one or without
  // a key map): the definitions to choose from (at most ten), the commands
  // by category, the simulator's pop-up. With paths, the definitions'
  // package paths (the current one first) are collected instead of listed.
  HMENU BuildRemoteMenu(std::vector<std::wstring>* paths, BOOL withShortcuts);
  // The simulator's entries (at most 51), the current one radio-marked.
  HMENU BuildSimulatorMenu();
  // The menu's item at position 2 (the remote placeholder) holds a copy
  // of the remote menu; greyed without one.
  void UpdateRemoteSubmenu(HMENU menu);
  // Command 41010: the remote menu with the panel items, shown by the band;
  // the chosen command (0: none).
  UINT ShowRemotePanelMenu();
  // The simulated device (a link key): stored, and loaded when no box
  // input is current. FALSE when it is the current one already.
  BOOL SetRemoteSimulator(const std::wstring& linkKey);
  const std::vector<SRemoteInfo>& GetSimulatorList() const { return simulators_; }
  HMENU GetRemoteMenu() const { return remoteMenu_.m_hMenu; }

  // ---- What the frames use ------------------------------------------------------

  SkinTheme* GetTheme() const { return theme_; }
  CVideoPlayer* GetPlayer() { return player_.m_hWnd ? &player_ : nullptr; }
  CFrameVideo* GetVideoFrame() const { return videoFrame_; }
  // The remote frame is made when it first shows or after the first window
  // has painted; asking for it makes it now.
  CFrameRemote* GetRemoteFrame() {
    EnsureRemoteFrame();
    return remoteFrame_;
  }
  // The other modes' frames and the guide are made after the first window
  // shows (or when a mode needs them); asking for one makes them now.
  CFrameFullScreen* GetFullScreenFrame() {
    EnsureModeFrames();
    return fullScreenFrame_;
  }
  CFrameDocked* GetDockedFrame() {
    EnsureModeFrames();
    return dockedFrame_;
  }
  CFrameServices* GetServicesFrame() {
    EnsureModeFrames();
    return servicesFrame_;
  }
  CEPGControl* GetGuideControl() {
    EnsureModeFrames();
    return guide_.get();
  }
  // Whether the full-screen and docked frames are made (without making them).
  bool HasModeFrames() const { return fullScreenFrame_ && dockedFrame_; }
  // Whether the remote frame is made (without making it).
  bool HasRemoteFrame() const { return remoteFrame_ != nullptr; }
  // Asks the guide again (after a box connected).
  void RequestGuide();
  IRemoteBand* GetRemoteBand() const { return band_.get(); }
  CWnd* GetFavouritesToolbar() { return toolbar_.get(); }
  CVXFvrToolBar* GetFavourites() const { return toolbar_.get(); }

  // ---- Tuning wizard and partner links (main_wnd_partner.cpp) --------------------

  // Before a connection: offers the tuning wizard the first time and when
  // the monitor changed; TRUE when it was offered and accepted.
  BOOL CheckTuningMonitor();
  // The partner link menu at the cursor; the chosen command id or 0.
  UINT ShowPartnerLinkMenu();
  // The current box's name (empty without one) and whether a session is
  // open.
  std::wstring GetBoxName() const;
  BOOL IsConnected() const { return session_ ? TRUE : FALSE; }

  // ---- Box connection (main_wnd_connection.cpp) ---------------------------------

  BOOL SetCurrentBox(COstrelBox* box);
  COstrelBox* GetCurrentBox() const { return box_.Get(); }
  COstrelBoxSession* GetSession() const { return session_.Get(); }
  const BoxConfig& GetBoxConfig() const { return config_; }
  // The current input (null without one) and its index (-1).
  const InputSlot* GetCurrentInput() const;
  int GetCurrentInputIndex() const { return currentInput_; }
  const OXChannel& GetCurrentChannel() const { return channel_; }
  BOOL ConnectToBox();
  BOOL Disconnect() override;
  void ResetConnection();
  // Takes the first picture's time from the player once it came (also when
  // its stream has already ended), for this connection only; ending: the
  // connection is going, so nothing is shown.
  void CheckFirstPicture(bool ending);
  BOOL ChooseBox();
  BOOL ConnectLastBox();
  BOOL SelectBoxByFinderId();
  void OnSessionNotify(COstrelBoxSession* session, int bits) override;
  void OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) override;
  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override;
  void ApplyBoxConfig(const BoxConfig* config);
  void ApplyInputVideoSettings();
  void SetAspectMode(int mode);
  void SelectInput(int index);
  void UpdateGuideLineup();
  BOOL CheckFirmware();
  void OnStreamStarted();
  virtual BOOL AskPassword(COstrelBox* box);
  virtual BOOL AskConflict(COstrelBox* box, const std::wstring& text);
  // The tick of the last connect, and the milliseconds from it to the
  // first picture handed to the renderer (0 until then).
  DWORD connectTick() const { return connectTick_; }
  DWORD firstPictureMs() const { return firstPictureMs_; }

  // ---- Remote definitions ---------------------------------------------------------

  // The definitions of the current input (or none) loaded, one chosen and
  // shown in the band.
  void LoadRemotes();
  CRemoteControl* GetCurrentRemote() const { return remotes_.current; }
  RemoteDatabase& remotes() { return remotes_; }

  // ---- Commands (main_wnd_commands.cpp) --------------------------------------------

  BOOL OnCommandRange(UINT id);
  // FALSE when the id keeps the state the route gives it.
  BOOL OnUpdateCommandRange(CCmdUI* ui);
  // A volume slider (41033) moved: its position becomes the volume; 1.
  LRESULT OnVolumeSlider(const SliderPosNotify& notify);
  UINT MapCommand(const std::wstring& command) override;
  BOOL MapCommandToKeys(UINT id, BYTE* code, BOOL* enabled);
  BOOL DialChannel(const wchar_t* text);
  BOOL IsRemoteShortcut(const MSG& msg) const;
  BOOL SendChannelStep(UINT id, int number);
  BOOL AddChannelDigit(wchar_t ch);
  void CommitChannelDigits(BOOL send);
  BOOL IsDigitEntryActive() const { return digitsActive_; }
  const std::wstring& EnteredDigits() const { return digits_; }
  BOOL PreTranslateMessage(MSG* msg) override;

  // ---- Timers, power events and tips (main_wnd_timers.cpp) -------------------------

  LRESULT OnPowerBroadcast(WPARAM event, LPARAM data);
  BOOL SetControlMode(BOOL on);
  void TouchControlMode(UINT id);
  void StartStreamAdvice();
  BOOL CheckStreamAdvice();
  void ShowControlModeTip(BOOL show);
  // advice: a tip of the stream adviser (the options can turn those off);
  // otherwise a notice that is always shown.
  void ShowStreamTip(BOOL show, const char* key, bool advice = true);
  BOOL IsControlModeLatched() const { return controlLatch_; }
  CVXBalloonToolTip* GetStreamTip() const { return streamTip_.get(); }
  CVXBalloonToolTip& GetControlModeTip() { return controlTip_; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  OptResult OnCreate(CREATESTRUCTW* cs) override;
  OptResult OnDestroy() override;
  OptResult OnFloatStatus(UINT flags) override;
  OptResult OnActivateApp(BOOL active, DWORD threadId) override;
  OptResult OnIdleUpdateCmdUI(BOOL disableIfNoHandler) override;
  OptResult OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Its own table first, then the favourites toolbar (main_wnd_favourites.cpp).
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  // The table, then the favourites toolbar.
  BOOL OnRoutedCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info = nullptr);

 private:
  // The favourites toolbar in the main window (main_wnd_favourites.cpp).
  BOOL CreateFavouritesToolbar();
  // The partner link commands (main_wnd_partner.cpp).
  void AddPartnerCommands();
  OptResult OnTimer(UINT_PTR id) override;

 private:
  // The dispatch, connection and timer parts of the construction and
  // creation.
  void InstallCommandDispatch();
  void InstallConnectionCommands();
  BOOL FindBoxById(const std::wstring& hexId, BOOL connect);
  void OnFindBoxAgain();
  void PlaceTip(CVXBalloonToolTip* tip);
  int TipPeriod(const wchar_t* section, const wchar_t* key, int defaultValue = 0) const;
  BOOL OnNumberPad(UINT id);
  BOOL OnOwnCommand(UINT id);
  void SendRemoteKey(UINT id);
  // The key is aimed at a frame, the player or a skin window.
  BOOL IsPlayerKeyTarget(HWND target) const;
  UINT NavigationCommand(const MSG& msg) const;
  BOOL IsTunerInput() const;

  // The frame that shows mode (null when it is not made).
  CFrameBase* FrameOfMode(int mode) const;
  void ApplyMode(int mode, int oldMode, CWnd* activeBefore);
  // The remote frame, the first time it shows in a run beside the shown
  // video frame: docked beside it (attached, it follows the video frame)
  // unless it has a stored place of its own clear of the video frame.
  void PlaceRemoteFrame();
  // Makes the remote frame the first time (false: it could not be made; the
  // remotes show only in the other modes' frames).
  bool EnsureRemoteFrame();
  // Makes the remote band's window the first time a frame or a remote needs
  // it (false: it could not be made; no remotes show).
  bool EnsureRemoteBand();
  void OnDisplayChange();
  // The other modes' frames and the guide (main_wnd_modes.cpp).
  void AddModeCommands();
  bool CreateModeFrames();
  // Makes them the first time (false: they could not be made; the player
  // stays in its windowed mode).
  bool EnsureModeFrames();
  void HideModeFrames();
  void DestroyModeFrames();
  // Modes 1, 3 and 4: the frame takes the shared windows and shows.
  void ShowModeFrame(int mode);
  void OnGuideWatch(const std::wstring& number);
  void AddDialogCommands();
  // The remote menu again, after the current definition changed.
  void RebuildRemoteMenu();
  // The remote menu's and the simulator's commands; FALSE for other ids.
  BOOL OnRemoteMenuCommand(UINT id);
  BOOL OnUpdateRemoteMenuCommand(CCmdUI* ui);
  // Remote-simulator mode at creation: the simulator's list, no box input.
  void StartRemoteSimulator();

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
  bool remotePlaced_ = false;
  bool inFloatStatus_ = false;
  CFrameVideo* videoFrame_ = nullptr;
  CFrameRemote* remoteFrame_ = nullptr;
  bool remoteFrameTried_ = false;
  bool modeFramesTried_ = false;
  bool bandTried_ = false;
  bool bandMade_ = false;
  CFrameFullScreen* fullScreenFrame_ = nullptr;
  CFrameDocked* dockedFrame_ = nullptr;
  CFrameServices* servicesFrame_ = nullptr;
  std::unique_ptr<CEPGControl> guide_;
  CVideoPlayer player_;
  std::unique_ptr<IRemoteBand> band_;
  std::unique_ptr<IFvrToolbarHost> favouritesHost_;
  std::unique_ptr<CVXFvrToolBar> toolbar_;
  CVXMessageBox messageBox_;
  CAccelMap accelMap_;
  // Skin buttons of a command run by a key, a menu or a remote show
  // themselves pressed for a moment.
  CVXControlEffect effects_;

  // The box connection.
  ComPtr<COstrelBox> box_;
  ComPtr<COstrelBoxSession> session_;
  BoxConfig config_;
  int currentInput_ = -1;
  int pendingInput_ = -1;
  OXChannel channel_;
  BOOL postConnectPending_ = FALSE;
  BOOL takeOver_ = FALSE;
  SYSTEMTIME connectTime_ = {}, disconnectTime_ = {};
  UsageSessionInfo usageSession_;  // filled when the session ends
  DWORD connectTick_ = 0;
  DWORD firstPictureMs_ = 0;
  bool firstPicturePending_ = false;  // connected, its first picture not yet taken
  // The notice that the picture plays without sound is shown once a run.
  bool noSoundNoticeShown_ = false;
  std::wstring firmwarePath_;
  // The stored box looked for once more, and whether it is connected then.
  std::wstring findAgainId_;
  // The finder id of the run's command line: the box connected to first.
  std::wstring startFinderId_;
  BOOL findAgainConnect_ = FALSE;
  RemoteDatabase remotes_;
  CMenu remoteMenu_;
  std::vector<SRemoteInfo> simulators_;

  // Channel digits.
  BOOL digitsActive_ = FALSE;
  std::wstring digits_;

  // Control mode, power events and tips.
  BOOL controlLatch_ = FALSE;
  BOOL wasConnectedAtSuspend_ = FALSE;
  int modeAtSuspend_ = -1;
  CVXBalloonToolTip controlTip_;
  std::unique_ptr<CVXBalloonToolTip> streamTip_;
  int adviserPrecharge_ = 0;
  int adviserHqBitRate_ = 0;
};

}  // namespace ox
