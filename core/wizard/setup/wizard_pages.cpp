/*
 * Runs the pages of a setup wizard: choosing a box, logging in, picking a task, updating firmware,
 * editing name and passwords, writing the changes and showing the result. The pages share one
 * sheet, which holds the box, its session, the task bits and the baseline and edited
 * configuration. A page is passed over when its OnSetActive returns FALSE. Login, firmware and
 * apply start slow work in OnWizardNext, return -1 to stay, and carry on in session and action
 * callbacks, with the busy state telling which step is running. Login has to hand the
 * configuration to the sheet before the later pages use it.
 */
#include "core/wizard/setup/wizard_pages.h"

#include <commctrl.h>

#include <cstring>
#include <cwctype>

#include "core/box/box_host.h"
#include "core/box/box_log.h"
#include "core/crypto/protected_text.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/wizard/account/account_dialog.h"
#include "core/wizard/setup/wizard_resource.h"
#include "core/wizard/wan/upnp_detect_page.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"

namespace ox::wizard {
namespace {

// Timer ids of the device page. Setting a timer again under the same id restarts it, which the
// selection delay relies on.
constexpr UINT_PTR kSelectionTimer = 132;
constexpr UINT_PTR kNothingFoundTimer = 133;
constexpr UINT_PTR kRefreshTimer = 134;

// U16 and W copy code unit by code unit. That loses nothing here because wchar_t is 16 bits wide
// on Windows.
std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring W(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// A missing setting and a missing application object both give an empty string, so callers test
// only for empty.
std::wstring ProfileString(const wchar_t* section, const wchar_t* key) {
  CAppBase* app = GetApp();
  return app ? app->GetProfileString(section, key, L"") : std::wstring();
}

// The message of a failed check: its text, formatted with its number.
std::wstring CheckText(CPgBase& page, const FieldCheck& check) {
  std::wstring text = page.GetText(check.key);
  // A limit of zero means the text carries no number, so it is returned without passing through
  // the formatter.
  if (check.limit) text = FormatText(text.c_str(), check.limit);
  return text;
}

// Reads the text in two steps: the length n first, then n + 1 characters, because GetWindowTextW
// also writes a terminator. The final resize drops that terminator. A missing control gives n = 0
// and so an empty string.
std::wstring ControlText(HWND page, int id) {
  HWND control = ::GetDlgItem(page, id);
  int n = control ? ::GetWindowTextLengthW(control) : 0;
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  if (control) ::GetWindowTextW(control, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

void SetControlText(HWND page, int id, const std::wstring& text) {
  ::SetDlgItemTextW(page, id, text.c_str());
}

// Returns a null pointer when there is no box manager, so callers have to test the result before
// using it.
ComPtr<COstrelBox> ManagerBox(int index) {
  ComPtr<COstrelBox> box;
  if (g_pBoxManager) g_pBoxManager->GetBox(index, box.Put());
  return box;
}

int ManagerBoxCount() { return g_pBoxManager ? g_pBoxManager->GetBoxCount() : 0; }

}  // namespace

// ---- Welcome -------------------------------------------------------------------------

CPgWelcome::CPgWelcome() : CPgBase(IDD_WZ_WELCOME, "wz.welcome") {
  headerStyle = 0;
  showsVolume = false;
}

// ---- One box -------------------------------------------------------------------------

CPgOneBox::CPgOneBox() : CPgBase(IDD_WZ_ONEBOX, "wz.onebox") {}

// Shows the page only when the manager knows exactly one box. With zero or several boxes the
// choice belongs to CPgDevice.
BOOL CPgOneBox::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  // A box named in the settings is looked up by CPgDevice::OnSetActive. Setting multipleBoxes
  // keeps that page from skipping itself when a single box is present.
  if (!ProfileString(L"MfgTest", L"BoxName").empty()) {
    sheet->multipleBoxes = 1;
    return FALSE;
  }
  if (ManagerBoxCount() != 1) return FALSE;
  return CPgBase::OnSetActive();
}

// Besides answering, this stores the only box in the sheet. CPgDevice skips itself only if that
// box is set and the user has not ticked the check box for several boxes.
bool CPgOneBox::CanGoNext() {
  if (CWizardDlg* sheet = Sheet()) sheet->SetBox(ManagerBox(0).Get());
  return !IsBusy();
}

void CPgOneBox::DoDataExchange(CDataExchange* dx) {
  if (CWizardDlg* sheet = Sheet()) DDX_Check(dx, IDC_WZ_MULTIPLE, sheet->multipleBoxes);
}

// ---- Device choice -------------------------------------------------------------------

CPgDevice::CPgDevice() : CPgBase(IDD_WZ_DEVICE, "wz.device") {}

// Prepares a one-column list. The width leaves room for a vertical scroll bar, so its appearance
// does not force a horizontal one: a client width of 300 with a 17 pixel bar gives a column of
// 283.
BOOL CPgDevice::OnInitDialog() {
  CPgBase::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_BOX_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  RECT client;
  ::GetClientRect(list, &client);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
  ListView_InsertColumn(list, 0, &column);
  return TRUE;
}

BOOL CPgDevice::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  // The single box was already accepted on CPgOneBox. If a second box has turned up since, the
  // count is no longer 1 and the user gets to choose after all.
  if (sheet->Box() && !sheet->multipleBoxes && ManagerBoxCount() == 1) return FALSE;
  CPgBase::OnSetActive();
  // The order matters: Refresh fills the list, hintState_ goes back to 0, and only then does
  // CheckEmptyList count the rows and decide whether to start the search hint.
  Refresh();
  hintState_ = 0;
  CheckEmptyList();
  SetTimer(kRefreshTimer, 1000);
  // With a box name in the settings the page selects that box itself and is skipped. If no listed
  // box matches, the page stays and the user chooses by hand.
  std::wstring wanted = ProfileString(L"MfgTest", L"BoxName");
  if (!wanted.empty()) {
    for (int i = 0; i < ManagerBoxCount(); ++i) {
      ComPtr<COstrelBox> box = ManagerBox(i);
      // The comparison ignores case and uses the same info text that Refresh puts in the list.
      if (!box || _wcsicmp(box->GetInfoText(0x100).c_str(), wanted.c_str()) != 0) continue;
      std::wstring stored = ProfileString(L"MfgTest", L"Password"), password;
      // Credentials are set only when the stored password can be unprotected and is not empty.
      // Otherwise the box keeps the ones it has.
      if (!stored.empty() && UnprotectText(stored, &password) && !password.empty())
        box->SetCredentials(L"admin", password.c_str(), false);
      sheet->SetBox(box.Get());
      // The page is about to be skipped, so the two timers started above have to stop here.
      KillTimer(kRefreshTimer);
      KillTimer(kNothingFoundTimer);
      return FALSE;
    }
  }
  return TRUE;
}

// Stops all three page timers, so none of them refreshes the list or the buttons while another
// page is showing.
BOOL CPgDevice::OnKillActive() {
  KillTimer(kSelectionTimer);
  KillTimer(kNothingFoundTimer);
  KillTimer(kRefreshTimer);
  return CPgBase::OnKillActive();
}

// Brings the list up to date with the manager. Row i always stands for listed_[i], and Selected
// depends on that, so the rows and the vector are replaced together. When the same boxes come in
// the same order nothing is touched, which spares the user's selection and scroll position on
// every one-second refresh.
void CPgDevice::Refresh() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_BOX_LIST);
  if (!list) return;
  std::vector<ComPtr<COstrelBox>> boxes;
  for (int i = 0; i < ManagerBoxCount(); ++i)
    if (ComPtr<COstrelBox> box = ManagerBox(i)) boxes.push_back(box);
  // Has to be read before listed_ is replaced, because Selected turns the row number into a box
  // through the old vector.
  ComPtr<COstrelBox> selected = Selected();
  bool same = boxes.size() == listed_.size();
  for (size_t i = 0; same && i < boxes.size(); ++i) same = boxes[i] == listed_[i];
  if (!same) {
    ListView_DeleteAllItems(list);
    listed_ = boxes;
    for (size_t i = 0; i < listed_.size(); ++i) {
      std::wstring text = listed_[i]->GetInfoText(0x100);
      // The address is added only when known, giving a row such as "Name  (address)" or just
      // "Name".
      std::wstring address = listed_[i]->GetInfoText(0x800);
      if (!address.empty()) text += L"  (" + address + L")";
      LVITEMW item = {};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(i);
      item.pszText = text.data();
      ListView_InsertItem(list, &item);
      // Rebuilding the list drops the selection, so it is put back on the row that now holds the
      // same box. If that box is gone, no row matches and nothing is selected.
      if (listed_[i] == selected)
        ListView_SetItemState(list, static_cast<int>(i), LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
  }
}

// Maps the selected row to its box. Returns null with no list, with no selection, or with a row
// number beyond listed_.
ComPtr<COstrelBox> CPgDevice::Selected() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_BOX_LIST);
  int index = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  if (index < 0 || static_cast<size_t>(index) >= listed_.size()) return nullptr;
  return listed_[static_cast<size_t>(index)];
}

