/*
 * Takes the wizard from a router that was not set up automatically to a tested remote-access
 * connection. The pages share one WanRoad, whose flags, with the sheet's activationResult, decide
 * which of them appear: a page whose turn it is not returns FALSE from OnSetActive. Activation
 * runs as a chain: a posted message starts the write to the box, its completion starts a timer,
 * and the timer watches the session's ping counts until End records the result and moves on. A
 * result of 0 brings up the last page, which can restart the chain, send the user to port
 * forwarding or go on without a connection.
 */
#include <windows.h>

#include <commctrl.h>

#include "common/log/debug_log.h"
#include "core/log/log.h"
#include "core/settings/app_settings.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/wan/wan_pages.h"
#include "core/wizard/wan/wan_resource.h"

namespace ox::wizard {
namespace {

LogTarget Log() { return LogTarget{GetDebugLog(), 2, "WZ.WAN"}; }

bool Checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }


void OpenRouterHelpSetting() { OpenUrlSetting(L"url.router.help", FALSE, SW_SHOWNORMAL); }

// Failures of the remote-access write: the box could not reach its server,
// the request failed, or the server did not answer.
const char* WriteFailureKey(HRESULT hr) {
  // HRESULT is signed and these codes have the top bit set, so the switch works on the unsigned
  // value; without the cast the case labels would not fit its type.
  switch (static_cast<uint32_t>(hr)) {
    case 0x93260006: return "err.srs.connect";
    case 0x9326001A: return "err.srs.response.timeout";
    default: return "err.srs.request.failed";
  }
}

}  // namespace

// ---- The router or going on ---------------------------------------------------------

CWzRouterChoice::CWzRouterChoice(UINT templateId, const char* section, std::shared_ptr<WanRoad> road)
    : CPgBase(templateId, section), road_(std::move(road)) {}

BOOL CWzRouterChoice::OnInitDialog() {
  CPgBase::OnInitDialog();
  ::CheckDlgButton(m_hWnd, IDC_WZ_ROUTER_CONFIG, BST_CHECKED);
  return TRUE;
}

// Clears the skip flag on each showing: a user who chose to go on and then came back would
// otherwise find the activation page still declining to appear.
BOOL CWzRouterChoice::ShowWithError() {
  road_->activationSkip = false;
  BOOL shown = CPgBase::OnSetActive();
  SetStatus(2, GetText("id.error.msg"));
  return shown;
}

LRESULT CWzRouterChoice::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return -1;
  if (Checked(m_hWnd, IDC_WZ_CONTINUE)) {
    sheet->activationResult = 0;
    road_->activationSkip = true;
    // GoToPage has already chosen the target, so -1 keeps the sheet from making its own step to
    // the next page as well.
    GoToPage(road_->applyPage);
    return -1;
  }
  return OnRouterChosen();
}

