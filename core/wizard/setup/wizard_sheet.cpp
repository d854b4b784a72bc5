/*
 * Runs the wizard's property sheet and the behaviour its pages share. CWizardDlg builds the page
 * list for its mode, owns the box, the session and the preview player, and passes their
 * notifications to the active page. A page enters through PSN_SETACTIVE, may decline and so be
 * skipped, and then redraws its buttons and status line through UpdateControls. Waits run on a
 * page timer, with busy_ values of 100 and above marking them. Results travel the other way: a
 * page calls FinishRun, the sheet stores the outcome in state and shows the finish page, and the
 * entry points at the end read it once the modal loop is over.
 */
#include "core/wizard/setup/wizard_sheet.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "core/ui/player_main_window.h"
#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/skin/controls/dialog_controls.h"
#include "core/skin/toolkit/wizard_header.h"
#include "core/system/system.h"
#include "core/wizard/av/av_pages.h"
#include "core/wizard/av/av_road.h"
#include "core/wizard/mfg/mfg_pages.h"
#include "core/wizard/mfg/mfg_rules.h"
#include "core/wizard/setup/av_epg_page.h"
#include "core/wizard/setup/wizard_pages.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/wan/wan_pages.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"
#include "framework/text/format.h"

namespace ox::wizard {
namespace {

constexpr char kTag[] = "WIZARD";
// One page timer serves both the countdown and the wait for the box. They cannot overlap, because
// each start function refuses while busy_ is 100 or more.
constexpr UINT_PTR kWaitTimer = 100;
// Posted by Finish in mode 2 as a WM_COMMAND without a control handle; OnCommand tests that null
// handle to tell it from a command sent by a real control.
constexpr UINT kShowFinishCommand = 1539;
constexpr UINT kKeepFocusMessage = WM_APP + 0x133;
constexpr int kBackButton = 0x3023;
constexpr int kNextButton = 0x3024;
constexpr int kFinishButton = 0x3025;
// The two balloon timers take turns: the show timer runs until the balloon appears, then the hide
// timer, whose end starts the show timer again.
constexpr UINT_PTR kBalloonShowTimer = 2005;
constexpr UINT_PTR kBalloonHideTimer = 2007;
constexpr uint32_t kStreamIdle = 0;
constexpr uint32_t kStreamRunning = 2;
// Results that PreviewErrorText replaces with the wizard's own wording; other codes keep the text
// that came with them.
constexpr uint32_t kAuthenticationRefusedCode = 0x92340068;
constexpr uint32_t kWrongPasswordCode = 0x93260002;
constexpr uint32_t kInUseCode = 0x93260013;

// The latest sheet constructed, not owned. The destructor clears it only when it still names the
// sheet being destroyed.
CWizardDlg* g_wizard = nullptr;
// Null means SystemArp. A replacement must follow the same contract: address in network order,
// length in and out through the last argument, a Win32 error as the result.
ArpFunction g_arp = nullptr;
bool g_arpUnsupportedLogged = false;  // for the ARP function installed
HelpOpener g_helpOpener = nullptr;

// Widens byte by byte, so it suits ASCII keys and does not decode UTF-8. The step through unsigned
// char keeps a byte such as 0xE9 at U+00E9, where a signed char would be extended to 0xFFE9. A
// null pointer gives an empty string.
std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* p = text; p && *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

// Copies unit by unit, which is exact on Windows, where wchar_t is a 16-bit UTF-16 unit too:
// surrogate pairs pass through unchanged.
std::wstring FromU16(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The language text of key in section, empty when there is none (the
// database answers "strings" for a key its section lacks).
std::wstring LanguageValue(const wchar_t* section, const char* key) {
  return GetLanguageDB().GetText(Widen(key).c_str(), section, L"");
}

DWORD WINAPI SystemArp(ULONG destination, ULONG source, void* mac, ULONG* length) {
  return SendARP(destination, source, mac, length);
}

}  // namespace

CWizardDlg* GetWizard() { return g_wizard; }

// ---- ARP ------------------------------------------------------------------------

ArpFunction SetArpFunction(ArpFunction function) {
  // The former function is handed back so that a caller can put it in place again. A new function
  // also gets its own chance to log that ARP is not supported.
  ArpFunction previous = g_arp;
  g_arp = function;
  g_arpUnsupportedLogged = false;
  return previous;
}

// Asks by ARP who holds address, given in host byte order, and compares the answer with mac. True
// also covers the cases where nobody answers or ARP cannot be used, so only false is firm news:
// another hardware address replied.
bool HostHasHardwareAddress(uint32_t address, const uint8_t* mac, size_t length) {
  if (address == 0xFFFFFFFF) return true;
  uint8_t answer[8] = {};
  // In and out: the call gets the capacity of the buffer here and leaves the number of bytes it
  // filled.
  ULONG size = sizeof answer;
  ArpFunction arp = g_arp ? g_arp : &SystemArp;
  DWORD error = arp(htonl(address), 0, answer, &size);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED) {
    if (!g_arpUnsupportedLogged) {
      g_arpUnsupportedLogged = true;
      BoxLog(1, kTag, "ARP is not supported here: every address counts as free\n");
    }
    return true;
  }
  if (error != NO_ERROR || size == 0) return true;
  // An answer shorter than the address asked for cannot match. The test also keeps memcmp within
  // the bytes the ARP call reported.
  if (length > size) return false;
  return std::memcmp(answer, mac, length) == 0;
}

HelpOpener SetHelpOpener(HelpOpener opener) {
  HelpOpener previous = g_helpOpener;
  g_helpOpener = opener;
  return previous;
}

// ---- CPgBase ----------------------------------------------------------------------

CPgBase::CPgBase(UINT templateId, const char* section)
    : CPropertyPage(templateId), section_(Widen(section)) {
  // The page paints its own header in OnPaint, so the sheet's standard one is switched off.
  // PSP_HASHELP makes the sheet enable its Help button while this page is active.
  m_psp.dwFlags |= PSP_HIDEHEADER | PSP_HASHELP;
  m_strHeaderTitle = GetText("header.title");
  m_strHeaderSubTitle = GetText("header.subtitle");
  // A nonzero "country.strings" in the language database makes GetText look for a country's
  // variant of a key before the general one.
  countryTexts_ = GetInt("country.strings") != 0;
}

CPgBase::~CPgBase() = default;

// A section given by the caller is searched alone. Without one the page's own section comes first
// and wz.default fills the gap, so a page needs to define only the texts in which it differs.
std::wstring CPgBase::GetTextFor(uint32_t country, const char* key, const wchar_t* section) {
  std::string name = CountryKey(key ? key : "", country);
  if (section) return LanguageValue(section, name.c_str());
  std::wstring text = section_.empty() ? L"" : LanguageValue(section_.c_str(), name.c_str());
  if (text.empty()) text = LanguageValue(L"wz.default", name.c_str());
  return text;
}

std::wstring CPgBase::GetText(const char* key, const wchar_t* section) {
  if (countryTexts_ && Sheet()) {
    // The country is taken from the edited configuration at each call, so texts fetched after the
    // user picks another country follow the choice. Texts already put into controls do not change
    // by themselves.
    uint32_t country = Sheet()->state.edited.GetInput(-1).country;
    std::wstring text = GetTextFor(country, key, section);
    if (!text.empty()) return text;
  }
  return GetTextFor(0, key, section);
}

// The page's section is read with the marker kIntNotSet as default, which tells a missing key from
// one set to 0. PageInt gets that answer together with the value from wz.default.
int CPgBase::GetInt(const char* key, const wchar_t* section) {
  const CResDB& db = GetLanguageDB();
  std::wstring name = Widen(key);
  if (section) return db.GetInt(section, name.c_str(), 0, INT_MIN, INT_MAX);
  int answer = section_.empty() ? kIntNotSet
                                : db.GetInt(section_.c_str(), name.c_str(), kIntNotSet, INT_MIN, INT_MAX);
  return PageInt(answer, db.GetInt(L"wz.default", name.c_str(), 0, INT_MIN, INT_MAX));
}

BOOL CPgBase::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ExpandWindowMacros(m_hWnd, TRUE);
  // The status line is the page's message label.
  AttachHtmlLabel(::GetDlgItem(m_hWnd, IDC_WZ_STATUS));
  // Every other control: "id.ex." texts HTML labels, texts labels, check
  // boxes, radios and group boxes transparent buttons.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    AttachControlObject(child);
  // A second pass over the same windows, because the first still finds the template's key texts in
  // them; this one replaces the keys with texts from the language database.
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    // Holds 127 characters and the terminator; a longer key in a template would be cut here and
    // then not be found.
    wchar_t buffer[128] = {};
    ::GetWindowTextW(child, buffer, 128);
    if (std::wcsncmp(buffer, L"id.", 3) != 0) continue;
    std::string key;
    for (const wchar_t* p = buffer; *p; ++p) key += static_cast<char>(*p);
    std::wstring text = GetText(key.c_str());
    // With no text in the database the control keeps what the template gave it.
    if (text.empty()) continue;
    // The longer prefix must be tested before "id.ex.picture." below, which matches these keys too
    // and would skip them without a picture.
    if (key.rfind("id.ex.picture.id.", 0) == 0) {
      // "bitmap name[,fit mode]": the label's picture instead of a text.
      const size_t comma = text.find(L',');
      // With "logo,2" the name is "logo" and the fit mode 2. With plain "logo" comma is npos,
      // substr takes the whole text and the mode is 0.
      const std::wstring name = text.substr(0, comma);
      const int fit = comma == std::wstring::npos ? 0 : _wtoi(text.c_str() + comma + 1);
      SetLabelImage(child, name.c_str(), fit);
      ::SetWindowTextW(child, L"");
      continue;
    }
    if (key.rfind("id.ex.picture.", 0) == 0) continue;
    ::SetWindowTextW(child, ExpandMacros(text.c_str()));
  }
  if (HWND status = ::GetDlgItem(m_hWnd, IDC_WZ_STATUS)) ::SetWindowTextW(status, L"");
  return TRUE;
}

// Handles PSN_SETACTIVE itself and leaves other notifications to the base class. The result 0
// accepts the activation, while -1 makes the sheet go on to the neighbouring page in the direction
// of travel. That is how a page that does not apply steps aside: its OnEnterPage returns false.
OptResult CPgBase::OnNotify(const NMHDR& header) {
  if (header.code != PSN_SETACTIVE) return CPropertyPage::OnNotify(header);
  LRESULT result = -1;
  if (OnEnterPage()) {
    OptResult answer = CPropertyPage::OnNotify(header);
    result = answer ? *answer : -1;
    // Runs only once the page has been accepted, so a skipped page never takes the preview or
    // touches the sheet's buttons.
    if (result == 0) OnPageShown();
  }
  // A dialog procedure hands its result to the sheet through DWLP_MSGRESULT; the plain return
  // value alone would not reach it.
  SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
  return result;
}

