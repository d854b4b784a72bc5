/*
 * Takes the user from device type to brand to model to IR code for the current input, and proves
 * the code by sending a test key. The pages share one AvRoad, which holds the code database and
 * the chosen model, and they write each choice into the sheet's edited state, where the next page
 * reads it. A chosen model already carries its code, so the last page hides the code list. That
 * page then works through asynchronous box actions: update the IR database, write the input
 * descriptor, read back the key map, send the test key. Each completion starts the next step, and
 * the busy state tells which one is running.
 */
#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "core/box/box_log.h"
#include "core/lang/text_format.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/util/wide.h"
#include "core/values/country_file.h"
#include "core/wizard/av/av_list.h"
#include "core/wizard/av/av_pages.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/av/av_road.h"
#include "core/wizard/av/av_rules.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"

namespace ox::wizard {

using namespace avlist;

namespace {

// Row key for the "none of these" entry on the brand and model pages. It is compared with real
// brands and model ids, so it has to be a text that none of them uses.
constexpr wchar_t kOther[] = L"<other>";

// The key delay, digit count and enter flag of an input's descriptor.
int KeyDelay(const InputSlot& slot) { return slot.descriptor[46] | slot.descriptor[47] << 8; }
// The delay is stored low byte first: 500 is 0x01F4, so byte 46 gets 0xF4 and byte 47 gets 0x01.
// KeyDelay puts them together in the same order.
void SetKeyDelay(InputSlot& slot, int delay) {
  slot.descriptor[46] = static_cast<uint8_t>(delay);
  slot.descriptor[47] = static_cast<uint8_t>(delay >> 8);
}

bool IsTunerSource(uint32_t type) { return type >= 32 && type <= 34; }
// Source types of devices without IR control (none and "no control").
bool IsUncontrolledSource(uint32_t type) { return type == 0 || type == 2; }

// Characters outside ASCII become '?', so the result is only faithful for ASCII keys and brands.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(AsWide(text)); }

// The current input's code: its source type and device code number.
CAVIRCode InputCode(const InputSlot& slot) {
  return CAVIRCode(static_cast<uint16_t>(slot.irCodeSet()), static_cast<uint16_t>(slot.deviceType()));
}

}  // namespace

// ---- Shared state ----------------------------------------------------------------------

CAVDatabase* AvRoad::Database(CWizardDlg* sheet) {
  // Opens the database lazily and again whenever the IR board number changes. The result is null
  // without a sheet or when no database is open for the board.
  if (!sheet) return nullptr;
  int board = sheet->state.baseline.irBlasterVersion;
  if (board != openedBoard) {
    // Recorded before the attempt, so a board without a database is tried and logged once, not on
    // every call.
    openedBoard = board;
    if (!database.Open(DefaultAvDatabaseFolder().c_str(), board))
      BoxLog(1, "WZAV", "No IR code database for IR board %d\n", board);
  }
  return database.IsOpen() ? &database : nullptr;
}

bool AvRoad::FirstTime(CWizardDlg* sheet) const {
  return sheet && (sheet->Mode() == 0 || sheet->state.Unconfigured());
}

// Makes a model the current choice, or drops it when chosen is null. The model is copied, so the
// caller's pointer only has to live for the call.
void AvRoad::SetCurrentModel(CWizardDlg* sheet, const CAVModel* chosen) {
  if (!sheet) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  if (chosen) {
    model = *chosen;
    input.descriptor[44] = static_cast<uint8_t>(chosen->digits);
    input.descriptor[45] = static_cast<uint8_t>(chosen->enter);
    SetKeyDelay(input, chosen->delay);
    input.SetSourceType(chosen->code.kind);
    input.set_irCodeSet(chosen->code.number);
    return;
  }
  // Without a model the digit count, enter flag and key delay return to what was read from the
  // box. Source type and code set stay as they are, for the set-up page to replace.
  model.reset();
  const InputSlot& read = sheet->state.baseline.GetInput(-1);
  input.descriptor[44] = read.descriptor[44];
  input.descriptor[45] = read.descriptor[45];
  SetKeyDelay(input, KeyDelay(read));
}

// Starts a read of one input's settings; a negative input means the current one. True means only
// that the request was accepted, as the data comes with the action's completion.
bool ReadInputConfig(CWizardDlg* sheet, uint8_t bits, int input, uint32_t cookie) {
  if (!sheet || !sheet->Session()) return false;
  if (input < 0) input = static_cast<int>(sheet->state.edited.currentInput);
  // The current input number comes from box state, so it is range-checked as well as a number
  // given by the caller.
  if (input < 0 || input >= kMaxInputs) return false;
  return sheet->Session()->ReadConfig(BoxConfigMask::InitForInput(input, bits), cookie) == S_OK;
}

// ---- Key lists -------------------------------------------------------------------------

CWzAvKeyList::CWzAvKeyList(UINT templateId, const char* section, AvRoadPtr road)
    : CPgBase(templateId, section), road_(std::move(road)) {}

BOOL CWzAvKeyList::OnInitDialog() {
  CPgBase::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  PrepareList(list, 16);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  return TRUE;
}

// Rows hold indices into keys_, so the two are emptied together; a row left behind would point at
// a wrong or absent key.
void CWzAvKeyList::Clear() {
  ListView_DeleteAllItems(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST));
  keys_.clear();
}

