/*
 * Keeps the favourites toolbar in step with the open group and carries out its commands. The group
 * object holds the favourites and their order; each change makes OnFavoritesChanged rebuild the
 * master strip in the drop-down panel, and RebuildVisible then copies the leading buttons that fit
 * onto the toolbar itself. Buttons carry favourite ids, so clicks, menus, tooltips and drops all
 * lead back to an item through its id. The panel must exist before there are any buttons, which is
 * why many methods call EnsureDropDown first.
 */
#include "core/ui/favourites/fvr_toolbar.h"

#include <gdiplus.h>

#include <algorithm>

#include "core/lang/checked_format.h"
#include "core/lang/res_db.h"
#include "core/settings/command_ids.h"
#include "core/settings/command_ranges.h"
#include "core/skin/draw/draw_image.h"
#include "core/skin/layout/control.h"
#include "core/skin/layout/layout.h"
#include "core/skin/theme/skin_theme.h"
#include "core/ui/favourites/fvr_dialogs.h"
#include "framework/app/app.h"
#include "framework/seams/seams.h"

namespace ox {

namespace {

constexpr wchar_t kToolbarLayout[] = L"layout.favorite.toolbar";
constexpr wchar_t kButtonBackground[] = L"img.fvr.channel.icons.bkgd";
constexpr wchar_t kButtonText[] = L"text.fvr.channel.icons.frgd";
constexpr DWORD kStripStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

std::wstring Text(const wchar_t* key) { return GetLanguageDB().GetText(key, kFavoritesSection); }

std::wstring Format(const std::wstring& format, std::initializer_list<FormatArg> args) {
  // The cast relies on wchar_t being 16 bits wide, as it is on Windows; the result is copied back
  // character by character because the two string types differ.
  std::u16string text = FormatChecked(
      std::u16string_view(reinterpret_cast<const char16_t*>(format.data()), format.size()), args);
  return std::wstring(text.begin(), text.end());
}

std::wstring CommandName(UINT id) {
  CommandIdMap* map = &GetCommandIdMap();
  if (!map) return {};
  std::u16string name = map->GetName(id);
  return std::wstring(name.begin(), name.end());
}

// A button that shows a picture has no text; a favourite whose picture did
// not load shows its caption.
void SetButtonText(const FavoriteItem& item, CVXControl* button) {
  // The tool is tested as well as isImage, because a failed load leaves the text tool in place.
  // SetButtonImage therefore has to run before this.
  const bool picture = item.isImage && dynamic_cast<CVXDrawImage*>(button->foreground.Get());
  button->SetText(picture ? L"" : item.caption.c_str());
}

}  // namespace

// ---- The strip --------------------------------------------------------------------

CVXFvrToolBarBase::CVXFvrToolBarBase() : CVXWindow(FALSE) {}
CVXFvrToolBarBase::~CVXFvrToolBarBase() = default;

BOOL CVXFvrToolBarBase::Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent,
                               UINT id) {
  // Reads the look of the buttons from three placeholder controls in the layout, then takes them
  // out so that the strip starts without them.
  if (!CVXWindow::Create(theme, layoutId, style, parent, id)) return FALSE;
  CVXLayout* layout = GetLayout();
  struct {
    UINT id;
    Template* slot;
  } templates[] = {{kCmdFvrTemplateDefault, &defaultTemplate},
                   {kCmdFvrTemplateChannel, &channelTemplate},
                   {kCmdFvrTemplateControl, &controlTemplate}};
  for (auto& t : templates) {
    CVXControl* control = layout ? layout->FindControl(t.id) : nullptr;
    if (!control) continue;
    // The tool and margins are copied before RemoveControl, since the control may not outlive its
    // removal.
    t.slot->tool = control->background;
    t.slot->margins = control->fgMargins;
    // One cell size serves all types, so the largest template wins: widths of 40, 48 and 44 raise
    // a smaller starting value to 48.
    cellWidth = std::max<int>(cellWidth, control->rect.right - control->rect.left);
    cellHeight = std::max<int>(cellHeight, control->rect.bottom - control->rect.top);
    RemoveControl(control);
  }
  // Hit tests and drawing divide by the cell size, so a layout without usable templates still has
  // to give a positive one.
  if (cellWidth <= 0) cellWidth = kDefaultFvrCell;
  if (cellHeight <= 0) cellHeight = kDefaultFvrCell;
  return TRUE;
}

const CVXFvrToolBarBase::Template& CVXFvrToolBarBase::TemplateOf(int type) const {
  if (type == kFavoriteChannel) return channelTemplate;
  if (type == kFavoriteControl) return controlTemplate;
  return defaultTemplate;
}

void CVXFvrToolBarBase::RemoveAllButtons() {
  // Dropped first so that SetHot does not later work on a button that has gone. Buttons are then
  // removed from the end, which leaves the remaining indexes unchanged.
  hotControl = nullptr;
  while (GetControlCount() > 0) RemoveControl(GetControlAt(GetControlCount() - 1));
}