OptResult CPgBase::OnCommand(UINT id, UINT code, HWND control) {
  if (id != ID_HELP) return CPropertyPage::OnCommand(id, code, control);
  std::wstring topic = GetText("help.link");
  // A page without a "help.link" text opens nothing, yet the command still counts as handled.
  if (!topic.empty()) (g_helpOpener ? g_helpOpener : &OpenHtmlHelp)(topic.c_str(), SW_SHOWNORMAL);
  return 0;
}

// Page objects live as long as the sheet and can be entered again with Back, so what an earlier
// visit left in the status and the busy state is cleared here. An override that wants this has to
// call it.
bool CPgBase::OnEnterPage() {
  busy_ = 0;
  statusKind_ = 0;
  statusText_.clear();
  return true;
}

HWND CPgBase::PreviewPlace() const {
  // The preview itself has the place's id too, and lies first among the
  // page's windows once it has been placed here.
  HWND preview = Sheet() ? Sheet()->Preview().m_hWnd : nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (child != preview && ::GetDlgCtrlID(child) == IDC_WZ_PREVIEW) return child;
  }
  return nullptr;
}

// Completes the activation: the preview moves in or is hidden, then the buttons and the hint are
// refreshed. shown_ has to be set first, since UpdateControls asks IsActivePage and the sheet may
// still report the page before.
void CPgBase::OnPageShown() {
  shown_ = true;
  CWizardDlg* sheet = Sheet();
  // A balloon shown on the page before points at that page's Help button,
  // which this page may grey or hide: it goes, and waits its time again.
  if (sheet) sheet->HideBalloon(true);
  HWND place = PreviewPlace();
  if (place) {
    ::ShowWindow(place, SW_HIDE);
    // The preview becomes a child of the page, so the rectangle is converted from screen to page
    // coordinates.
    RECT rect = {};
    ::GetWindowRect(place, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    if (sheet) sheet->PlacePreview(this, true, rect);
  } else if (sheet) {
    sheet->PlacePreview(this, false, RECT{});
  }
  // The volume is the preview's sound, which a page without the preview
  // mutes.
  if (sheet) sheet->ShowVolumeControls(showsVolume && place);
  UpdateControls();
  // The sheet shows this page after its activation: the focus is seen to
  // then.
  if (sheet) sheet->KeepFocusLater();
}

// Leaving the page ends a running wait by stopping its timer. busy_ keeps its value until
// OnEnterPage resets it on the next visit.
BOOL CPgBase::OnKillActive() {
  shown_ = false;
  KillTimer(kWaitTimer);
  return TRUE;
}

// With a sheet present the answer is FALSE on each path, so Cancel does not close the window: it
// records E_ABORT and leads to the finish page. Mode 2 does this without asking; the other modes
// ask first through ConfirmCancel.
BOOL CPgBase::OnQueryCancel() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return TRUE;
  if (sheet->Mode() == 2) {
    FinishRun(E_ABORT, L"");
    return FALSE;
  }
  if (!sheet->ConfirmCancel()) return FALSE;
  FinishRun(E_ABORT, L"");
  return FALSE;  // the run goes on to the finish page instead of closing
}

// Saves the controls into the page's data first. 0 lets the sheet move on and -1 keeps it on this
// page, where FailField has left the reason in the status line if it was used.
LRESULT CPgBase::OnWizardNext() { return ExchangeData(true) ? 0 : -1; }

// exchanging_ is true exactly while UpdateData runs, so that code set off by the exchange can tell
// it from a change made by the user.
bool CPgBase::ExchangeData(bool save) {
  exchanging_ = true;
  BOOL ok = UpdateData(save ? TRUE : FALSE);
  exchanging_ = false;
  return ok != FALSE;
}

// Values of 100 and above mean that a timed wait is running. A change of state takes the balloon
// away and restarts its delay; setting the same value again only refreshes the controls.
void CPgBase::SetBusyState(int state) {
  if (state != busy_ && Sheet()) Sheet()->HideBalloon(true);
  busy_ = state;
  UpdateControls();
}

// Kind 1 shows the exclamation icon and kind 2 the stop icon; other kinds are shown without an
// icon (see GetHint).
void CPgBase::SetStatus(int kind, const std::wstring& text) {
  statusKind_ = kind;
  statusText_ = text;
  UpdateControls();
}

// The status is stored and shown before the exchange is marked as failed, so the message is in
// place however Fail leaves the exchange.
void CPgBase::FailField(CDataExchange* dx, const std::wstring& text, int kind) {
  SetStatus(kind, text);
  dx->Fail();
}

// The one refresh for the buttons, the icon and the status text. It works everything out again
// from the current state, so it may be called at any moment and as often as needed. The sheet's
// buttons are touched only for the active page, as they belong to whichever page is in front.
void CPgBase::UpdateControls() {
  dirty_ = false;
  capsLock_ = ::GetKeyState(VK_CAPITAL);
  CWizardDlg* sheet = Sheet();
  if (sheet && IsActivePage()) {
    DWORD buttons = 0;
    if (CanGoNext()) buttons |= PSWIZB_NEXT;
    // The first page in the list never gets a Back button, whatever CanGoBack says.
    if (CanGoBack() && sheet->GetPageIndex(this) != 0) buttons |= PSWIZB_BACK;
    sheet->SetWizardButtons(buttons);
  }
  std::wstring text;
  const wchar_t* icon = GetHint(&text);
  ShowHint(icon, text);
}

// Marking the page dirty rather than refreshing at once lets several changes in a row end in a
// single refresh when the message loop is idle.
void CPgBase::OnIdleCheck() {
  if (dirty_) UpdateControls();
}

// Returns the icon and fills in the text. The page's "default.message" stands in only when there
// is no status text and no status icon, so an error without wording is not covered by a general
// hint.
const wchar_t* CPgBase::GetHint(std::wstring* text) {
  *text = statusText_;
  if (statusKind_ == 2) return IDI_HAND;
  if (statusKind_ == 1) return IDI_EXCLAMATION;
  if (text->empty() && !section_.empty()) *text = GetText("default.message");
  return nullptr;
}

void CPgBase::ShowHint(const wchar_t* icon, const std::wstring& text) {
  if (!m_hWnd) return;
  HWND iconWnd = ::GetDlgItem(m_hWnd, IDC_WZ_STATUS_ICON);
  if (iconWnd) {
    if (icon) ::SendMessageW(iconWnd, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, icon)), 0);
    ::ShowWindow(iconWnd, icon ? SW_SHOW : SW_HIDE);
  }
  HWND label = ::GetDlgItem(m_hWnd, IDC_WZ_STATUS);
  if (!label) return;
  std::wstring expanded = ExpandMacros(text.c_str());
  // The label is written only when its text changes, so frequent refreshes do not make it repaint.
  if (expanded != shownStatus_) {
    shownStatus_ = expanded;
    ::SetWindowTextW(label, expanded.c_str());
  }
  if (iconWnd) {
    RECT iconRect, labelRect;
    ::GetWindowRect(iconWnd, &iconRect);
    ::GetWindowRect(label, &labelRect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&iconRect), 2);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&labelRect), 2);
    // The label takes over the icon's space when there is none, and its right edge stays put. With
    // the icon at 10 to 42 and the label ending at 400, a shown icon gives left 45 and width 355;
    // without one it is 10 and 390.
    int left = icon ? iconRect.right + 3 : iconRect.left;
    ::MoveWindow(label, left, labelRect.top, labelRect.right - left, labelRect.bottom - labelRect.top,
                 TRUE);
  }
}

// Starts a wait of a fixed number of seconds that ends in OnWaitEnded. False means another wait is
// running and nothing was changed. The progress bar is optional.
bool CPgBase::StartCountdown(int seconds) {
  if (busy_ >= 100) return false;
  SetBusyState(100);
  countdownLimit_ = seconds;
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, seconds);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  // Progress is measured from this tick count rather than by counting timer messages, so late or
  // merged WM_TIMER messages do not lengthen the wait.
  waitStart_ = TickCount();
  SetTimer(kWaitTimer, 1000);
  return true;
}

// Waits until the box, for example after a restart, is discovered again; OnBoxCameBack receives
// the outcome. It needs a box and no other wait. A nonzero milliseconds first blocks the calling
// thread, and with it the window, for that long.
bool CPgBase::WaitForBoxComeBack(DWORD milliseconds) {
  CWizardDlg* sheet = Sheet();
  if (busy_ >= 100 || !sheet || !sheet->Box()) return false;
  SetBusyState(101);
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, kComeBackLimitSeconds);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  if (milliseconds) {
    HCURSOR old = ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ::Sleep(milliseconds);
    ::SetCursor(old);
  }
  // The flag marks the box as not yet seen again, and OnWaitTimer waits for it to be cleared. Both
  // it and the start time are set after the pause, so the pause does not count against the time
  // limit.
  sheet->Box()->ModifyFlags(kBoxAwaitingRediscovery, true);
  waitStart_ = TickCount();
  SetTimer(kWaitTimer, 1000);
  return true;
}

void CPgBase::OnWaitTimer() {
  COstrelBox* box = Sheet() ? Sheet()->Box() : nullptr;
  // Being marked as found is not enough, since that can date from before the wait: the rediscovery
  // flag must be gone as well.
  bool back = busy_ == kBusyComeBack && box && box->TestFlags(kBoxFound) &&
              !box->TestFlags(kBoxAwaitingRediscovery);
  WaitTick tick = NextWaitTick(busy_, waitStart_, TickCount(), countdownLimit_, back);
  switch (tick.step) {
    case WaitStep::kCountdownEnded:
      // The timer is stopped before the handler is called here and in the cases below. The handler
      // may start a new wait on the same timer id, which a later KillTimer would end.
      KillTimer(kWaitTimer);
      OnWaitEnded();
      break;
    case WaitStep::kCameBack:
      KillTimer(kWaitTimer);
      OnBoxCameBack(true);
      break;
    case WaitStep::kTimedOut:
      BoxLog(1, kTag, "Timeout waiting for box to come back\n");
      KillTimer(kWaitTimer);
      OnBoxCameBack(false);
      break;
    case WaitStep::kProgress:
      if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS))
        ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(tick.elapsedSeconds), 0);
      break;
    case WaitStep::kNone:
      break;
  }
}

