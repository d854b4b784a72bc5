/*
 * Implements two wizard pages, one for the country and one for the video input, on top of the
 * edited configuration held by the wizard sheet. A pick changes that configuration first, then
 * marks the page busy and sends the changed part to the box with a cookie. The completion handler
 * recognises its own cookies, clears the busy state and restarts the preview or shows the error
 * text. List rows carry a country number or an input number as item data, so row positions can
 * differ from input numbers. The input page also paints its rows and the back panel itself, and
 * both follow the list selection.
 */
#include "core/wizard/av/av_pages.h"

#include <commctrl.h>
#include <windowsx.h>

#include <vector>

#include "core/box/box_log.h"
#include "core/box/box_model.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/lang/text_format.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/values/country_file.h"
#include "core/wizard/av/av_list.h"
#include "core/wizard/av/av_resource.h"
#include "core/wizard/setup/wizard_resource.h"
#include "framework/app/app.h"
#include "framework/dialog/dialog.h"

namespace ox::wizard {
namespace {

constexpr uint8_t kProductCode4[3] = {0, 0, 4};
// Has to equal the kind that InputKindOfConnector gives the antenna connector, since inputs are
// compared by this number.
constexpr uint32_t kConnectorRf = 3;

// The language text of a country (section "Country", key its number).
std::wstring CountryName(uint32_t country) {
  // A country without a text yields an empty string, which Fill takes as the sign to leave that
  // country out.
  return GetLanguageDB().GetText(std::to_wstring(country).c_str(), L"Country", L"");
}

// The box's supported video and audio standards. The capability block as
// this client reads it carries no standards masks, so every standard
// counts as supported.
void SupportedStandards(const BoxConfig&, uint32_t* video, uint32_t* audio) {
  *video = 0xFFFFFFFF;
  *audio = 0xFFFFFFFF;
}

}  // namespace

namespace avlist {

// One column as wide as the list, and an image list that fixes the height
// of the rows.
void PrepareList(HWND list, int rowHeight) {
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  RECT client;
  ::GetClientRect(list, &client);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH | LVCF_FMT;
  column.fmt = LVCFMT_LEFT;
  // Room for the vertical scroll bar is kept free even while it is hidden, so its appearance does
  // not bring up a horizontal one. A client width of 300 with a 17-pixel bar gives a column of
  // 283.
  column.cx = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
  ListView_InsertColumn(list, 0, &column);
  // No picture is ever added. In report view the height of the small image list sets the row
  // height, and a width of 1 keeps the text near the left edge.
  HIMAGELIST images = ImageList_Create(1, rowHeight, ILC_COLOR, 0, 1);
  // The list owns the image list (no LVS_SHAREIMAGELISTS) and frees it.
  ListView_SetImageList(list, images, LVSIL_SMALL);
}

void AddItem(HWND list, const std::wstring& text, LPARAM data) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  // The current count is the index after the last row, so rows keep the order of the calls. Fill
  // of the input page depends on this for the panel order.
  item.iItem = ListView_GetItemCount(list);
  item.pszText = const_cast<wchar_t*>(text.c_str());
  item.lParam = data;
  ListView_InsertItem(list, &item);
}

// The caller picks a value for none that cannot be real data: 0 for countries, whose numbers are
// never 0 in the list, and -1 for inputs, where 0 is the first input. A null list also gives none.
LPARAM SelectedData(HWND list, LPARAM none) {
  int index = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  if (index < 0) return none;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return ListView_GetItem(list, &item) ? item.lParam : none;
}

}  // namespace avlist

using namespace avlist;

// A return of false means that no completion is to be waited for, so callers that set the busy
// state clear it again at once. A negative input is replaced by the current one, and the range is
// checked after that, because the stored current input may itself be out of range.
bool ApplyInputConfig(CWizardDlg* sheet, uint8_t bits, int input, uint32_t cookie) {
  if (!sheet || !sheet->Session()) return false;
  if (input < 0) input = static_cast<int>(sheet->state.edited.currentInput);
  if (input < 0 || input >= kMaxInputs) return false;
  return sheet->ApplyConfig(BoxConfigMask::InitForInput(input, bits), cookie);
}