// Drives hintState_ from the row count. An empty list moves 0 to 1 and starts a five second timer,
// whose expiry in OnTimer sets 2. Further calls on an empty list leave 1 or 2 alone, so the wait
// is not restarted. The first row found brings the state back to 0 and stops the timer.
void CPgDevice::CheckEmptyList() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_BOX_LIST);
  int count = list ? ListView_GetItemCount(list) : 0;
  if (count > 0) {
    if (hintState_ > 0) {
      hintState_ = 0;
      KillTimer(kNothingFoundTimer);
    }
  } else if (hintState_ <= 0) {
    hintState_ = 1;
    SetTimer(kNothingFoundTimer, 5000);
  }
}

// Also updates the empty-list hint and stores the selection in the sheet. With nothing selected
// the sheet's box becomes null, so an earlier choice does not linger.
bool CPgDevice::CanGoNext() {
  CheckEmptyList();
  ComPtr<COstrelBox> box = Selected();
  if (CWizardDlg* sheet = Sheet()) sheet->SetBox(box.Get());
  return box && !IsBusy();
}

// Reads the selection afresh, since Next can also arrive from a double click before the delayed
// selection timer has run. Returning -1 keeps the page.
LRESULT CPgDevice::OnWizardNext() {
  ComPtr<COstrelBox> box = Selected();
  if (!box) return -1;
  Sheet()->SetBox(box.Get());
  return CPgBase::OnWizardNext();
}

// hintState_ indexes the table: 0 asks for a selection, 1 says the search is running, 2 that
// nothing was found. A value outside the range falls back to entry 0. The null result means the
// hint has no icon.
const wchar_t* CPgDevice::GetHint(std::wstring* text) {
  static const char* const kKeys[] = {"id.device.hint.select", "id.device.hint.discovering",
                                      "id.device.hint.nothing"};
  *text = GetText(kKeys[hintState_ < 0 || hintState_ > 2 ? 0 : hintState_]);
  return nullptr;
}

void CPgDevice::OnBoxNotify(COstrelBox*, int, uint32_t) { Refresh(); }

OptResult CPgDevice::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_BOX_LIST) {
    if (header.code == LVN_ITEMCHANGED) {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Only a real change of the selected bit counts. Going from state 0 to 3 (focused and
      // selected) leaves bit 2 set after the XOR and starts the timer, while a change of focus
      // alone leaves 0 and is ignored. Each new change restarts the 700 ms wait, so moving quickly
      // through the list updates the buttons once, at the end.
      if ((change.uChanged & LVIF_STATE) &&
          ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) && IsActivePage())
        SetTimer(kSelectionTimer, 700);
      return 0;
    }
    if (header.code == NM_DBLCLK) {
      if (Sheet()) Sheet()->PressButton(PSBTN_NEXT);
      return 0;
    }
  }
  return CPgBase::OnNotify(header);
}

// The hint and selection timers fire once and so stop themselves first. The refresh timer keeps
// running until the page is left.
OptResult CPgDevice::OnTimer(UINT_PTR id) {
  switch (id) {
    case kNothingFoundTimer:
      KillTimer(id);
      hintState_ = 2;
      UpdateControls();
      return 0;
    case kSelectionTimer:
      KillTimer(id);
      UpdateControls();
      return 0;
    case kRefreshTimer:
      Refresh();
      UpdateControls();
      return 0;
    default:
      return CPgBase::OnTimer(id);
  }
}

// ---- Login ---------------------------------------------------------------------------

CPgLogin::CPgLogin() : CPgBase(IDD_WZ_LOGIN, "wz.login") {}

