/*
 * Takes a box through the factory test as a row of wizard pages: login, AV inputs, IR, a test
 * command and the result. The pages share the sheet's edited configuration and one test file,
 * which the login page opens and each step reads under its own section. Work on the box is
 * asynchronous: a page sets a busy state, sends a request with a cookie and goes on in
 * OnActionCompleted when that cookie comes back. Set-up errors and failed requests that end the
 * test go through FinishRun, and the finish page shows and logs the outcome.
 */
#include "core/wizard/mfg/mfg_pages.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

#include "core/box/box_log.h"
#include "core/crypto/protected_text.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/settings/app_settings.h"
#include "core/system/system.h"
#include "core/util/wide.h"
#include "core/wizard/avdb/av_database.h"
#include "core/wizard/mfg/mfg_resource.h"
#include "core/wizard/mfg/mfg_rules.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"
#include "framework/text/format.h"

namespace ox::wizard {
namespace {

constexpr char kTag[] = "MFG";
// The login and the learning page use the same id 132. Each kills its timer when it is left, so
// the two do not run together.
constexpr UINT_PTR kLoginTimer = 132;
constexpr UINT_PTR kProgressTimer = 132;
constexpr UINT_PTR kFormatTimer = 137;
constexpr UINT_PTR kCountdownTimer = 100;
constexpr int kEventWaitSeconds = 60;
// The capability block (the whole reply, header included) has the IR-learning
// bit in its word at 48.
constexpr uint32_t kLearnBitOffset = 48;
constexpr uint32_t kLearnBit = 1u << 5;
constexpr UINT kShowFinishCommand = 1539;
constexpr int kConnectorComponent = 4;

// The profile's text (empty when there is none).
std::wstring Profile(const wchar_t* section, const wchar_t* key) {
  CAppBase* app = GetApp();
  return app ? app->GetProfileString(section, key, L"") : std::wstring();
}
int ProfileNumber(const wchar_t* section, const wchar_t* key, int defaultValue) {
  CAppBase* app = GetApp();
  return app ? static_cast<int>(app->GetProfileInt(section, key, defaultValue)) : defaultValue;
}

// The administrator password the test logs in with: MfgTest/Password as
// stored (protected or, in older factory files, plain), else the factory
// password. Never written, logged or shown.
std::wstring TestPassword() {
  std::wstring stored = Profile(L"MfgTest", L"Password"), password;
  if (!stored.empty() && UnprotectText(stored, &password) && !password.empty()) return password;
  // Reached when something is stored but cannot be read or is empty once read. With nothing stored
  // the factory password is used without a message.
  if (!stored.empty()) BoxLog(1, kTag, "MfgTest/Password cannot be read: the factory password is used\n");
  return GetFactoryPassword(L"admin");
}

std::string Narrow(const std::wstring& text) { return WideToAnsi(text); }

IDebugLog* TestLog() { return GetWizard() ? GetWizard()->TestLog() : nullptr; }
IDebugLog* BoxTestLog() { return GetWizard() ? GetWizard()->BoxTestLog() : nullptr; }

// An id of 0 matches no button and so clears the whole group, which is how ShowAnswer shows that
// there is no answer.
void CheckRadio(HWND page, int id) {
  for (int r = IDC_MFG_ANSWER_YES; r <= IDC_MFG_ANSWER_OTHER; ++r)
    ::CheckDlgButton(page, r, r == id ? BST_CHECKED : BST_UNCHECKED);
}

std::wstring HexText(const ByteBlob& blob, char16_t separator) {
  return ToWide(blob.FormatHex(u"", separator));
}

// A box that cannot switch inputs under a running stream gets it stopped
// first, and some time to let it go ("ChangePreviewDelay" milliseconds).
void StopPreviewForSwitch(CWizardDlg* sheet) {
  if (!sheet->state.edited.HasCapability(1)) return;
  sheet->StopPreview();
  int ms = ProfileNumber(L"MTW", L"ChangePreviewDelay", 0);
  // This blocks the window's thread, so the window does not react for as long as the profile says.
  // The default of 0 leaves the pause out.
  if (ms > 0) ::Sleep(static_cast<DWORD>(ms));
}

// A negative input stands for the current one; the IR pages pass -1. The range is checked after
// that replacement, because the current input is itself a value from the configuration. False
// means that nothing was written; after true the outcome arrives with `cookie` in
// OnActionCompleted.
bool ApplyInput(CWizardDlg* sheet, int input, uint32_t cookie) {
  if (!sheet || !sheet->Session()) return false;
  if (input < 0) input = static_cast<int>(sheet->state.edited.currentInput);
  if (input < 0 || input >= kMaxInputs) return false;
  return sheet->ApplyConfig(BoxConfigMask::InitForInput(input, kInputDescriptor), cookie);
}

// Makes input the current one and writes the selection.
bool SelectCurrentInput(CWizardDlg* sheet, int input) {
  if (!sheet) return false;
  sheet->state.edited.currentInput = static_cast<uint32_t>(input);
  // This has to come before ApplyConfig, since that write is what switches the input.
  StopPreviewForSwitch(sheet);
  BoxConfigMask mask;
  // Only the selection is written here. Changed settings of the input itself go through
  // ApplyInput, under another cookie.
  mask.parts = kPartInputSelection;
  return sheet->ApplyConfig(mask, kCookieMfgSelect);
}

}  // namespace

// ---- The page set ---------------------------------------------------------------------

MfgPageSet AddMfgPages(const std::function<CPgBase*(std::unique_ptr<CPgBase>)>& add) {
  MfgPageSet set;
  set.login = add(std::make_unique<CMfgLogin>());
  add(std::make_unique<CMfgAvInput>("mfg.av.input.rf.analog"));
  // This section is added twice, here and as a CVideoEventTest below. CMfgAvInput refuses a
  // section whose Output is "event" and CVideoEventTest takes no other, so at most one of the two
  // is shown.
  add(std::make_unique<CMfgAvInput>("mfg.av.input.rf.dvbt"));
  add(std::make_unique<CVideoEventTest>("mfg.av.input.rf.atsc"));
  add(std::make_unique<CVideoEventTest>("mfg.av.input.rf.dvbt"));
  for (const char* section : {"mfg.av.input.composite", "mfg.av.input.svideo", "mfg.av.input.component",
                              "mfg.av.input.component.format.1", "mfg.av.input.component.format.2",
                              "mfg.av.input.component.spdif"})
    add(std::make_unique<CMfgAvInput>(section));
  add(std::make_unique<CMfgLoadIR>());
  add(std::make_unique<CMfgLearnIR>());
  add(std::make_unique<CMfgTestIR>());
  add(std::make_unique<CMfgTestCmd>("mfg.test.cmd.usb"));
  set.finish = add(std::make_unique<CMfgFinish>());
  return set;
}

// ---- CMfgPage -------------------------------------------------------------------------

CMfgPage::CMfgPage(UINT templateId, const char* section) : CPgBase(templateId, section) {
  m_psp.dwFlags &= ~PSP_HASHELP;
}

// Empty when no test file is open, so a caller can treat "no file" and "no such key" alike.
std::wstring CMfgPage::Script(const wchar_t* key) const {
  const CResDB& script = GetMfgTestScript();
  if (script.GetPath().empty()) return {};
  // A key the step's section lacks comes from the file's "strings".
  return script.GetString(Section().c_str(), key, L"");
}

// The text is asked for first, so that an absent or empty key gives defaultValue. The number is
// not limited to a range here; callers that need limits apply them, as with the key code and the
// timeouts.
int CMfgPage::ScriptInt(const wchar_t* key, int defaultValue) const {
  std::wstring text = Script(key);
  if (text.empty()) return defaultValue;
  const CResDB& script = GetMfgTestScript();
  return script.GetInt(Section().c_str(), key, defaultValue, INT_MIN, INT_MAX);
}

// Asks whether the step's section has keys at all, not for one certain name. Step pages return
// FALSE from OnSetActive when it has none, and the property sheet then passes them over, so
// leaving a section out of the test file drops that step.
bool CMfgPage::HasStepName() const {
  const CResDB& script = GetMfgTestScript();
  if (script.GetPath().empty()) return false;
  std::wstring keys = script.GetKeyNames(Section().c_str(), 64);
  return !keys.empty() && keys[0] != L'\0';
}

// The part after the last slash of either kind, for use in messages. A path without a slash is
// returned whole.
std::wstring CMfgPage::ScriptFile() {
  std::wstring path = GetMfgTestScript().GetPath();
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void CMfgPage::SetAnswer(int answer) {
  answer_ = answer;
  ShowAnswer();
}

void CMfgPage::ShowAnswer() {
  // Answer 0 checks the first button, 1 the next one, and -1 none.
  if (m_hWnd) CheckRadio(m_hWnd, answer_ >= 0 ? IDC_MFG_ANSWER_YES + answer_ : 0);
}

OptResult CMfgPage::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED && id >= IDC_MFG_ANSWER_YES && id <= IDC_MFG_ANSWER_OTHER &&
      ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) {
    // The button ids follow one another, so the distance from IDC_MFG_ANSWER_YES is the answer.
    // UpdateControls then lets the rest of the page react to it.
    answer_ = static_cast<int>(id - IDC_MFG_ANSWER_YES);
    UpdateControls();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

// -1 keeps the wizard on this page, so a step cannot be left backwards while a request is running.
LRESULT CMfgPage::OnWizardBack() { return IsBusy() ? -1 : 0; }

// The key for the box's board wins over the general one: board 3 tries "ir.setup.code.3" first and
// then "ir.setup.code". With `quiet` a missing code only gives false, for steps where it is
// optional. A code that is present but cannot be parsed goes to ConfigError in both modes. `*code`
// is written on success only.
bool CMfgPage::ReadTestIrSetupCode(CAVIRCode* code, bool quiet) {
  CWizardDlg* sheet = Sheet();
  int board = sheet ? sheet->state.edited.irBlasterVersion : 0;
  wchar_t key[32];
  std::swprintf(key, 32, L"ir.setup.code.%d", board);
  std::wstring text = Script(key);
  if (text.empty()) text = Script(L"ir.setup.code");
  if (text.empty()) {
    if (!quiet)
      ConfigError(FormatText(L"Unable to read IR setup code from file: \"%s\", section: [%s], key: %s",
                             ScriptFile(), Section(), std::wstring(key)));
    return false;
  }
  CAVIRCode parsed;
  if (!parsed.Parse(AsU16(text)) || parsed.IsEmpty()) {
    ConfigError(FormatText(L"Invalid IR setup code \"%s\" specified in file: \"%s\", section: [%s], key: %s",
                           text, ScriptFile(), Section(), std::wstring(key)));
    return false;
  }
  *code = parsed;
  return true;
}

// Null without a sheet or without inputs, which callers have to check. The count is held to
// kMaxInputs and an index outside it falls back to slot 0: with 4 inputs, a current input of 7
// gives the first slot.
InputSlot* CMfgPage::CurrentInput() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return nullptr;
  BoxConfig& config = sheet->state.edited;
  if (config.inputCount == 0) return nullptr;
  const uint32_t count = std::min<uint32_t>(config.inputCount, kMaxInputs);
  return &config.GetInput(config.currentInput < count ? static_cast<int>(config.currentInput) : 0);
}

// Works out this page's place among the pages that have both a section in the test file and a
// "step.name" text, and puts place and total into the title. The third of seven such pages is
// formatted with 3 and 7.
void CMfgPage::UpdateStepList() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  int position = 0, count = 0;
  for (int i = 0; i < sheet->GetPageCount(); ++i) {
    auto* page = dynamic_cast<CMfgPage*>(sheet->GetPage(i));
    if (!page || !page->HasStepName() || page->GetText("step.name").empty()) continue;
    ++count;
    if (page == this) position = count;
  }
  // This page is not in the count itself, so its title stays as it is.
  if (position == 0) return;
  m_strHeaderTitle = FormatText(GetText("step.name").c_str(), position, count);
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// For errors in the test file or in starting a step. The busy state is cleared before FinishRun,
// so the page is no longer waiting for anything when the run ends.
void CMfgPage::ConfigError(const std::wstring& text) {
  SetBusyState(0);
  FinishRun(E_FAIL, text);
}

void CMfgPage::LogVerdict(const char* name) {
  IDebugLog* log = TestLog();
  if (!log) return;
  std::string test = Narrow(GetText("log.test.name"));
  log->Print(3, kMfgTestTag, "Test: %s\n    Result: %s\n", test.c_str(), name);
}

// ---- Login ------------------------------------------------------------------------------

CMfgLogin::CMfgLogin() : CMfgPage(IDD_MFG_LOGIN, "mfg.login") {}

BOOL CMfgLogin::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  // A new box: the last one's result and answers go.
  sheet->state.result = S_OK;
  sheet->state.resultText.clear();
  for (int i = 0; i < sheet->GetPageCount(); ++i)
    if (auto* page = dynamic_cast<CMfgPage*>(sheet->GetPage(i))) page->ResetRun();
  // LookForBox ignores a box that the sheet already has. Without this reset, coming back with the
  // same box connected would not start a new login.
  sheet->SetBox(nullptr);
  // A box may be plugged in at any time, so the search repeats every 700 ms while the page is up.
  // The direct call below saves the wait for the first tick.
  SetTimer(kLoginTimer, 700);
  SetBusyState(0);
  LookForBox();
  sheet->SetControlMode(true);
  CPgBase::OnSetActive();
  return TRUE;
}

