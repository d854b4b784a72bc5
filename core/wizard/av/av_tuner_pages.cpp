/*
 * Runs the wizard pages that choose and scan a tuner source, tune and tick the channels found, set
 * an external box's channel, adjust picture and sound, and close one input's set-up. A page's
 * OnSetActive decides from the current input and the box's capabilities whether the page applies,
 * and declines with FALSE. DoDataExchange moves values between the controls and state.edited. The
 * pages that talk to the box set a busy state, start an action with a cookie, and go on in
 * OnActionCompleted, which filters by that cookie. UpdateControls does more than enable controls
 * on the tuner and decoder pages: it also writes a changed setting, so the busy and exchanging
 * flags must be right before it runs.
 */
#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <cwchar>

#include "core/box/box_log.h"
#include "core/lang/app_message.h"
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

constexpr uint32_t kConnectorRf = 3;
constexpr uint32_t kKindComponent = 4;
// The tune timer belongs to CWzAvExternal and the channel timer to CWzAvChannelMap, so their equal
// ids do not meet. The channel map page runs the control timer beside the channel timer, and those
// two must stay different.
constexpr UINT_PTR kTuneTimer = 123;
constexpr UINT_PTR kControlTimer = 125;
constexpr UINT_PTR kChannelTimer = 123;
// The index is the radio number that TunerRadioOfSourceType and TunerSourceTypeOfRadio use (0
// cable, 1 antenna, 2 digital), so the order must match theirs.
constexpr int kRadios[3] = {IDC_WZ_TUNER_CABLE, IDC_WZ_TUNER_ANTENNA, IDC_WZ_TUNER_DVBT};

// Covers the three types the tuner radios stand for: 32 antenna, 33 cable and 34 digital.
bool IsTunerSource(uint32_t type) { return type >= 32 && type <= 34; }

std::wstring Wide(const std::u16string& text) { return std::wstring(AsWide(text)); }

// A frequency as the list shows it ("%.2f").
std::wstring Frequency(float value) {
  wchar_t text[32] = {};
  std::swprintf(text, 32, L"%.2f", static_cast<double>(value));
  return text;
}

int ProfileInt(const wchar_t* key, int fallback) {
  CAppBase* app = GetApp();
  return app ? static_cast<int>(app->GetProfileInt(L"Main", key, fallback)) : fallback;
}

// The input's country, else the profile's.
uint32_t InputCountry(const InputSlot& input) {
  // Country 0 counts as not set. When the profile has none either, the result is 0.
  return input.country ? input.country : static_cast<uint32_t>(ProfileInt(L"Country", 0));
}

int CountryInt(uint32_t country, const wchar_t* key) { return CVXCountry().GetCountryInt(country, key); }

bool AvTask(CWizardDlg* sheet) { return sheet && (sheet->taskBits & kTaskAvInputs); }

// The collected configuration of a completed read.
BoxConfig Collected(COstrelBoxAction* action) {
  return static_cast<COXActionConfigGet*>(action)->GetCollected();
}

}  // namespace

// ---- Tuner -----------------------------------------------------------------------------

CWzAvTuner::CWzAvTuner(AvRoadPtr road) : CPgBase(IDD_WZ_AV_TUNER, "wz.av.tuner"), road_(std::move(road)) {}