// Loading shows password_ in the edit. Saving checks the typed text and keeps the checked value.
// PrepareEditCtrl comes first so that a failed check points the user to this edit.
void CPgLogin::DoDataExchange(CDataExchange* dx) {
  if (!dx->m_bSaveAndValidate) {
    SetControlText(m_hWnd, IDC_WZ_PASSWORD, password_);
    return;
  }
  dx->PrepareEditCtrl(IDC_WZ_PASSWORD);
  FieldCheck check = CheckLoginPassword(U16(ControlText(m_hWnd, IDC_WZ_PASSWORD)));
  if (!check.ok()) FailField(dx, CheckText(*this, check), check.kind);
  password_ = W(check.value);
}

BOOL CPgLogin::OnSetActive() {
  CPgBase::OnSetActive();
  // The first try is the factory password, asked of no one: the edit, its
  // label and the prompt to type into it show once a password is needed.
  if (password_.empty()) {
    // A password kept from an earlier visit leaves the edit visible. With an empty one, Next tries
    // without asking.
    ShowControl(IDC_WZ_PASSWORD, false, true);
    ShowControl(IDC_WZ_LOGIN_PROMPT, false);
  }
  return TRUE;
}

OptResult CPgLogin::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_PASSWORD && code == EN_CHANGE) {
    // The status line may still show an error about the previous entry, so the first keystroke
    // clears it.
    SetStatus(0, L"");
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

// Starts the login and returns -1 on every path. The page turns only later, when OnActionCompleted
// has received the configuration and calls GoToNextPage. The edit is validated only while visible,
// so the first try can go ahead with an empty password.
LRESULT CPgLogin::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (IsControlVisible(IDC_WZ_PASSWORD) && !ExchangeData(true)) return -1;
  COstrelBox* box = sheet ? sheet->Box() : nullptr;
  if (!box) return -1;
  std::wstring user;
  box->GetCredentials(&user, nullptr);
  // The wizard works as admin. A box already in use under another user name is closed together
  // with its session, so that Login starts again with admin credentials.
  if (box->GetState() != 0 && _wcsicmp(user.c_str(), L"admin") != 0) {
    sheet->CloseSession();
    box->CloseDevice(true);
  }
  // An open session with no typed password needs no new login, so the configuration is read
  // straight away.
  if (sheet->Session() && password_.empty())
    ReadConfig();
  else
    Login();
  return -1;
}

// Takes one of two roads. With an open session the new password is set on it (busy state 1) and
// OnActionCompleted goes on to ReadConfig. Without one a session is opened (busy state 2) and
// OnSessionNotify goes on once the box is connected. If either call fails at once, the busy state
// returns to 0 so that Next works again.
void CPgLogin::Login() {
  CWizardDlg* sheet = Sheet();
  COstrelBox* box = sheet ? sheet->Box() : nullptr;
  if (!box) return;
  std::wstring password = password_.empty() ? BoxHost().FactoryPassword(true) : password_;
  box->SetCredentials(L"admin", password.c_str(), false);
  if (COstrelBoxSession* session = sheet->Session()) {
    SetBusyState(1);
    if (FAILED(session->SetAccountPassword(L"admin", password.c_str(), kCookieLogin))) {
      SetBusyState(0);
      SetStatus(2, FormatErrorMessage(E_FAIL));
    }
    return;
  }
  // Set before the call because OnSessionNotify reacts only in state 2. A notification arriving
  // during OpenSession would otherwise be ignored.
  SetBusyState(2);
  if (!sheet->OpenSession()) {
    SetBusyState(0);
    SetStatus(2, FormatErrorMessage(E_FAIL));
  }
}

// The last step of the login, busy state 3. A missing session is treated like a failed call.
void CPgLogin::ReadConfig() {
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  SetBusyState(3);
  if (!session || FAILED(session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), kCookieLogin))) {
    SetBusyState(0);
    SetStatus(2, FormatErrorMessage(E_FAIL));
  }
}

void CPgLogin::ShowPasswordEdit() {
  ShowControl(IDC_WZ_PASSWORD, true, true);
  ShowControl(IDC_WZ_LOGIN_PROMPT, true);
  if (HWND edit = ::GetDlgItem(m_hWnd, IDC_WZ_PASSWORD)) ::SetFocus(edit);
}

void CPgLogin::OnSessionNotify(int bits) {
  CWizardDlg* sheet = Sheet();
  // ReadConfig changes the state to 3, so further connection notifications do not start a second
  // read.
  if (BusyState() == 2 && (bits & kSessionConnection) && sheet && sheet->Box() &&
      sheet->Box()->TestFlags(kBoxConnected))
    ReadConfig();
}

// Receives the results of the password change and the configuration read. A failure shows the
// password edit. A wrong password keeps the user on the page, while any other error ends the run
// through FinishRun.
void CPgLogin::OnActionCompleted(COstrelBoxAction* action) {
  HRESULT hr = action->GetResult();
  if (FAILED(hr)) {
    SetBusyState(0);
    ShowPasswordEdit();
    if (static_cast<uint32_t>(hr) == kWrongPassword) {
      // When password_ is empty it was the factory password that was refused. The user typed
      // nothing, so only the edit appears, without an error.
      if (!password_.empty()) SetStatus(2, GetText("error.password"));
      return;
    }
    FinishRun(hr, action->GetText());
    return;
  }
  if (action->GetType() == kActionSetAccountPassword) {
    ReadConfig();
  } else if (action->GetType() == kActionConfigGet) {
    SetBusyState(0);
    // The configuration goes to the sheet before the page turns, because the following pages take
    // their values from the sheet's state.
    if (CWizardDlg* sheet = Sheet())
      sheet->OnConfigRead(static_cast<COXActionConfigGet*>(action)->GetCollected());
    GoToNextPage();
  }
}

// Returns true on every path and leaves the page ready for another try. A refused password gets
// its own text, and only if the user had typed one.
bool CPgLogin::OnSessionFailed(HRESULT hr, const std::wstring& text) {
  SetBusyState(0);
  ShowPasswordEdit();
  uint32_t code = static_cast<uint32_t>(hr);
  if (code == kWrongPassword || code == kAuthenticationRefused) {
    if (!password_.empty()) SetStatus(2, GetText("error.password"));
    return true;
  }
  // Any other end of the session (the box cannot be reached, it is in
  // use): the reason in the status line, and Next tries again with a new
  // session.
  if (hr != S_OK) SetStatus(2, text.empty() ? FormatErrorMessage(hr) : text);
  return true;
}

void CPgLogin::OnIdleCheck() {
  // The low bit of GetKeyState is the toggle state of Caps Lock. If it differs from the state the
  // page last recorded, the page is marked dirty before the base check runs, so the hint can
  // follow the key.
  if ((::GetKeyState(VK_CAPITAL) & 1) != (CapsLockOn() ? 1 : 0)) dirty_ = true;
  CPgBase::OnIdleCheck();
}