BOOL CMfgLogin::OnKillActive() {
  KillTimer(kLoginTimer);
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CPgBase::OnKillActive();
}

OptResult CMfgLogin::OnTimer(UINT_PTR id) {
  if (id != kLoginTimer) return CPgBase::OnTimer(id);
  LookForBox();
  return 0;
}

void CMfgLogin::LookForBox() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  const int count = g_pBoxManager ? g_pBoxManager->GetBoxCount() : 0;
  if (count == 0) {
    // A box that was already chosen keeps its busy state even when the list is empty.
    if (!sheet->Box()) SetBusyState(0);
    return;
  }
  // Without a name in the profile, or when no connected box has that name, the first box in the
  // list is taken. The comparison ignores case.
  const std::wstring wanted = Profile(L"MfgTest", L"BoxName");
  ComPtr<COstrelBox> chosen;
  for (int i = 0; i < count && !wanted.empty(); ++i) {
    ComPtr<COstrelBox> box;
    if (FAILED(g_pBoxManager->GetBox(i, box.Put())) || !box) continue;
    if (_wcsicmp(box->GetInfoText(0x100).c_str(), wanted.c_str()) == 0) {
      chosen = box;
      break;
    }
  }
  if (!chosen) g_pBoxManager->GetBox(0, chosen.Put());
  // The timer comes through here again and again; the same box must not have its session opened
  // anew each time.
  if (!chosen || chosen.Get() == sheet->Box()) return;
  std::wstring password = TestPassword();
  chosen->SetCredentials(L"admin", password.c_str(), false);
  // Overwrites the clear text before the string's memory is released. SecureZeroMemory is used
  // because the compiler may drop an ordinary fill of memory that is not read again.
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  if (chosen->GetState() != 0) chosen->CloseDevice(true);
  sheet->SetBox(chosen.Get());
  // The states of this page are 0 for no box or a failure, 1 while the session opens, 2 while the
  // configuration is read and 3 when the box is ready. GetHint uses them as an index.
  SetBusyState(sheet->OpenSession() ? 1 : 0);
}

