// The main window's timers, the power events and the two balloon tips (the
// control-mode tip and the stream adviser's). Periods of the tips come from
// the language file, so that a translation can tune them; each is clamped
// to what a timer can take. UI thread only.
#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/command_ranges.h"
#include "core/system/keep_awake.h"
#include "core/system/system.h"
#include "core/ui/frame_base.h"
#include "core/ui/main_wnd.h"
#include "core/update/async_update.h"
#include "framework/app/app.h"

namespace ox {

namespace {

// Dispatches the main window's timer ids and power events. Several timers form chains in which one
// handler arms the next: a tip is created by its Show method, displayed by a show timer and taken
// down by a hide timer. The stream adviser waits out a start delay, checks once, then checks
// periodically, and use of control mode puts it back to the start delay. A suspend stores the show
// mode and whether a session existed, and the first resume event consumes both.
constexpr wchar_t kControlTip[] = L"player.tip.control.mode";
constexpr wchar_t kStreamTip[] = L"player.tip.stream.adviser";
constexpr UINT kResumeConnectMs = 15000;
// The longest period a translation can give a tip's timer (an hour).
constexpr int kMaxTipPeriodMs = 3600 * 1000;

// Widens the key character by character, which is right only for ASCII keys. A text that is not
// found comes back as an empty string.
std::wstring TipText(const wchar_t* section, const std::string& key) {
  const std::wstring name(key.begin(), key.end());
  return GetLanguageDB().GetString(section, name.c_str(), L"");
}

}  // namespace

// The lower bound of 0 matters as much as the upper one: callers cast the result to UINT, where a
// negative period would become a huge one.
int CMainWnd::TipPeriod(const wchar_t* section, const wchar_t* key, int defaultValue) const {
  return GetLanguageDB().GetInt(section, key, defaultValue, 0, kMaxTipPeriodMs);
}

// Handled ids return 0. An id not listed returns an empty result, so the caller can tell it from a
// handled one.
OptResult CMainWnd::OnTimer(UINT_PTR id) {
  switch (id) {
    case kTimerModeFrames:
      // A Windows timer repeats until it is killed, so each one-shot case kills its own timer
      // before doing its work.
      KillTimer(id);
      EnsureRemoteFrame();
      EnsureModeFrames();
      return 0;
    case kTimerPlayerGraph:
      KillTimer(id);
      player_.MakeGraph();
      return 0;
    case kTimerFirstStart: {
      KillTimer(id);
      // The only box of the network, never set up: the setup wizard for it;
      // otherwise the box directory.
      ComPtr<COstrelBox> only;
      // The order of the tests matters: the box is fetched only when the count is exactly 1, and
      // its status is read only once the pointer is known to be set. Two boxes, or one without the
      // 0x10 bit, lead to the directory.
      if (g_pBoxManager && g_pBoxManager->GetBoxCount() == 1 &&
          SUCCEEDED(g_pBoxManager->GetBox(0, only.Put())) && only && (only->GetRemoteStatus() & 0x10)) {
        // Set before the command is posted, because the command runs later from the queue and
        // works on the current box.
        SetCurrentBox(only.Get());
        PostMessage(WM_COMMAND, kCmdSetupWizard, 0);
      } else {
        PostMessage(WM_COMMAND, kCmdViewDevices, 0);
      }
      return 0;
    }
    case kTimerPeriodic:
      // A newer client that the update check found is offered once, while
      // the user sees an enabled frame of the player.
      OfferClientUpdate(GetActiveFrame(), GetAppDir());
      return 0;
    case kTimerStatus:
      if (CWnd* frame = CWnd::FromHandle(GetActiveFrame()))
        if (auto* base = dynamic_cast<CFrameBase*>(frame)) base->UpdateStatusControls();
      return 0;
    case kTimerChannelDigits:
      CommitChannelDigits(TRUE);
      return 0;
    case kTimerControlMode:
      KillTimer(id);
      // The adviser starts over with its full delay when control mode runs out, as
      // StartStreamAdvice does it.
      KillTimer(kTimerAdvicePeriodic);
      SetTimer(kTimerAdviceStart, static_cast<UINT>(TipPeriod(kStreamTip, L"delay.after.start")));
      player_.SetControlMode(FALSE, 0);
      return 0;
    case kTimerControlTipShow:
      KillTimer(id);
      // Control mode may have ended while the show delay ran; the tip is then not shown.
      if (player_.IsControlling()) {
        PlaceTip(&controlTip_);
        controlTip_.Show();
      }
      SetTimer(kTimerControlTipHide, static_cast<UINT>(TipPeriod(kControlTip, L"timer.hide")));
      return 0;
    case kTimerControlTipHide:
      KillTimer(id);
      controlTip_.Hide();
      return 0;
    case kTimerStreamTipShow:
      KillTimer(id);
      // The tip may have been dropped since the timer was set; the chain then ends here without a
      // hide timer.
      if (streamTip_) {
        PlaceTip(streamTip_.get());
        streamTip_->Show();
        SetTimer(kTimerStreamTipHide, static_cast<UINT>(TipPeriod(kStreamTip, L"timer.hide")));
      }
      return 0;
    case kTimerStreamTipHide:
      KillTimer(id);
      ShowStreamTip(FALSE, "");
      return 0;
    case kTimerResumeConnect:
      KillTimer(id);
      PostMessage(WM_COMMAND, kCmdConnectLast, 0);
      return 0;
    case kTimerConnectTimeout: {
      // Killed before the question: a message box runs its own message loop, which would deliver
      // the timer again and stack a second box.
      KillTimer(id);
      if (!session_) return 0;
      const std::wstring format = GetLanguageDB().GetString(L"player.messages", L"connect.timeout.msg", L"");
      const std::wstring name = GetBoxName().empty() ? std::wstring(L"Ostrelbox") : GetBoxName();
      // Yes keeps waiting for the connection; any other answer ends it.
      if (AppMessageBox(FormatText(format.c_str(), name.c_str()), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        Disconnect();
      return 0;
    }
    case kTimerAdviceStart:
      KillTimer(id);
      if (session_) {
        CheckStreamAdvice();
        SetTimer(kTimerAdvicePeriodic, static_cast<UINT>(TipPeriod(kStreamTip, L"delay.periodic")));
      }
      return 0;
    case kTimerAdvicePeriodic:
      if (session_) CheckStreamAdvice();
      else KillTimer(id);
      return 0;
    case kTimerFindBoxAgain:
      OnFindBoxAgain();
      return 0;
    case kTimerFirstPicture:
      CheckFirstPicture(false);
      return 0;
    default:
      return {};
  }
}

LRESULT CMainWnd::OnPowerBroadcast(WPARAM event, LPARAM data) {
  switch (event) {
    case PBT_APMQUERYSUSPEND:
      // Bit 0 of data says whether the user may be asked. Without it no message can be shown, so
      // the suspend is allowed even while something keeps the system awake.
      if (KeepAwake::Process().Count() > 0 && (data & 1)) {
        AppMessageBox(LanguageText("main.wnd.power.mode.message").c_str(), MB_ICONEXCLAMATION);
        return BROADCAST_QUERY_DENY;
      }
      return TRUE;
    case PBT_APMSUSPEND:
      // Both values must be stored before Disconnect, which ends the session they describe.
      wasConnectedAtSuspend_ = session_ ? TRUE : FALSE;
      modeAtSuspend_ = showMode_;
      Disconnect();
      return TRUE;
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMEAUTOMATIC: {
      // Windows sends two resume events for one user resume: only the
      // first one after a suspend restores the mode and the connection.
      const int mode = modeAtSuspend_;
      // A negative mode means no suspend is waiting to be undone. The second resume event stops
      // here and so does not restart the reconnect delay.
      if (mode < 0) return TRUE;
      modeAtSuspend_ = -1;
      if (mode == kShowWindowed) {
        SetShowMode(kShowWindowed, FALSE);
      } else if (mode == kShowFullScreen) {
        // Full screen is entered by way of windowed mode. Modes other than these two are left as
        // they are.
        SetShowMode(kShowWindowed, FALSE);
        SetShowMode(kShowFullScreen, FALSE);
      }
      if (wasConnectedAtSuspend_) SetTimer(kTimerResumeConnect, kResumeConnectMs);
      wasConnectedAtSuspend_ = FALSE;
      return TRUE;
    }
    default:
      return TRUE;
  }
}

// ---- Control mode --------------------------------------------------------------------

BOOL CMainWnd::SetControlMode(BOOL on) {
  if (!on) StartStreamAdvice();
  return SUCCEEDED(player_.SetControlMode(on, 0));
}

void CMainWnd::TouchControlMode(UINT) {
  // A Ctrl+click sends its key without touching control mode.
  const MSG* current = GetCurrentMessage();
  // In WM_COMMAND a high word of 1 marks an accelerator. Its Ctrl key belongs to the shortcut, so
  // such a command still counts as a touch.
  const bool accelerator = current && current->message == WM_COMMAND && HIWORD(current->wParam) == 1;
  if (!accelerator && (GetKeyState(VK_CONTROL) & 0x8000)) return;
  if (controlModeTimeout_ != 0) {
    SetControlMode(TRUE);
    // Setting a timer under the same id replaces it, so with a timeout of 5000 control mode ends 5
    // seconds after the last touch. A timeout of -1 or the latch keeps it on without a timer, and
    // 0 never enters it here.
    if (!controlLatch_ && controlModeTimeout_ != -1 && player_.IsAutoRateAndFastStart()) {
      SetTimer(kTimerControlMode, static_cast<UINT>(controlModeTimeout_ > 0 ? controlModeTimeout_ : 0));
      return;
    }
  }
  KillTimer(kTimerControlMode);
}

// ---- The stream adviser --------------------------------------------------------------

void CMainWnd::StartStreamAdvice() {
  KillTimer(kTimerAdvicePeriodic);
  SetTimer(kTimerAdviceStart, static_cast<UINT>(TipPeriod(kStreamTip, L"delay.after.start")));
}

// Returns TRUE when a condition for advice was met, even if ShowStreamTip then suppresses the tip.
BOOL CMainWnd::CheckStreamAdvice() {
  if (!session_) return FALSE;
  if (player_.IsControlling() || player_.IsAudioOnly()) {
    StartStreamAdvice();
    return FALSE;
  }
  PlayerStatistics stats = {};
  if (FAILED(player_.GetStatistics(6, &stats))) return FALSE;
  const long long buffered = stats.bufferedMsCopy;
  if (!player_.IsAutoEncoding() && buffered < adviserPrecharge_) {
    ShowStreamTip(TRUE, "manual.mode");
    return TRUE;
  }
  if (session_->HighResolutionStream()) {
    const bool lowBuffer = buffered < adviserPrecharge_;
    // The rate alone is not enough: the buffer must also be under 75 percent of the precharge.
    // With a precharge of 3000, 2200 gives 73 and counts as low, while 2250 gives 75 and does not.
    // The zero test must stay ahead of the division.
    const bool lowRate = static_cast<long long>(stats.receivedBitRate / 1000) < adviserHqBitRate_ &&
                         stats.prechargeMs != 0 && buffered * 100 / stats.prechargeMs < 75;
    if (lowBuffer || lowRate) {
      ShowStreamTip(TRUE, "hq.mode");
      return TRUE;
    }
  }
  return FALSE;
}

// ---- Tips ----------------------------------------------------------------------------

void CMainWnd::PlaceTip(CVXBalloonToolTip* tip) {
  // Called right before a tip is shown, so that it follows the player's present size and not the
  // one at creation.
  if (!tip || !player_.m_hWnd) return;
  const RECT client = player_.GetClientRect();
  tip->SetOffset(client.left + 20, client.bottom);
}

void CMainWnd::ShowControlModeTip(BOOL show) {
  if (!show) {
    if (controlTip_.IsShown()) {
      controlTip_.Hide();
      KillTimer(kTimerControlTipShow);
      KillTimer(kTimerControlTipHide);
    }
    return;
  }
  // This flag must be set for the tip to appear, whereas kWarnNoStreamTips in ShowStreamTip works
  // the other way round and suppresses.
  if (controlTip_.IsShown() || !(warningFlags_ & kWarnControlModeTip) || !player_.m_hWnd) return;
  const RECT client = player_.GetClientRect();
  int width = GetLanguageDB().GetInt(kControlTip, L"width", 0, 0, 2000);
  if (width == 0) width = 250;
  if (controlTip_.Create(this, &player_, TipText(kControlTip, "title").c_str(),
                         TipText(kControlTip, "text").c_str(), 20, client.bottom - client.top, width, 0,
                         TTI_INFO, TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_CLOSE))
    SetTimer(kTimerControlTipShow, static_cast<UINT>(TipPeriod(kControlTip, L"timer.show")));
}

void CMainWnd::ShowStreamTip(BOOL show, const char* key, bool advice) {
  // The opt-out applies to advice only. Clearing show leads to the removal below, so a suppressed
  // call also takes down a tip that is still up.
  if (advice && (warningFlags_ & kWarnNoStreamTips)) show = FALSE;
  if (show && player_.m_hWnd && player_.IsVideoVisible()) {
    streamTip_.reset();
    const std::string base = key ? key : "";
    // The key "hq.mode" reads "hq.mode.title" and "hq.mode.text"; a null or empty key reads plain
    // "title" and "text".
    const std::string title = base.empty() ? "title" : base + ".title";
    const std::string text = base.empty() ? "text" : base + ".text";
    int width = GetLanguageDB().GetInt(kStreamTip, L"width", 0, 0, 2000);
    if (width == 0) width = 250;
    const RECT client = player_.GetClientRect();
    auto tip = std::make_unique<CVXBalloonToolTip>();
    if (tip->Create(this, &player_, TipText(kStreamTip, title).c_str(), TipText(kStreamTip, text).c_str(), 20,
                    client.bottom - client.top, width, 0, TTI_INFO,
                    TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_CLOSE)) {
      // Stored only after Create succeeded. After a failure streamTip_ stays empty, and a show
      // timer still pending finds nothing to show.
      streamTip_ = std::move(tip);
      SetTimer(kTimerStreamTipShow, static_cast<UINT>(TipPeriod(kStreamTip, L"timer.show")));
    }
    return;
  }
  if (streamTip_) {
    streamTip_.reset();
    KillTimer(kTimerStreamTipShow);
    KillTimer(kTimerStreamTipHide);
  }
}

}  // namespace ox