// Gives the button's index, or -1 outside the client area, -2 in a gap between buttons and -3 past
// the last button or on a strip with none. Without a window the client rectangle stays empty, so
// the result is -1.
int CVXFvrToolBarBase::HitTestIndex(POINT pt) const {
  RECT client = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &client);
  if (!PtInRect(&client, pt)) return -1;
  const int count = GetControlCount();
  if (count == 0) return -3;
  const RECT& last = GetControlAt(count - 1)->rect;
  // Past the last means right of it from its top edge down, or below it. With a last button of
  // {102, 2, 148, 38}, (149, 10) and (120, 39) give -3, while (101, 10) lies in a gap and gives
  // -2.
  if ((pt.x > last.right && pt.y >= last.top) || pt.y > last.bottom) return -3;
  for (int i = 0; i < count; ++i)
    if (PtInRect(&GetControlAt(i)->rect, pt)) return i;
  return -2;
}

void CVXFvrToolBarBase::SetHot(CVXControl* control) {
  if (hotControl == control) return;
  // The previous button may have been removed since it was highlighted, so its state is changed
  // only while the layout still lists it.
  if (hotControl && GetLayout() && GetLayout()->IndexOf(hotControl) >= 0)
    hotControl->SetState(kFvrHotState, 0);
  hotControl = control;
  if (hotControl) hotControl->SetState(kFvrHotState, kFvrHotState);
}

BOOL CVXFvrToolBarBase::BeginControlDrag(int index) {
  SetHot(nullptr);
  return CVXWindow::BeginControlDrag(index);
}

DWORD CVXFvrToolBarBase::OnControlDragOver(int x, int y) {
  const int index = HitTestIndex({x, y});
  if (index == -1 || index == -3) {
    SetHot(nullptr);
    return DROPEFFECT_NONE;
  }
  // In a gap the highlight stays where it was, so it does not flicker as the pointer crosses from
  // one button to the next.
  if (index == -2) return DROPEFFECT_MOVE;
  SetHot(GetControlAt(index));
  return DROPEFFECT_MOVE;
}

BOOL CVXFvrToolBarBase::OnControlDrop(CVXWindow* source, int sourceIndex, int x, int y) {
  SetHot(nullptr);
  // The target is an index in the window under the pointer but is applied to the receiver, which
  // may be the linked bar. This works only if both show the favourites in the same order from the
  // first one.
  const int target = HitTestIndex({x, y});
  auto* from = dynamic_cast<CVXFvrToolBarBase*>(source);
  if (target < 0 || target >= GetControlCount() || !from || !from->m_hWnd || sourceIndex < 0 ||
      sourceIndex >= from->GetControlCount())
    return FALSE;
  // Holds a reference across the two steps, so the button survives if the first one takes it out
  // of its strip.
  ComPtr<CVXControl> button = RetainCom(from->GetControlAt(sourceIndex));
  CVXFvrToolBarBase* receiver = linkedBar && linkedBar->m_hWnd ? linkedBar : this;
  if (!receiver->RemoveDraggedControl(from, button.Get(), sourceIndex)) return FALSE;
  return receiver->InsertDroppedControl(button.Get(), target);
}

BOOL CVXFvrToolBarBase::RemoveDraggedControl(CVXFvrToolBarBase*, CVXControl* control, int) {
  return RemoveControl(control);
}

BOOL CVXFvrToolBarBase::InsertDroppedControl(CVXControl*, int) { return FALSE; }

void CVXFvrToolBarBase::DrawContent(HDC dc, const RECT* clip) {
  CVXWindow::DrawContent(dc, clip);
  if (!defaultTemplate.tool || cellWidth <= 0 || cellHeight <= 0) return;
  RECT client = {};
  ::GetClientRect(m_hWnd, &client);
  // Only whole cells count. A client area of 210 by 90 with cells of 50 by 40 gives 4 columns and
  // 2 rows; with 3 buttons, cells 3 to 7 are drawn empty.
  const int columns = client.right / cellWidth, rows = client.bottom / cellHeight;
  int cell = 0;
  const int skip = GetControlCount();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c, ++cell) {
      // Buttons are taken to fill the first cells row by row, so the control count is also the
      // index of the first empty cell.
      if (cell < skip) continue;
      // The inset of 2 pixels matches the one RebuildVisible gives the buttons, so empty cells
      // line up with filled ones: column 1 of width 50 spans 52 to 98.
      RECT rect = {c * cellWidth + 2, r * cellHeight + 2, (c + 1) * cellWidth - 2, (r + 1) * cellHeight - 2};
      RECT meet;
      if (clip && !IntersectRect(&meet, &rect, clip)) continue;
      defaultTemplate.tool->Draw(dc, &rect, 0, nullptr);
    }
  }
}

OptResult CVXFvrToolBarBase::OnRButtonDown(UINT flags, POINT pt) {
  // The drop-down panel shows the button menu for its strip.
  if (HWND parent = ::GetParent(m_hWnd)) {
    // WM_RBUTTONDOWN carries client coordinates of the window that receives it, so the point is
    // converted before it is passed on.
    MapWindowPoints(m_hWnd, parent, &pt, 1);
    ::SendMessageW(parent, WM_RBUTTONDOWN, flags, MAKELPARAM(pt.x, pt.y));
  }
  return 0;
}

// ---- The toolbar ------------------------------------------------------------------