void CMfgLogin::OnSessionNotify(int bits) {
  CWizardDlg* sheet = Sheet();
  // Only state 1 waits for the connection. It is left right below, so a second notice with the
  // same bit does not start another read.
  if (BusyState() != 1 || !(bits & kSessionConnection) || !sheet || !sheet->Box() ||
      !sheet->Box()->TestFlags(kBoxConnected))
    return;
  SetBusyState(2);
  COstrelBoxSession* session = sheet->Session();
  if (!session || FAILED(session->ReadConfig(BoxConfigMask(kBoxConfigReadAll), kCookieLogin))) {
    SetBusyState(0);
    FinishRun(E_FAIL, FormatErrorMessage(E_FAIL));
  }
}

void CMfgLogin::OnActionCompleted(COstrelBoxAction* action) {
  HRESULT hr = action->GetResult();
  if (FAILED(hr)) {
    SetBusyState(0);
    FinishRun(hr, action->GetText());
    return;
  }
  // Other actions can complete here too; the login goes on only with the configuration read that
  // OnSessionNotify requested.
  if (action->GetType() != kActionConfigGet || action->cookie() != kCookieLogin) return;
  if (CWizardDlg* sheet = Sheet())
    sheet->OnConfigRead(static_cast<COXActionConfigGet*>(action)->GetCollected());
  // Set before the test file is opened, because OpenTestFile puts the state back to 0 when no file
  // is found. The other way round, that failure would be overwritten.
  SetBusyState(3);
  OpenTestFile();
}

bool CMfgLogin::OnSessionFailed(HRESULT hr, const std::wstring& text) {
  SetBusyState(0);
  FinishRun(hr, text);
  return true;
}

void CMfgLogin::OpenTestFile() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  const BoxConfig& config = sheet->state.edited;
  std::wstring path;
  // The names depend on the third signature byte and the first two hardware version numbers, and
  // the first file that opens is used. When none does, `path` still holds the last name tried, and
  // the message shows that one.
  for (const std::string& name : mfg::TestFileNames(config.productSignature[2], config.hardwareVersion[0],
                                                    config.hardwareVersion[1])) {
    path = MakeAppPath(std::wstring(name.begin(), name.end()).c_str());
    if (GetMfgTestScript().Open(path.c_str())) {
      BoxLog(2, kTag, "Test file: %s\n", Narrow(path).c_str());
      return;
    }
  }
  std::wstring text = FormatText(
      L"Unable to open manufacturing test database:\n%s.\n\nPlease follow manufacturing test documentation.",
      path);
  SetBusyState(0);
  AppMessageBox(text.c_str(), MB_ICONERROR);
  FinishRun(E_FAIL, text);
}

// Cancel on the login page ends the test at once, without a finish page:
// no box is under test here.
BOOL CMfgLogin::OnQueryCancel() {
  if (CWizardDlg* sheet = Sheet()) sheet->state.result = E_ABORT;
  return TRUE;
}

void CMfgLogin::UpdateControls() {
  CWizardDlg* sheet = Sheet();
  if (m_hWnd && sheet) {
    const BoxConfig& c = sheet->state.edited;
    // The box's data is shown only once Next is possible. Until then each field holds the
    // "ids.ip.na" text, so values of an earlier box do not stay on the page.
    const bool ready = CanGoNext();
    std::wstring na = GetText("ids.ip.na");
    auto show = [&](int id, const std::wstring& text) {
      ::SetDlgItemTextW(m_hWnd, id, ready ? text.c_str() : na.c_str());
    };
    show(IDC_MFG_PRODUCT, FormatText(GetText("id.product.format").c_str(), int(c.productSignature[0]),
                                     int(c.productSignature[1]), int(c.productSignature[2])));
    show(IDC_MFG_ID, FormatText(GetText("id.id.format").c_str(), HexText(c.boxId, 0)));
    show(IDC_MFG_MAC, FormatText(GetText("id.mac.format").c_str(), HexText(c.mac, u':')));
    show(IDC_MFG_HARDWARE, FormatText(GetText("id.hw.format").c_str(), int(c.hardwareVersion[0]),
                                      int(c.hardwareVersion[1]), int(c.hardwareVersion[2])));
    show(IDC_MFG_FIRMWARE, FormatText(GetText("id.fw.format").c_str(), int(c.firmwareVersion[0]),
                                      int(c.firmwareVersion[1]), int(c.firmwareVersion[2])));
    show(IDC_MFG_IR, FormatText(GetText("id.ir.format").c_str(), ToWide(c.GetIrChipName())));
  }
  CPgBase::UpdateControls();
}

const wchar_t* CMfgLogin::GetHint(std::wstring* text) {
  // State 0 has no text of its own, hence the null entry; the check on `busy` below keeps the
  // index between 1 and 3.
  static constexpr const char* kKeys[] = {nullptr, "status.open.session", "status.get.config",
                                          "status.ready"};
  int busy = BusyState();
  // A box ready for its test without its own log says so instead.
  if (CWizardDlg* sheet = Sheet(); busy == 3 && sheet && !sheet->BoxLogError().empty()) {
    *text = sheet->BoxLogError();
    return IDI_EXCLAMATION;
  }
  if (busy < 1 || busy > 3) return CPgBase::GetHint(text);
  *text = GetText(kKeys[busy]);
  return IDI_INFORMATION;
}