// The default answer to the end of the wait: success just frees the page, a timeout ends the whole
// run with E_FAIL. Pages that want to go on by themselves override it.
void CPgBase::OnBoxCameBack(bool ok) {
  SetBusyState(0);
  if (!ok) FinishRun(E_FAIL, GetText("id.wait.comeback.timeout"));
}

// An empty result tells the framework that the timer is not this class's, so a derived page can
// add timers of its own under other ids.
OptResult CPgBase::OnTimer(UINT_PTR id) {
  if (id != kWaitTimer) return {};
  OnWaitTimer();
  return 0;
}

OptResult CPgBase::OnKickIdle(UINT, LONG) {
  OnIdleCheck();
  return 0;
}

// Moves by position in the sheet's list. The page there may still decline, in which case the sheet
// goes further.
void CPgBase::GoToNextPage() {
  if (CWizardDlg* sheet = Sheet()) sheet->SetActivePage(sheet->GetPageIndex(this) + 1);
}

void CPgBase::GoToPage(CPgBase* page) {
  if (CWizardDlg* sheet = Sheet()) sheet->SetActivePage(page);
}

bool CPgBase::IsActivePage() const {
  // While the sheet activates a page it still names the page before.
  if (shown_) return true;
  CWizardDlg* sheet = GetWizard();
  return sheet && sheet->m_hWnd && sheet->GetActivePage() == this;
}

// Sets the buttons directly instead of asking CanGoNext and CanGoBack. The next UpdateControls on
// the active page replaces this choice. Mind that the last argument is negative: false shows
// Finish.
void CPgBase::SetPageButtons(bool back, bool next, bool noFinish) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  DWORD buttons = 0;
  if (next) buttons |= PSWIZB_NEXT;
  if (back && sheet->GetPageIndex(this) != 0) buttons |= PSWIZB_BACK;
  if (!noFinish) buttons |= PSWIZB_FINISH;
  sheet->SetWizardButtons(buttons);
}

// Works on the button window itself, behind SetWizardButtons. The sheet's remembered button mask
// does not learn of it, so asking for the same mask afterwards changes nothing.
bool CPgBase::EnableSheetButton(int id, bool on) {
  CWizardDlg* sheet = Sheet();
  HWND button = sheet && sheet->m_hWnd ? ::GetDlgItem(sheet->m_hWnd, id) : nullptr;
  if (!button) return false;
  ::EnableWindow(button, on);
  return true;
}

bool CPgBase::FinishRun(HRESULT hr, const std::wstring& text) {
  return Sheet() && Sheet()->Finish(hr, text);
}

// withLabel also switches the window just before the control in the dialog's order, so in the
// template the label must stand directly ahead of its control.
bool CPgBase::EnableControl(int id, bool on, bool withLabel) {
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (!control) return false;
  ::EnableWindow(control, on);
  if (withLabel)
    if (HWND label = ::GetWindow(control, GW_HWNDPREV)) ::EnableWindow(label, on);
  return true;
}

bool CPgBase::ShowControl(int id, bool show, bool withLabel) {
  HWND control = ::GetDlgItem(m_hWnd, id);
  if (!control) return false;
  ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
  if (withLabel)
    if (HWND label = ::GetWindow(control, GW_HWNDPREV)) ::ShowWindow(label, show ? SW_SHOW : SW_HIDE);
  return true;
}