CVXFvrToolBar::CVXFvrToolBar(IFvrToolbarHost* host)
    : host_(host), groups_(this, [host] { return host ? host->GetProfile() : nullptr; }) {}

CVXFvrToolBar::~CVXFvrToolBar() {
  // Done here and not left to the base destructor, because by then a virtual call would no longer
  // reach this class's OnDestroy and the group would not be closed.
  if (m_hWnd) DestroyWindow();
}

BOOL CVXFvrToolBar::CreateToolbar(SkinTheme* theme, CWnd* parent, UINT id) {
  theme_ = theme;
  if (!Create(theme, kToolbarLayout, kStripStyle, parent, id)) return FALSE;
  dataSource.dragSource = &dropSource_;
  // Stays disabled until OnGroupOpened reports an open group; OnToolbarCommand runs the toolbar's
  // own commands only while it is enabled.
  EnableWindow(FALSE);
  return TRUE;
}

OptResult CVXFvrToolBar::OnDestroy() {
  // The group is closed while the panel and its strip still exist, so anything the closing
  // triggers finds them intact.
  groups_.CloseGroup();
  if (dropDown_ && dropDown_->m_hWnd) dropDown_->DestroyWindow();
  // This is a plain pointer into the strip the panel owns, so it is cleared before the panel is
  // deleted. AddItem, OnFavoritesChanged and RebuildVisible do nothing once it is null.
  masterStrip_ = nullptr;
  dropDown_.reset();
  return CVXFvrToolBarBase::OnDestroy();
}

OptResult CVXFvrToolBar::OnSize(UINT type, int cx, int cy) {
  OptResult r = CVXFvrToolBarBase::OnSize(type, cx, cy);
  RebuildVisible();
  return r;
}

// Every point counts as client area, so a right click on an empty part still arrives as
// WM_RBUTTONDOWN and opens the menu.
OptResult CVXFvrToolBar::OnNcHitTest(POINT) { return HTCLIENT; }

OptResult CVXFvrToolBar::OnRButtonDown(UINT, POINT pt) {
  // HitTest also stores the id in contextId_, which the menu's modify and delete commands use
  // later; -1 stands for no button.
  ShowButtonMenu(HitTest(pt.x));
  return 0;
}

OptResult CVXFvrToolBar::OnMouseWheel(UINT, short delta, POINT) {
  if (IsDropDownVisible()) dropDown_->Wheel(delta < 0);
  return 0;
}

BOOL CVXFvrToolBar::EnsureDropDown() {
  // Creates the panel on first need and returns at once afterwards. It needs both the main window
  // and the toolbar's own window, so an early call fails without harm and a later one can succeed.
  if (dropDown_ && dropDown_->m_hWnd) return TRUE;
  CWnd* main = host_ ? host_->GetMainWindow() : nullptr;
  if (!main || !main->m_hWnd || !m_hWnd) return FALSE;
  dropDown_ = std::make_unique<CFVRTBDropDownDlg>(this);
  if (!dropDown_->CreatePanel()) {
    dropDown_.reset();
    return FALSE;
  }
  masterStrip_ = dropDown_->strip();
  masterStrip_->dataSource.dragSource = &dropSource_;
  // The three drop targets: the toolbar's, the panel's and the strip's.
  dropTarget.dragSource = &dropSource_;
  dropTarget.targetWindow = this;
  dropTarget.Register(this);
  // The panel hands its drops to the strip as well, so a drag over the panel outside the strip is
  // handled by the same window.
  dropDown_->dropTarget.dragSource = &dropSource_;
  dropDown_->dropTarget.targetWindow = masterStrip_;
  dropDown_->dropTarget.Register(dropDown_.get());
  masterStrip_->dropTarget.dragSource = &dropSource_;
  masterStrip_->dropTarget.targetWindow = masterStrip_;
  masterStrip_->dropTarget.Register(masterStrip_);
  // Favourites that arrived before the strip existed were skipped by OnFavoritesChanged, so the
  // new strip is filled here.
  OnFavoritesChanged();
  return TRUE;
}

BOOL CVXFvrToolBar::IsDropDownVisible() const {
  return dropDown_ && dropDown_->m_hWnd && dropDown_->IsWindowVisible();
}

void CVXFvrToolBar::ShowDropDown(BOOL show) {
  // Hiding leaves the panel alive, because its strip is the source from which the toolbar's own
  // buttons are copied.
  if (!dropDown_ || !dropDown_->m_hWnd) return;
  if (show) dropDown_->ShowPanel();
  else dropDown_->ShowWindow(SW_HIDE);
}

// ---- Buttons ----------------------------------------------------------------------