// The item data is the key's index rather than the row number, so a row still finds its key if the
// list orders its rows differently.
void CWzAvKeyList::Add(const std::wstring& text, const std::wstring& key) {
  keys_.push_back(key);
  AddItem(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), text, static_cast<LPARAM>(keys_.size() - 1));
}

// Moves the selection between the list and a key. Loading picks the first key equal to it without
// regard to case, or passes -1 when none matches. Saving leaves the caller's key untouched when no
// valid row is selected.
void CWzAvKeyList::ExchangeKey(CDataExchange* dx, std::wstring& key) {
  LPARAM data = -1;
  if (!dx->m_bSaveAndValidate) {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (CompareStringOrdinal(keys_[i].c_str(), -1, key.c_str(), -1, TRUE) == CSTR_EQUAL) {
        data = static_cast<LPARAM>(i);
        break;
      }
  }
  DDX_ListViewItemData(dx, IDC_WZ_AV_LIST, data);
  if (dx->m_bSaveAndValidate && data >= 0 && static_cast<size_t>(data) < keys_.size()) key = keys_[data];
}

bool CWzAvKeyList::CanGoNext() {
  return SelectedData(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), -1) >= 0 && !IsBusy();
}

OptResult CWzAvKeyList::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_AV_LIST) {
    if (header.code == LVN_ITEMCHANGED) {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      // Reacts only when the selected bit flips, not on focus changes, and not while the page
      // itself fills the list. Moving from one row to another reports twice, once for each row.
      if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) &&
          !exchanging_) {
        dirty_ = true;
        UpdateControls();
      }
      return 0;
    }
    if (header.code == NM_DBLCLK) {
      // PSM_PRESSBUTTON would press Next whatever the page thinks, so the double click asks
      // CanGoNext first.
      if (CanGoNext()) ::PostMessageW(::GetParent(m_hWnd), PSM_PRESSBUTTON, PSBTN_NEXT, 0);
      return 0;
    }
  }
  return CPgBase::OnNotify(header);
}

// ---- Device type -----------------------------------------------------------------------

CWzAvDeviceType::CWzAvDeviceType(AvRoadPtr road)
    : CWzAvKeyList(IDD_WZ_AV_DEVICE_TYPE, "wz.av.device.type", std::move(road)) {}

BOOL CWzAvDeviceType::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskAvInputs) || !road_->DatabaseOpen(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  // Inputs with a tuner source have no external device to pick, so this page and the three after
  // it decline to open for them.
  if (IsTunerSource(input.deviceType())) return FALSE;
  Clear();
  std::wstring status = FormatText(GetText("hint.select").c_str(), Wide(input.GetInputTypeText()).c_str());
  status += GetText("hint.select.add");
  SetStatus(0, status);
  ExchangeData(false);
  return TRUE;
}