// While busy, the hint names the running step: 1 changes the login, 2 opens the session, 3 reads
// the configuration. The Caps Lock warning, with its icon, appears only when idle.
const wchar_t* CPgLogin::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 0: break;
    case 1: *text = GetText("status.change.login"); return nullptr;
    case 2: *text = GetText("status.open.session"); return nullptr;
    case 3: *text = GetText("status.get.config"); return nullptr;
    default: text->clear(); return nullptr;
  }
  if (CapsLockOn()) {
    *text = GetText("id.msg.login.capslock");
    return IDI_EXCLAMATION;
  }
  return CPgBase::GetHint(text);
}

// ---- Tasks ---------------------------------------------------------------------------

CPgTask::CPgTask() : CPgBase(IDD_WZ_TASK, "wz.task") {}

BOOL CPgTask::OnInitDialog() {
  CPgBase::OnInitDialog();
  if (CWizardDlg* sheet = Sheet())
    for (int id : {IDC_WZ_TASK_SETTINGS, IDC_WZ_TASK_AV, IDC_WZ_TASK_NETWORK, IDC_WZ_TASK_FIRMWARE})
      if (HWND radio = ::GetDlgItem(m_hWnd, id))
        ::SendMessageW(radio, WM_SETFONT, reinterpret_cast<WPARAM>(sheet->GetBoldFont()), TRUE);
  return TRUE;
}

// Skips itself when the tasks are already decided, either by mode 0, which asks for everything in
// 0xFF00, or by a requested mask. Both pass through FilterTasks, so tasks it rejects are not set.
// The other bits of taskBits are kept.
BOOL CPgTask::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  if (sheet->Mode() == 0) {
    sheet->taskBits = (sheet->taskBits & ~kTaskBits) | sheet->FilterTasks(0xFF00);
    return FALSE;
  }
  if (sheet->state.requestedMask) {
    sheet->taskBits = (sheet->taskBits & ~kTaskBits) | sheet->FilterTasks(sheet->state.requestedMask);
    return FALSE;
  }
  CPgBase::OnSetActive();
  // A task that FilterTasks does not let through has its radio button greyed out.
  EnableControl(IDC_WZ_TASK_NETWORK, (sheet->FilterTasks(kTaskRemoteAccess) & kTaskRemoteAccess) != 0);
  EnableControl(IDC_WZ_TASK_FIRMWARE, (sheet->FilterTasks(kTaskFirmware) & kTaskFirmware) != 0);
  return TRUE;
}

void CPgTask::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, IDC_WZ_TASK_SETTINGS, task_); }

// Replaces the task bits with the single chosen one. A radio without a task bit, or a task the
// filter rejects, returns -1 and keeps the page. Returning 0 moves on.
LRESULT CPgTask::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !ExchangeData(true)) return -1;
  uint32_t bit = TaskOfRadio(task_);
  if (!bit || !(sheet->FilterTasks(bit) & bit)) return -1;
  sheet->taskBits = (sheet->taskBits & ~kTaskBits) | bit;
  return 0;
}

// ---- Firmware ------------------------------------------------------------------------

namespace {

FirmwareVersion BoxVersion(const BoxConfig& config) {
  return {config.firmwareVersion[0], config.firmwareVersion[1], config.firmwareVersion[2]};
}

std::wstring VersionText(CPgBase& page, const FirmwareVersion& v) {
  // The format takes the three version parts as int values, hence the casts.
  std::wstring format = page.GetText("id.fw.from");
  return FormatText(format.c_str(), static_cast<int>(v.major), static_cast<int>(v.minor),
                    static_cast<int>(v.build));
}

// The production range of the box warning, from its two settings (none
// while either is empty or unreadable).
bool BoxWarningRange(HardwareRange* out) {
  std::wstring first = ProfileString(L"SetupWizard", L"BoxWarningFirst");
  std::wstring last = ProfileString(L"SetupWizard", L"BoxWarningLast");
  return ParseHardwareRange(std::u16string(first.begin(), first.end()),
                            std::u16string(last.begin(), last.end()), out);
}

// The time of the last upload status shown (one for the whole process).
ULONGLONG g_lastUploadStatus = 0;

}  // namespace

// kind_ selects how the page behaves: 0 is always skipped, 1 appears only when a newer package was
// found and offers no choice, 2 lets the user browse and answer yes or no.
CPgFirmware::CPgFirmware(int kind) : CPgBase(IDD_WZ_FIRMWARE, "wz.firmware"), kind_(kind) {
  // The package's path shows on one line, shortened in its middle when
  // long; the whole path is the tip of its label.
  EnableToolTips();
  AddNotify(TTN_NEEDTEXTW, IDC_WZ_FW_FILE, IDC_WZ_FW_FILE, [this](UINT, NMHDR* header, LRESULT*) {
    // The tip gets a pointer into filePath, not a copy, so the text has to stay in this member and
    // not in a local string.
    reinterpret_cast<NMTTDISPINFOW*>(header)->lpszText = filePath.data();
    return true;
  });
}

// Limits the tool tip to the path label. Over any other point -1 means there is no tool.
INT_PTR CPgFirmware::OnToolHitTest(POINT point, TOOLINFOW* info) const {
  HWND label = ::GetDlgItem(m_hWnd, IDC_WZ_FW_FILE);
  if (!label || ::ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT) != label) return -1;
  return CPgBase::OnToolHitTest(point, info);
}

BOOL CPgFirmware::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskFirmware) || kind_ == 0) return FALSE;
  CAppBase* app = GetApp();
  downgradeAllowed_ = app ? static_cast<int>(app->GetProfileInt(L"Main", L"AllowDowngradeFirmware", 0)) : 0;
  const BoxConfig& box = sheet->state.baseline;
  FirmwarePackageInfo found = {};
  std::filesystem::path path;
  // Looks in the program folder for a package that fits the box's product signature and is newer
  // than its firmware. Kind 2 still shows without one and keeps the path it already had.
  bool newer = FindNewestFirmwarePackage(std::filesystem::path(GetProgramFolder()),
                                         box.productSignature, BoxVersion(box), &found, &path);
  if (kind_ == 1 && !newer) return FALSE;
  if (newer) filePath = path.wstring();
  // Pending means the question has not been asked during this visit. Accepted starts as true, so
  // only an explicit "no" counts as a refusal.
  warningPending_ = warningAccepted_ = true;
  CPgBase::OnSetActive();
  Evaluate();
  SetControlText(m_hWnd, IDC_WZ_FW_BOX, VersionText(*this, BoxVersion(box)));
  ShowControl(IDC_WZ_PROGRESS, false);
  return TRUE;
}