LRESULT CMfgLogin::OnWizardNext() {
  CWizardDlg* sheet = Sheet();
  if (!CanGoNext() || !sheet) return -1;
  const BoxConfig& c = sheet->state.edited;
  std::string id = Narrow(HexText(c.boxId, 0));
  // Both logs get the heading and the box's id, so their entries can be matched later. The
  // remaining details go to the test log alone.
  for (IDebugLog* log : {TestLog(), BoxTestLog()}) {
    if (!log) continue;
    const char* tag = log == TestLog() ? kMfgTestTag : kMfgBoxTag;
    log->Print(3, tag, "\nTesting Ostrelbox =================================== \n");
    log->Print(3, tag, "ID        : %s\n", id.c_str());
  }
  if (IDebugLog* log = TestLog()) {
    // Needs the Indent(-1) below, or everything logged later would stay shifted.
    log->Indent(1);
    log->Print(3, kMfgTestTag, "MAC       : %s\n", Narrow(HexText(c.mac, u':')).c_str());
    log->Print(3, kMfgTestTag, "HW Version: %d.%d.%d\n", c.hardwareVersion[0], c.hardwareVersion[1],
               c.hardwareVersion[2]);
    log->Print(3, kMfgTestTag, "FW Version: %d.%d.%d\n", c.firmwareVersion[0], c.firmwareVersion[1],
               c.firmwareVersion[2]);
    log->Print(3, kMfgTestTag, "IR Version: %s\n", Narrow(ToWide(c.GetIrChipName())).c_str());
    log->Indent(-1);
  }
  return 0;
}

// ---- AV input ---------------------------------------------------------------------------

CMfgAvInput::CMfgAvInput(const char* section) : CMfgPage(IDD_MFG_AV_INPUT, section) {}

// Searches from the special to the general: the key with the product's suffix, the page's own
// section, then the section with its last part cut off again and again, and finally the base
// class. For "mfg.av.input.rf.dvbt" that means "mfg.av.input.rf", "mfg.av.input" and "mfg.av",
// where the loop ends because the prefix no longer matches.
std::wstring CMfgAvInput::GetText(const char* key, const wchar_t* section) {
  if (section) return CMfgPage::GetText(key, section);
  const CResDB& db = GetLanguageDB();
  std::wstring wideKey(key, key + std::strlen(key));
  CWizardDlg* sheet = Sheet();
  if (m_hWnd && sheet) {
    const uint8_t* p = sheet->state.edited.productSignature;
    wchar_t sku[64];
    // The three signature bytes make one hexadecimal number without leading zeros: 1, 2, 3 gives
    // 0x010203 and the ending ".sku10203".
    std::swprintf(sku, 64, L"%ls.sku%X", wideKey.c_str(), (p[0] << 16) | (p[1] << 8) | p[2]);
    std::wstring text = db.ReadString(Section().c_str(), sku, L"");
    if (!text.empty()) return text;
  }
  std::wstring name = Section();
  std::wstring text = db.ReadString(name.c_str(), wideKey.c_str(), L"");
  while (text.empty() && name.rfind(L"mfg.av.input", 0) == 0) {
    size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos) break;
    name.resize(dot);
    text = db.ReadString(name.c_str(), wideKey.c_str(), L"");
  }
  return text.empty() ? CMfgPage::GetText(key) : text;
}

int CMfgAvInput::GetInt(const char* key, const wchar_t* section) {
  if (!section) {
    std::wstring wideKey(key, key + std::strlen(key));
    // Presence is asked for through the text, because a number of 0 could mean either a stored 0
    // or no key.
    if (!GetLanguageDB().ReadString(Section().c_str(), wideKey.c_str(), L"").empty())
      return GetLanguageDB().GetInt(Section().c_str(), wideKey.c_str(), 0, INT_MIN, INT_MAX);
  }
  return CMfgPage::GetInt(key, section);
}

BOOL CMfgAvInput::OnSetActive() {
  SetAnswer(-1);
  KillTimer(kFormatTimer);
  CWizardDlg* sheet = Sheet();
  // Steps with "event" as their output belong to CVideoEventTest. Returning FALSE makes the sheet
  // move on to the next page.
  if (!sheet || !HasStepName() || _wcsicmp(Script(L"Output").c_str(), L"event") == 0) return FALSE;
  m_strHeaderTitle = GetText("header.title");
  m_strHeaderSubTitle = GetText("header.subtitle");
  CPgBase::OnSetActive();
  UpdateStepList();
  const std::wstring file = ScriptFile();
  const std::wstring type = Script(L"InputType");
  if (type.empty()) {
    ConfigError(FormatText(L"No input type (InputType) specified in file: \"%s\" , section: [%s]", file,
                           Section()));
    // The page counts as activated although the step failed: ConfigError has already ended the
    // run, and FALSE would only lead on to the next step.
    return TRUE;
  }
  const int kind = mfg::InputKindOfName(AsU16(type));
  if (kind < 0) {
    ConfigError(FormatText(L"Invalid input type \"%s\" specified in file: \"%s\" , section: [%s]", type,
                           file, Section()));
    return TRUE;
  }
  BoxConfig& config = sheet->state.edited;
  // Gives the slot's index, or a negative value when this box has no input of that kind.
  input_ = config.FindInput(static_cast<uint32_t>(kind));
  if (input_ < 0) {
    ConfigError(FormatText(L"This device does NOT support input \"%s\" specified in file: \"%s\" , section: [%s]",
                           type, file, Section()));
    return TRUE;
  }
  InputSlot& slot = config.GetInput(input_);
  const std::wstring format = Script(L"HDVideoFormat");
  // 0 means that the step asks for no particular format; OnActionCompleted then skips the wait for
  // one.
  format_ = mfg::HdFormatOfName(AsU16(format));
  if (format_ == mfg::kInvalidHdFormat) {
    ConfigError(FormatText(L"Invalid HD format \"%s\" specified in file: \"%s\" , section: [%s]", format,
                           file, Section()));
    return TRUE;
  }
  sheet->SetControlMode(true);
  // Becomes true as soon as the step changes the slot. The slot is then written first and selected
  // when that write completes; otherwise the input is selected right away.
  bool applied = false;
  if (kind == kConnectorComponent) {
    // The component input's sound: S/PDIF or analog, as the step says.
    const uint8_t audio = mfg::AudioSelectionOfName(AsU16(Script(L"InputSubType")));
    if (slot.audioSelection() != audio) {
      slot.set_audioSelection(audio);
      applied = true;  // written with the input, or the step would judge the other sound
    }
  }
  // The optional settings below follow one rule: a negative value means that the test file says
  // nothing and the slot keeps what it has. 0 is a real value and is written.
  if (int source = mfg::SourceTypeOfName(AsU16(Script(L"SourceType"))); source >= 0) {
    slot.SetSourceType(static_cast<uint32_t>(source));
    applied = true;
  }
  if (int country = ScriptInt(L"country", -1); country >= 0) {
    slot.SetCountry(static_cast<uint32_t>(country));
    applied = true;
  }
  if (int channel = ScriptInt(L"channel", -1); channel >= 0) {
    slot.descriptor[12] = static_cast<uint8_t>(channel);  // the external box's channel
    slot.inputChannel = static_cast<uint32_t>(channel);
    applied = true;
  }
  CAVIRCode code;
  if (ReadTestIrSetupCode(&code, true)) {
    slot.SetSourceType(code.kind);
    // Only the lower 16 bits are replaced: 0x80010005 with code number 0x0123 becomes 0x80010123.
    slot.set_irCodeSet((slot.irCodeSet() & 0xFFFF0000u) | code.number);
    applied = true;
  }
  if (applied) {
    SetBusyState(1);
    if (!ApplyInput(sheet, input_, kCookieMfgInput)) ConfigError(FormatErrorMessage(E_FAIL));
  } else {
    SelectInput();
  }
  return TRUE;
}