void CWzAvDeviceType::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  CAVDatabase* db = road_->Database(sheet);
  if (!sheet || !db) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  std::wstring key = Wide(input.GetDeviceTypeKey());
  if (!dx->m_bSaveAndValidate) {
    Clear();
    std::vector<std::wstring> types;
    db->GetDeviceTypes(&types);
    uint32_t kind = input.inputType();
    // Input kinds 1 to 4 map to flag bits 16 to 19: kind 3 gives 1 << 18. Any other kind gives 0,
    // and the loop below then offers no type at all.
    uint32_t onKind = kind >= 1 && kind <= 4 ? 1u << (16 + kind - 1) : 0;
    for (const std::wstring& type : types) {
      if (!onKind || !DeviceTypeHasFlags(type.c_str(), onKind) ||
          !DeviceTypeHasFlags(type.c_str(), kDeviceTypeOffered))
        continue;
      // A type without a display name is listed under its raw key, so it can still be chosen.
      std::wstring name = LookupAvdbName(type.c_str(), FALSE);
      Add(name.empty() ? type : name, type);
    }
  }
  ExchangeKey(dx, key);
  if (dx->m_bSaveAndValidate) input.SetDevice(Narrow(key).c_str(), nullptr, false);
}

// ---- Brand -----------------------------------------------------------------------------

CWzAvDeviceBrand::CWzAvDeviceBrand(AvRoadPtr road)
    : CWzAvKeyList(IDD_WZ_AV_DEVICE_BRAND, "wz.av.device.brand", std::move(road)) {}

BOOL CWzAvDeviceBrand::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskAvInputs) || !road_->DatabaseOpen(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  // Besides tuners, this skips inputs not yet configured and those whose source type is 0 or 2,
  // since there is no IR device to name a brand for.
  if (!input.IsConfigured() || IsUncontrolledSource(input.deviceType()) || IsTunerSource(input.deviceType()))
    return FALSE;
  Clear();
  ExchangeData(false);
  return TRUE;
}

void CWzAvDeviceBrand::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  CAVDatabase* db = road_->Database(sheet);
  if (!sheet || !db) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  std::wstring type = Wide(input.GetDeviceTypeKey());
  std::wstring brand = Wide(input.GetBrand());
  if (!dx->m_bSaveAndValidate) {
    SetStatus(0, GetText(DeviceTypeHasFlags(type.c_str(), kDeviceTypeRecorder) ? "hint.dvr" : "hint.nondvr"));
    Clear();
    std::vector<std::wstring> brands;
    db->GetBrands(type.c_str(), &brands);
    for (const std::wstring& b : brands) Add(b, b);
    Add(GetText("brand.other"), kOther);
  }
  ExchangeKey(dx, brand);
  // The "other" row is saved as an empty brand. The narrowed temporary lives until the end of the
  // full statement, so its pointer is valid throughout the call.
  if (dx->m_bSaveAndValidate) input.SetDevice(nullptr, brand == kOther ? "" : Narrow(brand).c_str(), false);
}

// ---- Model -----------------------------------------------------------------------------

CWzAvDeviceModel::CWzAvDeviceModel(AvRoadPtr road)
    : CWzAvKeyList(IDD_WZ_AV_DEVICE_MODEL, "wz.av.device.model", std::move(road)) {}

BOOL CWzAvDeviceModel::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskAvInputs)) return FALSE;
  CAVDatabase* db = road_->Database(sheet);
  if (!db) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  if (!input.IsConfigured() || IsUncontrolledSource(input.deviceType()) || IsTunerSource(input.deviceType()))
    return FALSE;
  Clear();
  std::wstring type = Wide(input.GetDeviceTypeKey()), brand = Wide(input.GetBrand());
  db->GetModels(type.c_str(), brand.c_str(), models_);
  // With no models to offer, the page drops any earlier model before it declines. Otherwise the
  // set-up page would stay in model mode with a model of another brand.
  if (models_.empty()) {
    road_->SetCurrentModel(sheet, nullptr);
    return FALSE;
  }
  ExchangeData(false);
  return TRUE;
}

void CWzAvDeviceModel::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  // No current model selects the "other" row, which is how a user who chose to enter a code by
  // hand finds the page again.
  std::wstring id = road_->model ? Wide(road_->model->id) : std::wstring(kOther);
  if (!dx->m_bSaveAndValidate) {
    Clear();
    for (const CAVModel& m : models_) Add(Wide(m.name), Wide(m.id));
    Add(GetText("model.other"), kOther);
  }
  ExchangeKey(dx, id);
  if (!dx->m_bSaveAndValidate) return;
  // The "other" key equals no model id, so chosen stays null and SetCurrentModel switches the
  // set-up page to its code list.
  const CAVModel* chosen = nullptr;
  for (const CAVModel& m : models_)
    if (Wide(m.id) == id) {
      chosen = &m;
      break;
    }
  road_->SetCurrentModel(sheet, chosen);
}