// Judges the file in filePath and sets state_, on which the other methods depend: -2 no file, -1
// unreadable or for other hardware, 0 older than the box, 1 the same, 2 newer. It then brings
// prompt, radio buttons and version text into line, so it has to run again whenever filePath
// changes.
void CPgFirmware::Evaluate() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  SetControlText(m_hWnd, IDC_WZ_FW_FILE, filePath);
  FirmwarePackageInfo info = {};
  const char* prompt = nullptr;
  if (filePath.empty()) {
    state_ = -2;
    SetStatus(0, GetText("hint.browse"));
  } else {
    int osError = 0;
    // The payload argument is null because only the description is needed here. OnWizardNext reads
    // the payload when the upload starts.
    FirmwareStatus status = ReadFirmwarePackage(std::filesystem::path(filePath), &info, nullptr, &osError);
    const BoxConfig& box = sheet->state.baseline;
    if (status != FirmwareStatus::kOk) {
      state_ = -1;
      const char* key = FirmwareErrorKey(status);
      // A status without a text of its own is reported through the system error code from the
      // read.
      std::wstring reason = key ? LanguageText(key) : FormatErrorMessage(HRESULT_FROM_WIN32(osError));
      SetStatus(2, FormatText(GetText("id.fw.file.load.error").c_str(), reason.c_str()));
    } else if (std::memcmp(info.body.hardwareCode, box.productSignature, 3) != 0) {
      state_ = -1;
      SetStatus(2, FormatText(GetText("id.fw.file.incompatible.hw").c_str(), L""));
    } else {
      // The box comes first in the comparison, so a positive result means the package is the older
      // one. Box 2.1.5 against package 2.1.3 gives state 0.
      int order = CompareFirmwareVersion(BoxVersion(box), VersionOf(info));
      if (order > 0) {
        state_ = 0;
        prompt = "prompt.fw.older";
        SetStatus(0, GetText("hint.browse"));
      } else if (order == 0) {
        state_ = 1;
        prompt = "prompt.fw.same";
        SetStatus(0, GetText("hint.browse"));
      } else {
        state_ = 2;
        prompt = kind_ == 1 ? "prompt.fw.auto" : "prompt.fw.newer";
        SetStatus(1, GetText("hint.update"));
      }
    }
  }
  SetControlText(m_hWnd, IDC_WZ_FW_PROMPT, prompt ? GetText(prompt) : L"");
  ::CheckRadioButton(m_hWnd, IDC_WZ_FW_YES, IDC_WZ_FW_NO, state_ == 2 ? IDC_WZ_FW_YES : IDC_WZ_FW_NO);
  // The radio buttons belong to kind 2. States 1 and 2 show them, state 0 only when the downgrade
  // setting is on, and negative states hide them as there is nothing to install.
  bool radios = kind_ == 2 && (state_ >= 1 || (state_ >= 0 && downgradeAllowed_));
  ShowControl(IDC_WZ_FW_YES, radios);
  ShowControl(IDC_WZ_FW_NO, radios);
  ShowControl(IDC_WZ_FW_BROWSE, kind_ == 2);
  SetControlText(m_hWnd, IDC_WZ_FW_PACKAGE,
                 state_ < 0 ? GetText("id.fw.not.available") : VersionText(*this, VersionOf(info)));
  UpdateControls();
}

// Returns 1 for yes, 0 for no and -1 for no answer. Without a usable package the answer is no, so
// Next can pass the page without an upload.
int CPgFirmware::Choice() {
  if (state_ < 0) return 0;
  if (::IsDlgButtonChecked(m_hWnd, IDC_WZ_FW_YES) == BST_CHECKED) return 1;
  if (::IsDlgButtonChecked(m_hWnd, IDC_WZ_FW_NO) == BST_CHECKED) return 0;
  return -1;
}

// Asked at most once per visit, and only for boxes of the one production
// range named by the settings SetupWizard/BoxWarningFirst and
// BoxWarningLast (none by default).
bool CPgFirmware::WarningAccepted() {
  if (!warningPending_) return warningAccepted_;
  // Cleared before anything is asked, so later calls return the stored answer without a second
  // message box.
  warningPending_ = false;
  warningAccepted_ = true;
  CWizardDlg* sheet = Sheet();
  HardwareRange range;
  // No sheet, no configured range, or a box outside the range counts as accepted, and no question
  // appears.
  if (!sheet || !BoxWarningRange(&range) || !NeedsBoxWarning(sheet->state.baseline, &range)) return true;
  std::wstring text = GetText("box.warning");
  warningAccepted_ = AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  return warningAccepted_;
}

void CPgFirmware::UpdateControls() {
  CPgBase::UpdateControls();
  bool idle = BusyState() == 0;
  for (int id : {IDC_WZ_FW_BROWSE, IDC_WZ_FW_YES, IDC_WZ_FW_NO, IDC_WZ_FW_PROMPT}) EnableControl(id, idle);
  ShowControl(IDC_WZ_PROGRESS, IsBusy());
}

bool CPgFirmware::CanGoNext() {
  // State 3 means the update is finished, so it is tested before IsBusy, which would otherwise
  // hold the page.
  if (BusyState() == 3) return true;
  if (IsBusy()) return false;
  // An older package blocks Next unless the downgrade setting is on.
  if (!downgradeAllowed_ && state_ == 0) return false;
  if (kind_ == 2) return Choice() >= 0;
  return true;
}