HRESULT CVXFvrToolBar::AddItem(FavoriteItem* item, BOOL relayout) {
  // Builds the master button for one favourite and links the two: the item points to the button
  // and the button carries the item's id. With relayout FALSE the caller has to call
  // RebuildVisible itself once all items are added.
  if (!masterStrip_ || !item) return E_FAIL;
  ComPtr<CVXButtonControl> button = make_com<CVXButtonControl>();
  const Template& t = TemplateOf(item->type);
  ComPtr<IVXDrawTool> background = t.tool;
  if (!background) {
    if (!theme_) return E_FAIL;
    HRESULT hr = theme_->GetDrawTool(kButtonBackground, &background);
    if (FAILED(hr)) return hr;
  }
  button->SetBackgroundTool(background.Get());
  // If the picture can't be set, an empty name selects the text tool, and SetButtonText below then
  // shows the caption.
  if (!SetButtonImage(item->isImage ? item->image : std::wstring(), button.Get()))
    SetButtonImage(std::wstring(), button.Get());
  SetButtonText(*item, button.Get());
  button->SetForegroundMargins(t.margins.left, t.margins.top, t.margins.right, t.margins.bottom);
  // Controls keep their id in 16 bits, so a favourite id has to stay below 65536 for lookups by
  // commandId to find it again.
  button->commandId = static_cast<uint16_t>(item->commandId);
  item->button = button.Get();
  masterStrip_->AddControl(button.Get());
  if (relayout) RebuildVisible();
  return S_OK;
}

BOOL CVXFvrToolBar::SetButtonImage(const std::wstring& image, CVXControl* button) {
  // Needs an open group. On FALSE the button keeps the foreground it had, so callers try again
  // with an empty name to get the text tool.
  if (!button || groups_.currentPath().empty()) return FALSE;
  if (image.empty()) {
    ComPtr<IVXDrawTool> text;
    if (!theme_ || FAILED(theme_->GetDrawTool(kButtonText, &text))) return FALSE;
    button->SetForegroundTool(text.Get());
    return TRUE;
  }
  // A picture already shown by another favourite is reused, which saves loading it from the group
  // again.
  if (IVXDrawTool* shared = FindToolByImage(image, button)) {
    button->SetForegroundTool(shared);
    return TRUE;
  }
  std::unique_ptr<Gdiplus::Bitmap> picture = groups_.LoadPicture(image);
  if (!picture) return FALSE;
  ComPtr<CVXDrawImage> tool = make_com<CVXDrawImage>();
  tool->SetImage(picture.get(), 1, false, nullptr, nullptr);
  tool->SetAlign(0, TRUE);
  button->SetForegroundTool(tool.Get());
  return TRUE;
}

IVXDrawTool* CVXFvrToolBar::FindToolByImage(const std::wstring& image, const CVXControl* except) {
  // Compares only what FileNamePart returns, ignoring case. The button being set is left out
  // because it may still show its previous picture. The tool returned is borrowed from the other
  // button.
  const std::wstring name = FileNamePart(image);
  for (const auto& item : groups_.Items()) {
    if (!item->button || item->button == except || !item->isImage) continue;
    if (SameTextIgnoringCase(FileNamePart(item->image), name) && item->button->foreground &&
        dynamic_cast<CVXDrawImage*>(item->button->foreground.Get()))
      return item->button->foreground.Get();
  }
  return nullptr;
}

void CVXFvrToolBar::OnFavoritesChanged() {
  // The flag stops a nested call from emptying the strip in the middle of a rebuild. Without a
  // master strip there is nothing to fill yet; EnsureDropDown calls again once there is.
  if (!masterStrip_ || rebuilding_) return;
  rebuilding_ = true;
  masterStrip_->RemoveAllButtons();
  groups_.ForgetPictures();
  for (const auto& item : groups_.Items()) {
    item->button = nullptr;
    // A favourite with id 0 or of another type gets no button, though it stays in the group. FALSE
    // postpones the layout, so the toolbar is rebuilt once and not after each item.
    if (item->commandId && (item->type == kFavoriteChannel || item->type == kFavoriteControl))
      AddItem(item.get(), FALSE);
  }
  // The remembered favourite may no longer exist, so a later modify or delete must not act on its
  // id.
  contextId_ = -1;
  rebuilding_ = false;
  RebuildVisible();
}

void CVXFvrToolBar::OnGroupOpened(bool open) {
  // The panel comes first, because its strip has to exist before the toolbar can show any button.
  if (open) EnsureDropDown();
  if (m_hWnd) EnableWindow(open);
  if (!open) {
    scrollOffset_ = 0;
    ShowDropDown(FALSE);
  }
  if (m_hWnd) RedrawRect(FALSE, nullptr);
}

void CVXFvrToolBar::RebuildVisible() {
  // Replaces the toolbar's buttons with copies of the master strip's first ones, in the same
  // order, so index i means the same favourite in both. overflow_ records whether some did not fit
  // and decides whether the drop-down command is enabled.
  overflow_ = false;
  if (!m_hWnd || !masterStrip_ || !masterStrip_->m_hWnd) return;
  const int count = masterStrip_->GetControlCount();
  if (count == 0) {
    RemoveAllButtons();
    RedrawRect(FALSE, nullptr);
    return;
  }
  RECT client = {};
  GetClientRect(&client);
  // With no client area nothing could fit, so the present buttons are kept until there is a size
  // to work with.
  if (IsRectEmpty(&client)) return;
  RemoveAllButtons();
  for (int i = 0; i < count; ++i) {
    RECT cell = {i * cellWidth + 2, 2, (i + 1) * cellWidth - 2, cellHeight - 2};
    // With cells 50 wide and a client width of 170, right edges of 48, 98 and 148 fit and 198 does
    // not: three copies and overflow_ set. A client area that is too low fails on the first cell
    // and shows none.
    if (cell.left < client.left || cell.right > client.right || cell.bottom > client.bottom) {
      overflow_ = true;
      break;
    }
    ComPtr<CVXButtonControl> copy = make_com<CVXButtonControl>();
    masterStrip_->GetControlAt(i)->CopyTo(copy.Get());
    copy->rect = cell;
    // The fit is judged on the unscrolled cell; the offset is applied only to the copy's position.
    OffsetRect(&copy->rect, -scrollOffset_, 0);
    AddControl(copy.Get());
  }
  RedrawRect(FALSE, nullptr);
  // The open panel is laid out again, as the number of buttons or the toolbar's size may have
  // changed.
  if (IsDropDownVisible()) dropDown_->ShowPanel();
}