// ---- IR set-up code --------------------------------------------------------------------

namespace {
struct DelayOption {
  const char* key;
  int milliseconds;
};
// The milliseconds become the combo's item data and are what is saved in the descriptor; the keys
// only name the texts.
constexpr DelayOption kDelays[] = {{"fast", 0}, {"medium", 500}, {"slow", 1000}};
}  // namespace

CWzIrSetupCode::CWzIrSetupCode(AvRoadPtr road)
    : CPgBase(IDD_WZ_IR_SETUP_CODE, "wz.ir.setup.code"), road_(std::move(road)) {}

BOOL CWzIrSetupCode::OnInitDialog() {
  CPgBase::OnInitDialog();
  PrepareList(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), 16);
  ::SendDlgItemMessageW(m_hWnd, IDC_WZ_IR_CODE, EM_LIMITTEXT, 5, 0);
  HWND combo = ::GetDlgItem(m_hWnd, IDC_WZ_IR_DELAY);
  for (const DelayOption& option : kDelays) {
    std::wstring text = GetText(option.key);
    // The index returned by CB_ADDSTRING is used for the item data, so the pairing holds even if
    // the combo sorts its entries.
    LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(combo, CB_SETITEMDATA, at, option.milliseconds);
  }
  return TRUE;
}

// With a model the code is already known and its controls are hidden. They are still filled,
// because EnteredCode reads them in both modes.
bool CWzIrSetupCode::ModelMode() const { return road_->model.has_value(); }

BOOL CWzIrSetupCode::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !(sheet->taskBits & kTaskAvInputs) || !road_->DatabaseOpen(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  if (!input.IsConfigured() || IsUncontrolledSource(input.deviceType()) || IsTunerSource(input.deviceType()))
    return FALSE;
  ListView_DeleteAllItems(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST));
  // Must come before ApplyCode: loading fills the controls that EnteredCode reads and resets
  // lastSent_, so the code is sent afresh on each activation.
  ExchangeData(false);
  std::wstring name = Wide(input.GetDisplayName());
  bool codes = !ModelMode();
  for (int id : {IDC_WZ_AV_LIST, IDC_WZ_IR_CODE, IDC_WZ_IR_CODE_LABEL, IDC_WZ_IR_PROMPT_CODES}) {
    ShowControl(id, codes);
    EnableControl(id, codes);
  }
  ShowControl(IDC_WZ_IR_PROMPT_MODEL, !codes);
  if (codes)
    ::SetDlgItemTextW(m_hWnd, IDC_WZ_IR_PROMPT_CODES,
                      FormatText(GetText("prompt.show.codes").c_str(), name.c_str(), name.c_str()));
  else
    ::SetDlgItemTextW(m_hWnd, IDC_WZ_IR_PROMPT_MODEL,
                      FormatText(GetText("prompt.hide.codes").c_str(), name.c_str(), name.c_str(), name.c_str()));
  // Cleared before ApplyCode, which sets it again when a code is sent during first-time set-up.
  keyTestRequired_ = false;
  ChooseTestKey();
  ApplyCode();
  return TRUE;
}

BOOL CWzIrSetupCode::OnKillActive() {
  // The test button turns control mode on; leaving the page turns it off again.
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CPgBase::OnKillActive();
}

