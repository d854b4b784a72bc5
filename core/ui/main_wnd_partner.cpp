// The main window's tuning-wizard check and partner link menu.
#include <string>

#include "common/display/monitor_id.h"
#include "core/lang/app_message.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/ui/main_wnd.h"
#include "core/ui/partner_menu.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"

namespace ox {

namespace {

// Two separate jobs that both run on profile settings. The partner menu reads numbered name and
// address pairs, shows them in an owner-drawn pop-up with pictures from one bitmap strip, and
// opens an address when the chosen item's command arrives. Command ids and setting numbers are
// tied by position, so building the menu and handling its commands must count alike. The tuning
// check asks once on first use, and later only when the window's monitor differs from the stored
// one.
constexpr wchar_t kTuning[] = L"TQTuning";
constexpr wchar_t kPartnerSection[] = L"URL_OEM";
constexpr wchar_t kPlayerMessages[] = L"player.messages";
// Without the strip: the size of an item.
constexpr int kDefaultItemWidth = 88, kDefaultItemHeight = 25;

// "url.name.%ld" and "url.link.%ld" of link n.
std::wstring PartnerKey(const wchar_t* prefix, int n) { return prefix + std::to_wstring(n); }

}  // namespace

// Opens a device context by the monitor's device name, so size and colour depth are that monitor's
// own and not the primary one's. Empty when the monitor is null, can't be queried or gives no
// context.
std::wstring GetMonitorId(HMONITOR monitor) {
  MONITORINFOEXW info = {};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return {};
  CDC dc;
  if (!dc.CreateDC(L"DISPLAY", info.szDevice)) return {};
  return FormatMonitorId(info.szDevice, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES),
                         GetDeviceCaps(dc, BITSPIXEL));
}

std::vector<PartnerLink> ReadPartnerLinks() {
  std::vector<PartnerLink> links;
  CAppBase* app = GetApp();
  if (!app) return links;
  for (int n = 1; n <= kMaxPartnerLinks; ++n) {
    PartnerLink link{app->GetProfileString(kPartnerSection, PartnerKey(L"url.name.", n).c_str(), L""),
                     app->GetProfileString(kPartnerSection, PartnerKey(L"url.link.", n).c_str(), L"")};
    // The first pair with a missing half ends the list, so index i stands for setting number i + 1
    // without gaps. With pairs 1, 2 and 4 filled in, two links come back.
    if (link.name.empty() || link.link.empty()) break;
    links.push_back(std::move(link));
  }
  return links;
}

// ---- The owner-drawn menu -------------------------------------------------------------

CHalvernCustomMenu::CHalvernCustomMenu() {
  CAppBase* app = GetApp();
  HMODULE module = app ? app->FindResourceModule(kPartnerMenuBitmap, RT_BITMAP) : GetModuleHandleW(nullptr);
  bitmap_.LoadBitmap(module, kPartnerMenuBitmap);
}

CHalvernCustomMenu::~CHalvernCustomMenu() { DestroyMenu(); }

void CHalvernCustomMenu::SetItemText(UINT id, const std::wstring& text) { texts_.emplace_back(id, text); }

void CHalvernCustomMenu::MeasureItem(MEASUREITEMSTRUCT* mis) {
  if (!mis) return;
  BITMAP info = {};
  if (bitmap_.m_hObject && bitmap_.GetBitmap(&info)) {
    mis->itemHeight = static_cast<UINT>(info.bmHeight / kPartnerMenuRows);
    // A cell 100 pixels wide gives an item width of 88, while DrawItem still copies the full 100.
    mis->itemWidth = static_cast<UINT>(info.bmWidth / kPartnerMenuColumns - 12);
  } else {
    mis->itemHeight = kDefaultItemHeight;
    mis->itemWidth = kDefaultItemWidth;
  }
}

