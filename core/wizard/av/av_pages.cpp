#include "core/wizard/av/av_pages.h"

#include <commctrl.h>

#include <vector>

#include "core/box/box_log.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/values/country_file.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"

namespace ox::wizard {
namespace {

constexpr uint8_t kProductCode4[3] = {0, 0, 4};
constexpr uint32_t kConnectorRf = 3;

// The language text of a country (section "Country", key its number).
std::wstring CountryName(uint32_t country) {
  return GetLanguageDB().GetText(std::to_wstring(country).c_str(), L"Country", L"");
}

// The box's supported video and audio standards. The capability block as
// this client reads it carries no standards masks, so every standard
// counts as supported.
void SupportedStandards(const BoxConfig&, uint32_t* video, uint32_t* audio) {
  *video = 0xFFFFFFFF;
  *audio = 0xFFFFFFFF;
}

// One column as wide as the list, and an image list that fixes the height
// of the rows.
void PrepareList(HWND list, int rowHeight) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  RECT client;
  ::GetClientRect(list, &client);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
  ListView_InsertColumn(list, 0, &column);
  HIMAGELIST images = ImageList_Create(1, rowHeight, ILC_COLOR, 0, 1);
  // The list owns the image list (no LVS_SHAREIMAGELISTS) and frees it.
  ListView_SetImageList(list, images, LVSIL_SMALL);
}

void AddItem(HWND list, const std::wstring& text, LPARAM data) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = const_cast<wchar_t*>(text.c_str());
  item.lParam = data;
  ListView_InsertItem(list, &item);
}

LPARAM SelectedData(HWND list, LPARAM none) {
  int index = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  if (index < 0) return none;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return ListView_GetItem(list, &item) ? item.lParam : none;
}

}  // namespace

bool ApplyInputConfig(CWizardDlg* sheet, uint8_t bits, int input, uint32_t cookie) {
  if (!sheet || !sheet->Session()) return false;
  if (input < 0) input = static_cast<int>(sheet->state.edited.currentInput);
  if (input < 0 || input >= kMaxInputs) return false;
  return sheet->ApplyConfig(BoxConfigMask::InitForInput(input, bits), cookie);
}

bool IsIrCompatible(const BoxConfig& config, uint32_t country) {
  CVXCountry file;
  std::wstring list = file.GetCountryString(country, L"IR.Compatibility");
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L',', start);
    if (end == std::wstring::npos) end = list.size();
    std::wstring token = list.substr(start, end - start);
    size_t first = token.find_first_not_of(L" \t");
    size_t last = token.find_last_not_of(L" \t");
    if (first != std::wstring::npos) {
      token = token.substr(first, last - first + 1);
      wchar_t* stop = nullptr;
      unsigned long code = std::wcstoul(token.c_str(), &stop, 10);
      if (stop && *stop == 0 && code == config.irBlasterVersion) return true;
    }
    start = end + 1;
  }
  return false;
}

// ---- Country ---------------------------------------------------------------------------

CWzAvCountry::CWzAvCountry() : CPgBase(IDD_WZ_AV_COUNTRY, "wz.av.country") {}

BOOL CWzAvCountry::OnInitDialog() {
  CPgBase::OnInitDialog();
  PrepareList(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), 16);
  return TRUE;
}

BOOL CWzAvCountry::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  if (sheet->Box() && sheet->Box()->IsProductType6()) {
    sheet->state.edited.GetInput(0).SetCountry(1);
    return FALSE;
  }
  if (!(sheet->taskBits & kTaskAvInputs)) return FALSE;
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  ListView_DeleteAllItems(list);
  ExchangeData(false);
  if (ListView_GetItemCount(list) == 0) {
    // No country to choose (no country file beside the program): the
    // page would only block the road.
    BoxLog(1, "WZAV", "Country page passed over: no country to choose\n");
    return FALSE;
  }
  return TRUE;
}