void CMfgAvInput::SelectInput() {
  SetBusyState(2);
  if (!SelectCurrentInput(Sheet(), input_)) ConfigError(FormatErrorMessage(E_FAIL));
}

void CMfgAvInput::OnActionCompleted(COstrelBoxAction* action) {
  if (waiting_) {
    // Kept for after the wait: nothing may leave the page while it pumps.
    if (FAILED(action->GetResult()) && failedDuringWait_ == S_OK) {
      // Just the first failure is kept; later ones during the same wait are dropped.
      failedDuringWait_ = action->GetResult();
      failedText_ = action->GetText();
    }
    return;
  }
  if (FAILED(action->GetResult())) {
    SetBusyState(0);
    FinishRun(E_FAIL, action->GetText());
    return;
  }
  if (action->cookie() == kCookieMfgInput) {
    SelectInput();
  } else if (action->cookie() == kCookieMfgSelect) {
    CWizardDlg* sheet = Sheet();
    if (sheet) sheet->RestartPreview();
    const InputSlot* current = CurrentInput();
    if (current && current->deviceType() == 34) {
      if (_wcsicmp(Script(L"Output").c_str(), L"event") != 0) {
        // Messages run during this call, so the page can be hidden and other actions can complete
        // before it returns. That is why the sheet and shown_ are looked at again afterwards, and
        // why failures were put aside in failedDuringWait_.
        RestartDelay();
        if (Sheet() && shown_) Sheet()->RestartPreview();  // the tuner is up now
      } else if (sheet) {
        sheet->StopPreview();
      }
    }
    if (!sheet || !shown_) return;
    if (failedDuringWait_ != S_OK) {
      // Cleared as it is used, so that the same failure is not reported a second time.
      failedDuringWait_ = S_OK;
      SetBusyState(0);
      FinishRun(E_FAIL, failedText_);
      return;
    }
    // Without a wanted format the operator can answer now; otherwise the page stays busy until the
    // signal has that format.
    if (format_ == 0) SetBusyState(0);
    else CheckFormat();
  }
}

// The DVB-T tuner needs time after the switch: the page waits with the
// messages running (input dropped, so nothing leaves the page) and stays
// busy meanwhile.
void CMfgAvInput::RestartDelay() {
  const int ms = mfg::RestartDelayMs(ScriptInt(L"RestartDelay", 0));
  wchar_t text[96];
  // Shown in seconds with one decimal: 2500 ms reads "2.5".
  std::swprintf(text, 96, L"Waiting for %.1f seconds to do DVB-T tuner restart...", ms / 1000.0);
  SetStatus(0, text);
  ShowHint(IDI_INFORMATION, text);
  waiting_ = true;
  bool finishAsked = false;
  const ULONGLONG until = TickCount() + static_cast<ULONGLONG>(ms);
  // The condition ends the wait at `until`. The limit passed with it lies one second later, so for
  // 2500 ms it is 3500.
  PumpMessagesUntil([&] { return TickCount() >= until; }, static_cast<DWORD>(ms) + 1000,
                    [&](const MSG& msg) {
                      if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
                          (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
                          (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK))
                        return true;
                      // Held back because it would take the sheet away from this page in the
                      // middle of the wait. It is posted again below, after waiting_ has been
                      // cleared.
                      if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == kShowFinishCommand &&
                          msg.lParam == 0) {
                        finishAsked = true;  // shown once the wait is over
                        return true;
                      }
                      return false;
                    });
  waiting_ = false;
  SetStatus(0, L"");
  if (finishAsked && Sheet() && Sheet()->m_hWnd)
    Sheet()->PostMessage(WM_COMMAND, kShowFinishCommand, 0);
}

// Looks for a signal in exactly the wanted format and, as long as there is none, sets the timer to
// look again in a second. There is no limit on the number of tries here.
void CMfgAvInput::CheckFormat() {
  CWizardDlg* sheet = Sheet();
  uint8_t detail = 0;
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  if (session && session->GetSignalState(&detail) != 0 && detail == format_) {
    KillTimer(kFormatTimer);
    SetBusyState(0);
    return;
  }
  SetTimer(kFormatTimer, 1000);
  SetBusyState(3);
}

OptResult CMfgAvInput::OnTimer(UINT_PTR id) {
  if (id != kFormatTimer) return CMfgPage::OnTimer(id);
  // A tick may still arrive after the state has changed, and only state 3 waits for the format.
  if (BusyState() == 3) CheckFormat();
  return 0;
}

BOOL CMfgAvInput::OnKillActive() {
  KillTimer(kFormatTimer);
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CMfgPage::OnKillActive();
}

void CMfgAvInput::UpdateControls() {
  if (m_hWnd)
    for (int id = IDC_MFG_ANSWER_YES; id <= IDC_MFG_ANSWER_OTHER; ++id) EnableControl(id, !IsBusy());
  CMfgPage::UpdateControls();
}

const wchar_t* CMfgAvInput::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 1: *text = GetText("hint.input.config"); return IDI_INFORMATION;
    case 2: *text = GetText("hint.input.select"); return IDI_INFORMATION;
    case 3:
      *text = FormatText(GetText("hint.input.wait.format").c_str(), Script(L"HDVideoFormat"));
      return IDI_INFORMATION;
    default: return CMfgPage::GetHint(text);
  }
}

LRESULT CMfgAvInput::OnWizardNext() {
  if (!CanGoNext()) return -1;
  LogVerdict(mfg::AnswerName(answer_));
  return 0;
}

// ---- Run-test / continue pages -----------------------------------------------------------

void CMfgRunPage::Ran(bool passed) {
  // Kept apart from passed_, since passed_ is false both before the first run and after a failed
  // one; GetHint needs to tell the two apart.
  ran_ = true;
  passed_ = passed;
  SetAnswer(passed ? 1 : 0);  // continue after a pass, run again after a failure
  SetBusyState(0);
}

// Answer 0 starts the test again and keeps the page, so only continuing leads on. The operator may
// also continue after a failure: the log takes its YES or NO from passed_, not from the chosen
// answer.
LRESULT CMfgRunPage::OnWizardNext() {
  if (IsBusy() || answer_ < 0) return -1;
  if (answer_ == 0) {  // run the test again
    Run();
    return -1;
  }
  LogVerdict(passed_ ? "YES" : "NO");
  return 0;
}

void CMfgRunPage::UpdateControls() {
  if (m_hWnd) {
    EnableControl(IDC_MFG_RUN_TEST, !IsBusy());
    EnableControl(IDC_MFG_CONTINUE, !IsBusy());
  }
  CMfgPage::UpdateControls();
}

const wchar_t* CMfgRunPage::GetHint(std::wstring* text) {
  if (IsBusy()) {
    *text = GetText("hint.wait.response");
    return IDI_INFORMATION;
  }
  if (!ran_) return CMfgPage::GetHint(text);
  *text = GetText(passed_ ? "result.success" : "result.failed");
  return passed_ ? IDI_INFORMATION : IDI_HAND;
}