// Moves on without an upload if the warning was refused, the update is done, or kind 2 was
// answered with no. Otherwise it starts the upload and returns -1. The rest follows in
// OnSessionNotify, OnActionCompleted and OnBoxCameBack.
LRESULT CPgFirmware::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return -1;
  if ((!warningPending_ && !warningAccepted_) || BusyState() == 3) return CPgBase::OnWizardNext();
  if (!sheet->Session() || IsBusy()) return -1;
  if (kind_ == 2) {
    int choice = Choice();
    if (choice < 0) return -1;
    if (choice == 0) return CPgBase::OnWizardNext();
  }
  if (!WarningAccepted()) return CPgBase::OnWizardNext();
  FirmwarePackageInfo info = {};
  FirmwarePayload payload;
  int osError = 0;
  // The file is read again, this time with its payload. It may have been removed or changed since
  // Evaluate looked at it, so a failure is reported here too and keeps the page.
  FirmwareStatus status = ReadFirmwarePackage(std::filesystem::path(filePath), &info, &payload, &osError);
  if (status != FirmwareStatus::kOk) {
    const char* key = FirmwareErrorKey(status);
    std::wstring reason = key ? LanguageText(key) : FormatErrorMessage(HRESULT_FROM_WIN32(osError));
    SetStatus(2, FormatText(GetText("id.fw.file.load.error").c_str(), reason.c_str()));
    return -1;
  }
  // The box's stream stops while it takes the firmware.
  sheet->SetPreviewEnabled(false);
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, 0);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  SetBusyState(1);
  uint64_t length = info.body.payloadSize;
  HRESULT hr = sheet->Session()->UpgradeFirmware(info, std::move(payload), length, 0);
  // The upload did not start, so the busy state and the preview are put back. After a successful
  // start the preview stays off until OnBoxCameBack.
  if (FAILED(hr)) {
    SetBusyState(0);
    sheet->SetPreviewEnabled(true);
    SetStatus(2, FormatText(GetText("id.fw.upload.error").c_str(), FormatErrorMessage(hr).c_str()));
  }
  return -1;
}

// Cancelling during the update needs a confirmation, with "No" as the default button. FALSE keeps
// the wizard open. E_ABORT makes the finish page show its cancelled title and not the error one.
BOOL CPgFirmware::OnQueryCancel() {
  if (!IsBusy()) return CPgBase::OnQueryCancel();
  std::wstring text = GetText("id.fw.cancel.warning");
  if (AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) return FALSE;
  BoxLog(1, "WIZARD", "The firmware upload was cancelled by the user\n");
  FinishRun(E_ABORT, GetText("id.fw.upload.cancelled"));
  return TRUE;
}

void CPgFirmware::OnSessionNotify(int bits) {
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  if (BusyState() != 1 || !session) return;
  if (bits & CAsyncTask::kStatusTextChanged) {
    ULONGLONG now = TickCount();
    // Limits the status text to one change per second. After a text at 5000 ms, one at 5600 is
    // dropped and one at 6000 is shown. The value 0 lets the very first text through.
    if (g_lastUploadStatus == 0 || now - g_lastUploadStatus >= 1000) {
      g_lastUploadStatus = now;
      SetStatus(0, session->GetStatusText());
    }
  }
  if (bits & CAsyncTask::kProgressChanged) {
    int progress[2] = {};
    session->GetProgress(progress);
    if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
      PBRANGE range = {};
      ::SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
      // progress[0] is the total and progress[1] the position. The range is set only when it
      // differs from the current one, so most progress steps just move the bar.
      if (range.iLow != 0 || range.iHigh != progress[0])
        ::SendMessageW(bar, PBM_SETRANGE32, 0, progress[0]);
      ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(progress[1]), 0);
    }
  }
}

// Runs twice in a successful update: first for the upload, which leads to waiting for the box,
// then for the configuration read that OnBoxCameBack starts, which sets state 3 and opens the way
// for Next.
void CPgFirmware::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  HRESULT hr = action->GetResult();
  if (FAILED(hr)) {
    SetBusyState(0);
    if (action->GetType() == kActionFirmware) {
      BoxLog(1, "WIZARD", "Upload failed: %08X\n", static_cast<unsigned>(hr));
      FinishRun(hr, FormatText(GetText("id.fw.upload.error").c_str(), action->GetText().c_str()));
    } else {
      FinishRun(hr, action->GetText());
    }
    return;
  }
  if (action->GetType() == kActionFirmware) {
    // The box restarts with its new firmware.
    sheet->CloseSession();
    COstrelBox* box = sheet->Box();
    // If the sheet has a box without the found flag, a countdown runs in place of the wait for its
    // return.
    if (!box || box->TestFlags(kBoxFound))
      WaitForBoxComeBack(7000);
    else
      StartCountdown(30);
  } else if (action->GetType() == kActionConfigGet) {
    sheet->OnConfigRead(static_cast<COXActionConfigGet*>(action)->GetCollected());
    SetBusyState(3);
  }
}

// The box is running again. The update is recorded, a new session replaces the closed one, and the
// configuration is read anew because the baseline still describes the box before the update.
void CPgFirmware::OnBoxCameBack(bool ok) {
  CWizardDlg* sheet = Sheet();
  if (!ok || !sheet) {
    CPgBase::OnBoxCameBack(false);
    return;
  }
  sheet->state.firmwareUpdated = true;
  sheet->SetPreviewEnabled(true);  // shows once the new session has logged in
  sheet->OpenSession();
  SetBusyState(2);
  COstrelBoxSession* session = sheet->Session();
  if (!session || FAILED(session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), kCookieLogin))) {
    SetBusyState(0);
    FinishRun(E_FAIL, FormatErrorMessage(E_FAIL));
  }
}

// Ends the run with success without opening a session or reading the configuration again, unlike
// OnBoxCameBack.
void CPgFirmware::OnWaitEnded() {
  SetBusyState(0);
  FinishRun(S_OK, GetText("msg.remote.fw.done"));
}

const wchar_t* CPgFirmware::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 1: *text = GetText("status.uploading"); return nullptr;
    case 2: *text = GetText("state.get.config"); return nullptr;
    case 3: *text = GetText("state.done"); return nullptr;
    case 100:
    case 101: *text = GetText("state.wait.comeback"); return nullptr;
    default: return CPgBase::GetHint(text);
  }
}

OptResult CPgFirmware::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_FW_BROWSE && code == BN_CLICKED) {
    // After a refusal the page presses Next for the user. OnWizardNext then finds the warning
    // answered with no and leaves the page without an upload.
    if (!WarningAccepted()) {
      if (Sheet()) Sheet()->PressButton(PSBTN_NEXT);
      return 0;
    }
    std::wstring filter = L"Firmware Files (*.bin)|*.bin|Any Files (*.*)|*.*|";
    std::wstring extension = GetText("id.fw.ext");
    CFileDialog dialog(TRUE, extension.c_str(), filePath.c_str(), OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST,
                       filter.c_str(), this);
    dialog.m_title = GetText("id.fw.title");
    if (dialog.DoModal() == IDOK) {
      filePath = dialog.GetPathName();
      // A new file can change version, hardware match and allowed choices, so everything is judged
      // again. A cancelled dialog leaves the earlier state as it was.
      Evaluate();
    }
    return 0;
  }
  if ((id == IDC_WZ_FW_YES || id == IDC_WZ_FW_NO) && code == BN_CLICKED) {
    // The answer affects whether Next is allowed, so the controls are updated after each click.
    UpdateControls();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

// ---- Box name ------------------------------------------------------------------------

CPgAdmin::CPgAdmin() : CPgBase(IDD_WZ_ADMIN, "wz.admin") {}

BOOL CPgAdmin::OnInitDialog() {
  CPgBase::OnInitDialog();
  ::SendDlgItemMessageW(m_hWnd, IDC_WZ_NAME, EM_LIMITTEXT, kMaxBoxNameLength, 0);
  return TRUE;
}

BOOL CPgAdmin::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskNameAndPasswords)) return FALSE;
  return CPgBase::OnSetActive();
}