int CWzAvCountry::CountryInput() const {
  const BoxConfig& config = Sheet()->state.edited;
  int rf = config.FindInput(kConnectorRf);
  return rf >= 0 ? rf : static_cast<int>(config.currentInput);
}

uint32_t CWzAvCountry::Selected() const {
  return static_cast<uint32_t>(SelectedData(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), 0));
}

void CWzAvCountry::Fill() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  ListView_DeleteAllItems(list);
  uint32_t videoSupported = 0, audioSupported = 0;
  SupportedStandards(Sheet()->state.edited, &videoSupported, &audioSupported);
  CVXCountry file;
  std::wstring names = file.GetSectionNames(32768);
  for (const wchar_t* name = names.c_str(); *name; name += std::wcslen(name) + 1) {
    uint32_t id = CVXCountry::ParseCountryId(name);
    if (!id) continue;
    std::wstring video = file.GetString(name, L"VideoType", L"");
    if (!video.empty() && !(CVXCountry::ParseVideoStandard(video.c_str()) & videoSupported)) continue;
    std::wstring audio = file.GetString(name, L"AudioType", L"");
    if (!audio.empty() && !(CVXCountry::ParseAudioStandard(audio.c_str()) & audioSupported)) continue;
    std::wstring text = CountryName(id);
    if (text.empty()) continue;
    AddItem(list, text, static_cast<LPARAM>(id));
  }
}

void CWzAvCountry::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  BoxConfig& config = sheet->state.edited;
  int input = CountryInput();
  if (!dx->m_bSaveAndValidate) {
    Fill();
    LPARAM country = config.GetInput(input).country;
    if (country == 0) {
      CAppBase* app = GetApp();
      country = app ? static_cast<LPARAM>(app->GetProfileInt(L"Main", L"Country", 0)) : 0;
    }
    DDX_ListViewItemData(dx, IDC_WZ_AV_LIST, country);
    return;
  }
  LPARAM chosen = 0;
  DDX_ListViewItemData(dx, IDC_WZ_AV_LIST, chosen);
  uint32_t country = static_cast<uint32_t>(chosen);
  if (LimitedIr(country)) {
    std::wstring text = GetText("msg.box.warning");
    if (AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) dx->Fail();
  }
  config.GetInput(input).SetCountry(country);
}

bool CWzAvCountry::LimitedIr(uint32_t country) const {
  const BoxConfig& config = Sheet()->state.edited;
  return !IsIrCompatible(config, country) && !config.IsProductCode(kProductCode4);
}

OptResult CWzAvCountry::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_AV_LIST && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) {
      if (!exchanging_ && shown_) {
        chosen_ = true;
        UpdateControls();
      }
    }
    return 0;
  }
  return CPgBase::OnNotify(header);
}

void CWzAvCountry::UpdateControls() {
  CWizardDlg* sheet = Sheet();
  if (sheet && chosen_ && !IsBusy()) {
    chosen_ = false;
    uint32_t country = Selected();
    InputSlot& current = sheet->state.edited.GetInput(-1);
    if (country != 0 && country != current.country) {
      current.SetCountry(country);
      SetBusyState(1);
      if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieSetCountry)) SetBusyState(0);
      return;  // SetBusyState updated the page
    }
  }
  CPgBase::UpdateControls();
}

void CWzAvCountry::OnActionCompleted(COstrelBoxAction* action) {
  if (action->cookie() != kCookieSetCountry) return;
  SetBusyState(0);
  if (FAILED(action->GetResult())) SetStatus(2, action->GetText());
}

bool CWzAvCountry::CanGoNext() { return Selected() != 0 && !IsBusy(); }

const wchar_t* CWzAvCountry::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.set.country");
    return nullptr;
  }
  uint32_t country = Selected();
  if (!IsBusy() && country != 0 && Sheet() && LimitedIr(country)) {
    *text = FormatText(GetText("msg.limited.ir.support").c_str(), CountryName(country).c_str());
    return IDI_EXCLAMATION;
  }
  return CPgBase::GetHint(text);
}

}  // namespace ox::wizard