OptResult CWzRouterChoice::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_SUPPORT && code == BN_CLICKED) {
    OpenRouterHelpSetting();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

CWzTryAgain::CWzTryAgain(std::shared_ptr<WanRoad> road)
    : CWzRouterChoice(IDD_WZ_TRY_AGAIN, "wz.try.again", std::move(road)) {
  showsVolume = false;
}

BOOL CWzTryAgain::OnSetActive() {
  // A positive routerOutcome means there is nothing to try again; zero or a negative value shows
  // the page.
  if (!RemoteAccessOn(Sheet()) || road_->routerOutcome > 0) return FALSE;
  return ShowWithError();
}

LRESULT CWzTryAgain::OnRouterChosen() {
  // CWzMSPath and the port-forwarding page decline while automaticRouter is set, so clearing it
  // opens the manual route. The next line names CPgBase on purpose: CWzRouterChoice::OnWizardNext
  // would call this method again without end.
  road_->automaticRouter = false;
  return CPgBase::OnWizardNext();
}

CWzMSPath::CWzMSPath(std::shared_ptr<WanRoad> road)
    : CWzRouterChoice(IDD_WZ_MS_PATH, "wz.ms.path", std::move(road)) {}

BOOL CWzMSPath::OnSetActive() {
  if (!RemoteAccessOn(Sheet()) || road_->automaticRouter) return FALSE;
  return ShowWithError();
}

// ---- Activation -----------------------------------------------------------------------

UINT CWzActivateWAN::tickMilliseconds = 1000;

CWzActivateWAN::CWzActivateWAN(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_ACTIVATE_WAN, "wz.activate.wan"), road_(std::move(road)) {
  showsVolume = false;
}

BOOL CWzActivateWAN::OnInitDialog() {
  CPgBase::OnInitDialog();
  CreateWaitAnimation(&animation_, m_hWnd, IDC_WZ_ACTIVATE_ANIMATION);
  return TRUE;
}

// Runs on activation, on leaving and from End, so it must cope with an animation that was never
// created and a timer that is not running.
void CWzActivateWAN::Stop() {
  if (animation_.m_hWnd) animation_.Stop();
  KillTimer(kReportTimer);
}

BOOL CWzActivateWAN::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!RemoteAccessOn(sheet) || road_->activationSkip) return FALSE;
  Stop();
  sheet->activationResult = 0;
  // Posted rather than called, so that Start runs after the activation has returned: a write that
  // cannot be sent ends in GoToNextPage, which must not happen in the middle of this page's own
  // activation.
  PostMessage(kStartMessage, 0, 0);
  return CPgBase::OnSetActive();
}

BOOL CWzActivateWAN::OnKillActive() {
  Stop();
  return CPgBase::OnKillActive();
}

void CWzActivateWAN::Start() {
  CWizardDlg* sheet = Sheet();
  // A second start message does nothing while a write is under way or once the box was reached.
  // OnSetActive resets activationResult to 0, without which a return to this page would stop here.
  if (!sheet || sheet->activationResult || IsBusy() || !sheet->Session()) return;
  // Reset before the write, so that OnTimer does not take a ping counted in an earlier attempt for
  // the answer to this one.
  sheet->Session()->ResetPingCounts();
  if (animation_.m_hWnd) animation_.Play(0, static_cast<unsigned>(-1), -1);
  // Set before sending, because OnActionCompleted drops a completion that finds any state other
  // than 1.
  SetBusyState(1);
  BoxConfigMask mask;
  mask.parts = kPartWanAccess;
  if (!sheet->ApplyConfig(mask, kCookie)) {
    // Not even sent: the same as a write the box refused.
    Log().Print("The remote-access write could not be sent\n");
    End(false, 2, GetText("err.srs.request.failed"));
  }
}

// The one way out of an attempt. The result is stored before the page changes because CWzTryAgain2
// reads it when activated: 1 makes it decline, 0 makes it appear. The busy state is cleared first
// too, since OnWizardNext refuses to leave a busy page.
void CWzActivateWAN::End(bool reachable, int kind, const std::wstring& text) {
  if (CWizardDlg* sheet = Sheet()) sheet->activationResult = reachable ? 1 : 0;
  SetBusyState(0);
  SetStatus(kind, text);
  Stop();
  GoToNextPage();
}

OptResult CWzActivateWAN::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kStartMessage) return CPgBase::OnMessage(message, wParam, lParam);
  Start();
  return 0;
}

void CWzActivateWAN::OnActionCompleted(COstrelBoxAction* action) {
  // Only this page's write: the preview's requests complete here too.
  if (!action || action->cookie() != kCookie || BusyState() != 1) return;
  if (FAILED(action->GetResult())) {
    Log().Print("Remote-access write failed: 0x%08X\n", static_cast<unsigned>(action->GetResult()));
    End(false, 2, GetText(WriteFailureKey(action->GetResult())));
    return;
  }
  // A success of another type under the same cookie is not the write itself; the state stays 1 and
  // the page goes on waiting.
  if (action->GetType() != kActionConfigSet) return;
  // State 3 is the wait for the ping. It also makes the check at the top ignore a further
  // completion, which would otherwise set the progress bar back to 0.
  SetBusyState(3);
  HWND progress = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS);
  ::SendMessageW(progress, PBM_SETRANGE32, 0, kReportTicks);
  ::SendMessageW(progress, PBM_SETPOS, 0, 0);
  if (animation_.m_hWnd) animation_.Play(0, static_cast<unsigned>(-1), -1);
  SetTimer(kReportTimer, tickMilliseconds);
}