// Works on the edited configuration in the sheet. Nothing is sent to the box here; CPgApply does
// that later.
void CPgAdmin::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  if (!dx->m_bSaveAndValidate) {
    SetControlText(m_hWnd, IDC_WZ_NAME, W(sheet->state.edited.name));
    return;
  }
  dx->PrepareEditCtrl(IDC_WZ_NAME);
  FieldCheck check = CheckBoxName(U16(ControlText(m_hWnd, IDC_WZ_NAME)));
  if (!check.ok()) FailField(dx, CheckText(*this, check), check.kind);
  SetStatus(0, L"");
  sheet->state.edited.name = check.value;
}

// ---- Passwords -----------------------------------------------------------------------

CPgPassword::CPgPassword() : CPgBase(IDD_WZ_PASSWORD, "wz.set.password") {}

BOOL CPgPassword::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskNameAndPasswords)) return FALSE;
  return CPgBase::OnSetActive();
}

// Row a of kEdits belongs to accounts[a], with admin at 0 and guest at 1. kAccountCount must
// therefore not exceed the two rows. Loading fills entry and verify with the same password, so an
// untouched pair still matches.
void CPgPassword::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  static const int kEdits[2][2] = {{IDC_WZ_ADMIN_ENTRY, IDC_WZ_ADMIN_VERIFY},
                                   {IDC_WZ_GUEST_ENTRY, IDC_WZ_GUEST_VERIFY}};
  BoxAccount* accounts = sheet->state.edited.accounts;
  for (int a = 0; a < kAccountCount; ++a) {
    if (!dx->m_bSaveAndValidate) {
      SetControlText(m_hWnd, kEdits[a][0], W(accounts[a].password));
      SetControlText(m_hWnd, kEdits[a][1], W(accounts[a].password));
      continue;
    }
    dx->PrepareEditCtrl(kEdits[a][0]);
    FieldCheck check = CheckPasswordPair(U16(ControlText(m_hWnd, kEdits[a][0])),
                                         U16(ControlText(m_hWnd, kEdits[a][1])));
    if (!check.ok()) FailField(dx, CheckText(*this, check), check.kind);
    SetStatus(0, L"");
    accounts[a].password = check.value;
  }
  // Comparing the two accounts makes sense only when saving, and only after the loop has stored
  // both passwords. PrepareEditCtrl ties a failure to the guest edit.
  if (!dx->m_bSaveAndValidate) return;
  dx->PrepareEditCtrl(IDC_WZ_GUEST_ENTRY);
  FieldCheck differ = CheckPasswordsDiffer(accounts[0].password, accounts[1].password,
                                           GetBoxConfigServices().PlaceholderPassword());
  if (!differ.ok()) FailField(dx, CheckText(*this, differ), differ.kind);
}

OptResult CPgPassword::OnCommand(UINT id, UINT code, HWND control) {
  if (code == EN_CHANGE && (id == IDC_WZ_ADMIN_ENTRY || id == IDC_WZ_ADMIN_VERIFY ||
                            id == IDC_WZ_GUEST_ENTRY || id == IDC_WZ_GUEST_VERIFY)) {
    SetStatus(0, L"");
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

void CPgPassword::OnIdleCheck() {
  // Marks the page dirty when Caps Lock has changed since the last check, so the warning in
  // GetHint appears and disappears with the key.
  if ((::GetKeyState(VK_CAPITAL) & 1) != (CapsLockOn() ? 1 : 0)) dirty_ = true;
  CPgBase::OnIdleCheck();
}

const wchar_t* CPgPassword::GetHint(std::wstring* text) {
  if (CapsLockOn()) {
    *text = GetText("id.msg.login.capslock");
    return IDI_EXCLAMATION;
  }
  return CPgBase::GetHint(text);
}

// ---- Apply ---------------------------------------------------------------------------

CPgApply::CPgApply() : CPgBase(IDD_WZ_APPLY, "wz.apply") {}

BOOL CPgApply::OnInitDialog() {
  CPgBase::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_APPLY_LIST);
  ListView_SetExtendedListViewStyle(list, LVS_EX_ONECLICKACTIVATE | LVS_EX_UNDERLINEHOT);
  return TRUE;
}

// Collects in pending_ what still has to be written and skips the page when nothing is left.
BOOL CPgApply::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  pending_ = sheet->GetDiffMask();
  // With WAN access switched on in the edited configuration, that part is left out of pending_, so
  // this page does not write it.
  if (sheet->state.edited.wanAccess) pending_.parts &= ~static_cast<uint32_t>(kPartWanAccess);
  if (pending_.IsEmpty()) return FALSE;
  CPgBase::OnSetActive();
  ShowControl(IDC_WZ_APPLY_HINT, true);
  ShowControl(IDC_WZ_APPLY_LIST, false, true);
  return TRUE;
}

// Writes the changes in up to two steps. Network settings go first and alone (busy state 1), since
// the session is closed afterwards and the box has to be found again. Everything else follows in
// state 2. With only network changes, state 2 is never entered.
LRESULT CPgApply::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return -1;
  if (pending_.parts & kPartNetwork) {
    SetBusyState(1);
    BoxConfigMask network;
    network.parts = kPartNetwork;
    // Removed from pending_ before sending, so that OnBoxCameBack finds only the remaining parts
    // and does not write the network again.
    pending_.parts &= ~static_cast<uint32_t>(kPartNetwork);
    if (!sheet->ApplyConfig(network, kCookieApply)) {
      SetBusyState(0);
      FinishRun(E_FAIL, L"");
    }
  } else if (pending_.IsEmpty()) {
    SetBusyState(0);
    GoToNextPage();
  } else {
    SetBusyState(2);
    if (!sheet->ApplyConfig(pending_, kCookieApply)) {
      SetBusyState(0);
      FinishRun(E_FAIL, L"");
    }
  }
  return -1;
}