BOOL CWzAvTuner::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // The checks come before any control is touched, so a page that declines leaves the input and
  // its own controls as they were.
  if (!AvTask(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  if (input.inputType() != kConnectorRf || !IsTunerSource(input.deviceType())) return FALSE;
  // Analog antenna is left out only for country 1 with the profile setting at 0. Country 1 with
  // the setting at 1 offers it, and another country offers it whatever the setting says.
  antennaOffered_ = ProfileInt(L"AnalogAntennaSupport", 0) != 0 || InputCountry(input) != 1;
  ShowControl(IDC_WZ_TUNER_ANTENNA_NOTE, false);
  ::SetDlgItemTextW(m_hWnd, IDC_WZ_TUNER_ANTENNA, GetText("id.rb.antenna").c_str());
  // Loading reads antennaOffered_ and may still clear it, so it has to come after the line that
  // works it out.
  ExchangeData(false);
  return TRUE;
}

int CWzAvTuner::CheckedRadio() const {
  for (int i = 0; i < 3; ++i)
    if (::IsDlgButtonChecked(m_hWnd, kRadios[i]) == BST_CHECKED) return i;
  // No radio checked is a state of its own: it blocks the scan and the Next button, and a save
  // fails on it.
  return -1;
}

void CWzAvTuner::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  if (input.inputType() != kConnectorRf) dx->Fail();
  const BoxConfig& edited = sheet->state.edited;
  if (!dx->m_bSaveAndValidate) {
    // Capability 12 takes away analog antenna and, with it, the digital radio. Digital further
    // needs capability 2 in the configuration as read and a DVBT entry other than 0 for the
    // country.
    bool noAnalogAntenna = edited.HasCapability(12);
    digitalShown_ = sheet->state.baseline.HasCapability(2) && CountryInt(InputCountry(input), L"DVBT") != 0 &&
                    !noAnalogAntenna;
    if (noAnalogAntenna) antennaOffered_ = false;
    ShowControl(IDC_WZ_TUNER_DVBT, digitalShown_);
    road_->detailedCapability = sheet->state.baseline.HasCapability(10);
    ShowControl(IDC_WZ_TUNER_DETAILED, road_->detailedCapability);
    ShowControl(IDC_WZ_TUNER_HINT_DETAILED, road_->detailedCapability);
    ShowControl(IDC_WZ_TUNER_HINT, !road_->detailedCapability);
    // Both flags must be settled before this call. A stored type 34 with digital hidden and
    // antenna offered checks radio 1; UpdateControls then finds 32 against the stored 34 and
    // writes the change to the box.
    int radio = TunerRadioOfSourceType(input.deviceType(), antennaOffered_, digitalShown_);
    for (int i = 0; i < 3; ++i) ::CheckDlgButton(m_hWnd, kRadios[i], i == radio ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(m_hWnd, IDC_WZ_TUNER_DETAILED, road_->detailedScan ? BST_CHECKED : BST_UNCHECKED);
    return;
  }
  int radio = CheckedRadio();
  if (radio < 0) {
    dx->PrepareCtrl(IDC_WZ_TUNER_CABLE);
    dx->Fail();
  }
  uint32_t type = TunerSourceTypeOfRadio(radio);
  // Digital (34) shares the name ANTENNA with analog antenna (32), so the source type set on the
  // next line is what tells the two apart.
  input.SetDevice(type == 33 ? "CABLEANT" : "ANTENNA", nullptr, false);
  input.SetSourceType(type);
}

OptResult CWzAvTuner::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED && (id == IDC_WZ_TUNER_CABLE || id == IDC_WZ_TUNER_ANTENNA || id == IDC_WZ_TUNER_DVBT)) {
    if (CWizardDlg* sheet = Sheet(); sheet && shown_) {
      // Keeps CanGoNext false after a click on a radio. On this page a finished scan or a finished
      // channel read clears the mark again.
      sheet->state.edited.GetInput(-1).changed = 1;
      // The click itself sends nothing: UpdateControls compares the radio with the stored source
      // type and writes when they differ.
      UpdateControls();
    }
    return 0;
  }
  if (code == BN_CLICKED && id == IDC_WZ_TUNER_DETAILED) {
    // Kept in the shared AvRoad because the channel map page uses it to decide whether to suggest
    // a detailed scan.
    road_->detailedScan = !road_->detailedScan;
    return 0;
  }
  if (code == BN_CLICKED && id == IDC_WZ_TUNER_SCAN) {
    Scan();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

void CWzAvTuner::Scan() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !sheet->Session() || IsBusy() || CheckedRadio() < 0) return;
  // State 3 comes before the start because OnSessionNotify ignores progress in other states and
  // UpdateControls shows the progress bar only in this one.
  SetBusyState(3);
  ::SendDlgItemMessageW(m_hWnd, IDC_WZ_PROGRESS, PBM_SETPOS, 0, 0);
  // A digital scan takes the tuner from the stream; an analog one shows
  // the channels passing by.
  const bool digital = sheet->state.edited.GetInput(-1).deviceType() == 34;
  if (digital) sheet->StopPreview();
  else sheet->SetControlMode(true);
  // A result other than S_OK, S_FALSE included, counts as not started, so the preview change and
  // the busy state are undone on the spot.
  if (sheet->Session()->StartChannelScan(255, kCookieChannelScan, road_->detailedScan) != S_OK) {
    ScanEnded(digital);
    SetBusyState(0);
  }
}

// The preview as it was before the scan.
void CWzAvTuner::ScanEnded(bool digital) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  // The argument must match the one Scan worked with, or the wrong half is undone. Callers may
  // derive it again from the source type because the radios are disabled while a scan is busy.
  if (digital) sheet->StartPreview();
  else sheet->SetControlMode(false);
}

void CWzAvTuner::UpdateControls() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return CPgBase::UpdateControls();
  int radio = CheckedRadio();
  // The order of these tests matters. The first three keep out passes before the page is shown,
  // during an exchange and during an action; ExchangeData(true) runs last, once the types differ.
  // With radio 2 checked and 33 stored, 34 is saved and sent. The pass that SetBusyState(2) causes
  // sees the busy state and only updates controls, and later passes find the types equal, so
  // nothing is sent twice.
  if (shown_ && !exchanging_ && !IsBusy() && radio >= 0 &&
      TunerSourceTypeOfRadio(radio) != sheet->state.edited.GetInput(-1).deviceType() && ExchangeData(true)) {
    SetBusyState(2);
    // When the write cannot be started the page goes idle at once. The new type stays in the
    // edited configuration.
    if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieSetAvType)) SetBusyState(0);
    return;  // SetBusyState updated the page
  }
  CPgBase::UpdateControls();
  EnableControl(IDC_WZ_TUNER_SCAN, !IsBusy() && radio >= 0);
  ShowControl(IDC_WZ_TUNER_ANTENNA, antennaOffered_);
  for (int id : kRadios) EnableControl(id, !IsBusy());
  EnableControl(IDC_WZ_TUNER_DETAILED, !IsBusy());
  ShowControl(IDC_WZ_PROGRESS, BusyState() == 3);
}

bool CWzAvTuner::CanGoNext() {
  CWizardDlg* sheet = Sheet();
  // A new source choice has to be scanned before the wizard goes on, since changed stays set until
  // then.
  return sheet && !sheet->state.edited.GetInput(-1).changed && !IsBusy() && CheckedRadio() >= 0;
}

void CWzAvTuner::OnSessionNotify(int bits) {
  CWizardDlg* sheet = Sheet();
  // Notifications outside a scan are dropped, so the texts and progress of other actions do not
  // reach this page's status and bar.
  if (!sheet || !sheet->Session() || BusyState() != 3) return;
  if (bits & 8) SetStatus(0, sheet->Session()->GetStatusText());
  if (bits & 4) {
    int progress[2] = {};
    sheet->Session()->GetProgress(progress);
    HWND bar = ::GetDlgItem(m_hWnd, IDC_WZ_PROGRESS);
    PBRANGE range = {};
    ::SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    // progress[0] is the total and progress[1] the position. The range is sent only when the total
    // differs from the bar's own, and before the position, which the bar would otherwise clip to
    // the old range.
    if (range.iLow != 0 || range.iHigh != progress[0]) ::SendMessageW(bar, PBM_SETRANGE32, 0, progress[0]);
    ::SendMessageW(bar, PBM_SETPOS, progress[1], 0);
  }
}