void CVXFvrToolBar::ScrollVisible(int dx) {
  // Limits a scroll back so that the offset can't fall below zero: at offset 30 a dx of 50 becomes
  // 30 and ends at 0.
  if (scrollOffset_ - dx < 0) dx = scrollOffset_;
  for (int i = 0; i < GetControlCount(); ++i) OffsetRect(&GetControlAt(i)->rect, dx, 0);
  scrollOffset_ -= dx;
  RedrawRect(FALSE, nullptr);
}

int CVXFvrToolBar::HitTest(int x) {
  // Returns the favourite id under x and remembers it in contextId_, or sets both to -1.
  contextId_ = -1;
  if (cellWidth <= 0) return -1;
  // The whole cell counts, gaps included, unlike in HitTestIndex: with cells of 50 and no
  // scrolling, x = 120 gives index 2.
  const int index = (x + scrollOffset_) / cellWidth;
  if (x < 0 || index >= GetControlCount()) return -1;
  contextId_ = GetControlAt(index)->commandId;
  return contextId_;
}

// ---- Commands ---------------------------------------------------------------------

BOOL CVXFvrToolBar::OnToolbarCommand(UINT id) {
  if (!EnsureDropDown() || !IsWindowVisible()) return FALSE;
  // While the favourite dialog is open a command is not run but offered to the dialog, which takes
  // it as the control favourite's command.
  if (propertiesDlg_) return propertiesDlg_->SelectCommand(id);
  if (id == kCmdFvrGroupsMenu || id == kCmdFvrDropDown || id == kCmdFvrScrollBack ||
      id == kCmdFvrScrollForward || (id >= kCmdFvrAddChannelButton && id <= kCmdFvrGroupProperties)) {
    // A disabled toolbar ignores its own commands but still reports them as handled. The window is
    // tested again afterwards because Dispatch can run modal dialogs, during which it may be
    // destroyed.
    if (IsWindowEnabled()) Dispatch(id);
    if (m_hWnd) RedrawRect(FALSE, nullptr);
    return TRUE;
  }
  if (InRange(kCommandsFavouriteStrip, id)) {
    // Commands of this range name a position: first + 2 means the third visible button. The
    // position is replaced by that button's favourite id and handled just below.
    const int n = static_cast<int>(id - kCommandsFavouriteStrip.first);
    if (n >= GetControlCount()) return FALSE;
    id = GetControlAt(n)->commandId;
  }
  if (IsFavoriteId(id)) {
    uint32_t command = 0;
    std::wstring number;
    // The same test as the button's state: a control favourite runs only
    // a command of the current remote control.
    if (!groups_.GetAction(id, supportedCommands_, &command, &number)) return FALSE;
    if (command) {
      CWnd* main = host_ ? host_->GetMainWindow() : nullptr;
      if (!main || !main->m_hWnd) return FALSE;
      // Posted and not sent, so this handler returns before the command runs. A command of 0 means
      // a channel, which is dialled by number instead.
      main->PostMessage(WM_COMMAND, command, 0);
      return TRUE;
    }
    return host_ && host_->DialChannel(number);
  }
  if (const auto index = RangeIndex(kCommandsFavouriteGroup, id)) {
    // The index refers to the list as it is after this scan, so one past the end of a shortened
    // list is refused.
    groups_.ScanGroups();
    if (*index >= groups_.groupPaths().size()) return FALSE;
    // A copy, so that the argument stays valid if switching rebuilds the list of paths.
    const std::wstring path = groups_.groupPaths()[*index];
    return !path.empty() && groups_.SwitchGroup(path);
  }
  return FALSE;
}

void CVXFvrToolBar::Dispatch(UINT id) {
  switch (id) {
    case kCmdFvrGroupsMenu: ShowGroupsMenu(); break;
    case kCmdFvrDropDown: ShowDropDown(TRUE); break;
    case kCmdFvrScrollBack:
    case kCmdFvrScrollForward: {
      if (GetControlCount() == 0 || cellWidth <= 0) break;
      RECT client = {};
      GetClientRect(&client);
      // A page is a whole number of cells: a width of 170 with cells of 50 scrolls by 150. Back
      // moves the buttons to the right, forward to the left.
      const int page = cellWidth * (client.right / cellWidth);
      ScrollVisible(id == kCmdFvrScrollBack ? page : -page);
      break;
    }
    case kCmdFvrAddChannelButton:
    case kCmdFvrAddChannel:
    case kCmdFvrAddControl: AddFavoriteDialog(id); break;
    case kCmdFvrImport: groups_.ImportGroup(); break;
    case kCmdFvrExport: groups_.ExportGroup(); break;
    case kCmdFvrModify: ModifyFavorite(contextId_); break;
    case kCmdFvrDelete: RemoveFavorite(contextId_); break;
    case kCmdFvrRemoveAll: RemoveAll(); break;
    case kCmdFvrNewGroup: groups_.NewGroup(); break;
    case kCmdFvrDeleteGroup: groups_.DeleteGroup(); break;
    case kCmdFvrGroupProperties: groups_.EditGroupProperties(); break;
  }
}