// Reads the control's own style bit rather than calling IsWindowVisible, which would answer no for
// each control while the page itself is hidden.
bool CPgBase::IsControlVisible(int id) const {
  HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
  return control && (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
}

// The header: each style has its background (stretched to the page) and
// its header picture, kept for the whole process; the background is made
// again when a page of another size asks for it.
namespace {

struct HeaderStyle {
  UINT background;
  UINT image;
  COLORREF title;
};
// Indexed by headerStyle: 0 for the welcome page, 1 for the finish page and 2 for the pages
// between. The order must match StyleIndex, which sends values out of range to 2.
constexpr HeaderStyle kHeaderStyles[3] = {
    {IDB_WZ_BACK_WELCOME, IDB_WZ_HEADER, RGB(240, 240, 240)},
    {IDB_WZ_BACK_FINISH, IDB_WZ_HEADER, RGB(255, 255, 255)},
    {IDB_WZ_BACK_PAGE, IDB_WZ_HEADER, RGB(255, 255, 255)},
};

struct StylePictures {
  CBitmap source;     // the background as the resource has it
  CBitmap stretched;  // the background at the size of stretchedSize
  SIZE stretchedSize = {};
  CBrush brush;       // of the stretched background, made from brushOf
  // Only compared, never drawn with: it tells whether brush still belongs to the current stretched
  // bitmap.
  HBITMAP brushOf = nullptr;
  CBitmap image;
  bool loaded = false;
};

int StyleIndex(int style) { return style < 0 || style > 2 ? 2 : style; }

StylePictures& Pictures(int style) {
  static StylePictures pictures[3];
  StylePictures& p = pictures[StyleIndex(style)];
  if (!p.loaded) {
    // Set before the loading, so a resource that fails to load is not tried again at each repaint;
    // the callers cope with the empty bitmap.
    p.loaded = true;
    p.source.LoadBitmap(CDialog::ResourceModule(), kHeaderStyles[StyleIndex(style)].background);
    p.image.LoadBitmap(CDialog::ResourceModule(), kHeaderStyles[StyleIndex(style)].image);
  }
  return p;
}

// The style's background at size (halftone stretching), null when it
// cannot be made.
HBITMAP Background(int style, HDC like, SIZE size) {
  StylePictures& p = Pictures(style);
  if (!p.source.m_hObject || size.cx <= 0 || size.cy <= 0) return nullptr;
  // One size is kept for each style. Pages of the same size share it, and repainting then costs
  // only a copy.
  if (p.stretched.m_hObject && p.stretchedSize.cx == size.cx && p.stretchedSize.cy == size.cy)
    return p.stretched;
  p.stretched.DeleteObject();
  // The old bitmap is gone, and a new one may be given the same handle value. Without this reset
  // OnCtlColor could take the old brush for a current one.
  p.brushOf = nullptr;
  SIZE from = p.source.GetSize();
  CDC source, target;
  if (!source.CreateCompatibleDC(like) || !target.CreateCompatibleDC(like)) return nullptr;
  CBitmap made;
  // Made to match the target device and not the memory DC: a fresh memory DC holds a one-pixel
  // monochrome bitmap, and the result would be black and white.
  if (!made.CreateCompatibleBitmap(like, size.cx, size.cy)) return nullptr;
  {
    // The inner block takes both bitmaps out of their DCs before made is moved into the cache. A
    // bitmap can be selected into only one DC at a time, and the painting code selects it again.
    CSelectObject in(source, p.source);
    CSelectObject out(target, made);
    ::SetStretchBltMode(target, HALFTONE);
    ::SetBrushOrgEx(target, 0, 0, nullptr);
    if (!target.StretchBlt(0, 0, size.cx, size.cy, source, 0, 0, from.cx, from.cy, SRCCOPY)) return nullptr;
  }
  p.stretched = std::move(made);
  p.stretchedSize = size;
  return p.stretched;
}

SIZE ClientSize(HWND window) {
  RECT client = {};
  ::GetClientRect(window, &client);
  return {client.right, client.bottom};
}

}  // namespace

// Copies the prepared background, or fills with the button colour if it cannot be made. TRUE tells
// Windows that the erasing is done, so the default brush does not paint over it.
OptResult CPgBase::OnEraseBkgnd(HDC dc) {
  RECT client;
  GetClientRect(&client);
  if (HBITMAP back = Background(headerStyle, dc, ClientSize(m_hWnd))) {
    CDC source;
    if (source.CreateCompatibleDC(dc)) {
      CSelectObject in(source, back);
      ::BitBlt(dc, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
      return TRUE;
    }
  }
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  return TRUE;
}

namespace {

// The header picture's place: 20 pixels from the right and 30 from the
// top; the place is kept when the picture cannot be loaded.
RECT HeaderImagePlace(const RECT& client, StylePictures& pictures) {
  SIZE size = {client.right / 5, client.bottom * 75 / 390};
  if (pictures.image.m_hObject) size = pictures.image.GetSize();
  return {client.right - 20 - size.cx, 30, client.right - 20, 30 + size.cy};
}

HFONT PageFont(HWND page) { return reinterpret_cast<HFONT>(::SendMessageW(page, WM_GETFONT, 0, 0)); }

}  // namespace

// The wizards' header (wizard_header.h) in the band of the page's
// background, which is stretched to the page, the band with it.
CPgBase::HeaderLayout CPgBase::LayOutHeader(HDC dc, const std::wstring& subtitle) {
  RECT client = {};
  GetClientRect(&client);
  // Dialog units, turned into pixels by MapDialogRect, so the margins grow with the page's font.
  RECT margins = {14, 7, 0, 0};
  ::MapDialogRect(m_hWnd, &margins);
  const int mx = margins.left;
  const RECT image = HeaderImagePlace(client, Pictures(headerStyle));
  // The band's share of the background picture's rows is applied to the page's height, because the
  // picture is stretched to the page and the band moves with it.
  const RECT band = {0, 0, client.right, MulDiv(client.bottom, kWizardBandRows, kWizardBackgroundRows)};
  CWizardDlg* sheet = Sheet();
  // The two left edges lie one and two margins in, and the text's right edge stops one margin
  // short of the header picture.
  return LayOutWizardHeader(dc, band, client.left + mx, client.left + 2 * mx, image.left - mx,
                            sheet ? sheet->GetTitleFont() : nullptr, PageFont(m_hWnd), subtitle);
}

OptResult CPgBase::OnPaint() {
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  StylePictures& pictures = Pictures(headerStyle);
  const RECT image = HeaderImagePlace(client, pictures);
  if (pictures.image.m_hObject) {
    CDC source;
    if (source.CreateCompatibleDC(dc)) {
      CSelectObject in(source, pictures.image);
      dc.BitBlt(image.left, image.top, image.right - image.left, image.bottom - image.top, source, 0, 0, SRCCOPY);
    }
  }
  // The same LayOutHeader call can be made from outside painting with another subtitle, so the
  // layout and the drawing stay two steps that must use the same fonts.
  const HeaderLayout layout = LayOutHeader(dc, m_strHeaderSubTitle);
  CWizardDlg* sheet = Sheet();
  DrawWizardHeaderText(dc, layout, kHeaderStyles[StyleIndex(headerStyle)].title,
                       sheet ? sheet->GetTitleFont() : nullptr, PageFont(m_hWnd), m_strHeaderTitle,
                       m_strHeaderSubTitle);
  return 0;
}

// Static texts, icons, check boxes and radios show the page's background
// through them: their brush is the background, aligned to the control, so
// that what a control repaints of itself (a radio only its mark and focus
// when clicked) shows the background beside its text, never over it. A
// slider gets white, edits and combo boxes their own.
OptResult CPgBase::OnCtlColor(HDC dc, HWND control, UINT message) {
  // Read-only and disabled edits send WM_CTLCOLORSTATIC too, which is why the class name is looked
  // at below before the control is treated as a static.
  if (message != WM_CTLCOLORSTATIC) return {};
  wchar_t cls[32] = {};
  ::GetClassNameW(control, cls, 32);
  if (_wcsicmp(cls, L"Edit") == 0 || _wcsicmp(cls, L"ComboBox") == 0) return {};
  if (_wcsicmp(cls, TRACKBAR_CLASSW) == 0) return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  ::SetBkMode(dc, TRANSPARENT);
  HBITMAP back = Background(headerStyle, dc, ClientSize(m_hWnd));
  StylePictures& pictures = Pictures(headerStyle);
  // The brush is built again only when the background bitmap is another one, after a change of
  // size. brushOf stays null if that fails, so the next message tries once more.
  if (back && pictures.brushOf != back) {
    pictures.brush.DeleteObject();
    pictures.brushOf = pictures.brush.CreatePatternBrush(back) ? back : nullptr;
  }
  if (!back || !pictures.brushOf) return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
  // A control at (40, 100) gets the brush origin (-40, -100), so its top left corner shows the
  // background's pixel (40, 100) and the pattern runs on without a seam.
  RECT place = {};
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
  ::SetBrushOrgEx(dc, -place.left, -place.top, nullptr);
  // The cache keeps ownership of the brush; the control only borrows it while it paints.
  return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(pictures.brush));
}

// ---- The preview -------------------------------------------------------------------

HRESULT CPreviewPlayer::AttachSession(COstrelBoxSession* session) {
  // Remembers whether the box's capabilities were known when the player joined the session.
  // CWizardDlg::OnConfigRead uses this to decide whether the player has to join again.
  attachedKnowingCapabilities = session && !session->GetConfig().capabilities.empty();
  return CVideoPlayer::AttachSession(session);
}

// The player always reports to this object, which filters the events and passes them on to the
// sink given here. A null sink disconnects both.
void CPreviewPlayer::SetAdviceSink(IAsfPlayerAdviceSink* sink) {
  owner_ = sink;
  CVideoPlayer::SetAdviceSink(sink ? static_cast<IAsfPlayerAdviceSink*>(this) : nullptr);
}

void CPreviewPlayer::OnPlayerEvent(IStreamPlayer* player, int event, int value) {
  if (event == kPlayerEventError) {
    BoxLog(1, kTag, "The preview failed: %08X\n", static_cast<unsigned>(value));
    // Posted and not handled on the spot: the sheet's answer is to stop the preview, which should
    // not happen inside the player's own callback. The error is not passed on to owner_.
    if (failureWindow) ::PostMessageW(failureWindow, kPreviewFailedMessage, static_cast<WPARAM>(value), 0);
    return;
  }
  if (owner_) owner_->OnPlayerEvent(player, event, value);
}

CPgLater::CPgLater(const char* section) : CPgBase(IDD_WZ_LATER, section) {}

// ---- CWizardDlg -------------------------------------------------------------------

CWizardDlg::CWizardDlg(int mode, uint32_t taskMask, COstrelBox* box, CWnd* parent)
    : CPropertySheet(LoadResString(57344), parent) {
  // Mode 2 is the manufacturing test, 0 the first set-up with its welcome page and 1 the set-up of
  // a box that is already in use. A box that reports itself unconfigured is moved to mode 0
  // further down, whatever was asked for.
  state.mode = mode;
  state.requestedMask = taskMask;
  noParent = parent == nullptr;
  // Only kept here. It becomes the current box through SetBox in OnInitDialog, when the window and
  // the preview exist.
  boxArgument_ = RetainCom(box);
  // Comes before AddPages, so that GetWizard already answers while the pages are being
  // constructed.
  g_wizard = this;
  SetWizardMode(true);
  m_psh.dwFlags |= PSH_HASHELP;
  if (mode == 2) {
    ShowHelpButton(false);
    AddPages();
    return;
  }
  if (box && (box->GetRemoteStatus() & kBoxStatusUnconfigured)) state.mode = 0;
  if (state.mode == 1 && box && taskMask)
    state.requestedMask = GetAllowedWizardTasks(taskMask, box->TestFlags(kBoxFound) != 0,
                                                IsFeatureEnabled(6) != 0);
  // Mode 0 offers the whole range 0xFF00, the other mode only what was requested. box_ is still
  // null at this point, so the filter works without a box; OnConfigRead filters again once the
  // configuration is known.
  taskBits |= FilterTasks(state.mode ? state.requestedMask : 0xFF00);
  AddPages();
}

CWizardDlg::~CWizardDlg() {
  // Destroying the window first lets OnDestroy release the box, the session and the preview in
  // order; the lines below cover a sheet whose window was never made.
  if (m_hWnd) DestroyWindow();
  if (session_) CloseSession();
  box_ = nullptr;
  boxArgument_ = nullptr;
  if (g_wizard == this) g_wizard = nullptr;
}

// The order of the add calls is the order in which Next and Back travel, so moving a line changes
// the wizard's route. pages_ owns the pages while the sheet holds plain pointers, which is why
// pages_ must outlive the sheet's use of them.
void CWizardDlg::AddPages() {
  auto add = [this](std::unique_ptr<CPgBase> page) {
    CPgBase* p = page.get();
    pages_.push_back(std::move(page));
    AddPage(p);
    return p;
  };
  auto later = [&](const char* section, int count = 1) {
    for (int i = 0; i < count; ++i) add(std::make_unique<CPgLater>(section));
  };
  if (state.mode == 2) {
    MfgPageSet set = AddMfgPages(add);
    login_ = start_ = set.login;
    finish_ = set.finish;
    m_psh.nStartPage = static_cast<UINT>(GetPageIndex(start_));
    return;
  }
  // start_ becomes the first page that applies: the welcome page in mode 0, the box selection in
  // mode 1 without a box, the login in mode 1 with one.
  if (state.mode == 0) start_ = add(std::make_unique<CPgWelcome>());
  if (!boxArgument_) {
    CPgBase* one = add(std::make_unique<CPgOneBox>());
    if (!start_) start_ = one;
    add(std::make_unique<CPgDevice>());
  }
  login_ = add(std::make_unique<CPgLogin>());
  if (!start_) start_ = login_;
  add(std::make_unique<CPgTask>());
  // The firmware page comes before the AV pages in a first set-up and after them in mode 1.
  // firmware_ lets RunSetupWizard hand it a file path.
  if (state.mode == 0) firmware_ = static_cast<CPgFirmware*>(add(std::make_unique<CPgFirmware>(1)));
  // The AV inputs and infra-red control.
  auto av = std::make_shared<AvRoad>();  // what the AV pages share
  add(std::make_unique<CWzAvCountry>());
  av->inputPage = add(std::make_unique<CWzAvInput>());
  add(std::make_unique<CWzAvDecoderControl>(av));
  add(std::make_unique<CWzAvExternal>(av));
  add(std::make_unique<CWzAvTuner>(av));
  add(std::make_unique<CWzAvChannelMap>(av));
  add(std::make_unique<CWzAvDeviceType>(av));
  add(std::make_unique<CWzAvDeviceEpg>());
  add(std::make_unique<CWzAvNoControl>(av));
  add(std::make_unique<CWzAvDeviceBrand>(av));
  add(std::make_unique<CWzAvDeviceModel>(av));
  add(std::make_unique<CWzIrSetupCode>(av));
  add(std::make_unique<CWzAvSetupComplete>(av));
  if (state.mode == 1) firmware_ = static_cast<CPgFirmware*>(add(std::make_unique<CPgFirmware>(2)));
  add(std::make_unique<CPgAdmin>());
  add(std::make_unique<CPgPassword>());
  // The remote-access road.
  road = std::make_shared<WanRoad>();
  // The pages of this group share one WanRoad object, which also holds the pages they jump to. It
  // stays null in mode 2, so OnConfigRead checks it.
  road->enablePage = add(std::make_unique<CPgWANEnable>(road));
  road->addressPage = add(std::make_unique<CPgWANBoxAddress>(road));
  add(std::make_unique<CWzUpnpDetect>(road));
  add(std::make_unique<CWzTryAgain>(road));
  road->portForwardingPage = add(std::make_unique<CPgPortForwarding>(road));
  add(std::make_unique<CWzMSPath>(road));
  road->applyPage = add(std::make_unique<CPgApply>());
  road->activatePage = add(std::make_unique<CWzActivateWAN>(road));
  add(std::make_unique<CWzTryAgain2>(road));
  finish_ = add(std::make_unique<CPgFinish>());
  // Looked up after the pages are in the list, because the index depends on which ones were added
  // before.
  m_psh.nStartPage = static_cast<UINT>(GetPageIndex(start_));
}

// Builds what the pages rely on, in a fixed order: the preview, the volume controls, the box
// search, then the box itself. A failure ends the sheet with EndDialog(2), and TRUE is returned
// because the message has been handled.
BOOL CWizardDlg::OnInitDialog() {
  CAppBase* app = GetApp();
  if (app) {
    multipleBoxes = static_cast<int>(app->GetProfileInt(L"SetupWizard", L"MultipleBoxes", 0));
    testChannel = static_cast<int>(app->GetProfileInt(L"SetupWizard", L"TestChannel", 3));
  }
  if (HICON icon = ::LoadIconW(CDialog::ResourceModule(), MAKEINTRESOURCEW(1))) {
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  if (state.mode == 2) {
    // A language without the test pages' texts would give an operator empty pages, so the run
    // stops before it begins. This message is in fixed English for the same reason.
    if (LanguageValue(L"mfg.login", "header.title").empty()) {
      AppMessageBox(L"Please install and select in Options->Preferences language with support for "
                    L"Manufacturing Test Wizard\n\nFor example: EnglishExt.rdb",
                    MB_ICONERROR);
      EndDialog(2);
      return TRUE;
    }
    if (!OpenTestLogs()) {
      EndDialog(2);
      return TRUE;
    }
  }
  // The preview: hidden until a page gives it a place.
  if (!preview_.Create(this, IDC_WZ_PREVIEW)) {
    BoxLog(1, kTag, "The preview window could not be made\n");
    EndDialog(2);
    return TRUE;
  }
  preview_.ShowWindow(SW_HIDE);
  // Keeps the renderer's window hidden as well until PlacePreview finds a page with a place for
  // it.
  preview_.HoldVideoHidden(true);
  preview_.failureWindow = m_hWnd;
  ::SetWindowLongPtrW(preview_.m_hWnd, GWL_EXSTYLE,
                      ::GetWindowLongPtrW(preview_.m_hWnd, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  ::SetWindowPos(preview_.m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  preview_.SetPropertyUInt(kPropBackgroundColor, 0xC04040);
  preview_.SetPropertyUInt(kPropTextColor, 0xC0C0C0);
  PlayerProperties properties;
  // The current properties are read first, so that the fields not named below keep their values
  // when the structure is written back.
  preview_.GetPlayerProperties(&properties, TRUE);
  properties.PrechargeAuto = 0;
  properties.PrechargeTime = 0;
  properties.AudioMute = 0;
  properties.AutoRateControl = 1;
  properties.StreamFastStart = 1;
  properties.UseVMR = 1;
  properties.UseVMR9 = 0;
  properties.UseOverlay = 0;
  preview_.SetPlayerProperties(properties, FALSE);
  EncodeControl encoder;
  SetDefaults(&encoder);
  ResetLanQuality(&encoder);
  encoder.FixedEncoding = 0;
  encoder.Profile = 1;
  encoder.HiResLAN = encoder.VeryHiResLAN = encoder.UltraHiResLAN = encoder.HiResWAN = 0;
  preview_.SetEncodeControl(encoder, FALSE);
  preview_.SetReloadVideoSettings(FALSE);
  if (state.mode != 2) CreateVolumeControls();
  UpdateTitle();
  ModifyStyle(0, WS_CLIPCHILDREN);
  // searching_ records that this sheet started a search, so OnDestroy stops it only then.
  if (g_pBoxManager && g_pBoxManager->StartSearch(0) == S_OK) searching_ = true;
  // (The manufacturing login page has chosen its box already.)
  if (state.mode != 2) SetBox(boxArgument_.Get());
  LayOutVolumeControls();
  CreateBalloon();
  // The start page was shown before the preview existed: it takes its place now.
  if (CPgBase* page = ActivePage()) page->OnPageShown();
  return TRUE;
}

BOOL CWizardDlg::PreTranslateMessage(MSG* msg) {
  // The preview's renderer has a window of its own, which may take the
  // focus as it starts (the focus was seen to go to it while the user typed
  // a password): a key that reaches it goes to the control that had the
  // keys before, and the focus goes back there.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->hwnd && m_hWnd) {
    HWND preview = preview_.m_hWnd;
    if (preview && (msg->hwnd == preview || ::IsChild(preview, msg->hwnd))) {
      // The remembered window may have been destroyed, hidden or disabled since, and then the key
      // is left where it arrived.
      if (lastFocus_ && ::IsWindow(lastFocus_) && ::IsWindowVisible(lastFocus_) && ::IsWindowEnabled(lastFocus_)) {
        ::SetFocus(lastFocus_);
        // Redirecting the message too means that the key which revealed the problem is not lost.
        msg->hwnd = lastFocus_;
      }
    } else if (msg->hwnd != m_hWnd && ::IsChild(m_hWnd, msg->hwnd)) {
      // Only keys that reach a control of the sheet outside the preview update this, so it names
      // the control the user last typed in.
      lastFocus_ = msg->hwnd;
    }
  }
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (msg->wParam == 0xFC) break;  // a key no one pressed
      if (msg->message == WM_KEYDOWN) HideBalloon(true);
      break;
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
      HideBalloon(true);
      break;
    default:
      break;
  }
  return CPropertySheet::PreTranslateMessage(msg);
}

// ---- Volume controls -----------------------------------------------------------------

void CWizardDlg::CreateVolumeControls() {
  HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
  if (!preview_.m_hWnd || !cancel) return;
  std::wstring text = GetWizardText("volume.text");
  volumeText_ = ::CreateWindowExW(0, L"Static", text.c_str(), WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                  m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_WZ_VOLUME_TEXT)),
                                  nullptr, nullptr);
  volumeSlider_ = ::CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS, 0, 0,
                                    0, 0, m_hWnd,
                                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_WZ_VOLUME)), nullptr,
                                    nullptr);
  WPARAM font = static_cast<WPARAM>(::SendMessageW(cancel, WM_GETFONT, 0, 0));
  // Each control is placed behind the one before it, which also makes the tab order Cancel, text,
  // slider. The variable cancel moves along as the window to insert after.
  for (HWND control : {volumeText_, volumeSlider_}) {
    if (!control) continue;
    ::SendMessageW(control, WM_SETFONT, font, FALSE);
    ::SetWindowPos(control, cancel, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    cancel = control;
  }
  if (volumeSlider_) {
    ::SendMessageW(volumeSlider_, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
    ::SendMessageW(volumeSlider_, TBM_SETPOS, TRUE, preview_.GetAudioVolume());
  }
  // At creation the controls follow the state of the video; later each page decides in
  // OnPageShown.
  ShowVolumeControls(preview_.IsVideoVisible() != FALSE);
}

void CWizardDlg::LayOutVolumeControls() {
  HWND cancel = m_hWnd ? ::GetDlgItem(m_hWnd, IDCANCEL) : nullptr;
  if (!cancel || !volumeText_ || !volumeSlider_) return;
  RECT button = {};
  ::GetWindowRect(cancel, &button);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&button), 2);
  const int buttonWidth = button.right - button.left, buttonHeight = button.bottom - button.top;
  SIZE extent = {};
  {
    // The text is measured with the label's own font, since a new DC starts with the system font
    // and would give another width. The selection ends with this block.
    CClientDC dc(this);
    CSelectObject select(dc, reinterpret_cast<HFONT>(::SendMessageW(volumeText_, WM_GETFONT, 0, 0)));
    wchar_t text[64] = {};
    ::GetWindowTextW(volumeText_, text, 64);
    extent = dc.GetTextExtent(text);
  }
  const int left = buttonWidth / 5;
  const int textWidth = extent.cx;
  const int textTop = button.top + (buttonHeight - extent.cy) / 2 + 2;
  ::MoveWindow(volumeText_, left, textTop, textWidth, extent.cy, TRUE);
  // The slider ends short of the Back button (the leftmost of the row).
  int sliderWidth = buttonWidth * 3 / 2;
  if (HWND back = ::GetDlgItem(m_hWnd, kBackButton)) {
    RECT place = {};
    ::GetWindowRect(back, &place);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&place), 2);
    // With a button width of 75 the left margin is 15 and the slider would be 112 wide. If Back
    // starts at 160 and the text is 40 wide, 160 - 15 - 40 - 7 leaves 98, so the slider shrinks to
    // that, and never below 0.
    sliderWidth = std::max(0, std::min(sliderWidth, static_cast<int>(place.left) - left - textWidth - left / 2));
  }
  ::MoveWindow(volumeSlider_, left + textWidth, button.top, sliderWidth, buttonHeight, TRUE);
}

