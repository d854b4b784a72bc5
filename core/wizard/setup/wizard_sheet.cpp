#include "core/wizard/setup/wizard_sheet.h"

#include <winsock2.h>
#include <iphlpapi.h>

#include <cwchar>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/wizard/av/av_pages.h"
#include "core/wizard/setup/av_epg_page.h"
#include "core/wizard/setup/wizard_pages.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"

namespace ox::wizard {
namespace {

constexpr char kTag[] = "WIZARD";
constexpr UINT_PTR kWaitTimer = 100;
constexpr int kComeBackLimitSeconds = 300;
constexpr UINT kShowFinishCommand = 1539;

CWizardDlg* g_wizard = nullptr;
ArpFunction g_arp = nullptr;

std::wstring Widen(const char* text) {
  std::wstring out;
  for (const char* p = text; p && *p; ++p) out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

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
  ArpFunction previous = g_arp;
  g_arp = function;
  return previous;
}

bool HostHasHardwareAddress(uint32_t address, const uint8_t* mac, size_t length) {
  if (address == 0xFFFFFFFF) return true;
  uint8_t answer[8] = {};
  ULONG size = sizeof answer;
  ArpFunction arp = g_arp ? g_arp : &SystemArp;
  DWORD error = arp(htonl(address), 0, answer, &size);
  if (error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED) {
    static bool logged = false;
    if (!logged) {
      logged = true;
      BoxLog(1, kTag, "ARP is not supported here: every address counts as free\n");
    }
    return true;
  }
  if (error != NO_ERROR || size == 0) return true;
  if (length > size) return false;
  return std::memcmp(answer, mac, length) == 0;
}

// ---- CPgBase ----------------------------------------------------------------------

CPgBase::CPgBase(UINT templateId, const char* section)
    : CPropertyPage(templateId), section_(Widen(section)) {
  m_psp.dwFlags |= PSP_HIDEHEADER | PSP_HASHELP;
  m_strHeaderTitle = GetText("header.title");
  m_strHeaderSubTitle = GetText("header.subtitle");
  countryTexts_ = GetInt("country.strings") != 0;
}

CPgBase::~CPgBase() = default;

std::wstring CPgBase::GetTextFor(uint32_t country, const char* key, const wchar_t* section) {
  std::string name = CountryKey(key ? key : "", country);
  if (section) return LanguageValue(section, name.c_str());
  std::wstring text = section_.empty() ? L"" : LanguageValue(section_.c_str(), name.c_str());
  if (text.empty()) text = LanguageValue(L"wz.default", name.c_str());
  return text;
}

std::wstring CPgBase::GetText(const char* key, const wchar_t* section) {
  if (countryTexts_ && Sheet()) {
    uint32_t country = Sheet()->state.edited.GetInput(-1).country;
    std::wstring text = GetTextFor(country, key, section);
    if (!text.empty()) return text;
  }
  return GetTextFor(0, key, section);
}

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
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t buffer[128] = {};
    ::GetWindowTextW(child, buffer, 128);
    if (std::wcsncmp(buffer, L"id.", 3) != 0) continue;
    std::string key;
    for (const wchar_t* p = buffer; *p; ++p) key += static_cast<char>(*p);
    std::wstring text = GetText(key.c_str());
    if (text.empty() || key.rfind("id.ex.picture.", 0) == 0) continue;
    ::SetWindowTextW(child, ExpandMacros(text.c_str()));
  }
  if (HWND status = ::GetDlgItem(m_hWnd, IDC_WZ_STATUS)) ::SetWindowTextW(status, L"");
  return TRUE;
}

OptResult CPgBase::OnNotify(const NMHDR& header) {
  if (header.code != PSN_SETACTIVE) return CPropertyPage::OnNotify(header);
  LRESULT result = -1;
  if (OnEnterPage()) {
    OptResult answer = CPropertyPage::OnNotify(header);
    result = answer ? *answer : -1;
    if (result == 0) OnPageShown();
  }
  SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
  return result;
}

bool CPgBase::OnEnterPage() {
  busy_ = 0;
  statusKind_ = 0;
  statusText_.clear();
  return true;
}

void CPgBase::OnPageShown() {
  shown_ = true;
  if (HWND preview = ::GetDlgItem(m_hWnd, IDC_WZ_PREVIEW)) ::ShowWindow(preview, SW_HIDE);
  UpdateControls();
}