BOOL CVXFvrToolBar::OnUpdateCommand(CCmdUI* ui) {
  if (!ui || !m_hWnd || !IsWindowVisible()) return FALSE;
  const UINT id = ui->m_nID;
  const BOOL enabled = IsWindowEnabled();
  if (InRange(kCommandsFavouriteGroup, id)) {
    ui->Enable(TRUE);
    // checkedGroupId_ is set while the groups menu is built, so the mark shows the group that was
    // open at that moment.
    ui->SetCheck(id == checkedGroupId_ ? 1 : 0);
    return TRUE;
  }
  switch (id) {
    case kCmdFvrGroupsMenu:
    case kCmdFvrAddChannelButton:
      ui->Enable(enabled && host_ && host_->CanSendRemoteCommands());
      return TRUE;
    case kCmdFvrDropDown: ui->Enable(overflow_); return TRUE;
    case kCmdFvrScrollBack:
    case kCmdFvrScrollForward: ui->Enable(FALSE); return TRUE;
    case kCmdFvrAddChannel:
    case kCmdFvrAddControl:
    case kCmdFvrImport:
    case kCmdFvrNewGroup:
    case kCmdFvrDeleteGroup:
    case kCmdFvrGroupProperties: ui->Enable(enabled); return TRUE;
    case kCmdFvrExport: ui->Enable(enabled && !groups_.IsGroupEmpty(groups_.currentPath())); return TRUE;
    case kCmdFvrModify:
    // Nothing to modify or delete when the menu was opened away from a button, as the id is then
    // -1.
    case kCmdFvrDelete: ui->Enable(menuContextId_ > 0); return TRUE;
    case kCmdFvrRemoveAll: ui->Enable(GetControlCount() > 0); return TRUE;
  }
  if (IsFavoriteId(id)) {
    const FavoriteItem* item = groups_.FindItem(id);
    // A favourite that is not in the group, or whose command the current remote control lacks, is
    // shown disabled.
    ui->Enable(item && IsFavoriteUsable(*item, supportedCommands_));
    return TRUE;
  }
  return FALSE;
}

BOOL CVXFvrToolBar::GetToolTip(UINT id, std::wstring* text) {
  if (!text || !m_hWnd || !IsWindowVisible() || !IsFavoriteId(id)) return FALSE;
  const FavoriteItem* item = groups_.FindItem(id);
  if (!item) return FALSE;
  // While the panel is shown, a favourite that also has a button on the toolbar gets no tip; only
  // those found in the panel alone do.
  if (IsDropDownVisible())
    for (int i = 0; i < GetControlCount(); ++i)
      if (GetControlAt(i)->commandId == id) return FALSE;
  *text = item->caption.empty() ? item->description : item->caption;
  return TRUE;
}

// ---- Menus ------------------------------------------------------------------------

BOOL CVXFvrToolBar::AppendGroupsToMenu(CMenu& menu, std::wstring* name) {
  // Returns TRUE only when the open group is among those added, and gives its name and menu id.
  // The menu item at position i stands for groupPaths()[i], which OnToolbarCommand relies on to
  // find the group again.
  checkedGroupId_ = 0;
  groups_.ScanGroups();
  const auto& paths = groups_.groupPaths();
  if (paths.empty()) return FALSE;
  menu.AppendMenu(MF_SEPARATOR);
  BOOL found = FALSE;
  // Only the groups that have an id of the groups range can be chosen.
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto id = RangeId(kCommandsFavouriteGroup, static_cast<uint32_t>(i));
    // The ids are handed out in rising order, so once one falls outside the range the later ones
    // would too.
    if (!id) break;
    menu.AppendMenu(MF_STRING, *id, groups_.groupNames()[i].c_str());
    if (SameTextIgnoringCase(paths[i], groups_.currentPath())) {
      if (name) *name = groups_.groupNames()[i];
      checkedGroupId_ = *id;
      found = TRUE;
    }
  }
  return found;
}

void CVXFvrToolBar::FillGroupsMenu(CMenu& menu) {
  menu.AppendMenu(MF_STRING, kCmdFvrNewGroup, Text(L"id.menu.new").c_str());
  menu.AppendMenu(MF_STRING, kCmdFvrImport, Text(L"id.menu.import").c_str());
  menu.AppendMenu(MF_STRING, kCmdFvrExport, Text(L"id.menu.export").c_str());
  std::wstring name;
  // The entries that change or delete a group name the open one, so they are left out if it isn't
  // in the list.
  if (AppendGroupsToMenu(menu, &name) && !name.empty()) {
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kCmdFvrGroupProperties,
                    Format(L"%s  <%s>", {Text(L"id.menu.rename.group"), name}).c_str());
    menu.AppendMenu(MF_STRING, kCmdFvrDeleteGroup,
                    Format(L"%s  <%s>", {Text(L"id.menu.delete.group"), name}).c_str());
  }
}