void CWizardDlg::ShowVolumeControls(bool show) {
  if (!volumeText_ || !volumeSlider_) return;
  if (show) {
    // The volume can change elsewhere, so the slider is set to the player's value each time it
    // appears.
    int volume = preview_.GetAudioVolume();
    if (::SendMessageW(volumeSlider_, TBM_GETPOS, 0, 0) != volume)
      ::SendMessageW(volumeSlider_, TBM_SETPOS, TRUE, volume);
  }
  ::ShowWindow(volumeText_, show ? SW_SHOW : SW_HIDE);
  ::ShowWindow(volumeSlider_, show ? SW_SHOW : SW_HIDE);
}

OptResult CWizardDlg::OnHScroll(UINT code, UINT pos, HWND bar) {
  if (!bar || bar != volumeSlider_) return CPropertySheet::OnHScroll(code, pos, bar);
  preview_.SetAudioVolume(static_cast<int>(::SendMessageW(volumeSlider_, TBM_GETPOS, 0, 0)), 0);
  return 0;
}

OptResult CWizardDlg::OnSize(UINT type, int cx, int cy) {
  LayOutVolumeControls();
  return CPropertySheet::OnSize(type, cx, cy);
}

// ---- Balloon help --------------------------------------------------------------------

void CWizardDlg::CreateBalloon() {
  std::wstring title = GetWizardText("help.tooltip.title");
  std::wstring text = GetWizardText("help.tooltip.text");
  // Milliseconds, taken from the language database: by default the balloon comes after 10 seconds
  // and stays for 3.
  balloonShowDelay_ = static_cast<UINT>(GetWizardInt("help.tooltip.timer.show", 10000, 0, INT_MAX));
  balloonVisibleTime_ = static_cast<UINT>(GetWizardInt("help.tooltip.timer.hide", 3000, 0, INT_MAX));
  int width = GetWizardInt("help.tooltip.width", 0, INT_MIN, INT_MAX);
  if (width == 0) width = 150;
  // A balloon (with the close box of style 128) pointing at the Help button.
  if (!balloon_.Create(this, this, title.c_str(), text.c_str(), 0, 0, width, 0, 1,
                       TTS_BALLOON | TTS_NOPREFIX | 128))
    return;
  SetTimer(kBalloonShowTimer, balloonShowDelay_);
}

// Hides the balloon and stops both timers. With restart the full delay begins anew, which is how
// any key or click postpones it; without restart it stays away until a later call asks for it.
void CWizardDlg::HideBalloon(bool restart) {
  if (balloon_.m_hWnd) balloon_.Hide();
  if (!m_hWnd) return;
  KillTimer(kBalloonShowTimer);
  KillTimer(kBalloonHideTimer);
  if (restart && balloon_.m_hWnd) SetTimer(kBalloonShowTimer, balloonShowDelay_);
}