BOOL CPgBase::OnKillActive() {
  shown_ = false;
  KillTimer(kWaitTimer);
  return TRUE;
}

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

LRESULT CPgBase::OnWizardNext() { return ExchangeData(true) ? 0 : -1; }

bool CPgBase::ExchangeData(bool save) {
  exchanging_ = true;
  BOOL ok = UpdateData(save ? TRUE : FALSE);
  exchanging_ = false;
  return ok != FALSE;
}

void CPgBase::SetBusyState(int state) {
  busy_ = state;
  UpdateControls();
}

void CPgBase::SetStatus(int kind, const std::wstring& text) {
  statusKind_ = kind;
  statusText_ = text;
  UpdateControls();
}

void CPgBase::FailField(CDataExchange* dx, const std::wstring& text, int kind) {
  SetStatus(kind, text);
  dx->Fail();
}

void CPgBase::UpdateControls() {
  dirty_ = false;
  capsLock_ = ::GetKeyState(VK_CAPITAL);
  CWizardDlg* sheet = Sheet();
  if (sheet && IsActivePage()) {
    DWORD buttons = 0;
    if (CanGoNext()) buttons |= PSWIZB_NEXT;
    if (CanGoBack() && sheet->GetPageIndex(this) != 0) buttons |= PSWIZB_BACK;
    sheet->SetWizardButtons(buttons);
  }
  std::wstring text;
  const wchar_t* icon = GetHint(&text);
  ShowHint(icon, text);
}

void CPgBase::OnIdleCheck() {
  if (dirty_) UpdateControls();
}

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
    int left = icon ? iconRect.right + 3 : iconRect.left;
    ::MoveWindow(label, left, labelRect.top, labelRect.right - left, labelRect.bottom - labelRect.top,
                 TRUE);
  }
}

bool CPgBase::StartCountdown(int seconds) {
  if (busy_ >= 100) return false;
  SetBusyState(100);
  countdownLimit_ = seconds;
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, seconds);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  waitStart_ = TickCount();
  SetTimer(kWaitTimer, 1000);
  return true;
}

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
  sheet->Box()->ModifyFlags(kBoxAwaitingRediscovery, true);
  waitStart_ = TickCount();
  SetTimer(kWaitTimer, 1000);
  return true;
}

void CPgBase::OnWaitTimer() {
  ULONGLONG elapsed = (TickCount() - waitStart_) / 1000;
  HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS);
  if (busy_ == 100) {
    if (elapsed > static_cast<ULONGLONG>(countdownLimit_)) {
      KillTimer(kWaitTimer);
      OnWaitEnded();
    } else if (bar) {
      ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(elapsed), 0);
    }
  } else if (busy_ == 101) {
    COstrelBox* box = Sheet() ? Sheet()->Box() : nullptr;
    if (box && box->TestFlags(kBoxFound) && !box->TestFlags(kBoxAwaitingRediscovery)) {
      KillTimer(kWaitTimer);
      OnBoxCameBack(true);
    } else if (elapsed > kComeBackLimitSeconds) {
      BoxLog(1, kTag, "Timeout waiting for box to come back\n");
      KillTimer(kWaitTimer);
      OnBoxCameBack(false);
    } else if (bar) {
      ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(elapsed), 0);
    }
  }
}

void CPgBase::OnBoxCameBack(bool ok) {
  SetBusyState(0);
  if (!ok) FinishRun(E_FAIL, GetText("id.wait.comeback.timeout"));
}

OptResult CPgBase::OnTimer(UINT_PTR id) {
  if (id != kWaitTimer) return {};
  OnWaitTimer();
  return 0;
}

OptResult CPgBase::OnKickIdle(UINT, LONG) {
  OnIdleCheck();
  return 0;
}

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

void CPgBase::SetPageButtons(bool back, bool next, bool noFinish) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  DWORD buttons = 0;
  if (next) buttons |= PSWIZB_NEXT;
  if (back && sheet->GetPageIndex(this) != 0) buttons |= PSWIZB_BACK;
  if (!noFinish) buttons |= PSWIZB_FINISH;
  sheet->SetWizardButtons(buttons);
}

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

bool CPgBase::IsControlVisible(int id) const {
  HWND control = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
  return control && (::GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE);
}