UINT CVXFvrToolBar::ShowButtonMenu(int id) {
  if (!EnsureDropDown()) return 0;
  // Kept for OnUpdateCommand, which enables modify and delete while the menu is open.
  menuContextId_ = id;
  CMenu menu, groupsMenu;
  if (!menu.CreatePopupMenu() || !groupsMenu.CreatePopupMenu()) return 0;
  menu.AppendMenu(MF_STRING, kCmdFvrAddChannel, Text(L"id.menu.add").c_str());
  menu.AppendMenu(MF_STRING, kCmdFvrModify, Text(L"id.menu.modify").c_str());
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING, kCmdFvrDelete, Text(L"id.menu.delete").c_str());
  menu.AppendMenu(MF_STRING, kCmdFvrRemoveAll, Text(L"id.menu.removeall").c_str());
  menu.AppendMenu(MF_SEPARATOR);
  FillGroupsMenu(groupsMenu);
  // Once appended, the sub-menu is destroyed along with its parent menu. Detach gives up
  // ownership, since groupsMenu would otherwise destroy it a second time.
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(groupsMenu.Detach()), Text(L"id.menu.load").c_str());
  POINT pt = {};
  GetCursorPos(&pt);
  // The choice reaches the owner as WM_COMMAND, not as a return value, so the main window is
  // preferred and the command takes its usual route.
  CWnd* main = host_ ? host_->GetMainWindow() : nullptr;
  return menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, pt.x, pt.y, main ? main : this);
}

UINT CVXFvrToolBar::ShowGroupsMenu() {
  CMenu menu;
  if (!menu.CreatePopupMenu()) return 0;
  FillGroupsMenu(menu);
  POINT pt = {};
  GetCursorPos(&pt);
  CWnd* main = host_ ? host_->GetMainWindow() : nullptr;
  return menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_LEFTBUTTON, pt.x, pt.y, main ? main : this);
}

// ---- Favourites -------------------------------------------------------------------

CWnd* CVXFvrToolBar::MessageOwner() {
  // A window stays above its owner, so dialogs are owned by the panel while it covers the toolbar.
  // Null means there is no window to own them.
  if (IsDropDownVisible()) return dropDown_.get();
  return m_hWnd ? this : nullptr;
}

void CVXFvrToolBar::AddFavoriteDialog(UINT id) {
  if (!EnsureDropDown()) return;
  FavoriteItem item;
  item.Reset();
  item.type = id == kCmdFvrAddControl ? kFavoriteControl : kFavoriteChannel;
  const bool panel = IsDropDownVisible();
  // Opening the dialog takes the activation from the panel, which has to stay open until the
  // dialog closes.
  if (panel) dropDown_->SetStayOpen(TRUE);
  CFVRControlProperties dialog(this, MessageOwner());
  dialog.item = &item;
  dialog.modifyMode = FALSE;
  // Points to a dialog on the stack, so it is cleared as soon as DoModal returns; OnToolbarCommand
  // would otherwise call into a dead object.
  propertiesDlg_ = &dialog;
  dialog.DoModal();
  propertiesDlg_ = nullptr;
  // The panel may have been destroyed during the modal loop, so the pointer is tested again.
  if (panel && dropDown_) dropDown_->SetStayOpen(FALSE);
}

BOOL CVXFvrToolBar::AddFavorite(const FavoriteItem& item) {
  if (!groups_.AddFavorite(item)) return FALSE;
  if (m_hWnd) RedrawRect(FALSE, nullptr);
  return TRUE;
}

BOOL CVXFvrToolBar::ModifyFavorite(uint32_t id) {
  FavoriteItem* item = groups_.FindItem(id);
  if (!item || !item->button || !EnsureDropDown()) return FALSE;
  const bool panel = IsDropDownVisible();
  if (panel) dropDown_->SetStayOpen(TRUE);
  CFVRControlProperties dialog(this, MessageOwner());
  dialog.item = item;
  dialog.modifyMode = TRUE;
  propertiesDlg_ = &dialog;
  const INT_PTR result = dialog.DoModal();
  propertiesDlg_ = nullptr;
  if (panel && dropDown_) dropDown_->SetStayOpen(FALSE);
  // The dialog works on the group's own item, so after OK only the button and the stored group
  // have to follow. After a cancel neither is touched here.
  if (result != IDOK) return FALSE;
  // The picture comes before the text, since SetButtonText looks at the tool that was set.
  // RebuildVisible comes last because the toolbar shows copies of the master button as it was when
  // copied.
  if (!SetButtonImage(item->isImage ? item->image : std::wstring(), item->button))
    SetButtonImage(std::wstring(), item->button);
  SetButtonText(*item, item->button);
  groups_.SaveGroup();
  RebuildVisible();
  return TRUE;
}