OptResult CWizardDlg::OnTimer(UINT_PTR id) {
  if (id == kBalloonShowTimer) {
    HWND help = ::GetDlgItem(m_hWnd, IDHELP);
    CPgBase* page = ActivePage();
    const bool helpShown = help && (::GetWindowLongW(help, GWL_STYLE) & WS_VISIBLE) && ::IsWindowEnabled(help);
    // The balloon points at the Help button, so that must be visible and enabled, with the sheet
    // in front and the page idle. Otherwise the show timer keeps running and the conditions are
    // tested again after another delay.
    if (::GetActiveWindow() == m_hWnd && page && !page->IsBusy() && helpShown) {
      TOOLINFOW info = {};
      info.cbSize = sizeof info;
      info.hwnd = m_hWnd;
      info.uId = 1;
      const LRESULT size = ::SendMessageW(balloon_.m_hWnd, TTM_GETBUBBLESIZE, 0, reinterpret_cast<LPARAM>(&info));
      const int tipWidth = LOWORD(size), tipHeight = HIWORD(size);
      RECT client = {};
      GetClientRect(&client);
      // For a client area of 500 by 400 and a balloon of 150 by 60 this gives (425, 333): centred
      // on the right edge and 7 pixels above the bottom.
      balloon_.SetOffset(client.right - tipWidth / 2, client.bottom - tipHeight - 7);
      balloon_.Show();
      KillTimer(kBalloonShowTimer);
      SetTimer(kBalloonHideTimer, balloonVisibleTime_);
    }
    return 0;
  }
  if (id == kBalloonHideTimer) {
    HideBalloon(true);
    return 0;
  }
  return CPropertySheet::OnTimer(id);
}

OptResult CWizardDlg::OnMove(int x, int y) {
  HideBalloon(true);
  return CPropertySheet::OnMove(x, y);
}

OptResult CWizardDlg::OnActivate(UINT state, HWND other, BOOL minimized) {
  HideBalloon(false);
  // Here state is the activation argument of this handler and hides the sheet's member of the same
  // name.
  if (state == WA_INACTIVE) {
    // Sent to the back again before the focus check of the last activation
    // ran: the focus now is the one the system gave back (the first tab
    // stop, maybe), not the person's; the one it had before stays.
    if (!focusCheckOnActivation_) {
      const HWND focus = ::GetFocus();
      focusAtBack_ = focus != m_hWnd && ::IsChild(m_hWnd, focus) ? focus : nullptr;
    }
    wentToBack_ = true;
  } else {
    // (Once the system has given the focus back: see KeepFocus. The first
    // activation leaves the focus where the page put it, and a click that
    // brings the sheet to the front puts it where it clicks.)
    focusCheckOnActivation_ = wentToBack_ && state != WA_CLICKACTIVE;
    KeepFocusLater();
  }
  return CPropertySheet::OnActivate(state, other, minimized);
}

// ---- Preview -------------------------------------------------------------------------

void CWizardDlg::SetPreviewText(const std::wstring& text) {
  if (preview_.m_hWnd) preview_.SetPropertyString(kPropMessage, text.c_str());
}

std::wstring CWizardDlg::PreviewErrorText(HRESULT hr, const std::wstring& text) {
  const uint32_t code = static_cast<uint32_t>(hr);
  if (code == kAuthenticationRefusedCode || code == kWrongPasswordCode) return GetWizardText("preview.err.auth");
  if (code == kInUseCode) return GetWizardText("preview.err.inuse");
  return text;
}

// Gives the session the preview as its player and then asks for the stream. False is an ordinary
// answer when there is no session, no window or the preview is switched off; OnSessionNotify tries
// again when the box connects.
bool CWizardDlg::StartPreview() {
  if (!session_ || !previewEnabled_ || !preview_.m_hWnd) return false;
  SetPreviewText(GetWizardText("preview.starting"));
  session_->SetPlayer(&preview_);
  return SUCCEEDED(session_->EnableStream(true, false));
}

bool CWizardDlg::RestartPreview() {
  StopPreview();
  return StartPreview();
}

// Only takes the player away from the session. The session and its connection stay open for
// reading and writing the configuration.
void CWizardDlg::StopPreview() {
  if (session_) session_->SetPlayer(nullptr);
}

// Switching off always succeeds; switching on reports whether the stream could be requested. The
// setting is kept and is also checked by later StartPreview calls.
bool CWizardDlg::SetPreviewEnabled(bool on) {
  previewEnabled_ = on;
  UpdatePreviewVisibility();
  if (on) return StartPreview();
  StopPreview();
  return true;
}

void CWizardDlg::PlacePreview(CPgBase* page, bool present, const RECT& rect) {
  previewArea_ = present && page && page->m_hWnd;
  if (preview_.m_hWnd && previewArea_) {
    // Hidden while it changes its parent and size, so that it does not flash at the old place;
    // then it goes on top of the page's controls, which may cover the same area.
    preview_.ShowWindow(SW_HIDE);
    ::SetParent(preview_.m_hWnd, page->m_hWnd);
    ::MoveWindow(preview_.m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    ::SetWindowPos(preview_.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    preview_.HoldVideoHidden(false);
    preview_.ShowWindow(SW_SHOW);
  } else if (preview_.m_hWnd) {
    // A page without a place for the preview: the preview and the
    // renderer's window in it hide now, before the sheet swaps the pages,
    // and do not rely on the page they stay on being hidden. The renderer's
    // window stays hidden whatever the stream does meanwhile (a Run after
    // buffering, a new stream's renderer, a relayout) until a page with a
    // place shows; the stream plays on, muted.
    preview_.HoldVideoHidden(true);
    preview_.ShowWindow(SW_HIDE);
  }
  UpdatePreviewVisibility();
}

void CWizardDlg::UpdatePreviewVisibility() {
  if (state.mode == 2 || !preview_.m_hWnd) return;
  // Whatever came since the page was shown (a new stream, a stream that
  // ran again or failed), a page without the preview's place shows neither
  // the preview nor the renderer's window.
  if (!previewArea_) {
    preview_.HoldVideoHidden(true);
    if (preview_.GetStyle() & WS_VISIBLE) preview_.ShowWindow(SW_HIDE);
  }
  StreamStatus stream;
  // Only a running stream counts; an idle one, or one still starting, leaves the preview muted.
  const bool streaming = session_ && SUCCEEDED(session_->GetStreamState(&stream)) && stream.state == kStreamRunning;
  previewVisible_ = previewArea_ && previewEnabled_ && streaming;
  // Sound is allowed only while the picture belongs on the page, the preview is enabled and the
  // stream runs; failing one of these, it is muted.
  preview_.SetAudioMute(previewVisible_ ? FALSE : TRUE, 0);
}

OptResult CWizardDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && !title_.empty()) {
    // comctl32 puts the caption of the wizard page it shows in the
    // window's title: the window keeps the wizard's own.
    return DefWindowProc(message, wParam, reinterpret_cast<LPARAM>(title_.c_str()));
  }
  if (message == kKeepFocusMessage) {
    // Cleared before the check, so that a change of focus or buttons caused by KeepFocus can post
    // the next one.
    focusCheckPosted_ = false;
    KeepFocus();
    return 0;
  }
  if (message != kPreviewFailedMessage) return CPropertySheet::OnMessage(message, wParam, lParam);
  // The preview stops and says why; the set-up goes on.
  StopPreview();
  // wParam carries the player's error code, which OnPlayerEvent put there.
  SetPreviewText(FormatErrorMessage(static_cast<HRESULT>(wParam)));
  UpdatePreviewVisibility();
  return 0;
}

void CWizardDlg::SetControlMode(bool on) {
  if (session_) preview_.SetControlMode(on ? TRUE : FALSE, 0);
}

OptResult CWizardDlg::OnDestroy() {
  if (searching_ && g_pBoxManager) g_pBoxManager->StopSearch();
  searching_ = false;
  if (CAppBase* app = GetApp()) {
    app->WriteProfileInt(L"SetupWizard", L"MultipleBoxes", multipleBoxes);
    app->WriteProfileInt(L"SetupWizard", L"TestChannel", testChannel);
  }
  // Closes the session and detaches its player while the preview window still exists; the preview
  // is destroyed afterwards.
  SetBox(nullptr);
  HideBalloon(false);
  if (balloon_.m_hWnd) balloon_.DestroyWindow();
  if (preview_.m_hWnd) preview_.DestroyWindow();
  return CPropertySheet::OnDestroy();
}

OptResult CWizardDlg::OnCommand(UINT id, UINT code, HWND control) {
  if (id == kShowFinishCommand && control == nullptr) {
    if (ActivePage() != finish_) SetActivePage(finish_);
    return 0;
  }
  return CPropertySheet::OnCommand(id, code, control);
}

CPgBase* CWizardDlg::ActivePage() const {
  if (!m_hWnd) return nullptr;
  return static_cast<CPgBase*>(GetActivePage());
}

CPgBase* CWizardDlg::LoginPage() const { return login_; }
CPgBase* CWizardDlg::FinishPage() const { return finish_; }

// Records how the run ended and leads to the finish page; it does not close the sheet. A later
// call overwrites the result of an earlier one.
bool CWizardDlg::Finish(HRESULT hr, const std::wstring& text) {
  state.result = hr;
  state.resultText.assign(text.begin(), text.end());
  // The manufacturing finish page shows once the running handler is
  // done (a page may be in its own activation).
  if (state.mode == 2) {
    if (m_hWnd) PostMessage(WM_COMMAND, kShowFinishCommand, 0);
    return true;
  }
  if (m_hWnd) SetActivePage(finish_);
  return true;
}

// A text stored by Finish wins. Otherwise the wording follows from the result, and for an aborted
// run that has already written settings the list of them is filled into it.
std::wstring CWizardDlg::GetResultText() {
  if (!state.resultText.empty()) return FromU16(state.resultText);
  std::wstring text = GetWizardText(state.ResultTextKey());
  if (state.result == kResultAborted && !state.written.IsEmpty())
    text = FormatText(text.c_str(), WrittenText());
  return text;
}

std::wstring CWizardDlg::WrittenText() {
  std::wstring list;
  for (const char* key : WrittenKeys(state.written)) {
    if (!list.empty()) list += L", ";
    list += GetWizardText(key);
  }
  return list;
}

uint32_t CWizardDlg::FilterTasks(uint32_t mask) {
  TaskContext context;
  context.hasBox = box_ != nullptr;
  context.foundLocally = box_ && box_->TestFlags(kBoxFound);
  context.firmwareSwitch = IsFeatureEnabled(6) != 0;
  context.baseline = &state.baseline;
  // The namespace is spelled out because the member of the same name would otherwise be found
  // first.
  return wizard::FilterTasks(mask, context);
}