void CWzIrSetupCode::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  CAVDatabase* db = road_->Database(sheet);
  if (!sheet || !db) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  HWND combo = ::GetDlgItem(m_hWnd, IDC_WZ_IR_DELAY);
  if (!dx->m_bSaveAndValidate) {
    // The delay is snapped to a value the combo can show. Saving compares with this snapped value,
    // so a stored delay between the three choices survives unless the user picks a different
    // entry.
    loadedDelay_ = SnapDelay(KeyDelay(input));
    DWORD_PTR delay = static_cast<DWORD_PTR>(loadedDelay_);
    ExchangeComboItemData(FALSE, m_hWnd, IDC_WZ_IR_DELAY, delay);
    ListView_DeleteAllItems(list);
    codes_.clear();
    std::wstring type = Wide(input.GetDeviceTypeKey()), brand = Wide(input.GetBrand());
    db->GetCodes(type.c_str(), brand.c_str(), codes_);
    for (size_t i = 0; i < codes_.size(); ++i)
      AddItem(list, FormatText(L"Code %d", static_cast<int>(i + 1)), static_cast<LPARAM>(codes_[i].Word()));
    CAVIRCode current = InputCode(input);
    LPARAM word = static_cast<LPARAM>(current.Word());
    bool listed = std::any_of(codes_.begin(), codes_.end(), [&](const CAVIRCode& c) { return c.SameCode(current); });
    std::wstring shown;
    // A known code selects its row and leaves the edit empty. A code missing from the list is
    // shown as text, and an empty code number shows nothing.
    if (listed) {
      ExchangeListViewItemData(FALSE, m_hWnd, IDC_WZ_AV_LIST, word);
    } else if (current.number != CAVIRCode::kEmptyNumber) {
      shown = Wide(current.ToString());
    }
    // Setting the text raises EN_CHANGE at once; the flag keeps OnCommand from taking it for
    // typing.
    exchanging_ = true;
    ::SetDlgItemTextW(m_hWnd, IDC_WZ_IR_CODE, shown.c_str());
    exchanging_ = false;
    // Forgets the last code sent, so ApplyCode does not skip the loaded one as a repeat.
    lastSent_ = CAVIRCode();
    return;
  }
  dx->PrepareEditCtrl(IDC_WZ_IR_CODE);
  std::optional<CAVIRCode> code = EnteredCode();
  // The lines below dereference code without a check, so this call has to leave the function, as a
  // failed dialog data exchange does.
  if (!code) FailField(dx, GetText("msg.err.code"), 2);
  LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (at != CB_ERR) {
    int delay = static_cast<int>(::SendMessageW(combo, CB_GETITEMDATA, at, 0));
    if (delay != loadedDelay_) SetKeyDelay(input, delay);
  }
  input.SetSourceType(code->kind);
  input.set_irCodeSet(code->number);
}

// Reads the code the controls stand for. Typed text wins over the list, and text that does not
// parse gives no code rather than falling back to the selected row.
std::optional<CAVIRCode> CWzIrSetupCode::EnteredCode() {
  wchar_t buffer[32] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_WZ_IR_CODE, buffer, 32);
  std::wstring text = buffer;
  size_t first = text.find_first_not_of(L" \t"), last = text.find_last_not_of(L" \t");
  // Trims blanks at both ends: for " 123 " first is 1 and last is 3, so three characters from
  // position 1 remain. Text of blanks only counts as empty.
  text = first == std::wstring::npos ? L"" : text.substr(first, last - first + 1);
  if (!text.empty()) {
    CAVIRCode code;
    if (!code.Parse(AsU16(text)) || code.number == CAVIRCode::kEmptyNumber) return std::nullopt;
    return code;
  }
  LPARAM word = SelectedData(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), -1);
  if (word == -1) return std::nullopt;
  CAVIRCode code;
  code.SetWord(static_cast<uint32_t>(word));
  return code;
}

// Picks the key from the key map last read, preferring the model's test command if there is a
// model, and puts its name on the button. Call it again whenever that map or the model changes.
bool CWzIrSetupCode::ChooseTestKey() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return false;
  int32_t command = road_->model ? road_->model->testCommand : 0;
  // Qualified because the member of the same name hides the free function.
  testKey_ = ox::wizard::ChooseTestKey(sheet->state.baseline.irCodes,
                                       sheet->state.edited.GetInput(-1).deviceType(), command);
  ::SetDlgItemTextW(m_hWnd, IDC_WZ_IR_TEST, TestKeyName().c_str());
  return testKey_.has_value();
}

bool CWzIrSetupCode::TestKeyAvailable() const {
  CWizardDlg* sheet = Sheet();
  return sheet && ox::wizard::TestKeyAvailable(testKey_, sheet->state.baseline.irCodes);
}