void CWzAvTuner::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  uint32_t cookie = action->cookie();
  // Completions with other cookies are left alone. The select-input action is accepted too,
  // because its end also frees this page and restarts the preview.
  if (cookie != kCookieSelectInput && cookie != kCookieSetAvType && cookie != kCookieChannelScan &&
      cookie != kCookieChannels)
    return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  // Handled ahead of the type switch, so the cases below can count on a successful action.
  if (FAILED(action->GetResult())) {
    // A scan that failed gives the preview back as a finished one does.
    if (action->GetType() == kActionChannelScan) ScanEnded(input.deviceType() == 34);
    SetBusyState(0);
    SetStatus(2, action->GetText());
    return;
  }
  switch (action->GetType()) {
    case kActionConfigSet:
      if (cookie == kCookieSetAvType) SetStatus(0, L"");
      SetBusyState(0);
      // The input or its source type has changed, so the running preview is started anew.
      if (cookie == kCookieSelectInput || cookie == kCookieSetAvType) sheet->RestartPreview();
      break;
    case kActionChannelScan:
      // Cleared even if the channel list cannot be read afterwards: a finished scan is enough to
      // let the user go on.
      input.changed = 0;
      SetStatus(0, GetText("channel.scan.completed"));
      ScanEnded(input.deviceType() == 34);
      // With capability 3 the channels are read back and the page stays busy in state 4 until
      // kActionConfigGet completes. Without it, or when the read does not start, the page goes
      // idle here.
      if (sheet->state.edited.HasCapability(3) &&
          ReadInputConfig(sheet, kInputChannels, -1, kCookieChannels))
        SetBusyState(4);
      else
        SetBusyState(0);
      break;
    case kActionConfigGet: {
      SetBusyState(0);
      BoxConfig read = Collected(action);
      // The mask limits both copies to the channel part of the current input, so other edits in
      // state.edited survive. The baseline takes the same channels, which keeps the two from
      // differing over a list that came from the box.
      BoxConfigMask mask = BoxConfigMask::InitForInput(static_cast<int>(sheet->state.edited.currentInput),
                                                       kInputChannels);
      sheet->state.baseline.CopyFrom(read, mask);
      sheet->state.edited.CopyFrom(read, mask);
      InputSlot& now = sheet->state.edited.GetInput(-1);
      now.changed = 0;
      // An empty list also makes the channel map page decline, so the user passes it by after a
      // scan that found nothing.
      if (!now.channels.empty())
        SetStatus(0, FormatText(GetText("channel.scan.found").c_str(), static_cast<int>(now.channels.size())));
      else
        SetStatus(0, GetText("channel.scan.nothing"));
      break;
    }
    default:
      break;
  }
}

const wchar_t* CWzAvTuner::GetHint(std::wstring* text) {
  switch (BusyState()) {
    case 1: *text = GetText("state.change.input"); return nullptr;
    case 2: *text = GetText("state.set.avtype"); return nullptr;
    case 3: {
      // The base class comes first, so its text is kept when it has one; the general scanning text
      // fills in when it is empty.
      const wchar_t* icon = CPgBase::GetHint(text);
      if (text->empty()) *text = GetText("state.channel.scan");
      return icon;
    }
    case 4: *text = GetText("state.get.channels"); return nullptr;
  }
  return CPgBase::GetHint(text);
}

// ---- Channel map -----------------------------------------------------------------------

CWzAvChannelMap::CWzAvChannelMap(AvRoadPtr road)
    : CPgBase(IDD_WZ_AV_CHANNEL_MAP, "wz.av.channel.map"), road_(std::move(road)) {}

BOOL CWzAvChannelMap::OnInitDialog() {
  CPgBase::OnInitDialog();
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_CHANNELS);
  // The check boxes are state images, which is why OnNotify looks for a toggle in the item's state
  // bits.
  ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  return TRUE;
}

bool CWzAvChannelMap::Digital() const {
  CWizardDlg* sheet = Sheet();
  return sheet && sheet->state.edited.GetInput(-1).deviceType() == 34;
}

BOOL CWzAvChannelMap::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!AvTask(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  // The page needs a tuner source, at least one channel and capability 4; an input set to an
  // external box does not get here.
  if (input.inputType() != kConnectorRf || !IsTunerSource(input.deviceType()) || input.channels.empty() ||
      !sheet->state.edited.HasCapability(4))
    return FALSE;
  // A detailed scan is suggested only when the box can do one and the current choice was not to.
  ShowControl(IDC_WZ_TUNER_HINT_DETAILED, road_->detailedCapability && !road_->detailedScan);
  // Loads the rows before the item count below is asked and the first row selected.
  ExchangeData(false);
  bool analog = !Digital();
  ShowControl(IDC_WZ_TUNE_DOWN, analog);
  ShowControl(IDC_WZ_TUNE_UP, analog);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_CHANNELS);
  RECT button, bounds;
  ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_WZ_TUNE_UP), &button);
  ::GetWindowRect(list, &bounds);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&button), 2);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&bounds), 2);
  // The tune buttons are hidden for digital, and the list grows over their place. With a button
  // from 200 to 220 the list ends at 190 for analog and at 220 for digital. The bottom comes from
  // the button and not from the list's present height, so a repeated activation does not shift it.
  int bottom = analog ? button.top - (button.bottom - button.top) / 2 : button.bottom;
  ::SetWindowPos(list, nullptr, 0, 0, bounds.right - bounds.left, bottom - bounds.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (ListView_GetItemCount(list) > 0) {
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // OnNotify starts this timer only once the page is shown, so the first row's channel is asked
    // for here. The short delay leaves the activation to finish first.
    SetTimer(kChannelTimer, 50);
  }
  return TRUE;
}