BOOL CVXFvrToolBar::RemoveFavorite(uint32_t id) {
  const FavoriteItem* item = groups_.FindItem(id);
  if (!item) return FALSE;
  // Refers to the item's own string, so it is used only before the favourite is removed.
  const std::wstring& caption = item->caption.empty() ? item->description : item->caption;
  if (ShowMessage(Format(Text(L"id.msg.remove"), {caption}), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return FALSE;
  const BOOL removed = groups_.RemoveFavorite(id);
  if (m_hWnd) RedrawRect(FALSE, nullptr);
  return removed;
}

BOOL CVXFvrToolBar::RemoveAll() {
  if (GetControlCount() == 0) return FALSE;
  if (ShowMessage(Text(L"id.msg.removeall"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) return FALSE;
  const BOOL removed = groups_.RemoveAll();
  if (m_hWnd) RedrawRect(FALSE, nullptr);
  return removed;
}

BOOL CVXFvrToolBar::RemoveDraggedControl(CVXFvrToolBarBase*, CVXControl* control, int) {
  // Takes nothing out: TRUE only confirms that the master strip has a button with this id, and
  // OnControlDrop then goes on to InsertDroppedControl, where the move is made.
  return control && masterStrip_ && masterStrip_->GetLayout() &&
         masterStrip_->GetLayout()->FindControl(control->commandId) != nullptr;
}

BOOL CVXFvrToolBar::InsertDroppedControl(CVXControl* control, int index) {
  if (!control || index < 0) return FALSE;
  // The groups keep the order; the master strip is rebuilt from it (with
  // the favourite's own button) and the visible strip after it.
  return groups_.MoveFavorite(control->commandId, static_cast<size_t>(index));
}

// ---- The view of the groups -------------------------------------------------------

int CVXFvrToolBar::ShowMessage(const std::wstring& text, UINT type) {
  CWnd* owner = MessageOwner();
  // Without a window to own the box the answer is IDCANCEL, so RemoveFavorite and RemoveAll delete
  // nothing unasked.
  if (!owner || !owner->m_hWnd) return IDCANCEL;
  const bool panel = IsDropDownVisible();
  if (panel) dropDown_->SetStayOpen(TRUE);
  CAppBase* app = GetApp();
  const std::wstring title = app ? app->GetAppTitle() : std::wstring();
  const int result = ShowMessageBox(owner->m_hWnd, text.c_str(), title.c_str(), type);
  if (panel && dropDown_) {
    dropDown_->SetStayOpen(FALSE);
    // The box took the activation, so it is given back to the panel if that still exists.
    if (dropDown_->m_hWnd) ::SetActiveWindow(dropDown_->m_hWnd);
  }
  return result;
}

bool CVXFvrToolBar::EditGroupProperties(bool create, std::wstring* name, std::wstring* description) {
  // The dialog edits a copy, so the caller's strings change only after OK. Either pointer may be
  // null.
  GroupProperties record;
  record.isNew = create;
  record.name = name ? *name : std::wstring();
  record.description = description ? *description : std::wstring();
  CFvrListPropDlg dialog(&record, MessageOwner());
  if (dialog.DoModal() != IDOK) return false;
  if (name) *name = record.name;
  if (description) *description = record.description;
  return true;
}

bool CVXFvrToolBar::ChooseImportFile(std::wstring* path) {
  CFvrListImportDlg dialog(MessageOwner());
  // Only a chosen file counts; OK with fileMode off is reported like a cancel.
  if (dialog.DoModal() != IDOK || !dialog.fileMode) return false;
  if (path) *path = dialog.filePath;
  return true;
}

bool CVXFvrToolBar::GetInputNames(int input, std::wstring* displayName, std::wstring* connector) {
  return host_ && host_->GetInputNames(input, displayName, connector);
}

void CVXFvrToolBar::OnRemoteChanged() {
  // Everything is cleared first, so without a menu from the host no command is supported and
  // control favourites can't run.
  remotePackages_.clear();
  supportedCommands_.clear();
  commandTexts_.clear();
  commandMenu_.DestroyMenu();
  HMENU copy = host_ ? host_->CopyRemoteCommandMenu(&remotePackages_) : nullptr;
  if (!copy) return;
  // commandMenu_ takes ownership of the copy and keeps it until the next change of remote control.
  commandMenu_.Attach(copy);
  // Items without an id are sub-menus.
  std::function<void(HMENU)> walk = [&](HMENU menu) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
      if (HMENU sub = GetSubMenu(menu, i)) {
        walk(sub);
        continue;
      }
      const UINT id = GetMenuItemID(menu, i);
      // Separators report 0 and GetMenuItemID fails with -1; neither is a command.
      if (id == 0 || id == static_cast<UINT>(-1)) continue;
      // Commands are recorded by name, which is what the favourites are tested against, so an id
      // without a name is left out.
      const std::wstring name = CommandName(id);
      if (name.empty()) continue;
      wchar_t text[256] = {};
      GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
      supportedCommands_.push_back(name);
      // The buffer cuts a longer menu text to 255 characters. If a command appears twice, its last
      // text is the one kept.
      commandTexts_[name] = text;
    }
  };
  walk(copy);
}

}  // namespace ox