// ---- Load IR ------------------------------------------------------------------------------

CMfgLoadIR::CMfgLoadIR() : CMfgRunPage(IDD_MFG_IR, "mfg.ir.load.file") {}

BOOL CMfgLoadIR::OnSetActive() {
  SetAnswer(-1);
  if (!HasStepName()) return FALSE;
  CPgBase::OnSetActive();
  ShowControl(IDC_WZ_PROGRESS, false);
  UpdateStepList();
  // The test starts by itself as the page opens. Where Run returns false here, ConfigError has
  // already been called.
  return Run() ? TRUE : FALSE;
}

bool CMfgLoadIR::Run() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !CurrentInput()) {
    ConfigError(L"Unable to get current AV Input");
    return false;
  }
  CAVIRCode code;
  // Not quiet, unlike the AV step: without a code there is nothing to load, so a missing one is an
  // error.
  if (!ReadTestIrSetupCode(&code, false)) return false;
  std::wstring codeText = ToWide(code.ToString());
  const int board = sheet->state.edited.irBlasterVersion;
  CAVDatabase database;
  database.Open(DefaultAvDatabaseFolder().c_str(), board);
  std::wstring name;
  ComPtr<IStream> stream;
  if (!database.OpenIrBlob(board, code, &name, &stream)) {
    ConfigError(FormatText(L"Uanble to open IR setup code \"%s\" specified in file: \"%s\", section: %s",
                           codeText, ScriptFile(), Section()));
    return false;
  }
  std::vector<uint8_t> blob;
  if (!ReadIrBlob(stream.Get(), &blob)) {
    ConfigError(FormatText(L"Uanble to load IR setup code \"%s\" specified in file: \"%s\", section: %s",
                           codeText, ScriptFile(), Section()));
    return false;
  }
  // Only the part after the last backslash goes into the subtitle; a name without one is shown
  // whole.
  size_t slash = name.find_last_of(L'\\');
  m_strHeaderSubTitle =
      FormatText(GetText("header.subtitle").c_str(), slash == std::wstring::npos ? name : name.substr(slash + 1));
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  SetBusyState(1);
  COstrelBoxSession* session = sheet->Session();
  if (!session || FAILED(session->UpdateIrDatabase(code.kind, code.number, blob.data(),
                                                   static_cast<uint32_t>(blob.size()), kCookieMfgIrLoad))) {
    ConfigError(FormatErrorMessage(E_FAIL));
    return false;
  }
  return true;
}

void CMfgLoadIR::OnActionCompleted(COstrelBoxAction* action) {
  // Results of other requests are ignored here, failures included.
  if (action->cookie() != kCookieMfgIrLoad) return;
  if (FAILED(action->GetResult())) {
    SetBusyState(0);
    // A failed transfer ends the run instead of going to Ran(false), so this page does not offer
    // it for another try.
    FinishRun(E_FAIL, action->GetText());
    return;
  }
  Ran(true);
}

const wchar_t* CMfgLoadIR::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.load.file");
    return IDI_INFORMATION;
  }
  return CMfgRunPage::GetHint(text);
}

// ---- Learn IR -----------------------------------------------------------------------------

CMfgLearnIR::CMfgLearnIR() : CMfgRunPage(IDD_MFG_IR, "mfg.ir.learn") {}

BOOL CMfgLearnIR::OnSetActive() {
  SetAnswer(-1);
  CWizardDlg* sheet = Sheet();
  if (!sheet || !HasStepName()) return FALSE;
  const ByteBlob& caps = sheet->state.edited.capabilities;
  // The pointer is tested so that a blob without data gives an empty vector and not a range that
  // starts at null.
  std::vector<uint8_t> bytes(caps.data(), caps.data() ? caps.data() + caps.size() : nullptr);
  // The word at 48 takes four bytes, so fewer than 52 mean that the box does not state the
  // ability, and the page is skipped.
  if (bytes.size() < kLearnBitOffset + 4) return FALSE;
  // Put together lowest byte first: 20 00 00 00 at 48 gives 0x20, which is kLearnBit.
  uint32_t word = bytes[kLearnBitOffset] | bytes[kLearnBitOffset + 1] << 8 |
                  bytes[kLearnBitOffset + 2] << 16 | static_cast<uint32_t>(bytes[kLearnBitOffset + 3]) << 24;
  if (!(word & kLearnBit)) return FALSE;
  CPgBase::OnSetActive();
  InputSlot* slot = CurrentInput();
  if (!slot) {
    ConfigError(L"Unable to get current AV Input");
    return TRUE;
  }
  key_ = ScriptInt(L"ir.key.code", -1);
  if (!mfg::IsValidKeyCode(key_)) {
    ConfigError(FormatText(L"Invalid key code \"%d\" specified in file: \"%s\" , section: %s", key_,
                           ScriptFile(), Section()));
    return TRUE;
  }
  keyName_ = Script(L"ir.key.name");
  if (keyName_.empty()) keyName_ = std::to_wstring(key_);
  slot->SetSourceType(6);
  slot->set_irCodeSet(0x80000000u);
  ShowControl(IDC_WZ_PROGRESS, false);
  SetBusyState(1);
  UpdateStepList();
  // Learning does not start here. OnActionCompleted calls Run once this write of the slot has
  // succeeded.
  if (!ApplyInput(sheet, -1, kCookieMfgInput)) ConfigError(FormatErrorMessage(E_FAIL));
  return TRUE;
}

bool CMfgLearnIR::Run() {
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  if (!session) return false;
  // The file's value, or 20 without one, goes through mfg::LearnTimeoutSeconds; the same result
  // sets the length of the bar and the time sent to the box.
  const int seconds = mfg::LearnTimeoutSeconds(ScriptInt(L"timeout", 20));
  // The bar counts tenths of a second. For 20 seconds it runs from 0 to 200, and OnTimer divides
  // the elapsed milliseconds by 100, so 5000 ms stands at 50.
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE32, 0, seconds * 10);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    ::ShowWindow(bar, SW_SHOW);
  }
  learnStart_ = TickCount();
  SetTimer(kProgressTimer, 500);
  SetBusyState(2);
  if (FAILED(session->LearnIrKey(static_cast<uint8_t>(key_), static_cast<uint8_t>(seconds),
                                 static_cast<uint8_t>(sheet->state.edited.currentInput), kCookieMfgLearn))) {
    // The request was not accepted, so its completion cannot be relied on to hide the bar and
    // record the result; both are done here.
    StopProgress();
    Ran(false);
    return false;
  }
  return true;
}

void CMfgLearnIR::StopProgress() {
  KillTimer(kProgressTimer);
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS)) {
    ::ShowWindow(bar, SW_HIDE);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
}

OptResult CMfgLearnIR::OnTimer(UINT_PTR id) {
  if (id != kProgressTimer) return CMfgRunPage::OnTimer(id);
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS))
    ::SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>((TickCount() - learnStart_) / 100), 0);
  return 0;
}

BOOL CMfgLearnIR::OnKillActive() {
  KillTimer(kProgressTimer);
  return CMfgRunPage::OnKillActive();
}