BOOL CWzAvChannelMap::OnKillActive() {
  // A pending selection must not change the channel once the page is left. Control mode is ended
  // directly because the timer that would have done it is killed too.
  KillTimer(kChannelTimer);
  KillTimer(kControlTimer);
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CPgBase::OnKillActive();
}

void CWzAvChannelMap::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_CHANNELS);
  if (!dx->m_bSaveAndValidate) {
    RECT client;
    ::GetClientRect(list, &client);
    // Room for a vertical scroll bar is kept free, so a long list does not need a horizontal one.
    // A width of 200 splits into 60 and 140.
    int width = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    // The columns outlive a reload, so they are inserted once; a second pass would add them again.
    if (!columns_) {
      columns_ = true;
      std::wstring number = GetText("column.number");
      LVCOLUMNW column = {};
      column.mask = LVCF_WIDTH | LVCF_FMT | LVCF_TEXT;
      column.fmt = LVCFMT_RIGHT;
      column.cx = width * 3 / 10;
      column.pszText = number.data();
      ListView_InsertColumn(list, 0, &column);
      column.fmt = LVCFMT_LEFT;
      column.cx = width - width * 3 / 10;
      std::wstring second = GetText("column.frequency");
      column.pszText = second.data();
      ListView_InsertColumn(list, 1, &column);
    }
    // Set on each load, unlike the columns, because the input may have changed between digital and
    // analog since the last visit.
    std::wstring header = GetText(Digital() ? "column.name" : "column.frequency");
    LVCOLUMNW second = {};
    second.mask = LVCF_TEXT;
    second.pszText = header.data();
    ListView_SetColumn(list, 1, &second);
    // Clearing, adding and ticking rows raises LVN_ITEMCHANGED. The flag keeps OnNotify from
    // taking those for the user's edits and starting a channel change.
    exchanging_ = true;
    ListView_DeleteAllItems(list);
    for (const OXChannel& channel : input.channels) {
      int row = ListView_GetItemCount(list);
      AddItem(list, FormatText(L"%d", static_cast<int>(channel.number)), static_cast<LPARAM>(channel.number));
      ListView_SetCheckState(list, row, channel.enabled != 0);
      // Kind 2 is listed by name and other kinds by frequency; this goes by the channel itself,
      // while the header goes by the input's source type.
      std::wstring text = channel.kind == 2 ? Wide(channel.name) : Frequency(channel.value);
      ListView_SetItemText(list, row, 1, text.data());
    }
    exchanging_ = false;
    return;
  }
  int rows = ListView_GetItemCount(list);
  // Both bounds are needed because the list and the channels can differ in length. The number kept
  // as item data must also match before the tick is stored, so a row that no longer fits its entry
  // changes nothing.
  for (int row = 0; row < rows && row < static_cast<int>(input.channels.size()); ++row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(list, &item)) continue;
    OXChannel& entry = input.channels[row];
    if (static_cast<uint32_t>(item.lParam) == entry.number)
      entry.enabled = ListView_GetCheckState(list, row) ? 1 : 0;
  }
}

int CWzAvChannelMap::SelectedNumber() const {
  // The -1 stands for no selected row, and callers test for it before they use the number.
  return static_cast<int>(SelectedData(::GetDlgItem(m_hWnd, IDC_WZ_CHANNELS), -1));
}

OptResult CWzAvChannelMap::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_CHANNELS) {
    if (header.code == LVN_ITEMCHANGED) {
      const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
      if ((change.uChanged & LVIF_STATE) && !exchanging_ && shown_) {
        // Each newly selected row restarts the 300 ms wait. Moving over rows at 0, 100 and 200 ms
        // therefore changes the channel once, at about 500 ms, to the last one.
        if ((change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED))
          SetTimer(kChannelTimer, 300);
        // The tick is part of the state image bits, so a difference between old and new state
        // there means it was toggled. The row is redrawn because its text colour depends on the
        // tick.
        if ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK) {
          dirty_ = true;
          ListView_RedrawItems(header.hwndFrom, change.iItem, change.iItem);
        }
        UpdateControls();
      }
      return 0;
    }
    if (header.code == NM_CUSTOMDRAW) {
      auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header));
      LRESULT result = CDRF_DODEFAULT;
      // The list is asked step by step: the first stage requests item notices, and the item stage
      // sets the colour and requests subitem notices, so that the second column is coloured as
      // well.
      if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
        result = CDRF_NOTIFYITEMDRAW;
      } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT ||
                 draw.nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        if (!ListView_GetCheckState(header.hwndFrom, static_cast<int>(draw.nmcd.dwItemSpec)))
          draw.clrText = ::GetSysColor(COLOR_GRAYTEXT);
        result = CDRF_NOTIFYSUBITEMDRAW;
      }
      // A dialog procedure hands a notification's result back through DWLP_MSGRESULT; without it
      // the list would not send the later drawing stages.
      SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
      return result;
    }
  }
  return CPgBase::OnNotify(header);
}

OptResult CWzAvChannelMap::OnTimer(UINT_PTR id) {
  CWizardDlg* sheet = Sheet();
  if (id == kChannelTimer) {
    // Windows timers repeat, so this one is stopped first to act once per selection.
    KillTimer(kChannelTimer);
    int number = SelectedNumber();
    if (sheet && sheet->Session() && number >= 0) {
      sheet->SetControlMode(true);  // the channel shows without the stream's delay
      SetBusyState(1);
      // When the change does not start, the page goes idle here; otherwise OnActionCompleted does
      // that.
      if (sheet->Session()->ChangeChannel(2, static_cast<uint32_t>(number), 0xFF, kCookieChangeChannel) != S_OK)
        SetBusyState(0);
    }
    return 0;
  }
  // Runs 700 ms after a finished channel change or tuning step, so the picture stays in control
  // mode a moment longer and the result can be seen.
  if (id == kControlTimer) {
    KillTimer(kControlTimer);
    if (sheet) sheet->SetControlMode(false);
    return 0;
  }
  return CPgBase::OnTimer(id);
}