// Walks the comma-separated list and compares each number with the box's code. For "2, 5" and code
// 5 the tokens are "2" and " 5"; the second is trimmed and matches. An empty list gives one empty
// token and then false, so a country without a list counts as not compatible.
bool IsIrCompatible(const BoxConfig& config, uint32_t country) {
  CVXCountry file;
  std::wstring list = file.GetCountryString(country, L"IR.Compatibility");
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L',', start);
    // The last token has no comma after it. Taking the end of the string here also ends the loop,
    // since start then becomes one more than the size.
    if (end == std::wstring::npos) end = list.size();
    std::wstring token = list.substr(start, end - start);
    size_t first = token.find_first_not_of(L" \t");
    size_t last = token.find_last_not_of(L" \t");
    if (first != std::wstring::npos) {
      // Trailing blanks must go before the number is parsed, because wcstoul would stop at them
      // and the check for a fully used token would fail.
      token = token.substr(first, last - first + 1);
      wchar_t* stop = nullptr;
      unsigned long code = std::wcstoul(token.c_str(), &stop, 10);
      // The whole token has to be a number: "5a" stops at the letter and is passed over instead of
      // counting as 5.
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

// Decides whether the page is shown; FALSE passes it over. The list is filled here through
// ExchangeData, so it is rebuilt on each activation that gets this far.
BOOL CWzAvCountry::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return FALSE;
  // Stands before the task check, so this product type gets country 1 on input 0 even when the AV
  // task is not set. The value goes into the edited configuration without a write to the box here.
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

// Builds the list from the sections of the country file. A section is left out when its name gives
// no country number, when a stated standard shares no bit with the supported ones, or when the
// language has no name for it. A section that states no standard passes that test.
void CWzAvCountry::Fill() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  ListView_DeleteAllItems(list);
  uint32_t videoSupported = 0, audioSupported = 0;
  SupportedStandards(Sheet()->state.edited, &videoSupported, &audioSupported);
  CVXCountry file;
  std::wstring names = file.GetSectionNames(32768);
  // The names lie one after another in a single string, each with its own terminator, and an empty
  // name ends the list. The step of length plus one moves over the terminator.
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

// Loading fills the list before it preselects a country, as there is no row to select earlier.
// Saving puts the selected country into the input that CountryInput names, after asking about
// limited IR support.
void CWzAvCountry::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  BoxConfig& config = sheet->state.edited;
  int input = CountryInput();
  if (!dx->m_bSaveAndValidate) {
    Fill();
    LPARAM country = config.GetInput(input).country;
    // The input has no country yet, so the one in the program's profile is proposed. If that is 0
    // too, no row can match, because Fill leaves out number 0.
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
    // No is the default button, so pressing Enter without reading does not accept the limitation.
    if (AppMessageBox(text.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) dx->Fail();
  }
  config.GetInput(input).SetCountry(country);
}

bool CWzAvCountry::LimitedIr(uint32_t country) const {
  const BoxConfig& config = Sheet()->state.edited;
  // The box with product code 0, 0, 4 is exempt, whatever the country's list says.
  return !IsIrCompatible(config, country) && !config.IsProductCode(kProductCode4);
}

OptResult CWzAvCountry::OnNotify(const NMHDR& header) {
  if (header.idFrom == IDC_WZ_AV_LIST && header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // The exclusive-or finds a change of the selected bit in either direction and ignores changes
    // of focus alone. Moving the selection therefore reports twice, once for the old row and once
    // for the new one.
    if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)) {
      // Selection changes during a data exchange or before the page is shown are not the user's
      // pick and must not start a write to the box.
      if (!exchanging_ && shown_) {
        chosen_ = true;
        UpdateControls();
      }
    }
    return 0;
  }
  return CPgBase::OnNotify(header);
}