void CMfgLearnIR::OnActionCompleted(COstrelBoxAction* action) {
  if (action->cookie() == kCookieMfgInput) {
    // Has to come before Run, which sets state 2 for the learning itself.
    SetBusyState(0);
    if (FAILED(action->GetResult())) FinishRun(E_FAIL, action->GetText());
    else Run();
  } else if (action->cookie() == kCookieMfgLearn) {
    StopProgress();
    // A failed learning is a failed attempt and not the end of the run: the operator can run it
    // again or continue.
    Ran(SUCCEEDED(action->GetResult()));
  }
}

const wchar_t* CMfgLearnIR::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.config");
    return IDI_INFORMATION;
  }
  if (BusyState() == 2) {
    *text = FormatText(GetText("hint.learn").c_str(), keyName_);
    return IDI_INFORMATION;
  }
  return CMfgRunPage::GetHint(text);
}

// ---- Test IR ------------------------------------------------------------------------------

CMfgTestIR::CMfgTestIR() : CMfgPage(IDD_MFG_TEST_IR, "mfg.ir.test") {}

BOOL CMfgTestIR::OnSetActive() {
  SetAnswer(-1);
  // The answers stay disabled until a key has been sent since this page was opened.
  passed_ = false;
  if (!HasStepName()) return FALSE;
  CPgBase::OnSetActive();
  if (!CurrentInput()) {
    ConfigError(L"Unable to get current AV Input");
    return TRUE;
  }
  key_ = ScriptInt(L"ir.key.code", -1);
  if (!mfg::IsValidKeyCode(key_)) {
    ConfigError(FormatText(L"Invalid key code \"%d\" specified in file: \"%s\" , section: %s", key_,
                           ScriptFile(), Section()));
    return TRUE;
  }
  keyName_ = Script(L"ir.key.name");
  if (keyName_.empty()) keyName_ = std::to_wstring(key_);
  ::SetDlgItemTextW(m_hWnd, IDC_MFG_TEST_KEY, keyName_.c_str());
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(true);
  UpdateStepList();
  return TRUE;
}

OptResult CMfgTestIR::OnCommand(UINT id, UINT code, HWND control) {
  if (id != IDC_MFG_TEST_KEY || code != BN_CLICKED) return CMfgPage::OnCommand(id, code, control);
  // A click while a request is running is swallowed, so two sequences cannot overlap.
  if (IsBusy()) return 0;
  CAVIRCode irCode;
  InputSlot* slot = CurrentInput();
  // With a setup code in the test file the slot is written first, and the key follows when that
  // write completes. Without a code the key goes out at once, with the settings the box already
  // has.
  if (slot && ReadTestIrSetupCode(&irCode, true)) {
    slot->SetSourceType(irCode.kind);
    slot->set_irCodeSet((slot->irCodeSet() & 0xFFFF0000u) | irCode.number);
    SetBusyState(1);
    if (!ApplyInput(Sheet(), -1, kCookieMfgInput)) ConfigError(FormatErrorMessage(E_FAIL));
  } else {
    SendKey();
  }
  return 0;
}

void CMfgTestIR::SendKey() {
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  if (!session) return;
  ::Sleep(500);
  // The cast leaves the upper half zero: key 37 gives 0x00000025.
  const uint32_t entry = static_cast<uint16_t>(key_);  // the key, then a delay of 0
  // Busy only after the request was accepted; otherwise no completion would bring the page back to
  // 0.
  if (SUCCEEDED(session->SendIrCodes(&entry, 1, 255, kCookieMfgKey))) SetBusyState(2);
}

void CMfgTestIR::OnActionCompleted(COstrelBoxAction* action) {
  // Not tied to a cookie: any failed action that arrives here ends the run.
  if (FAILED(action->GetResult())) {
    SetBusyState(0);
    FinishRun(E_FAIL, action->GetText());
    return;
  }
  if (action->cookie() == kCookieMfgInput) {
    SetBusyState(0);
    SendKey();
  } else if (action->GetType() == kActionSendIrCodes) {
    // This says only that the codes were sent. Whether the key had its effect is for the operator
    // to answer, so the flag does no more than enable the answer buttons.
    passed_ = true;
    SetBusyState(0);
  }
}

void CMfgTestIR::UpdateControls() {
  if (m_hWnd) {
    EnableControl(IDC_MFG_TEST_KEY, !IsBusy());
    for (int id = IDC_MFG_ANSWER_YES; id <= IDC_MFG_ANSWER_OTHER; ++id) EnableControl(id, !IsBusy() && passed_);
  }
  CMfgPage::UpdateControls();
}

const wchar_t* CMfgTestIR::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.set.ir.code");
    return IDI_INFORMATION;
  }
  if (BusyState() == 2) {
    *text = FormatText(GetText("hint.key.sending").c_str(), keyName_);
    return IDI_INFORMATION;
  }
  return CMfgPage::GetHint(text);
}

LRESULT CMfgTestIR::OnWizardNext() {
  if (!CanGoNext()) return -1;
  LogVerdict(mfg::AnswerName(answer_));
  return 0;
}

// ---- Test command -------------------------------------------------------------------------

CMfgTestCmd::CMfgTestCmd(const char* section) : CMfgRunPage(IDD_MFG_TEST_CMD, section) {}

BOOL CMfgTestCmd::OnSetActive() {
  SetAnswer(-1);
  if (!HasStepName()) return FALSE;
  CPgBase::OnSetActive();
  ShowControl(IDC_WZ_PROGRESS, false);
  UpdateStepList();
  return Run() ? TRUE : FALSE;
}

bool CMfgTestCmd::Run() {
  const int command = ScriptInt(L"test.cmd", -1);
  // With no command in the section there is nothing to test; OnSetActive passes the false on and
  // the page is skipped without an error.
  if (command < 0) return false;
  CWizardDlg* sheet = Sheet();
  COstrelBoxSession* session = sheet ? sheet->Session() : nullptr;
  SetBusyState(1);
  if (!session || FAILED(session->SendTestCommand(static_cast<uint32_t>(command),
                                                  static_cast<uint32_t>(ScriptInt(L"test.param.2", 0)),
                                                  static_cast<uint32_t>(ScriptInt(L"test.param.3", 0)),
                                                  kCookieMfgCommand))) {
    Ran(false);
  }
  // True even when sending failed: Ran(false) has recorded that, and the page must stay up so that
  // the operator can see it and run the test again.
  return true;
}

void CMfgTestCmd::OnActionCompleted(COstrelBoxAction* action) {
  if (action->cookie() == kCookieMfgCommand) Ran(SUCCEEDED(action->GetResult()));
}

// ---- Video event --------------------------------------------------------------------------

CVideoEventTest::CVideoEventTest(const char* section) : CMfgTestCmd(section) {}