std::wstring CWzIrSetupCode::TestKeyName() {
  bool numbered = false;
  const char* key = TestKeyNameKey(testKey_, &numbered);
  std::wstring text = GetText(key);
  // Falls back to the generic numbered name, so the button and hints do not end up without a key
  // name.
  if (text.empty() && !numbered && testKey_) {  // a named key without its text
    key = "command.name.default";
    numbered = true;
    text = GetText(key);
  }
  if (numbered) text = FormatText(text.c_str(), static_cast<int>(testKey_ ? *testKey_ : 0));
  return text;
}

// Starts sending the entered code and returns true if it did so. False means no session, no valid
// code, or the same code as last time, and the caller then carries on with its own work.
bool CWzIrSetupCode::ApplyCode() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !sheet->Session()) return false;
  std::optional<CAVIRCode> code = EnteredCode();
  if (!code || code->SameCode(lastSent_)) return false;
  // Set before anything is sent, because the completion handler and UpdateControls call back into
  // ApplyCode and would otherwise send the same code again.
  lastSent_ = *code;
  if (road_->FirstTime(sheet)) keyTestRequired_ = true;
  int board = sheet->state.baseline.irBlasterVersion;
  std::wstring name;
  ComPtr<IStream> stream;
  std::vector<uint8_t> blob;
  // If the database has data for this code, the box gets that first and WriteCode follows from its
  // completion. Without data, or if the box refuses the request, the code is written directly.
  if (road_->database.OpenIrBlob(board, *code, &name, &stream) && ReadIrBlob(stream.Get(), &blob)) {
    SetBusyState(2);
    if (sheet->Session()->UpdateIrDatabase(code->kind, code->number, blob.data(),
                                           static_cast<uint32_t>(blob.size()), kCookieIrCode) == S_OK)
      return true;
    BoxLog(1, "WZAV", "IR code blob refused; the code goes without it\n");
  }
  WriteCode();
  return true;
}

void CWzIrSetupCode::WriteCode() {
  CWizardDlg* sheet = Sheet();
  SetBusyState(1);
  InputSlot& input = sheet->state.edited.GetInput(-1);
  // Uses lastSent_ and not the controls, which may have changed while the database update was
  // running.
  input.SetSourceType(lastSent_.kind);
  input.set_irCodeSet(lastSent_.number);
  // The old key map belongs to the previous code. Clearing it keeps the test key from counting as
  // available until the new map has been read.
  sheet->state.baseline.ClearIrCodes();
  if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieIrCode)) SetBusyState(0);
}

void CWzIrSetupCode::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  // Takes this page's cookie and also 0, the cookie with which the key map is read below.
  if (!sheet || (action->cookie() != 0 && action->cookie() != kCookieIrCode)) return;
  // A code chosen meanwhile goes first; the rest of this one's steps lapse.
  if (ApplyCode()) return;
  if (FAILED(action->GetResult())) {
    SetBusyState(0);
    SetStatus(2, action->GetText());
    return;
  }
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  switch (action->GetType()) {
    case kActionIrDatabase:
      WriteCode();
      break;
    // The box has taken the descriptor; the key map for the new code is requested next, since the
    // test key is chosen from it.
    case kActionConfigSet: {
      SetBusyState(3);
      BoxConfigMask mask;
      mask.parts = kPartIrCodes;
      if (sheet->Session()->ReadConfig(mask, 0) != S_OK) SetBusyState(0);
      break;
    }
    case kActionConfigGet: {
      BoxConfigMask mask;
      mask.parts = kPartIrCodes;
      sheet->state.baseline.CopyFrom(static_cast<COXActionConfigGet*>(action)->GetCollected(), mask);
      // Runs after the copy and before the busy state ends, so that the controls are updated with
      // the new test key.
      ChooseTestKey();
      SetBusyState(0);
      if (TestKeyAvailable()) {
        std::wstring text;
        uint32_t type = input.deviceType();
        if (type != 6 && type != 9) {
          text = FormatText(GetText("hint.check.tv.mode").c_str(), Wide(input.GetDisplayName()).c_str());
          text += L" ";
        }
        text += FormatText(GetText("hint.test.code").c_str(), TestKeyName().c_str());
        SetStatus(0, text);
      } else {
        SetStatus(1, GetText(IsControlVisible(IDC_WZ_AV_LIST) ? "hint.no.code" : "hint.no.code.model"));
      }
      break;
    }
    case kActionSendIrCodes: {
      // Cleared before the busy state ends, so the update this causes can already enable Next.
      keyTestRequired_ = false;
      SetBusyState(0);
      std::wstring text;
      if (!ModelMode()) {
        text = FormatText(GetText("hint.key.sent").c_str(), TestKeyName().c_str());
        HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
        int selected = ListView_GetNextItem(list, -1, LVNI_SELECTED);
        // Adds the last-code hint on the final row: with 4 codes that is index 3. The check for >=
        // 0 matters for an empty list, where "no selection" and count - 1 are both -1.
        if (selected >= 0 && selected == ListView_GetItemCount(list) - 1)
          text += FormatText(GetText("hint.last.code").c_str(), Wide(input.GetDisplayName()).c_str());
      } else {
        text = FormatText(GetText("hint.key.sent.model").c_str(), TestKeyName().c_str());
      }
      SetStatus(0, text);
      break;
    }
    default:
      break;
  }
}