LRESULT CPgApply::OnWizardBack() {
  // Leaves a mark in the sheet's road data that the user came back from this page.
  if (CWizardDlg* sheet = Sheet(); sheet && sheet->road) sheet->road->backFromApply = true;
  return 0;
}

void CPgApply::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  if (FAILED(action->GetResult())) {
    BoxLog(1, "WZAPPLY", "Action failed\n");
    SetBusyState(0);
    FinishRun(action->GetResult(), action->GetText());
    return;
  }
  // Only the configuration write started with this page's cookie counts. A failed action of any
  // type has already ended the run above.
  if (action->GetType() != kActionConfigSet || action->cookie() != kCookieApply) return;
  // State 1 means the network part was written. It is merged into the applied mask, the session is
  // closed, and the remaining parts wait for OnBoxCameBack.
  if (BusyState() == 1) {
    BoxConfigMask network;
    network.parts = kPartNetwork;
    sheet->state.applied.Merge(network);
    sheet->CloseSession();
    WaitForBoxComeBack(3000);
    return;
  }
  sheet->state.applied.Merge(pending_);
  // If the write touched the admin account, the box object gets the new name and password. A later
  // login with the old ones would be refused.
  if ((pending_.accounts[0] & 1) && sheet->Box()) {
    const BoxAccount& admin = sheet->state.edited.accounts[0];
    sheet->Box()->SetCredentials(W(admin.name).c_str(), W(admin.password).c_str(), false);
  }
  pending_ = BoxConfigMask();
  SetBusyState(0);
  GoToNextPage();
}

void CPgApply::OnBoxCameBack(bool ok) {
  CWizardDlg* sheet = Sheet();
  if (!ok || !sheet) {
    CPgBase::OnBoxCameBack(false);
    return;
  }
  // The old session was closed after the network change, so a new one is needed before the
  // remaining parts can be sent.
  sheet->OpenSession();
  if (pending_.IsEmpty()) {
    SetBusyState(0);
    GoToNextPage();
  } else {
    SetBusyState(2);
    if (!sheet->ApplyConfig(pending_, kCookieApply)) {
      SetBusyState(0);
      FinishRun(E_FAIL, L"");
    }
  }
}

const wchar_t* CPgApply::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 1: *text = GetText("state.config.ip"); return nullptr;
    case 2: *text = GetText("state.config.other"); return nullptr;
    case 101: *text = GetText("state.wait.comeback"); return nullptr;
    default: return CPgBase::GetHint(text);
  }
}

// ---- Finish --------------------------------------------------------------------------

CPgFinish::CPgFinish() : CPgBase(IDD_WZ_FINISH, "wz.finish") {
  // The finish page has its own header style, shows no volume and drops the help flag from its
  // property page.
  headerStyle = 1;
  showsVolume = false;
  m_psp.dwFlags &= ~PSP_HASHELP;
}

// Shows the outcome and turns it into icon, title, buttons and options. Only S_OK counts as
// success, E_ABORT as cancelled, and any other value gets the error title and icon.
BOOL CPgFinish::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  // A box set up for the first time is offered the online account.
  if (sheet->state.Unconfigured() && sheet->Result() >= 0 && MatchProductId(1))
    ShowAccountDialogEx(kAccountModeRegister, sheet, sheet->Box(), sheet);
  CPgBase::OnSetActive();
  HRESULT result = sheet->Result();
  const wchar_t* icon = nullptr;
  HICON appIcon = nullptr;
  if (result == E_ABORT) {
    icon = IDI_EXCLAMATION;
    m_strHeaderTitle = GetText("title.cancel");
  } else if (result == S_OK) {
    appIcon = ::LoadIconW(CDialog::ResourceModule(), MAKEINTRESOURCEW(1));
    // The application's own icon marks success. If it cannot be loaded, the system's information
    // icon takes its place.
    if (!appIcon) icon = IDI_INFORMATION;
    m_strHeaderTitle = GetText("title.ok");
  } else {
    icon = IDI_HAND;
    m_strHeaderTitle = GetText("title.error");
  }
  if (icon) appIcon = ::LoadIconW(nullptr, icon);
  ::SendDlgItemMessageW(m_hWnd, IDC_WZ_STATUS_ICON, STM_SETICON, reinterpret_cast<WPARAM>(appIcon), 0);
  SetControlText(m_hWnd, IDC_WZ_STATUS, sheet->GetResultText());
  bool configured = !sheet->state.Unconfigured();
  // Back is offered only if the box is configured, and the hint below follows the same condition.
  // Cancel is switched off because the run is over.
  SetPageButtons(configured, false, false);
  EnableSheetButton(IDCANCEL, false);
  SetControlText(m_hWnd, IDC_WZ_FINISH_HINT, GetText(configured ? "hint.back" : "hint.finish"));
  // Credentials are saved only after a complete success, so those of a failed run are not kept.
  if (result == S_OK) sheet->SaveBoxCredentials();
  // Starting the player is offered only if the wizard has no parent and the run succeeded.
  bool launch = sheet->noParent && result == S_OK;
  ShowControl(IDC_WZ_LAUNCH, launch);
  EnableControl(IDC_WZ_LAUNCH, launch);
  ShowControl(IDC_WZ_WAN_FAILED,
              result == S_OK && (sheet->taskBits & kTaskRemoteAccess) && sheet->activationResult == 0);
  if (COstrelBoxSession* session = sheet->Session()) session->ReportSetupResult(result == S_OK, 0);
  Invalidate();
  return TRUE;
}

BOOL CPgFinish::OnKillActive() {
  // The Cancel button belongs to the whole sheet, so it has to be switched on again before another
  // page shows.
  EnableSheetButton(IDCANCEL, true);
  return CPgBase::OnKillActive();
}

// Returns a page id, which makes the wizard jump there directly: to login if a box is chosen,
// otherwise to the device list. The changes are reset first, so the new round starts without the
// edits of the last one.
LRESULT CPgFinish::OnWizardBack() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return 0;
  sheet->ResetChanges();
  return sheet->Box() ? IDD_WZ_LOGIN : IDD_WZ_DEVICE;
}

BOOL CPgFinish::OnWizardFinish() {
  // Stores the answer in the sheet, where it can be read after this page and its check box are
  // gone.
  if (CWizardDlg* sheet = Sheet())
    sheet->launchPlayer = ::IsDlgButtonChecked(m_hWnd, IDC_WZ_LAUNCH) == BST_CHECKED;
  return TRUE;
}

}  // namespace ox::wizard