// Changes the current box; null just lets go of it. The old session is closed before the old box
// is released, and the same box again is ignored, so an open session survives.
void CWizardDlg::SetBox(COstrelBox* box) {
  if (box == box_.Get()) return;
  if (box_) {
    CloseSession();
    box_->Unadvise(this);
  }
  box_ = RetainCom(box);
  if (box) {
    std::wstring user;
    box->GetCredentials(&user, nullptr);
    // The set-up works under the administrator's account. A box with other credentials gets that
    // name with the factory password, and a connection already open is closed so that the next one
    // uses them.
    if (_wcsicmp(user.c_str(), L"admin") != 0) {
      box->SetCredentials(L"admin", BoxHost().FactoryPassword(true).c_str(), false);
      if (box->GetState() != 0) box->CloseDevice(true);
    }
    // Subscribed before the session opens, so that what the box reports while connecting is not
    // missed.
    box->Advise(this);
    state.boxStatus = box->GetRemoteStatus();
    OpenSession();
  }
  UpdateTitle();
}

bool CWizardDlg::OpenSession() {
  if (session_) return true;
  if (!box_) return false;
  ComPtr<COstrelBoxSession> session = make_com<COstrelBoxSession>(this);
  session->SetTestMode(true);  // a setup session: its no-video texts are the wizard's
  // Stored before the attaching, because OnSessionNotify and OnActionCompleted drop calls from a
  // session that is not session_, and the box may report during AttachSession.
  session_ = session;
  if (FAILED(box_->AttachSession(session.Get()))) {
    if (session_ == session) session_ = nullptr;
    session->SetCallback(nullptr, nullptr);
    return false;
  }
  // A failure reported during the attaching goes through OnSessionNotify, which closes the
  // session; then there is none left, although AttachSession succeeded.
  return session_ != nullptr;
}

void CWizardDlg::CloseSession() {
  // The member is emptied first, so a nested call finds no session and returns, and late callbacks
  // no longer match.
  ComPtr<COstrelBoxSession> session = std::move(session_);
  if (!session) return;
  // Level 0 ends the log the box was asked for. This happens before the listener stops and while
  // the session can still carry the request.
  if (debugLogAsked_) {
    debugLogAsked_ = false;
    session->StartBoxDebugLog(0, listener_.GetLocalAddress(), BoxDebugLogListener::kDefaultPort);
  }
  listener_.Stop();
  session->SetPlayer(nullptr);
  // The callback is removed before Complete, so the ending does not come back to the wizard as a
  // failure.
  session->SetCallback(nullptr, nullptr);
  session->Complete(S_OK, nullptr);
}

bool CWizardDlg::ApplyConfig(const BoxConfigMask& mask, uint32_t cookie) {
  // Only S_OK counts as started; other success codes give false as well.
  return session_ && session_->SetConfig(state.edited, mask, cookie) == S_OK;
}

void CWizardDlg::OnConfigRead(const BoxConfig& config) {
  state.TakeConfig(config);
  // The bits inside kTaskBits are filtered again now that the box and its configuration are known,
  // so a task can only drop out here. The bits outside the mask are left alone.
  taskBits = (taskBits & ~kTaskBits) | FilterTasks(taskBits & kTaskBits);
  if (road) {
    CAppBase* app = GetApp();
    int setting = app ? static_cast<int>(app->GetProfileInt(L"Main", L"EnableIPSetup", 2)) : 2;
    road->ipSetup = IpSetupFlag(setting, state.edited.ipAddress);
  }
  // A preview that took the stream before the box's capabilities were
  // read asks for it again: a box that enciphers its stream needs the key.
  if (session_ && preview_.GetSession() == session_.Get() && !preview_.attachedKnowingCapabilities &&
      session_->GetConfig().HasCapability(8)) {
    preview_.DetachSession();
    preview_.AttachSession(session_.Get());
  }
}

// True means go ahead. With nothing to lose no question is asked. If settings were already written
// the text lists them, and No is the default button, so a stray Enter does not cancel.
bool CWizardDlg::ConfirmCancel() {
  const char* key = nullptr;
  switch (state.ConfirmCancelQuestion()) {
    case CancelQuestion::kNone: return true;
    case CancelQuestion::kUnconfigured: key = "warning.cancel.unconfigured"; break;
    case CancelQuestion::kChanges: key = "warning.cancel.changes"; break;
    case CancelQuestion::kWritten: key = "warning.cancel.written"; break;
  }
  std::wstring text = GetWizardText(key);
  if (!state.written.IsEmpty()) text = FormatText(text.c_str(), WrittenText());
  return AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CWizardDlg::SetWizardButtons(DWORD buttons) {
  // UpdateControls asks often and mostly for the same set. Skipping repeats matters because each
  // real change disables the buttons for a moment and can take the focus from one.
  if (buttons == lastButtons_ || !m_hWnd) return;
  lastButtons_ = buttons;
  // (The sheet disables every button before it enables the new set: a
  // button with the focus loses it.)
  CPropertySheet::SetWizardButtons(buttons);
  KeepFocusLater();
}

void CWizardDlg::KeepFocusLater() {
  // Several requests in a row share one posted message. Posting lets the activation or button
  // change in progress finish first.
  if (focusCheckPosted_ || !m_hWnd) return;
  focusCheckPosted_ = PostMessage(kKeepFocusMessage) != FALSE;
}

// The focus on a usable control of the sheet stays. Back in front, the
// sheet gets the control that had the focus when it went to the back; when
// none had it (a page shown meanwhile: the buttons were disabled while the
// page worked) or that one can no longer take it, the dialog manager gives
// it to the sheet's first tab stop (Back), which is not where it belongs.
void CWizardDlg::KeepFocus() {
  // Only the active window may move the focus; otherwise the wizard would pull it from another
  // program or dialog.
  if (!m_hWnd || ::GetActiveWindow() != m_hWnd) return;
  auto usable = [](HWND control) {
    return control && ::IsWindowVisible(control) && ::IsWindowEnabled(control);
  };
  const HWND focus = ::GetFocus();
  // After a return to the front the focus counts as placed only if it is on the control that had
  // it before. In other cases wherever it is now is accepted, as long as that control is usable.
  const bool given = !focusCheckOnActivation_ || (focusAtBack_ && focus == focusAtBack_);
  focusCheckOnActivation_ = false;
  if (given && focus != m_hWnd && ::IsChild(m_hWnd, focus) && usable(focus)) return;
  HWND target = nullptr;
  // Next is preferred, then Finish, then the page's first tab stop. If none of them is usable the
  // focus is left as it is.
  for (int id : {kNextButton, kFinishButton})
    if (HWND button = ::GetDlgItem(m_hWnd, id); !target && usable(button)) target = button;
  CPgBase* page = ActivePage();
  if (!target && page && page->m_hWnd) {
    HWND first = ::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE);
    if (usable(first) && (::GetWindowLongW(first, GWL_STYLE) & WS_TABSTOP)) target = first;
  }
  // WM_NEXTDLGCTL rather than SetFocus, because the dialog manager then also moves the default
  // button's frame and selects the text of an edit.
  if (target) SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
}

std::wstring CWizardDlg::GetWizardText(const char* key) {
  std::wstring text = LanguageValue(L"wz.main", key);
  if (text.empty()) text = LanguageValue(L"wz.default", key);
  return text;
}

int CWizardDlg::GetWizardInt(const char* key, int defaultValue, int min, int max) {
  const CResDB& db = GetLanguageDB();
  std::wstring name = Widen(key);
  // Reads the key as text first, because that shows whether wz.main has it at all; a number with a
  // default could not tell. The value then comes from that section or from wz.default.
  std::wstring main = db.GetString(L"wz.main", name.c_str(), L"");
  return db.GetInt(main.empty() ? L"wz.default" : L"wz.main", name.c_str(), defaultValue, min, max);
}

HFONT CWizardDlg::GetTitleFont() {
  if (!titleFont_.m_hObject) CreateWizardTitleFont(&titleFont_);
  return titleFont_;
}

HFONT CWizardDlg::GetBoldFont() {
  if (!boldFont_.m_hObject && m_hWnd) {
    HFONT sheetFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    LOGFONTW font = {};
    // GetObject returns the number of bytes it filled. If the sheet has no font or it cannot be
    // read, the system's GUI font serves as the model.
    if (!sheetFont || ::GetObjectW(sheetFont, sizeof font, &font) != sizeof font)
      ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    boldFont_.CreateFontIndirect(font);
  }
  return boldFont_;
}

void CWizardDlg::UpdateTitle() {
  if (!m_hWnd) return;
  CAppBase* app = GetApp();
  std::wstring title = app ? app->GetAppTitle() : std::wstring();
  std::wstring name = box_ ? box_->GetInfoText(0x100) : std::wstring();
  if (!name.empty()) title += L" - " + name;
  // Stored before the window text is set: OnMessage replaces each WM_SETTEXT by title_, so the
  // other order would put the old title back.
  title_ = title;
  if (GetWindowText() != title) SetWindowText(title.c_str());
}

// Writes back what the set-up changed in the stored connection: the box's name and the password of
// the account in use. Nothing is written when neither differs.
void CWizardDlg::SaveBoxCredentials() {
  if (!box_) return;
  box_->SerializeProfile(nullptr, false);
  bool stored = false;
  BoxConnectInfo info;
  if (FAILED(box_->GetConnectInfo(&stored, &info))) return;
  bool changed = false;
  // The box's own name is taken over only if the entry has none or was not stored before, so a
  // name already saved for this box stays.
  if (info.name.empty() || !stored) {
    std::wstring name = FromU16(state.edited.name);
    if (name != info.name) {
      info.name = name;
      changed = true;
    }
  }
  const std::u16string placeholder = GetBoxConfigServices().PlaceholderPassword();
  std::u16string user(info.user.begin(), info.user.end());
  for (const BoxAccount& account : state.edited.accounts) {
    if (account.name != user) continue;
    std::wstring password = FromU16(account.password);
    // An account whose password was not edited holds the placeholder, which must not replace the
    // real one in the stored entry.
    if (password != info.password && account.password != placeholder) {
      info.password = password;
      changed = true;
    }
  }
  if (changed) box_->SetConnectInfo(info);
}