// Turns a pick noted by OnNotify into a write. While the page is busy chosen_ stays set, so a pick
// made meanwhile is handled by the next call after the write has ended.
void CWzAvCountry::UpdateControls() {
  CWizardDlg* sheet = Sheet();
  if (sheet && chosen_ && !IsBusy()) {
    // Cleared before SetBusyState, which updates the page and so comes back into this method; that
    // inner call then goes on to the base class.
    chosen_ = false;
    uint32_t country = Selected();
    InputSlot& current = sheet->state.edited.GetInput(-1);
    if (country != 0 && country != current.country) {
      // The configuration must hold the new country before the write starts, since
      // ApplyInputConfig names only the part to send and not its value.
      current.SetCountry(country);
      SetBusyState(1);
      if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieSetCountry)) SetBusyState(0);
      return;  // SetBusyState updated the page
    }
  }
  CPgBase::UpdateControls();
}

void CWzAvCountry::OnActionCompleted(COstrelBoxAction* action) {
  // Completions with a foreign cookie are ignored, so they cannot end this page's busy state.
  if (action->cookie() != kCookieSetCountry) return;
  SetBusyState(0);
  if (FAILED(action->GetResult())) {
    SetStatus(2, action->GetText());
    return;
  }
  if (CWizardDlg* sheet = Sheet()) sheet->RestartPreview();  // the tuner follows the country
}

bool CWzAvCountry::CanGoNext() { return Selected() != 0 && !IsBusy(); }

// Gives the hint text through the parameter and the icon as the result, null meaning no icon. The
// busy text comes before the IR warning, and the base class supplies the rest.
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

// ---- Input ----------------------------------------------------------------------------