OptResult CWzAvChannelMap::OnCommand(UINT id, UINT code, HWND control) {
  if (code == BN_CLICKED && (id == IDC_WZ_TUNE_DOWN || id == IDC_WZ_TUNE_UP)) {
    CWizardDlg* sheet = Sheet();
    int number = SelectedNumber();
    // Without a session or a selected row the click counts as handled and does nothing.
    if (!sheet || !sheet->Session() || number < 0) return 0;
    // The entry is the row's channel number; direction 1 down, 0 up.
    if (sheet->Session()->TuneChannelEntry(static_cast<uint16_t>(number), id == IDC_WZ_TUNE_DOWN ? 1 : 0, 0,
                                           kCookieChannels) == S_OK) {
      // Unlike a channel change, the mode and busy state are set only after the tuning has
      // started, so a refused start needs nothing undone.
      sheet->SetControlMode(true);
      SetBusyState(2);
    }
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

void CWzAvChannelMap::OnActionCompleted(COstrelBoxAction* action) {
  uint32_t cookie = action->cookie();
  if (cookie != kCookieChangeChannel && cookie != kCookieChannels) return;
  // Failed actions come this way too: the page must go idle and control mode must end whatever the
  // result.
  SetBusyState(0);
  SetTimer(kControlTimer, 700);
  if (cookie != kCookieChannels || FAILED(action->GetResult())) return;
  // The reply names the entry (bytes 8-9) and its frequency (a float at 4).
  std::vector<uint8_t> reply = action->GetReply();
  // The body begins at byte 32 and the fields reach its byte 9, so a reply shorter than 42 bytes
  // is ignored.
  constexpr size_t kBody = 32;
  if (reply.size() < kBody + 10) return;
  // The low byte comes first: 5 followed by 1 gives 5 + 256 = 261.
  uint32_t number = reply[kBody + 8] | reply[kBody + 9] << 8;
  float frequency = 0;
  // Copied bytewise because the reply buffer promises no alignment for a float.
  std::memcpy(&frequency, reply.data() + kBody + 4, sizeof frequency);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_CHANNELS);
  LVFINDINFOW find = {};
  find.flags = LVFI_PARAM;
  find.lParam = static_cast<LPARAM>(number);
  // The row is found by its channel number, not by the selection, which may have moved while the
  // tuning ran. A number that is not listed is ignored.
  int row = ListView_FindItem(list, -1, &find);
  if (row < 0) return;
  std::wstring text = Frequency(frequency);
  ListView_SetItemText(list, row, 1, text.data());
}

void CWzAvChannelMap::UpdateControls() {
  if (!Digital()) {
    // The buttons stay usable in state 2, so tuning can go on step by step without waiting; during
    // a channel change they are off.
    bool on = SelectedNumber() >= 0 && (BusyState() == 0 || BusyState() == 2);
    EnableControl(IDC_WZ_TUNE_DOWN, on);
    EnableControl(IDC_WZ_TUNE_UP, on);
  }
  CPgBase::UpdateControls();
}

const wchar_t* CWzAvChannelMap::GetHint(std::wstring* text) {
  if (BusyState() == 1) *text = GetText("hint.set.channel");
  else if (BusyState() == 2) *text = GetText("hint.tune.channel");
  else *text = GetText(Digital() ? "hint.default.digital" : "hint.default.analog");
  if (!text->empty()) return nullptr;
  return CPgBase::GetHint(text);
}

// ---- External box ----------------------------------------------------------------------

CWzAvExternal::CWzAvExternal(AvRoadPtr road)
    : CPgBase(IDD_WZ_AV_EXTERNAL, "wz.av.external"), road_(std::move(road)) {}

BOOL CWzAvExternal::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!AvTask(sheet)) return FALSE;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  if (input.inputType() != kConnectorRf) return FALSE;
  // This product type gets no choice of an external box: the input is set to the cable tuner and
  // the page declines.
  if (sheet->Box() && sheet->Box()->IsProductType6()) {
    input.SetDevice("CABLEANT", nullptr, false);
    input.SetSourceType(33);
    return FALSE;
  }
  // The page is offered only with an open database. Without one it declines, and an input that
  // already has a tuner source keeps it.
  if (road_->DatabaseOpen(sheet)) {
    ExchangeData(false);
    // Set after loading, because filling the channel field raises EN_CHANGE, which would otherwise
    // start the tune timer.
    active_ = true;
    return TRUE;
  }
  if (!IsTunerSource(input.deviceType())) {
    input.SetDevice("CABLEANT", nullptr, false);
    input.SetSourceType(32);
  }
  return FALSE;
}

BOOL CWzAvExternal::OnKillActive() {
  // A number typed just before leaving must not be sent by the timer after the page is gone.
  KillTimer(kTuneTimer);
  active_ = false;
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CPgBase::OnKillActive();
}