void CWizardDlg::OnSessionNotify(COstrelBoxSession* session, int bits) {
  // Notifications of a session that has been replaced or closed are dropped.
  if (!session || session != session_.Get()) return;
  CPgBase* page = ActivePage();
  if (bits & CAsyncTask::kDoneBit) {
    HRESULT hr = session->GetResult();
    std::wstring text = session->GetResultText();
    SetPreviewText(PreviewErrorText(hr, text));
    // The page is asked before the session closes, so it can still use it. Returning true means
    // that the page deals with the failure itself.
    bool handled = page && page->OnSessionFailed(hr, text);
    CloseSession();
    UpdatePreviewVisibility();
    // Up to and including the login page a lost session can be tried again there. On a later page
    // the set-up cannot go on, so an unhandled error ends the run.
    if (!handled && hr != S_OK && page && login_ &&
        GetPageIndex(page) > GetPageIndex(login_))
      Finish(hr, text);
    return;
  }
  if (state.mode == 2 && (bits & kSessionConnection) && box_ && box_->TestFlags(kBoxConnected))
    StartBoxDebugLog();
  if ((bits & kSessionConnection) && box_ && box_->TestFlags(kBoxConnected)) StartPreview();
  if (bits & kSessionStream) {
    StreamStatus stream;
    // An idle stream is worth a message only if it ended with an error or an explanation; one that
    // simply has not started keeps the present text.
    if (SUCCEEDED(session->GetStreamState(&stream)) && stream.state == kStreamIdle &&
        (stream.result != S_OK || !stream.text.empty()))
      SetPreviewText(PreviewErrorText(stream.result, stream.text));
    UpdatePreviewVisibility();
  }
  if (page) page->OnSessionNotify(bits);
}

void CWizardDlg::OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {
  if (!session || session != session_.Get()) return;
  // The preview learns of the finished request first, then the record of written settings is
  // brought up to date, so the page's handler already sees both.
  preview_.OnStreamRequestDone(session, action);
  // What is on the box now, whichever page wrote it: a cancel says so.
  if (action && action->GetType() == kActionConfigSet && SUCCEEDED(action->GetResult()))
    state.written.Merge(static_cast<COXActionConfigSet*>(action)->GetMask());
  if (CPgBase* page = ActivePage()) page->OnActionCompleted(action);
}

void CWizardDlg::OnBoxNotify(COstrelBox* box, int kind, uint32_t value) {
  // 0x100 is the same number with which UpdateTitle asks for the box's name, so the title is
  // renewed when that part of its information changes.
  if (box == box_.Get() && kind == 2 && (value & 0x100)) UpdateTitle();
  if (CPgBase* page = ActivePage()) page->OnBoxNotify(box, kind, value);
}

// With the two handlers below this lets another dialog take the sheet's place: it gets the sheet's
// rectangle, the sheet hides once it is shown, and on closing the sheet reappears where the dialog
// was left.
void CWizardDlg::OnDialogInit(HWND dialog) {
  if (!m_hWnd || !dialog) return;
  RECT rect = GetWindowRect();
  ::MoveWindow(dialog, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

void CWizardDlg::OnDialogShown(HWND) {
  if (m_hWnd) ShowWindow(SW_HIDE);
}

void CWizardDlg::OnDialogClosing(HWND dialog) {
  if (!m_hWnd || !dialog) return;
  RECT rect = {};
  ::GetWindowRect(dialog, &rect);
  POINT corner = {rect.left, rect.top};
  if (HWND parent = ::GetParent(m_hWnd)) ::ScreenToClient(parent, &corner);
  ::SetWindowPos(m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(SW_SHOW);
}

// ---- Manufacturing test -------------------------------------------------------------

bool CWizardDlg::OpenTestLogs() {
  const std::wstring folder = MakeAppPath(L"MfgTestLogs");
  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    std::wstring error = FormatErrorMessage(HRESULT_FROM_WIN32(::GetLastError()));
    AppMessageBox(FormatText(GetWizardText("test.init.log.error.1").c_str(), folder, error), MB_ICONERROR);
    return false;
  }
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  wchar_t day[64];
  // One pair of files for each day. They are opened for appending below, so further runs on the
  // same day add to them.
  std::swprintf(day, 64, L"\\MfgTestLog-%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
  const std::wstring testPath = folder + day + L".txt", boxPath = folder + day + L"_box.txt";
  testLog_ = make_com<CLog>();
  boxTestLog_ = make_com<CLog>();
  for (auto [log, path] : {std::pair{testLog_.Get(), &testPath}, std::pair{boxTestLog_.Get(), &boxPath}}) {
    if (FAILED(log->Open(path->c_str(), L"a"))) {
      AppMessageBox(FormatText(GetWizardText("test.init.log.error.2").c_str(), *path), MB_ICONERROR);
      // Both logs are open or neither is: a failure with the second lets go of the first as well.
      testLog_ = nullptr;
      boxTestLog_ = nullptr;
      return false;
    }
    log->SetLevelAndFilter(3, L"");
  }
  testLog_->Print(3, kMfgTestTag, "Log File     : %s\n", WideToAnsi(testPath).c_str());
  boxTestLog_->Print(3, kMfgBoxTag, "Log File     : %s\n", WideToAnsi(boxPath).c_str());
  testLog_->Print(3, kMfgTestTag, "This File    : ");
  LogModuleInfo(CDialog::ResourceModule(), 3, kMfgTestTag, testLog_.Get());
  return true;
}

// The box is told to send its log to the listener on this computer's end
// of the session's connection (loopback or the address on the box's
// network), and only the box may connect there.
void CWizardDlg::StartBoxDebugLog() {
  // Runs at each connection report, so debugLogAsked_ limits it to one request for each session;
  // CloseSession clears it again.
  if (debugLogAsked_ || !session_ || !box_) return;
  std::wstring host;
  uint32_t port = 0;
  if (!box_->GetConnectAddress(&host, &port)) return;
  // inet_addr understands only dotted addresses. Anything else gives 0xFFFFFFFF, which reads the
  // same in either byte order and is turned away with 0 on the next line.
  const uint32_t boxAddress = ntohl(inet_addr(WideToAnsi(host).c_str()));
  if (boxAddress == 0 || boxAddress == 0xFFFFFFFF) return;
  const uint32_t local = LocalAddressTowards(boxAddress);
  // The listener has to be running before the box is asked to send, or its first lines would find
  // nobody. One that is already running is used again.
  if (!listener_.IsStarted() &&
      !listener_.Start(local, BoxDebugLogListener::kDefaultPort, boxAddress, this)) {
    BoxLog(1, kTag, "The box debug log cannot be received (port %u)\n", BoxDebugLogListener::kDefaultPort);
    // The operator is to know that this box's test runs without its log.
    boxLogError_ = FormatText(GetWizardText("test.box.log.error").c_str(),
                              static_cast<unsigned>(BoxDebugLogListener::kDefaultPort));
    if (testLog_) testLog_->Print(1, kMfgTestTag, "%s\n", WideToAnsi(boxLogError_).c_str());
    // Refreshes the page at once, so that one which shows boxLogError_ does so without waiting for
    // another event.
    if (CPgBase* page = ActivePage()) page->UpdateControls();
    return;
  }
  boxLogError_.clear();
  CAppBase* app = GetApp();
  const uint32_t level = app ? app->GetProfileInt(L"MfgTest", L"DebugLevel", 1) : 1;
  // Set only when the request was accepted, so the next connection report tries again after a
  // failure.
  debugLogAsked_ = SUCCEEDED(
      session_->StartBoxDebugLog(level, listener_.GetLocalAddress(), BoxDebugLogListener::kDefaultPort));
}

void CWizardDlg::OnDebugText(SOCKET, const char* text) {
  if (boxTestLog_) boxTestLog_->Print(3, kMfgBoxTag, "%s\n", text ? text : "");
}

// Turns the run into one verdict. A run that ended well is still judged by the answers its pages
// hold, so S_OK becomes E_FAIL when a test failed or had problems. The text pointer may be null.
HRESULT CWizardDlg::GetTestSummary(std::wstring* text) {
  HRESULT hr = state.result;
  std::wstring message = FromU16(state.resultText);
  if (hr == S_OK) {
    std::vector<int> answers;
    for (int i = 0; i < GetPageCount(); ++i)
      if (auto* page = dynamic_cast<CPgBase*>(GetPage(i))) answers.push_back(page->TestAnswer());
    const mfg::AnswerCount count = mfg::CountAnswers(answers);
    if (count.failed) {
      message = FormatText(GetWizardText("test.error.1").c_str(), count.failed);
      hr = E_FAIL;
    }
    // Checked after the failures, so with both present the message about the problems is the one
    // that remains.
    if (count.problems) {
      message = FormatText(GetWizardText("test.error.2").c_str(), count.problems);
      hr = E_FAIL;
    }
  } else if (hr == E_ABORT) {
    // A cancelled run has no message; the code E_ABORT itself tells the caller.
    message.clear();
  } else if (message.empty()) {
    // Last resort: an error that came without words is reported by its code.
    message = FormatText(GetWizardText("test.error.3").c_str(), static_cast<unsigned long>(hr));
  }
  if (text) *text = message;
  return hr;
}

// ---- Entry points --------------------------------------------------------------------

HRESULT RunWizardFromEntry(int mode, bool* startPlayer) {
  CWizardDlg sheet(mode, 0, nullptr, nullptr);
  INT_PTR ended = sheet.DoModal();
  // Read after the modal loop, because the choice is made in the wizard. It is delivered even when
  // the sheet could not be shown.
  if (startPlayer) *startPlayer = sheet.LaunchPlayer();
  // -1 means that the dialog was not created. The result in state would then not describe a run,
  // so it is not used.
  if (ended == -1) return E_FAIL;
  return sheet.Result();
}

bool RunSetupWizard(COstrelBox* box, uint32_t taskMask, const wchar_t* text, CWnd* parent) {
  // From the player: it lets go of its box first (the wizard logs in with
  // a session of its own), and owns the sheet when no parent is given.
  if (auto* player = dynamic_cast<IPlayerMainWindow*>(GetAppMainWnd())) {
    // Done before the sheet exists, so that the box is free when the wizard opens its own session.
    player->Disconnect();
    if (!parent) parent = player->GetDialogParent();
  }
  CWizardDlg sheet(1, taskMask, box, parent);
  // Must come before DoModal, while the page is built but not yet shown. It applies only when
  // firmware was among the tasks requested.
  if ((taskMask & kTaskFirmware) && text && *text && sheet.Firmware()) sheet.Firmware()->filePath = text;
  sheet.DoModal();
  // Success depends on the stored result and not on how the dialog closed; a run that was
  // cancelled or failed gives false.
  return sheet.Result() == S_OK;
}

}  // namespace ox::wizard