BOOL CVideoEventTest::OnSetActive() {
  SetAnswer(-1);
  CWizardDlg* sheet = Sheet();
  // The counterpart of the check in CMfgAvInput: only steps with "event" as their output are
  // handled here.
  if (!sheet || !HasStepName() || _wcsicmp(Script(L"Output").c_str(), L"event") != 0) return FALSE;
  CPgBase::OnSetActive();
  ShowControl(IDC_WZ_PROGRESS, false);
  UpdateStepList();
  BoxConfig& config = sheet->state.edited;
  input_ = config.FindInput(3);
  if (input_ < 0) {
    ConfigError(FormatText(L"This device does NOT support input \"%s\" specified in file: \"%s\" , section: [%s]",
                           L"COAX", ScriptFile(), Section()));
    return TRUE;
  }
  if (int source = mfg::SourceTypeOfName(AsU16(Script(L"SourceType"))); source >= 0)
    config.GetInput(input_).SetSourceType(static_cast<uint32_t>(source));
  sheet->StopPreview();
  passed_ = false;
  ran_ = true;  // counted from here on: a wait that ends without a signal failed
  SetBusyState(1);
  COstrelBoxSession* session = sheet->Session();
  // The event wait is requested here already, before the input is selected. Its completion brings
  // the step's verdict. When the input cannot be written, no wait is requested.
  if (!ApplyInput(sheet, input_, kCookieMfgInput) || !session ||
      FAILED(session->QueueEventWait(kCookieMfgEvent)))
    ConfigError(FormatErrorMessage(E_FAIL));
  return TRUE;
}

// The steps follow each other by cookie: the written input leads to its selection, the selection
// starts the preview and the countdown, and the event decides the result.
void CVideoEventTest::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  if (action->cookie() == kCookieMfgInput) {
    if (FAILED(action->GetResult())) {
      SetBusyState(0);
      FinishRun(E_FAIL, action->GetText());
      return;
    }
    SetBusyState(1);
    if (!SelectCurrentInput(sheet, input_)) ConfigError(FormatErrorMessage(E_FAIL));
  } else if (action->cookie() == kCookieMfgSelect) {
    // Provisional: the completion of the event wait sets the answer again from its own result.
    SetAnswer(SUCCEEDED(action->GetResult()) ? 1 : 0);
    SetBusyState(1);
    sheet->StartPreview();
    StartCountdown(kEventWaitSeconds);
  } else if (action->cookie() == kCookieMfgEvent) {
    passed_ = SUCCEEDED(action->GetResult());
    SetAnswer(passed_ ? 1 : 0);
    SetBusyState(0);
    sheet->StopPreview();
    SetPageButtons(true, true, true);
  }
}

void CVideoEventTest::OnWaitTimer() {
  CMfgTestCmd::OnWaitTimer();
  // State 0 after the base class's turn means that nothing is being waited for any more, so the
  // countdown must not tick on.
  if (BusyState() == 0) {
    KillTimer(kCountdownTimer);
    OnWaitEnded();
  }
}

void CVideoEventTest::OnWaitEnded() {
  CMfgTestCmd::OnWaitEnded();
  SetPageButtons(true, true, true);
  // The preview is stopped here as well as in OnActionCompleted, because the wait can end without
  // the event.
  if (CWizardDlg* sheet = Sheet()) sheet->StopPreview();
}

void CVideoEventTest::UpdateControls() {
  if (m_hWnd) {
    // This test is not repeated from its page, so the button is hidden. The call below goes
    // straight to CMfgPage, since CMfgRunPage's version would set the run button too.
    ShowControl(IDC_MFG_RUN_TEST, false);
    EnableControl(IDC_MFG_CONTINUE, !IsBusy());
  }
  CMfgPage::UpdateControls();
}

// Replaces CMfgRunPage's version: answer 0 does not start the test again here, and no verdict is
// logged.
LRESULT CVideoEventTest::OnWizardNext() { return CanGoNext() ? 0 : -1; }

// ---- Finish -------------------------------------------------------------------------------

CMfgFinish::CMfgFinish() : CPgBase(IDD_MFG_FINISH, "mfg.finish") {
  m_psp.dwFlags &= ~PSP_HASHELP;
  headerStyle = 1;
  showsVolume = false;
}

BOOL CMfgFinish::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  CPgBase::OnSetActive();
  HRESULT hr = sheet->GetTestSummary(&message_);
  const char* key;
  const char* word;
  // E_ABORT is a failure code as well, so it has to be tested before FAILED or a cancelled test
  // would be shown as a failed one.
  if (hr == E_ABORT) {
    icon_ = IDI_WARNING;
    key = "message.cancel";
    word = "CANCELLED";
  } else if (FAILED(hr)) {
    icon_ = IDI_HAND;
    key = "message.failed";
    word = "FAILED";
  } else {
    icon_ = IDI_INFORMATION;
    key = "message.ok";
    word = "PASSED";
  }
  ::SetDlgItemTextW(m_hWnd, IDC_MFG_VERDICT, GetText(key).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_MFG_COMMENTS, L"");
  SetPageButtons(true, false, false);
  // The outcome is fixed now, so there is nothing left to cancel. OnWizardBack enables the button
  // again for the next box.
  EnableSheetButton(IDCANCEL, false);
  if (IDebugLog* log = TestLog()) {
    log->Print(3, kMfgTestTag, "\nRESULT: %s\n", word);
    // A plain E_FAIL gets the result word only. Other failure codes, E_ABORT among them, also get
    // their message.
    if (FAILED(hr) && hr != E_FAIL) {
      log->Indent(1);
      log->Print(3, kMfgTestTag, "%s\n", Narrow(message_).c_str());
      log->Indent(-1);
    }
  }
  return TRUE;
}

void CMfgFinish::UpdateControls() {
  std::wstring text;
  const wchar_t* icon = GetHint(&text);
  ShowHint(icon, text);
}

const wchar_t* CMfgFinish::GetHint(std::wstring* text) {
  *text = message_;
  return icon_;
}

void CMfgFinish::LogComments() {
  // Takes at most 2047 characters and the closing zero; a longer comment is cut off.
  wchar_t buffer[2048] = {};
  if (m_hWnd) ::GetDlgItemTextW(m_hWnd, IDC_MFG_COMMENTS, buffer, 2048);
  std::wstring comments = buffer;
  size_t first = comments.find_first_not_of(L" \t\r\n");
  // Empty or blank comments leave no line in the log.
  if (first == std::wstring::npos) return;
  // Trims both ends: in "  ok " the first kept character is at 2 and the last at 3, so 3 - 2 + 1 =
  // 2 characters remain.
  comments = comments.substr(first, comments.find_last_not_of(L" \t\r\n") - first + 1);
  if (IDebugLog* log = TestLog()) {
    log->Indent(1);
    log->Print(3, kMfgTestTag, "Comments: %s\n", Narrow(comments).c_str());
    log->Indent(-1);
  }
}

LRESULT CMfgFinish::OnWizardBack() {
  // Written before the page is left, as in OnWizardFinish, because the comments exist only in the
  // edit field.
  LogComments();
  EnableSheetButton(IDCANCEL, true);
  // A page's dialog id as the result sends the wizard to that page instead of the previous one.
  // The login page then clears the last box's result and answers as it opens.
  return IDD_MFG_LOGIN;  // the next box
}

BOOL CMfgFinish::OnWizardFinish() {
  LogComments();
  return TRUE;
}

}  // namespace ox::wizard