namespace {

// Indexed by AvConnector, so the order must follow that enum. The names become parts of resource
// names, such as "AVINPUT_ANTENNA_MK1".
constexpr const char* kConnectorNames[kConnectorCount] = {"SVIDEO", "COMPOSITE", "ANTENNA",
                                                         "COMPONENT", "AUDIO"};
// Used for painting the reset link as well as for its click area, so that the two cover the same
// strip.
constexpr int kResetWidth = 40;

// Widening character by character is enough for the plain ASCII resource names built here. The
// result decides whether the connector gets a place in the layout.
bool LoadNamedBitmap(CBitmap& bitmap, const std::string& name) {
  std::wstring wide(name.begin(), name.end());
  return bitmap.Attach(static_cast<HBITMAP>(::LoadImageW(CDialog::ResourceModule(), wide.c_str(),
                                                         IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

// The reverse of InputKindOfConnector: kind 3 gives the antenna connector, with index 2. A kind
// without a connector, such as 0, gives -1.
int ConnectorOfKind(uint32_t inputKind) {
  for (int c = 0; c < kConnectorCount; ++c)
    if (InputKindOfConnector(c) == inputKind) return c;
  return -1;
}

}  // namespace

CWzAvInput::CWzAvInput() : CPgBase(IDD_WZ_AV_INPUT, "wz.av.input") {}

BOOL CWzAvInput::OnInitDialog() {
  CPgBase::OnInitDialog();
  // The rectangle is kept in the page's client coordinates, which painting, invalidating and the
  // mouse handler share.
  if (HWND picture = ::GetDlgItem(m_hWnd, IDC_WZ_AV_PICTURE)) {
    ::GetWindowRect(picture, &picture_);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&picture_), 2);
  }
  int kind = Sheet() ? HardwareKindOf(Sheet()->state.edited.productSignature) : 0;
  std::string suffix = HardwareKindSuffix(kind);
  LoadNamedBitmap(background_, "AVINPUT_BKGR_" + suffix);
  unsigned loaded = 0;
  for (int c = 0; c < kConnectorCount; ++c)
    if (LoadNamedBitmap(connectors_[c], std::string("AVINPUT_") + kConnectorNames[c] + "_" + suffix))
      loaded |= 1u << c;
  // Has to follow the loading loop, because a connector whose bit is missing gets no place and is
  // then neither drawn nor hit.
  layout_.Set(kind, loaded);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  // The image is one pixel lower than kRowHeight, the height that Fill reckons with for each row
  // when it sizes the list.
  PrepareList(list, kRowHeight - 1);
  LOGFONTW font = {};
  HFONT pageFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  ::GetObjectW(pageFont ? pageFont : ::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
  // Only the underline differs from the page font; DrawRow uses this copy for the reset link.
  font.lfUnderline = TRUE;
  underline_.CreateFontIndirect(font);
  return TRUE;
}

BOOL CWzAvInput::OnSetActive() {
  CWizardDlg* sheet = Sheet();
  // With a single input there is nothing to choose, so the page is passed over.
  if (!sheet || !(sheet->taskBits & kTaskAvInputs) || sheet->state.edited.GetInputCount() <= 1)
    return FALSE;
  ListView_DeleteAllItems(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST));
  ExchangeData(false);
  return TRUE;
}

// Makes the list as high as its rows and adds the inputs in panel order. Three inputs give 3 * 24
// + 2 = 74 pixels plus the two edges.
void CWzAvInput::Fill() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  ListView_DeleteAllItems(list);
  const BoxConfig& config = Sheet()->state.edited;
  std::vector<uint32_t> kinds;
  for (int i = 0; i < std::min(config.GetInputCount(), kMaxInputs); ++i)
    kinds.push_back(config.GetInput(i).inputType());
  // As many rows as inputs.
  RECT bounds;
  ::GetWindowRect(list, &bounds);
  ::SetWindowPos(list, nullptr, 0, 0, bounds.right - bounds.left,
                 static_cast<int>(kinds.size()) * kRowHeight + 2 + ::GetSystemMetrics(SM_CYEDGE) * 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The position in kinds is the input number, so the results can go straight to GetInput. On the
  // MK1 panel, kinds 3, 2, 1 give the inputs 0, 2, 1: antenna, S-Video, composite.
  for (int input : layout_.RowInputs(kinds)) {
    const InputSlot& slot = config.GetInput(input);
    std::u16string type = slot.GetInputTypeText(), name = slot.GetDisplayName();
    std::wstring text = FormatText(L"%s: %s", std::wstring(type.begin(), type.end()).c_str(),
                                   std::wstring(name.begin(), name.end()).c_str());
    AddItem(list, text, input);
  }
}

void CWzAvInput::DoDataExchange(CDataExchange* dx) {
  CWizardDlg* sheet = Sheet();
  if (!sheet) return;
  // The rows must exist before the exchange below can select the one of the current input.
  if (!dx->m_bSaveAndValidate) Fill();
  LPARAM current = sheet->state.edited.currentInput;
  DDX_ListViewItemData(dx, IDC_WZ_AV_LIST, current);
  if (dx->m_bSaveAndValidate) sheet->state.edited.currentInput = static_cast<uint32_t>(current);
}

int CWzAvInput::SelectedInput() const {
  return static_cast<int>(SelectedData(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), -1));
}

// Makes an input the current one and writes the selection to the box. It is reached through the
// list's selection change, also for clicks on the picture. The busy state is set before the write
// and cleared at once if the write does not start.
void CWzAvInput::Choose(int input) {
  CWizardDlg* sheet = Sheet();
  if (!sheet || input < 0 || input >= kMaxInputs) return;
  sheet->state.edited.currentInput = static_cast<uint32_t>(input);
  SetBusyState(1);
  // A box that cannot switch inputs under a running stream gets it stopped
  // first; the write's completion starts it again.
  if (sheet->state.edited.HasCapability(1)) sheet->StopPreview();
  BoxConfigMask mask;
  mask.parts = kPartInputSelection;
  if (!sheet->ApplyConfig(mask, kCookieSelectInput)) SetBusyState(0);
  ::InvalidateRect(m_hWnd, &picture_, FALSE);
}

void CWzAvInput::OnActionCompleted(COstrelBoxAction* action) {
  if (action->cookie() != kCookieSelectInput && action->cookie() != kCookieResetInput) return;
  SetBusyState(0);
  if (FAILED(action->GetResult())) {
    SetStatus(2, action->GetText());
    return;
  }
  // A reset leaves the selected input as it is, so only a completed selection restarts the
  // preview.
  if (action->cookie() == kCookieSelectInput && action->GetType() == kActionConfigSet)
    if (CWizardDlg* sheet = Sheet()) sheet->RestartPreview();  // the new input's picture
}

// Gives an empty rectangle for a row that does not exist or whose input is not configured;
// PtInRect is false for an empty one, so callers need no extra check. In a client area 300 wide
// the link runs from 260 to 300, before the change to page coordinates.
RECT CWzAvInput::ResetRect(int row) const {
  RECT rect = {};
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  CWizardDlg* sheet = Sheet();
  if (!list || !sheet || row < 0) return rect;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!ListView_GetItem(list, &item) || item.lParam < 0 || item.lParam >= kMaxInputs) return rect;
  if (!sheet->state.edited.GetInput(static_cast<int>(item.lParam)).IsConfigured()) return rect;
  RECT bounds;
  if (!ListView_GetItemRect(list, row, &bounds, LVIR_BOUNDS)) return rect;
  RECT client;
  ::GetClientRect(list, &client);
  bounds.right = std::min(bounds.right, client.right);
  bounds.left = bounds.right - kResetWidth;
  ::MapWindowPoints(list, m_hWnd, reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

// Looks at the selected row alone, since DrawRow shows the link on no other. Without a selection
// the row is -1 and the rectangle is empty.
bool CWzAvInput::OverReset(POINT screen) const {
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  int row = list ? ListView_GetNextItem(list, -1, LVNI_SELECTED) : -1;
  RECT rect = ResetRect(row);
  ::ScreenToClient(m_hWnd, &screen);
  return ::PtInRect(&rect, screen) != FALSE;
}

void CWzAvInput::Reset() {
  CWizardDlg* sheet = Sheet();
  if (!sheet || IsBusy()) return;
  std::wstring text = GetText("msg.reset");
  if (AppMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Clears the device of the current input, not of a row. The two agree because Choose makes the
  // selected row's input the current one.
  sheet->state.edited.GetInput(-1).SetDevice("", nullptr, false);
  SetBusyState(1);
  if (!ApplyInputConfig(sheet, kInputDescriptor, -1, kCookieResetInput)) SetBusyState(0);
  ::InvalidateRect(::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST), nullptr, TRUE);
}

OptResult CWzAvInput::OnNotify(const NMHDR& header) {
  if (header.idFrom != IDC_WZ_AV_LIST) return CPgBase::OnNotify(header);
  if (header.code == LVN_ITEMCHANGED) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    // Only the change from unselected to selected counts, so moving the selection leads to one
    // Choose and not two. The item data in the notification is the input number.
    if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) &&
        !(change.uOldState & LVIS_SELECTED) && !exchanging_ && shown_)
      Choose(static_cast<int>(change.lParam));
    return 0;
  }
  if (header.code == NM_CLICK) {
    // Where the click was, from the notification (list coordinates).
    POINT at = reinterpret_cast<const NMITEMACTIVATE&>(header).ptAction;
    ::ClientToScreen(header.hwndFrom, &at);
    if (OverReset(at)) Reset();
    return 0;
  }
  if (header.code == NM_CUSTOMDRAW) {
    auto& draw = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(header));
    LRESULT result = CDRF_DODEFAULT;
    if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
      // Asks for a further notification before each row; without it the stage handled below would
      // not arrive.
      result = CDRF_NOTIFYITEMDRAW;
    } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
      DrawRow(draw);
      // DrawRow has painted the background and all the text, so the control must not draw the row
      // again over it.
      result = CDRF_SKIPDEFAULT;
    }
    // A dialog procedure hands the result of a notification back through this window slot; its
    // plain return value does not reach the list.
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return result;
  }
  return CPgBase::OnNotify(header);
}