OptResult CWzActivateWAN::OnTimer(UINT_PTR id) {
  if (id != kReportTimer) return CPgBase::OnTimer(id);
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  // Success is tested before the time-out count, so when both have risen between two ticks the box
  // counts as reachable. A session that has gone away ends like a time-out.
  if (session && session->PingSuccessCount() > 0) {
    End(true, 0, GetText("err.ping.success"));
    return 0;
  }
  if (!session || session->PingTimeoutCount() > 0) {
    End(false, 2, GetText("err.ping.timeout"));
    return 0;
  }
  HWND progress = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS);
  // The progress bar is itself the tick counter, so moving it elsewhere would change the waiting
  // time. Were kReportTicks 3, the first two ticks would set it to 1 and 2, and the third would
  // end the attempt.
  int position = static_cast<int>(::SendMessageW(progress, PBM_GETPOS, 0, 0));
  if (position + 1 < kReportTicks) {
    ::SendMessageW(progress, PBM_SETPOS, position + 1, 0);
  } else {
    End(false, 2, GetText("err.ping.timeout"));
  }
  return 0;
}

const wchar_t* CWzActivateWAN::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 1: *text = GetText("state.activating"); return nullptr;
    case 3: *text = GetText("state.waiting.ping"); return nullptr;
    default: return CPgBase::GetHint(text);
  }
}

bool CWzActivateWAN::CanGoNext() {
  CWizardDlg* sheet = Sheet();
  return !IsBusy() && sheet && sheet->Session();
}

LRESULT CWzActivateWAN::OnWizardNext() {
  if (!CanGoNext()) return -1;
  return CPgBase::OnWizardNext();
}

// ---- Try again (after the activation) -------------------------------------------------

CWzTryAgain2::CWzTryAgain2(std::shared_ptr<WanRoad> road)
    : CPgBase(IDD_WZ_TRY_AGAIN2, "wz.try.again2"), road_(std::move(road)) {
  showsVolume = false;
}

BOOL CWzTryAgain2::OnInitDialog() {
  CPgBase::OnInitDialog();
  ::CheckDlgButton(m_hWnd, IDC_WZ_TRY_AGAIN, BST_CHECKED);
  return TRUE;
}

BOOL CWzTryAgain2::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // Appears only when an activation was attempted and did not reach the box; a skipped activation
  // also leaves the result at 0, hence the separate test of the flag.
  if (!RemoteAccessOn(sheet) || road_->activationSkip || sheet->activationResult != 0) return FALSE;
  road_->activationSkip = false;
  BOOL shown = CPgBase::OnSetActive();
  SetStatus(2, GetText("id.error.msg"));
  return shown;
}

LRESULT CWzTryAgain2::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return -1;
  if (Checked(m_hWnd, IDC_WZ_TRY_AGAIN)) {
    sheet->activationResult = 0;
    road_->activationSkip = false;
    GoToPage(road_->activatePage);
    return -1;
  }
  if (Checked(m_hWnd, IDC_WZ_ROUTER_CONFIG)) {
    sheet->activationResult = 0;
    // Needed before the jump, as the port-forwarding page declines while the router is handled
    // automatically.
    road_->automaticRouter = false;
    GoToPage(road_->portForwardingPage);
    return -1;
  }
  // Unlike the two choices above this one returns no -1: it sets the flag that keeps the
  // activation pages away and then takes the ordinary step forward.
  if (Checked(m_hWnd, IDC_WZ_CONTINUE)) {
    sheet->activationResult = 0;
    road_->activationSkip = true;
  }
  return CPgBase::OnWizardNext();
}

OptResult CWzTryAgain2::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_SUPPORT && code == BN_CLICKED) {
    OpenRouterHelpSetting();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

}  // namespace ox::wizard