void CHalvernCustomMenu::DrawItem(DRAWITEMSTRUCT* dis) {
  if (!dis || !dis->hDC) return;
  BITMAP info = {};
  if (!bitmap_.m_hObject || !bitmap_.GetBitmap(&info)) return;
  const int cellWidth = info.bmWidth / kPartnerMenuColumns, cellHeight = info.bmHeight / kPartnerMenuRows;
  if (cellHeight <= 0) return;
  // The item's place is worked out from its top edge, which holds only while the items above have
  // the cell height that MeasureItem gave them. With cells 25 high, an item at top 50 takes column
  // 2. The check before this keeps a strip with fewer pixel lines than rows from dividing by zero.
  const int column = dis->rcItem.top / cellHeight;
  const bool selected = (dis->itemState & ODS_SELECTED) && (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT));
  if (column >= kPartnerMenuColumns) {
    // No cell in the strip: the item's text.
    std::wstring text;
    // The search runs to the end, so if an id was given a text twice, the later one wins.
    for (const auto& [id, t] : texts_)
      if (id == dis->itemID) text = t;
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
    SetBkMode(dis->hDC, TRANSPARENT);
    SetTextColor(dis->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    RECT r = dis->rcItem;
    r.left += 6;
    DrawTextW(dis->hDC, text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    return;
  }
  CDC memory;
  if (!memory.CreateCompatibleDC(dis->hDC)) return;
  CSelectObject select(memory, bitmap_);
  BitBlt(dis->hDC, dis->rcItem.left, dis->rcItem.top, cellWidth, cellHeight, memory, column * cellWidth,
         (selected ? 2 : 0) * cellHeight, SRCCOPY);
}

// ---- The main window's part ---------------------------------------------------------------

void CMainWnd::AddPartnerCommands() {
  AddCommand(kCmdPartnerMenu, [this] { ShowPartnerLinkMenu(); });
  AddUpdate(kCmdPartnerMenu, [](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetText(LanguageText("main.wnd.btn.oem").c_str());
  });
  AddCommandRange(kCommandsPartnerLink.first, kCommandsPartnerLink.last, [](UINT id) {
    // Setting numbers start at 1: the third link has id first + 2 and gives url.link.3. The
    // address is read when the command arrives, and an empty one opens nothing.
    const int n = static_cast<int>(id - kCommandsPartnerLink.first) + 1;
    CAppBase* app = GetApp();
    if (!app) return;
    const std::wstring link = app->GetProfileString(kPartnerSection, PartnerKey(L"url.link.", n).c_str(), L"");
    if (!link.empty()) OpenUrl(link.c_str(), FALSE, SW_SHOWNORMAL);
  });
}

UINT CMainWnd::ShowPartnerLinkMenu() {
  CHalvernCustomMenu menu;
  if (!menu.CreatePopupMenu()) return 0;
  const std::vector<PartnerLink> links = ReadPartnerLinks();
  for (size_t i = 0; i < links.size(); ++i) {
    const UINT id = kCommandsPartnerLink.first + static_cast<UINT>(i);
    menu.AppendMenu(MF_STRING, id, links[i].name.c_str());
    // An owner-drawn item doesn't keep its string, so SetItemText stores the name for DrawItem.
    menu.ModifyMenu(static_cast<UINT>(i), MF_BYPOSITION | MF_OWNERDRAW, id, nullptr);
    menu.SetItemText(id, links[i].name);
  }
  POINT pt = {};
  GetCursorPos(&pt);
  // The chosen link arrives as its command.
  return static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTBUTTON, pt.x, pt.y, this));
}

// TRUE only after launching the wizard. Without a TuningWizard setting it leaves before touching
// TuningFirstTime, so the first-time question is still to come once a wizard is set.
BOOL CMainWnd::CheckTuningMonitor() {
  CAppBase* app = GetApp();
  if (!app || app->GetProfileString(kTuning, L"TuningWizard", L"").empty()) return FALSE;
  const int firstTime = static_cast<int>(app->GetProfileInt(kTuning, L"TuningFirstTime", 1));
  // Cleared before the question, so answering No also uses it up.
  app->WriteProfileInt(kTuning, L"TuningFirstTime", 0);
  if (firstTime) {
    if (AppMessageBox(LanguageText("msg.tuning.first.time").c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return FALSE;
    LaunchTuningWizard();
    return TRUE;
  }
  if (TestWarningFlags(kWarnNoMonitorCheck)) return FALSE;
  const std::wstring last = app->GetProfileString(kTuning, L"LastTuningMonitor", L"");
  if (last.empty() || last == GetMonitorId(GetMonitor())) return FALSE;
  const std::wstring text = GetLanguageDB().GetText(L"msg.tuning.changed", kPlayerMessages);
  const std::wstring check = GetLanguageDB().GetText(L"msg.tuning.check.box.text", kPlayerMessages);
  CVXMessageBox& box = messageBox_;
  box.m_strCheckText = check;
  // The box is a member that outlives this call, so a tick from an earlier message could otherwise
  // carry over.
  box.m_nCheckState = 0;
  int state = 0;
  MsgBoxOptions options = {sizeof options, kMsgBoxCheckBox, 0, check.c_str(), &state, 0, 0, nullptr};
  CWnd* parent = GetDialogParent();
  const std::wstring title = app->GetAppTitle();
  const int answer = box.Show(parent ? parent->m_hWnd : nullptr, text.c_str(), title.c_str(),
                              MB_YESNO | MB_ICONINFORMATION, &options);
  // Stored before the answer is looked at, so a tick counts with No as well as with Yes.
  SetWarningFlags(kWarnNoMonitorCheck, box.m_nCheckState != 0);
  if (answer != IDYES) return FALSE;
  LaunchTuningWizard();
  return TRUE;
}

}  // namespace ox