void CWzAvExternal::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  if (!dx->m_bSaveAndValidate) {
    HWND spin = ::GetDlgItem(m_hWnd, IDC_WZ_EXT_SPIN);
    ::SendMessageW(spin, UDM_SETRANGE32, 1, 99);
    // The arrows step by 1 at first and by 10 once held for two seconds.
    UDACCEL accel[2] = {{0, 1}, {2, 10}};
    ::SendMessageW(spin, UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(accel));
    ::SendDlgItemMessageW(m_hWnd, IDC_WZ_EXT_CHANNEL, EM_LIMITTEXT, 2, 0);
    int channel = input.descriptor[12];
    // A stored 0 means no channel. On a first set-up the country's usual channel is proposed; if
    // that is 0 as well, the field stays empty.
    if (channel == 0 && road_->FirstTime(sheet)) channel = CountryInt(InputCountry(input), L"ExtBoxChannel");
    bool internal = IsTunerSource(input.deviceType());
    // Restored rather than set to true, because the first load runs before the page counts as
    // active.
    bool wasActive = active_;
    active_ = false;  // loading is no typing
    ::SetDlgItemTextW(m_hWnd, IDC_WZ_EXT_CHANNEL, channel ? std::to_wstring(channel).c_str() : L"");
    active_ = wasActive;
    ::CheckRadioButton(m_hWnd, IDC_WZ_EXT_BOX, IDC_WZ_EXT_TUNER, internal ? IDC_WZ_EXT_TUNER : IDC_WZ_EXT_BOX);
    return;
  }
  if (::IsDlgButtonChecked(m_hWnd, IDC_WZ_EXT_TUNER) == BST_CHECKED) {
    // An input already on a tuner type keeps it, so a stored cable type 33 is not turned into 32.
    // The tuner page settles which one it is.
    if (!IsTunerSource(input.deviceType())) {
      input.SetDevice("ANTENNA", nullptr, false);
      input.SetSourceType(32);
    }
    return;
  }
  dx->PrepareEditCtrl(IDC_WZ_EXT_CHANNEL);
  wchar_t buffer[16] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_WZ_EXT_CHANNEL, buffer, 16);
  std::optional<int> channel = ParseExternalChannel(AsU16(std::wstring_view(buffer)));
  // Typing and clicking save with writing_ set, so a half-typed or empty number fails quietly. An
  // ordinary save shows the allowed range. The code after this block reads the channel without
  // another test, so it depends on Fail ending the exchange.
  if (!channel) {
    if (!writing_) AppMessageBox(FormatText(GetText("msg.err.channel").c_str(), 1, 99), MB_OK | MB_ICONERROR);
    dx->Fail();
  }
  // Only a tuner source is replaced by the cable box type; a device type chosen on the earlier
  // pages stays.
  if (IsTunerSource(input.deviceType())) {
    input.SetDevice("CABLEBOX", nullptr, false);
    input.SetSourceType(1);
  }
  input.descriptor[12] = static_cast<uint8_t>(*channel);
  input.inputChannel = static_cast<uint32_t>(*channel);
}

OptResult CWzAvExternal::OnCommand(UINT id, UINT code, HWND control) {
  CWizardDlg* sheet = Sheet();
  if (code == BN_CLICKED && (id == IDC_WZ_EXT_TUNER || id == IDC_WZ_EXT_BOX)) {
    // Reset straight after the exchange, so a later save from the wizard's buttons can show its
    // message again.
    writing_ = true;
    bool saved = ExchangeData(true);
    writing_ = false;
    if (saved && sheet) {
      SetBusyState(2);
      if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieSetAvType)) SetBusyState(0);
    } else {
      // Choosing the box with no valid channel saves nothing, yet the channel field must be
      // enabled so that one can be typed.
      UpdateControls();
    }
    return 0;
  }
  if (id == IDC_WZ_EXT_CHANNEL && code == EN_CHANGE) {
    // Each keystroke restarts the wait: typing 1 and then 2 within 700 ms sends channel 12 once,
    // not 1 first.
    if (active_) SetTimer(kTuneTimer, 700);
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

OptResult CWzAvExternal::OnTimer(UINT_PTR id) {
  if (id != kTuneTimer) return CPgBase::OnTimer(id);
  KillTimer(kTuneTimer);
  CWizardDlg* sheet = Sheet();
  writing_ = true;
  bool saved = ExchangeData(true);
  writing_ = false;
  if (saved && sheet) {
    SetBusyState(1);
    // The cookie marks this as a channel change, though the same descriptor part is written as for
    // a source change. OnActionCompleted uses the difference to decide about the preview.
    if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieChangeChannel)) SetBusyState(0);
  }
  return 0;
}

void CWzAvExternal::UpdateControls() {
  bool box = ::IsDlgButtonChecked(m_hWnd, IDC_WZ_EXT_BOX) == BST_CHECKED;
  EnableControl(IDC_WZ_EXT_CHANNEL, box);
  EnableControl(IDC_WZ_EXT_SPIN, box);
  CPgBase::UpdateControls();
}

void CWzAvExternal::OnActionCompleted(COstrelBoxAction* action) {
  // The tuner pages share these cookies, so one completion may match more than one page's filter.
  if (action->cookie() != kCookieChangeChannel && action->cookie() != kCookieSetAvType) return;
  SetBusyState(0);
  if (FAILED(action->GetResult())) SetStatus(2, action->GetText());
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  // The picture of the new source; a box that changes channels under a
  // running stream (capability 5) needs no new one for a channel.
  if (action->cookie() == kCookieSetAvType || !sheet->state.edited.HasCapability(5)) sheet->RestartPreview();
}

const wchar_t* CWzAvExternal::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.set.channel");
    return nullptr;
  }
  if (BusyState() == 2) {
    *text = GetText("hint.set.avtype");
    return nullptr;
  }
  return CPgBase::GetHint(text);
}

// ---- Decoder control -------------------------------------------------------------------