void CWzAvInput::DrawRow(NMLVCUSTOMDRAW& draw) {
  CWizardDlg* sheet = Sheet();
  HWND list = draw.nmcd.hdr.hwndFrom;
  int row = static_cast<int>(draw.nmcd.dwItemSpec);
  LPARAM data = draw.nmcd.lItemlParam;
  if (!sheet || data < 0 || data >= kMaxInputs) return;
  const InputSlot& slot = sheet->state.edited.GetInput(static_cast<int>(data));
  HDC dc = draw.nmcd.hdc;
  RECT rect;
  ListView_GetItemRect(list, row, &rect, LVIR_BOUNDS);
  RECT client;
  ::GetClientRect(list, &client);
  // The same limit as in ResetRect; if one of them changes, the link and its click area move
  // apart.
  rect.right = std::min(rect.right, client.right);
  bool selected = ListView_GetItemState(list, row, LVIS_SELECTED) != 0;
  int back = COLOR_WINDOW, fore = COLOR_WINDOWTEXT;
  if (!::IsWindowEnabled(m_hWnd)) {
    back = COLOR_BTNFACE;
    fore = COLOR_BTNTEXT;
  } else if (selected) {
    back = COLOR_HIGHLIGHT;
    fore = COLOR_HIGHLIGHTTEXT;
  }
  ::FillRect(dc, &rect, ::GetSysColorBrush(back));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(fore));
  std::u16string type16 = slot.GetInputTypeText(), name16 = slot.GetDisplayName();
  std::wstring type(type16.begin(), type16.end()), name(name16.begin(), name16.end());
  {
    // The inner block ends the use of the bold font before the list font is selected for the name.
    CSelectObject bold(dc, sheet->GetBoldFont());
    RECT part = {rect.left + 2, rect.top, rect.left + 78, rect.bottom};
    ::DrawTextW(dc, type.c_str(), -1, &part, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  // The caption beside the list is set while the selected row is painted, so it follows the
  // selection without a handler of its own.
  if (selected) ::SetDlgItemTextW(m_hWnd, IDC_WZ_AV_CONNECTOR, type.c_str());
  HFONT listFont = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
  CSelectObject normal(dc, listFont ? listFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)));
  if (!slot.IsConfigured() && !selected) ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
  // Ends 42 pixels before the right edge, which leaves the 40 of the reset link and a gap of 2.
  RECT part = {rect.left + 80, rect.top, rect.right - 42, rect.bottom};
  ::DrawTextW(dc, name.c_str(), -1, &part, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (selected && slot.IsConfigured()) {
    CSelectObject underline(dc, underline_);
    ::SetTextColor(dc, ::GetSysColor(fore));
    std::wstring reset = GetText("id.reset");
    RECT link = {rect.right - kResetWidth, rect.top, rect.right, rect.bottom};
    ::DrawTextW(dc, reset.c_str(), -1, &link, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  ::InvalidateRect(m_hWnd, &picture_, FALSE);
}

// A connector without a bitmap keeps the size 0 by 0.
std::array<std::array<int, 2>, kConnectorCount> CWzAvInput::Sizes() const {
  std::array<std::array<int, 2>, kConnectorCount> sizes{};
  for (int c = 0; c < kConnectorCount; ++c) {
    BITMAP info = {};
    if (connectors_[c].m_hObject && connectors_[c].GetBitmap(&info)) sizes[c] = {info.bmWidth, info.bmHeight};
  }
  return sizes;
}

// Paints the background first and then the connectors over it, one for each row's input, with the
// selected input's connector highlighted. Without a background bitmap nothing is drawn.
void CWzAvInput::DrawPicture(HDC dc) {
  CWizardDlg* sheet = Sheet();
  if (!sheet || !background_.m_hObject) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(dc)) return;
  BITMAP info = {};
  background_.GetBitmap(&info);
  {
    CSelectObject select(memory.m_hDC, background_);
    ::BitBlt(dc, picture_.left, picture_.top, info.bmWidth, info.bmHeight, memory.m_hDC, 0, 0, SRCCOPY);
  }
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  int selectedInput = SelectedInput();
  auto sizes = Sizes();
  auto draw = [&](int connector, bool highlighted) {
    const AvPlace& place = layout_.place(connector);
    if (connector < 0 || place.x < 0 || !connectors_[connector].m_hObject) return;
    // The bitmap is a strip of four frames side by side. At a width of 96 a frame is 24 wide; the
    // normal picture starts at 0 and the highlighted one at 72.
    int frame = sizes[connector][0] / 4;
    CSelectObject select(memory.m_hDC, connectors_[connector]);
    ::BitBlt(dc, picture_.left + place.x, picture_.top + place.y, frame, sizes[connector][1], memory.m_hDC,
             highlighted ? frame * 3 : 0, 0, SRCCOPY);
  };
  const BoxConfig& config = sheet->state.edited;
  for (int row = 0; list && row < ListView_GetItemCount(list); ++row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(list, &item) || item.lParam < 0 || item.lParam >= kMaxInputs) continue;
    draw(ConnectorOfKind(config.GetInput(static_cast<int>(item.lParam)).inputType()),
         item.lParam == selectedInput);
  }
  // The audio connector belongs to no input kind of its own, so the loop over the rows does not
  // bring it up and it is drawn separately for this panel.
  if (layout_.kind() == 4) {  // the audio connector goes with S-Video and composite
    uint32_t kind = selectedInput >= 0 ? config.GetInput(selectedInput).inputType() : 0;
    draw(kConnectorAudio, kind == 1 || kind == 2);
  }
}