OptResult CWzIrSetupCode::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_IR_CODE && code == EN_CHANGE) {
    // Typing only marks the entry as pending; the next UpdateControls takes it up.
    if (!exchanging_ && shown_) {
      dirty_ = true;
      pendingEntry_ = 1;
    }
    return 0;
  }
  if (id == IDC_WZ_IR_TEST && code == BN_CLICKED) {
    CWizardDlg* sheet = Sheet();
    if (!sheet || !sheet->Session() || !TestKeyAvailable() || IsBusy()) return 0;
    SetStatus(0, L"");
    sheet->SetControlMode(true);  // the preview shows the device's answer at once
    uint32_t entry = *testKey_;  // the key as a 16-bit word, then a delay of 0
    if (sheet->Session()->SendIrCodes(&entry, 1, 255, 0) == S_OK) SetBusyState(4);
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

OptResult CWzIrSetupCode::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_AV_LIST && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) &&
        !exchanging_ && shown_) {
      pendingEntry_ = 1;
      SetStatus(0, L"");
      UpdateControls();
    }
    return 0;
  }
  return CPgBase::OnNotify(header);
}

// Takes up a pending entry, then sets the test button. An entry made while busy is not sent here;
// OnActionCompleted finds it through ApplyCode when the running action ends.
void CWzIrSetupCode::UpdateControls() {
  if (pendingEntry_ && shown_) {
    // Reset first, because ApplyCode changes the busy state, which updates the controls again and
    // would otherwise handle the same entry twice.
    pendingEntry_ = 0;
    HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
    // A row selected while the focus is outside the edit replaces typed text. The text has to go,
    // as EnteredCode would prefer it to the row.
    if (::GetFocus() != ::GetDlgItem(m_hWnd, IDC_WZ_IR_CODE) && ListView_GetNextItem(list, -1, LVNI_SELECTED) >= 0) {
      exchanging_ = true;
      ::SetDlgItemTextW(m_hWnd, IDC_WZ_IR_CODE, L"");
      exchanging_ = false;
    }
    if (!IsBusy() && ApplyCode()) return;  // the new busy state updated the page
  }
  EnableControl(IDC_WZ_IR_TEST, !IsBusy() && EnteredCode() && TestKeyAvailable());
  CPgBase::UpdateControls();
}

bool CWzIrSetupCode::CanGoNext() {
  // In first-time set-up a valid code is not enough: Next stays off until a test key has been sent
  // for it.
  return !IsBusy() && EnteredCode() && TestKeyAvailable() && !keyTestRequired_;
}

const wchar_t* CWzIrSetupCode::GetHint(std::wstring* text) {
  // Busy states: 1 writes the code, 2 updates the IR database, 3 reads the key map, 4 sends the
  // test key. Other states use the base page's hint.
  switch (BusyState()) {
    case 1: *text = GetText("hint.set.ir.code"); return nullptr;
    case 2: *text = GetText("hint.update.ir.db"); return nullptr;
    case 3: *text = GetText("hint.get.key.map"); return nullptr;
    case 4: *text = FormatText(GetText("hint.key.sending").c_str(), TestKeyName().c_str()); return nullptr;
  }
  return CPgBase::GetHint(text);
}

}  // namespace ox::wizard