namespace {
// The first four follow the order of the bytes in input.video, so the index serves for both; the
// volume goes to the audio block and stands last.
constexpr int kSliders[5] = {IDC_WZ_DEC_BRIGHTNESS, IDC_WZ_DEC_CONTRAST, IDC_WZ_DEC_SATURATION, IDC_WZ_DEC_HUE,
                             IDC_WZ_DEC_VOLUME};
int SliderPosition(HWND page, int id) {
  return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}
}  // namespace

CWzAvDecoderControl::CWzAvDecoderControl(AvRoadPtr road)
    : CPgBase(IDD_WZ_AV_DECODER, "wz.av.decoder.control"), road_(std::move(road)) {}

BOOL CWzAvDecoderControl::OnInitDialog() {
  CPgBase::OnInitDialog();
  if (CWizardDlg* sheet = Sheet()) {
    for (int id : {IDC_WZ_DEC_VIDEO_LABEL, IDC_WZ_DEC_AUDIO_LABEL})
      ::SendDlgItemMessageW(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(sheet->GetBoldFont()), TRUE);
  }
  return TRUE;
}

BOOL CWzAvDecoderControl::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // The page needs capability 0 and is passed over on a first set-up and for a digital source.
  if (!AvTask(sheet) || !sheet->state.edited.HasCapability(0) || road_->FirstTime(sheet) ||
      sheet->state.edited.GetInput(-1).deviceType() == 34)
    return FALSE;
  ExchangeData(false);
  return TRUE;
}

BOOL CWzAvDecoderControl::OnKillActive() {
  if (CWizardDlg* sheet = Sheet()) sheet->SetControlMode(false);
  return CPgBase::OnKillActive();
}

void CWzAvDecoderControl::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  InputSlot& input = sheet->state.edited.GetInput(-1);
  if (!dx->m_bSaveAndValidate) {
    // Range and page size are set once, before the first positions, which would be clipped to the
    // slider's default range otherwise.
    if (!ranges_) {
      ranges_ = true;
      for (int id : kSliders) {
        ::SendDlgItemMessageW(m_hWnd, id, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        ::SendDlgItemMessageW(m_hWnd, id, TBM_SETPAGESIZE, 0, 10);
      }
    }
    for (int i = 0; i < 4; ++i) ::SendDlgItemMessageW(m_hWnd, kSliders[i], TBM_SETPOS, TRUE, input.video[i]);
    ::SendDlgItemMessageW(m_hWnd, IDC_WZ_DEC_VOLUME, TBM_SETPOS, TRUE, input.audio[0]);
    bool volume = sheet->state.edited.HasCapability(9);
    ShowControl(IDC_WZ_DEC_VOLUME, volume);
    ShowControl(IDC_WZ_DEC_VOLUME_LABEL, volume);
    ShowControl(IDC_WZ_DEC_AUDIO_LABEL, volume);
    // Hue is hidden for the component connector. Its slider is still loaded and read, so the
    // stored value goes through unchanged.
    bool hue = input.inputType() != kKindComponent;
    ShowControl(IDC_WZ_DEC_HUE, hue);
    ShowControl(IDC_WZ_DEC_HUE_LABEL, hue);
    // Loading shows real values again, so the sliders count from here on and not the reset form.
    reset_ = false;
    return;
  }
  int sliders[4];
  for (int i = 0; i < 4; ++i) sliders[i] = SliderPosition(m_hWnd, kSliders[i]);
  // The same builders serve UpdateControls, so saving the page after a write gives the blocks that
  // were just sent.
  SettingsBlock video = BuildVideoBlock(reset_, sliders);
  SettingsBlock audio = BuildAudioBlock(reset_, SliderPosition(m_hWnd, IDC_WZ_DEC_VOLUME), input.audio);
  input.videoMask = video.flags;
  std::memcpy(input.video, video.values, 4);
  input.audioMask = audio.flags;
  std::memcpy(input.audio, audio.values, 4);
}

OptResult CWzAvDecoderControl::OnHScroll(UINT code, UINT, HWND) {
  // Positions during a drag are skipped, so a drag is written when it ends. A move made while an
  // ordinary write is busy is not lost: the update after SetBusyState(0) finds the slider
  // different from the stored value.
  if (code != TB_THUMBTRACK && !IsBusy() && shown_) {
    reset_ = false;
    dirty_ = true;
    UpdateControls();  // writes what changed
  }
  return 0;
}

OptResult CWzAvDecoderControl::OnCommand(UINT id, UINT code, HWND control) {
  if (id == IDC_WZ_DEC_DEFAULTS && code == BN_CLICKED) {
    if (IsBusy()) return 0;
    // The sliders keep their positions for now; the flag makes the builders ignore them, and the
    // real defaults are read back after the write.
    reset_ = true;
    dirty_ = true;
    UpdateControls();
    return 0;
  }
  return CPgBase::OnCommand(id, code, control);
}

void CWzAvDecoderControl::UpdateControls() {
  CWizardDlg* sheet = Sheet();
  if (sheet && shown_ && !exchanging_ && !IsBusy()) {
    InputSlot& input = sheet->state.edited.GetInput(-1);
    int sliders[4];
    for (int i = 0; i < 4; ++i) sliders[i] = SliderPosition(m_hWnd, kSliders[i]);
    SettingsBlock video = BuildVideoBlock(reset_, sliders);
    // The stored audio bytes are passed in because the last two have no slider and must come out
    // as they went in.
    SettingsBlock audio = BuildAudioBlock(reset_, SliderPosition(m_hWnd, IDC_WZ_DEC_VOLUME), input.audio);
    SettingsBlock storedVideo{input.videoMask, {}}, storedAudio{input.audioMask, {}};
    std::memcpy(storedVideo.values, input.video, 4);
    std::memcpy(storedAudio.values, input.audio, 4);
    // Collects only the blocks that differ. If brightness goes from 50 to 60 and the audio block
    // is equal, the video part alone is sent. Flags count in the comparison, so a block stored
    // with other flags is written even when its values match.
    uint8_t parts = 0;
    if (!(video == storedVideo)) {
      // Stored before the send, so the update that follows the completion finds no difference and
      // does not write again.
      input.videoMask = video.flags;
      std::memcpy(input.video, video.values, 4);
      parts |= kInputVideo;
    }
    if (!(audio == storedAudio)) {
      input.audioMask = audio.flags;
      std::memcpy(input.audio, audio.values, 4);
      parts |= kInputAudio;
    }
    if (parts) {
      SetBusyState(1);
      sheet->SetControlMode(true);  // the change shows at once
      if (!ApplyInputConfig(sheet, parts, -1, kCookieDecoder)) SetBusyState(0);
      return;
    }
  }
  CPgBase::UpdateControls();
}