// The header band: our stand-in for the header bitmaps, dark for the
// light title of the welcome page and white for the others.
namespace {

int HeaderHeight(HWND page) {
  RECT r = {0, 0, 0, 50};
  ::MapDialogRect(page, &r);
  return r.bottom;
}

COLORREF HeaderColour(int style) {
  return style == 0 ? RGB(28, 52, 92) : style == 1 ? RGB(36, 80, 60) : RGB(40, 62, 110);
}

}  // namespace

OptResult CPgBase::OnEraseBkgnd(HDC dc) {
  RECT client;
  GetClientRect(&client);
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  RECT band = client;
  band.bottom = HeaderHeight(m_hWnd);
  CBrush brush(HeaderColour(headerStyle));
  ::FillRect(dc, &band, brush);
  return TRUE;
}

OptResult CPgBase::OnPaint() {
  CPaintDC dc(this);
  RECT client;
  GetClientRect(&client);
  RECT margins = {14, 7, 0, 0};
  ::MapDialogRect(m_hWnd, &margins);
  int mx = margins.left;
  int imageLeft = client.right - client.right / 5 - 20;
  RECT title = {client.left + mx, 30 * HeaderHeight(m_hWnd) / 100, imageLeft - mx, client.bottom};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, headerStyle == 0 ? RGB(240, 240, 240) : RGB(255, 255, 255));
  CWizardDlg* sheet = Sheet();
  HFONT titleFont = sheet ? sheet->GetTitleFont() : nullptr;
  {
    CSelectObject select(dc, titleFont ? titleFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    ::DrawTextW(dc, m_strHeaderTitle.c_str(), -1, &title,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    title.top += metrics.tmHeight + metrics.tmExternalLeading;
  }
  if (!m_strHeaderSubTitle.empty()) {
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    CSelectObject select(dc, font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
    RECT sub = {title.left + mx, title.top, title.right, HeaderHeight(m_hWnd)};
    ::DrawTextW(dc, m_strHeaderSubTitle.c_str(), -1, &sub,
                DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  return 0;
}

OptResult CPgBase::OnCtlColor(HDC dc, HWND control, UINT message) {
  if (message != WM_CTLCOLORSTATIC) return {};
  wchar_t cls[16] = {};
  ::GetClassNameW(control, cls, 16);
  if (_wcsicmp(cls, L"Edit") == 0 || _wcsicmp(cls, L"ComboBox") == 0) return {};
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

CPgLater::CPgLater(const char* section) : CPgBase(IDD_WZ_LATER, section) {}

// ---- CWizardDlg -------------------------------------------------------------------

CWizardDlg::CWizardDlg(int mode, uint32_t taskMask, COstrelBox* box, CWnd* parent)
    : CPropertySheet(LoadResString(57344), parent) {
  state.mode = mode;
  state.requestedMask = taskMask;
  noParent = parent == nullptr;
  boxArgument_ = RetainCom(box);
  g_wizard = this;
  SetWizardMode(true);
  m_psh.dwFlags |= PSH_HASHELP;
  if (mode == 2) {
    // The manufacturing test's pages are not offered yet: the run goes
    // straight to the finish page with that result.
    ShowHelpButton(false);
    state.result = E_NOTIMPL;
    AddPages();
    return;
  }
  if (box && (box->GetRemoteStatus() & kBoxStatusUnconfigured)) state.mode = 0;
  if (state.mode == 1 && box && taskMask)
    state.requestedMask = GetAllowedWizardTasks(taskMask, box->TestFlags(kBoxFound) != 0,
                                                IsFeatureEnabled(6) != 0);
  taskBits |= FilterTasks(state.mode ? state.requestedMask : 0xFF00);
  AddPages();
}

CWizardDlg::~CWizardDlg() {
  if (m_hWnd) DestroyWindow();
  if (session_) CloseSession();
  box_ = nullptr;
  boxArgument_ = nullptr;
  if (g_wizard == this) g_wizard = nullptr;
}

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
    later("mfg.login", 15);
    finish_ = add(std::make_unique<CPgFinish>());
    start_ = finish_;
    return;
  }
  if (state.mode == 0) start_ = add(std::make_unique<CPgWelcome>());
  if (!boxArgument_) {
    CPgBase* one = add(std::make_unique<CPgOneBox>());
    if (!start_) start_ = one;
    add(std::make_unique<CPgDevice>());
  }
  login_ = add(std::make_unique<CPgLogin>());
  if (!start_) start_ = login_;
  add(std::make_unique<CPgTask>());
  if (state.mode == 0) firmware_ = static_cast<CPgFirmware*>(add(std::make_unique<CPgFirmware>(1)));
  // The AV inputs and infra-red control.
  add(std::make_unique<CWzAvCountry>());
  later("wz.av", 6);  // the inputs, tuner and device type
  add(std::make_unique<CWzAvDeviceEpg>());
  later("wz.av", 5);  // infra-red control
  if (state.mode == 1) firmware_ = static_cast<CPgFirmware*>(add(std::make_unique<CPgFirmware>(2)));
  add(std::make_unique<CPgAdmin>());
  add(std::make_unique<CPgPassword>());
  auto road = std::make_shared<WanRoad>();  // what the remote-access pages share
  later("wz.wan", 2);  // remote access on or off, the box's address
  add(std::make_unique<CWzUpnpDetect>(road));
  later("wz.wan", 3);  // try again, port forwarding, the manual route
  add(std::make_unique<CPgApply>());
  later("wz.wan.activate", 2);
  finish_ = add(std::make_unique<CPgFinish>());
  m_psh.nStartPage = static_cast<UINT>(GetPageIndex(start_));
}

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
  if (g_pBoxManager && g_pBoxManager->StartSearch(0) == S_OK) searching_ = true;
  SetBox(boxArgument_.Get());
  UpdateTitle();
  return TRUE;
}

OptResult CWizardDlg::OnDestroy() {
  if (searching_ && g_pBoxManager) g_pBoxManager->StopSearch();
  searching_ = false;
  if (CAppBase* app = GetApp()) {
    app->WriteProfileInt(L"SetupWizard", L"MultipleBoxes", multipleBoxes);
    app->WriteProfileInt(L"SetupWizard", L"TestChannel", testChannel);
  }
  SetBox(nullptr);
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

bool CWizardDlg::Finish(HRESULT hr, const std::wstring& text) {
  state.result = hr;
  state.resultText.assign(text.begin(), text.end());
  if (m_hWnd) SetActivePage(finish_);
  return true;
}

std::wstring CWizardDlg::GetResultText() {
  if (!state.resultText.empty()) return FromU16(state.resultText);
  return GetWizardText(state.ResultTextKey());
}

uint32_t CWizardDlg::FilterTasks(uint32_t mask) {
  TaskContext context;
  context.hasBox = box_ != nullptr;
  context.foundLocally = box_ && box_->TestFlags(kBoxFound);
  context.firmwareSwitch = IsFeatureEnabled(6) != 0;
  context.baseline = &state.baseline;
  return wizard::FilterTasks(mask, context);
}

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
    if (_wcsicmp(user.c_str(), L"admin") != 0) {
      box->SetCredentials(L"admin", BoxHost().FactoryPassword(true).c_str(), false);
      if (box->GetState() != 0) box->CloseDevice(true);
    }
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
  session_ = session;
  if (FAILED(box_->AttachSession(session.Get()))) {
    if (session_ == session) session_ = nullptr;
    session->SetCallback(nullptr, nullptr);
    return false;
  }
  return session_ != nullptr;
}

void CWizardDlg::CloseSession() {
  ComPtr<COstrelBoxSession> session = std::move(session_);
  if (!session) return;
  session->SetCallback(nullptr, nullptr);
  session->Complete(S_OK, nullptr);
}

bool CWizardDlg::ApplyConfig(const BoxConfigMask& mask, uint32_t cookie) {
  return session_ && session_->SetConfig(state.edited, mask, cookie) == S_OK;
}

void CWizardDlg::OnConfigRead(const BoxConfig& config) {
  state.TakeConfig(config);
  taskBits = (taskBits & ~kTaskBits) | FilterTasks(taskBits & kTaskBits);
}

bool CWizardDlg::ConfirmCancel() {
  const char* key = nullptr;
  switch (state.ConfirmCancelQuestion()) {
    case CancelQuestion::kNone: return true;
    case CancelQuestion::kUnconfigured: key = "warning.cancel.unconfigured"; break;
    case CancelQuestion::kChanges: key = "warning.cancel.changes"; break;
  }
  std::wstring text = GetWizardText(key);
  return AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CWizardDlg::SetWizardButtons(DWORD buttons) {
  if (buttons == lastButtons_ || !m_hWnd) return;
  lastButtons_ = buttons;
  CPropertySheet::SetWizardButtons(buttons);
}

std::wstring CWizardDlg::GetWizardText(const char* key) {
  std::wstring text = LanguageValue(L"wz.main", key);
  if (text.empty()) text = LanguageValue(L"wz.default", key);
  return text;
}

int CWizardDlg::GetWizardInt(const char* key, int defaultValue, int min, int max) {
  const CResDB& db = GetLanguageDB();
  std::wstring name = Widen(key);
  std::wstring main = db.GetString(L"wz.main", name.c_str(), L"");
  return db.GetInt(main.empty() ? L"wz.default" : L"wz.main", name.c_str(), defaultValue, min, max);
}

HFONT CWizardDlg::GetTitleFont() {
  if (!titleFont_.m_hObject) {
    std::wstring face = GetWizardText("font.name.page.title");
    if (face.empty()) face = L"Arial Narrow";
    int points = GetWizardInt("font.height.page.title", 22, INT_MIN, INT_MAX);
    if (points <= 0) points = 22;
    const int dpi = CClientDC(nullptr).GetDeviceCaps(LOGPIXELSY);
    LOGFONTW font = {};
    font.lfHeight = -MulDiv(points, dpi, 72);
    font.lfWeight = FW_NORMAL;
    wcsncpy(font.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    titleFont_.CreateFontIndirect(font);
  }
  return titleFont_;
}

HFONT CWizardDlg::GetBoldFont() {
  if (!boldFont_.m_hObject && m_hWnd) {
    HFONT sheetFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    LOGFONTW font = {};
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
  if (GetWindowText() != title) SetWindowText(title.c_str());
}

void CWizardDlg::SaveBoxCredentials() {
  if (!box_) return;
  box_->SerializeProfile(nullptr, false);
  bool stored = false;
  BoxConnectInfo info;
  if (FAILED(box_->GetConnectInfo(&stored, &info))) return;
  bool changed = false;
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
    if (password != info.password && account.password != placeholder) {
      info.password = password;
      changed = true;
    }
  }
  if (changed) box_->SetConnectInfo(info);
}

void CWizardDlg::OnSessionNotify(COstrelBoxSession* session, int bits) {
  if (!session || session != session_.Get()) return;
  CPgBase* page = ActivePage();
  if (bits & CAsyncTask::kDoneBit) {
    HRESULT hr = session->GetResult();
    std::wstring text = session->GetResultText();
    bool handled = page && page->OnSessionFailed(hr, text);
    CloseSession();
    if (!handled && hr != S_OK && page && login_ &&
        GetPageIndex(page) > GetPageIndex(login_))
      Finish(hr, text);
    return;
  }
  if (page) page->OnSessionNotify(bits);
}

void CWizardDlg::OnActionCompleted(COstrelBoxSession* session, COstrelBoxAction* action) {
  if (!session || session != session_.Get()) return;
  if (CPgBase* page = ActivePage()) page->OnActionCompleted(action);
}

void CWizardDlg::OnBoxNotify(COstrelBox* box, int kind, uint32_t value) {
  if (box == box_.Get() && kind == 2 && (value & 0x100)) UpdateTitle();
  if (CPgBase* page = ActivePage()) page->OnBoxNotify(box, kind, value);
}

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

// ---- Entry points --------------------------------------------------------------------

HRESULT RunWizardFromEntry(int mode, bool* startPlayer) {
  CWizardDlg sheet(mode, 0, nullptr, nullptr);
  INT_PTR ended = sheet.DoModal();
  if (startPlayer) *startPlayer = sheet.LaunchPlayer();
  if (ended == -1) return E_FAIL;
  return sheet.Result();
}

bool RunSetupWizard(COstrelBox* box, uint32_t taskMask, const wchar_t* text, CWnd* parent) {
  CWizardDlg sheet(1, taskMask, box, parent);
  if ((taskMask & kTaskFirmware) && text && *text && sheet.Firmware()) sheet.Firmware()->filePath = text;
  sheet.DoModal();
  return sheet.Result() == S_OK;
}

}  // namespace ox::wizard