OptResult CWzAvInput::OnPaint() {
  CPgBase::OnPaint();
  CClientDC dc(this);
  DrawPicture(dc);
  return 0;
}

// Turns a click on a connector into a selection in the list; the list's notification then leads to
// Choose. If several inputs share the kind, the topmost row wins. The audio connector has kind
// 255, so a click on it finds a row only if an input reports that kind.
OptResult CWzAvInput::OnLButtonDown(UINT, POINT point) {
  CWizardDlg* sheet = Sheet();
  if (!sheet || IsBusy() || !::PtInRect(&picture_, point)) return 0;
  int connector = layout_.HitTest(point.x - picture_.left, point.y - picture_.top, Sizes());
  if (connector < 0) return 0;
  uint32_t kind = InputKindOfConnector(connector);
  HWND list = ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST);
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(list, &item) || item.lParam < 0 || item.lParam >= kMaxInputs) continue;
    if (sheet->state.edited.GetInput(static_cast<int>(item.lParam)).inputType() != kind) continue;
    // Index -1 clears the state of all rows. A row that was already selected is thereby selected
    // anew, and its input is sent to the box again.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    break;
  }
  return 0;
}

OptResult CWzAvInput::OnSetCursor(HWND window, UINT, UINT) {
  if (window != ::GetDlgItem(m_hWnd, IDC_WZ_AV_LIST)) return {};
  POINT cursor;
  ::GetCursorPos(&cursor);
  ::SetCursor(::LoadCursorW(nullptr, OverReset(cursor) ? IDC_HAND : IDC_ARROW));
  // TRUE ends the handling of the message, so the cursor set here is not replaced by the default
  // one.
  return TRUE;
}

bool CWzAvInput::CanGoNext() { return SelectedInput() >= 0 && !IsBusy(); }

const wchar_t* CWzAvInput::GetHint(std::wstring* text) {
  if (BusyState() == 1) {
    *text = GetText("hint.set.input");
    return nullptr;
  }
  const wchar_t* icon = CPgBase::GetHint(text);
  CWizardDlg* sheet = Sheet();
  int input = SelectedInput();
  // An icon from the base class marks a message that goes before the connector hint, so its text
  // is left alone.
  if (icon || !sheet || input < 0 || input >= kMaxInputs) return icon;
  static const char* const kHints[] = {nullptr, "hint.input.svideo", "hint.input.composite",
                                       "hint.input.coaxial", "hint.input.component"};
  uint32_t kind = sheet->state.edited.GetInput(input).inputType();
  // The range check keeps the index inside the table and away from the null entry for kind 0.
  if (kind >= 1 && kind <= 4) *text = GetText(kHints[kind]);
  CVXCountry file;
  if (file.GetCountryInt(sheet->state.edited.GetInput(-1).country, L"SCART") != 0)
    *text += L" " + GetText("hint.input.scart");
  return nullptr;
}

}  // namespace ox::wizard