void CWzAvDecoderControl::OnActionCompleted(COstrelBoxAction* action) {
  CWizardDlg* sheet = Sheet();
  if (!sheet || action->cookie() != kCookieDecoder) return;
  if (FAILED(action->GetResult())) {
    SetBusyState(0);
    SetStatus(2, action->GetText());
    return;
  }
  if (action->GetType() == kActionConfigSet) {
    // The reset form carries zeros, not the box's defaults, so the resulting values have to be
    // read before the sliders can show them.
    if (reset_ && ReadInputConfig(sheet, kInputVideo | kInputAudio, -1, kCookieDecoder)) {
      SetBusyState(2);
      return;
    }
    SetBusyState(0);
    return;
  }
  if (action->GetType() == kActionConfigGet) {
    BoxConfig read = Collected(action);
    // The mask keeps the copy to this input's picture and sound; other edits are left alone.
    BoxConfigMask mask = BoxConfigMask::InitForInput(static_cast<int>(sheet->state.edited.currentInput),
                                                     kInputVideo | kInputAudio);
    sheet->state.edited.CopyFrom(read, mask);
    // Must come before the page goes idle. It loads the sliders and clears reset_; if the busy
    // state ended first, UpdateControls would build the reset form again, find it different from
    // the values read and send it once more.
    ExchangeData(false);
    SetBusyState(0);
  }
}

const wchar_t* CWzAvDecoderControl::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.set.config");
    return nullptr;
  }
  if (BusyState() == 2) {
    *text = GetText("hint.get.config");
    return nullptr;
  }
  static const struct {
    int id;
    const char* key;
  } kHints[] = {{IDC_WZ_DEC_BRIGHTNESS, "hint.video.brightness"}, {IDC_WZ_DEC_CONTRAST, "hint.video.contrast"},
                {IDC_WZ_DEC_SATURATION, "hint.video.saturation"}, {IDC_WZ_DEC_HUE, "hint.video.hue"},
                {IDC_WZ_DEC_VOLUME, "hint.audio.volume"}};
  // Shows the explanation of the slider that has the keyboard focus; elsewhere, or when its text
  // is empty, the base class decides.
  HWND focus = ::GetFocus();
  for (const auto& hint : kHints) {
    if (focus != ::GetDlgItem(m_hWnd, hint.id)) continue;
    *text = GetText(hint.key);
    if (!text->empty()) return IDI_ASTERISK;
  }
  return CPgBase::GetHint(text);
}

// ---- No control ------------------------------------------------------------------------

CWzAvNoControl::CWzAvNoControl(AvRoadPtr road)
    : CPgBase(IDD_WZ_AV_NOCONTROL, "wz.av.nocontrol"), road_(std::move(road)) {}

BOOL CWzAvNoControl::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!AvTask(sheet) || !road_->DatabaseOpen(sheet)) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  uint32_t type = input.deviceType();
  // Offered for a configured input whose source type is 0 or 2; the database is checked first, as
  // its absence rules the page out.
  return input.IsConfigured() && (type == 0 || type == 2);
}

void CWzAvNoControl::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  // The device is named on saving, so merely showing the page changes nothing.
  if (sheet && dx->m_bSaveAndValidate) sheet->state.edited.GetInput(-1).SetDevice("OTHER", nullptr, false);
}

// ---- Setup complete --------------------------------------------------------------------

CWzAvSetupComplete::CWzAvSetupComplete(AvRoadPtr road)
    : CPgBase(IDD_WZ_AV_COMPLETE, "wz.av.setup.complete"), road_(std::move(road)) {}

BOOL CWzAvSetupComplete::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // With one input there is no other to go on to, so the page is passed over.
  if (!AvTask(sheet) || sheet->state.edited.GetInputCount() <= 1) return FALSE;
  const InputSlot& input = sheet->state.edited.GetInput(-1);
  ::SetDlgItemTextW(m_hWnd, IDC_WZ_AV_COMPLETE_TEXT,
                    FormatText(GetText("id.ex.hint2").c_str(), Wide(input.GetDisplayName()).c_str(),
                               Wide(input.GetInputTypeText()).c_str()));
  ExchangeData(false);
  return TRUE;
}

void CWzAvSetupComplete::DoDataExchange(CDataExchange* dx) {
  // Cleared on each visit: a tick from the previous input would send the user round again unasked.
  if (!dx->m_bSaveAndValidate) ::CheckDlgButton(m_hWnd, IDC_WZ_AV_ANOTHER, BST_UNCHECKED);
}

LRESULT CWzAvSetupComplete::OnWizardNext() {
  if (::IsDlgButtonChecked(m_hWnd, IDC_WZ_AV_ANOTHER) == BST_CHECKED && road_->inputPage) {
    GoToPage(road_->inputPage);
    // The -1 keeps the wizard from also making its normal step forward after GoToPage has chosen
    // the page.
    return -1;
  }
  return CPgBase::OnWizardNext();
}

}  // namespace ox::wizard
