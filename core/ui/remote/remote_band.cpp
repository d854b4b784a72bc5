/*
 * Shows a header above a child area of skinned remote windows, laid out in a grid and scrolled
 * vertically. Load clears the band, creates a window for each usable entry of the remote's layout
 * list and has AddRemote put it in remotes_, while the cell grows to the largest background.
 * Arrange turns remotes_, the cell size and scroll_ into window positions. Scrolling reads those
 * positions back through Content, so a change of scroll_ must be followed by Arrange before the
 * next limit is computed.
 */
#include "core/ui/remote/remote_band.h"

#include <algorithm>

#include "core/ui/remote/remote_control.h"
#include "core/ui/remote/remote_keys.h"
#include "core/util/wide.h"
#include "framework/frame/frame.h"
#include "framework/gdi/gdi.h"
#include "framework/seams/seams.h"

namespace ox {
namespace {

const wchar_t* ArrowClass(UINT classStyle) {
  return CWnd::RegisterWndClass(classStyle, LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace

// ---- CHeaderPannel ---------------------------------------------------------

CHeaderPannel::CHeaderPannel() {
  header_.dockStyle = CBRS_ALIGN_TOP;
  // One entry serves the whole id range, so UpdateHeaderCommand has to tell the commands apart by
  // m_nID.
  AddEntry(CN_UPDATE_COMMAND_UI, kBandMenuCommand, kBandScrollDownCommand, [this](UINT, void* extra) {
    UpdateHeaderCommand(static_cast<CCmdUI*>(extra));
    return true;
  });
}

BOOL CHeaderPannel::Create(SkinTheme* theme, const wchar_t* layoutId, DWORD style, CWnd* parent,
                           UINT id) {
  if (!CreateEx(0, ArrowClass(CS_HREDRAW | CS_VREDRAW), L"", style | WS_CHILD, RECT{}, parent, id))
    return FALSE;
  return header_.Create(theme, layoutId, WS_VISIBLE, this, static_cast<UINT>(-1));
}

int CHeaderPannel::HeaderHeight() const {
  // IsWindowVisible also looks at the parents, so the height is 0 while the band itself is hidden,
  // not just when the header is.
  if (!header_.m_hWnd || !::IsWindowVisible(header_.m_hWnd)) return 0;
  RECT r;
  ::GetWindowRect(header_.m_hWnd, &r);
  const int placed = r.bottom - r.top;
  // Before the first layout pass the header has no size yet: its
  // background's.
  return placed > 0 ? placed : header_.GetBackgroundSize().cy;
}

BOOL CHeaderPannel::RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  // The band's own entries come first, then the parent's route; the base class is asked only when
  // there is no parent with a permanent CWnd.
  if (OnCmdMsg(id, code, extra, info)) return TRUE;
  if (CWnd* parent = m_hWnd ? FromHandlePermanent(::GetParent(m_hWnd)) : nullptr)
    return parent->RouteCmdMsg(id, code, extra, info);
  return CWnd::RouteCmdMsg(id, code, extra, info);
}

// ---- CBandRemoteWnd --------------------------------------------------------

BOOL CBandRemoteWnd::Create(SkinTheme* theme, CWnd* parent, UINT id) {
  if (theme) theme->GetDrawTool(kRemoteBackgroundTool, &background_);
  return CreateEx(0, ArrowClass(0), L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  RECT{}, parent, id);
}

OptResult CBandRemoteWnd::OnEraseBkgnd(HDC dc) {
  // Without a background tool, or while redraw is off, the message is left unanswered; the 1 below
  // tells Windows that the background is done.
  if (!redraw_ || !background_) return {};
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  background_->Draw(dc, &client, 0, nullptr);
  return 1;
}

OptResult CBandRemoteWnd::OnPaint() {
  // The paint DC is needed though nothing is drawn: it validates the update region, and without
  // that Windows would keep sending WM_PAINT.
  CPaintDC paint(this);  // the remotes paint themselves
  return 0;
}

OptResult CBandRemoteWnd::OnNcHitTest(POINT screenPt) {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    if (::IsWindowVisible(child) && ::GetWindowRect(child, &r) && PtInRect(&r, screenPt))
      return HTCLIENT;
  }
  // Passes the mouse on to the window beneath in the same thread, so the gaps between remotes
  // behave as part of the band.
  return HTTRANSPARENT;
}

OptResult CBandRemoteWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETREDRAW) redraw_ = wParam != 0;
  return CWnd::OnMessage(message, wParam, lParam);
}

// ---- CRemoteManager --------------------------------------------------------

CRemoteManager::CRemoteManager() {
  AddCommand(kBandScrollUpCommand, [this] { Scroll(kBandButtonStep); });
  AddCommand(kBandScrollDownCommand, [this] { Scroll(-kBandButtonStep); });
}

CRemoteManager::~CRemoteManager() {
  // Goes backwards so that erasing an entry leaves the indexes still to come valid. The windows go
  // before theme_ is closed, since they may have been created from it.
  for (int i = RemoteCount() - 1; i >= 0; --i) RemoveRemote(i, FALSE);
  if (theme_) theme_->Close();
}

BOOL CRemoteManager::Create(SkinTheme* appTheme, CWnd* parent, UINT id) {
  appTheme_ = appTheme;
  // This second theme shares the application theme's commands and is opened by Load for the
  // remotes alone; the header and the area are created from appTheme.
  theme_ = std::make_unique<SkinTheme>(appTheme ? appTheme->commands() : nullptr);
  if (!CHeaderPannel::Create(appTheme, kRemoteHeaderLayout, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                             parent, id))
    return FALSE;
  return area_.Create(appTheme, this, kBandAreaId);
}

void CRemoteManager::Clear(BOOL redraw) {
  for (int i = RemoteCount() - 1; i >= 0; --i) RemoveRemote(i, redraw);
  if (theme_) theme_->Close();
  // Load only ever raises the cell size, so without this reset a smaller remote would inherit the
  // cells of the previous one.
  cellWidth_ = cellHeight_ = 0;
  if (redraw && m_hWnd) {
    Arrange();
    ::RedrawWindow(m_hWnd, nullptr, nullptr,
                   RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
}

BOOL CRemoteManager::Load(const CRemoteControl* remote) {
  // Must come before theme_ is opened again below, because it destroys the old remotes and closes
  // their package.
  Clear(FALSE);
  scroll_ = 0;
  if (remote) {
    SkinTheme* theme = appTheme_;
    // If the remote's package does not open, its layouts are looked up in the application theme
    // instead.
    if (theme_ &&
        SUCCEEDED(theme_->Open(remote->packagePath().c_str(), appTheme_, GENERIC_READ, nullptr)))
      theme = theme_.get();
    // Every entry uses up a window, empty ones too; past the tenth the
    // entries are left out.
    std::u16string_view list = AsU16(remote->layouts());
    size_t start = 0;
    // With "a;;b" the entries use windows_[0], [1] and [2], and the empty one leaves [1] without a
    // window. A start equal to the list's size is still valid for substr and yields an empty
    // entry; one past it ends the loop.
    for (int j = 0; j < kMaxBandRemotes && start <= list.size(); ++j) {
      size_t end = std::min(list.find(u';', start), list.size());
      std::wstring id = ToWide(TrimBlanks(list.substr(start, end - start)));
      start = end + 1;
      if (id.empty()) continue;
      CVXWindow& window = windows_[j];
      if (!window.Create(theme, id.c_str(), WS_CHILD, &area_, static_cast<UINT>(-1))) {
        // The window is not in remotes_ yet, so Clear would not find it; a partly created one has
        // to be destroyed here.
        if (window.m_hWnd) window.DestroyWindow();
        return FALSE;
      }
      // The window was created without WS_VISIBLE and stays hidden until Arrange shows it at its
      // place.
      AddRemote(&window, -1);
      const SIZE size = window.GetBackgroundSize();
      // Backgrounds of 100 x 40 and 80 x 60 give cells of 100 x 60, and Arrange sizes each remote
      // to the full cell.
      cellWidth_ = std::max<int>(cellWidth_, size.cx);
      cellHeight_ = std::max<int>(cellHeight_, size.cy);
    }
  }
  if (m_hWnd) {
    ::SendMessageW(m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
    // Command states are refreshed before Arrange shows the remotes and the redraw paints them.
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE);
    Arrange();
    ::RedrawWindow(m_hWnd, nullptr, nullptr,
                   RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
  }
  return TRUE;
}

// Takes a window that already exists and moves it into the area if needed. A negative index
// appends; one past the end is refused. The caller must keep the object alive while it is listed,
// as remotes_ holds only the pointer.
BOOL CRemoteManager::AddRemote(CVXWindow* window, int index) {
  if (!window || !window->m_hWnd || index > RemoteCount()) return FALSE;
  if (index < 0) index = RemoteCount();
  if (::GetParent(window->m_hWnd) != area_.m_hWnd) ::SetParent(window->m_hWnd, area_.m_hWnd);
  remotes_.insert(remotes_.begin() + index, window);
  // Keeps the z-order equal to the order of remotes_: each window goes right behind its
  // predecessor, the first one to the top.
  HWND after = index == 0 ? HWND_TOP : remotes_[size_t(index) - 1]->m_hWnd;
  ::SetWindowPos(window->m_hWnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

void CRemoteManager::RemoveRemote(int index, BOOL redraw) {
  if (index < 0 || index >= RemoteCount()) return;
  CVXWindow* window = remotes_[size_t(index)];
  if (window->m_hWnd) {
    // Hiding it without a redraw first keeps DestroyWindow from repainting the spot it leaves. The
    // CVXWindow object is not deleted here.
    if (!redraw)
      ::SetWindowPos(window->m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW |
                         SWP_NOACTIVATE);
    window->DestroyWindow();
  }
  remotes_.erase(remotes_.begin() + index);
}

CVXWindow* CRemoteManager::RemoteAt(int index) const {
  return index >= 0 && index < RemoteCount() ? remotes_[size_t(index)] : nullptr;
}

void CRemoteManager::Arrange() {
  if (remotes_.empty() || !area_.m_hWnd) return;
  RECT client;
  ::GetClientRect(area_.m_hWnd, &client);
  std::vector<BandRect> cells = ArrangeRemotes(RemoteCount(), client.right, client.bottom,
                                               cellWidth_, cellHeight_, scroll_);
  HDWP batch = ::BeginDeferWindowPos(RemoteCount());
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | (redraw_ ? 0 : SWP_NOREDRAW);
  // DeferWindowPos returns null on failure and the batch is then lost, so the loop stops and
  // EndDeferWindowPos must not be called.
  for (size_t i = 0; i < cells.size() && batch; ++i) {
    const BandRect& c = cells[i];
    batch = ::DeferWindowPos(batch, remotes_[i]->m_hWnd, nullptr, c.left, c.top, c.right - c.left,
                             c.bottom - c.top, flags);
  }
  if (batch) ::EndDeferWindowPos(batch);
}

// Measures where the windows are now, in area coordinates, so the result includes the scroll last
// applied: three remotes of height 50 in one column at scroll -40 reach from -40 to 110.
BandExtent CRemoteManager::Content() const {
  std::vector<BandRect> rects;
  for (CVXWindow* window : remotes_) {
    RECT r;
    ::GetWindowRect(window->m_hWnd, &r);
    ::MapWindowPoints(nullptr, area_.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    rects.push_back({r.left, r.top, r.right, r.bottom});
  }
  return ContentExtent(rects);
}

int CRemoteManager::AreaHeight() const {
  RECT client = {};
  if (area_.m_hWnd) ::GetClientRect(area_.m_hWnd, &client);
  return client.bottom;
}

// Positive d moves the content down. With content from -40 to 110 in a height of 100, a request of
// -40 is cut to -10 and scroll_ ends at -50. False means the content was already at that limit and
// nothing moved.
bool CRemoteManager::Scroll(int d) {
  const int amount = ScrollAmount(d, Content(), 0, AreaHeight());
  if (!amount) return false;
  scroll_ += amount;
  Arrange();
  return true;
}

void CRemoteManager::ResetScroll() {
  scroll_ = 0;
  Arrange();
  if (area_.m_hWnd) {
    ::InvalidateRect(area_.m_hWnd, nullptr, TRUE);
    ::UpdateWindow(area_.m_hWnd);
  }
}

// Asks for a move of one pixel: any result but 0 means content is hidden on that side. The buttons
// thus go grey at the same limits Scroll obeys.
void CRemoteManager::UpdateHeaderCommand(CCmdUI* ui) {
  if (ui->m_nID == kBandScrollUpCommand)
    ui->Enable(ScrollAmount(1, Content(), 0, AreaHeight()) != 0);
  else if (ui->m_nID == kBandScrollDownCommand)
    ui->Enable(ScrollAmount(-1, Content(), 0, AreaHeight()) != 0);
  else
    ui->Enable(TRUE);
}

BOOL CRemoteManager::HandleWheel(const MSG& msg) {
  if (msg.message != WM_MOUSEWHEEL || !m_hWnd || !::IsWindowVisible(m_hWnd)) return FALSE;
  CWnd* frame = GetParentFrame();
  if (!frame || !frame->m_hWnd || !::IsWindowEnabled(frame->m_hWnd)) return FALSE;
  RECT r;
  ::GetWindowRect(frame->m_hWnd, &r);
  // Screen coordinates are negative on monitors left of or above the primary one, so both halves
  // must be read as signed.
  POINT pt = {static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
  if (!PtInRect(&r, pt)) return FALSE;
  const short delta = static_cast<short>(HIWORD(msg.wParam));
  // Only the sign counts: deltas of 120 and 240 both move one step. The message counts as handled
  // even if the content cannot move further.
  if (delta) Scroll(delta > 0 ? kBandWheelStep : -kBandWheelStep);
  return TRUE;
}

UINT CRemoteManager::ShowMenu(HMENU menu) {
  if (!menu || !header_.m_hWnd) return 0;
  // Stays the header's top left corner if no control carries the menu command; otherwise the menu
  // opens under that control.
  POINT at = {0, 0};
  for (int i = 0; i < header_.GetControlCount(); ++i) {
    CVXControl* control = header_.GetControlAt(i);
    if (control && control->commandId == kBandMenuCommand) {
      at = {control->rect.left, control->rect.bottom};
      break;
    }
  }
  ::ClientToScreen(header_.m_hWnd, &at);
  CWnd* frame = GetParentFrame();
  HWND owner = frame ? frame->m_hWnd : ::GetParent(m_hWnd);
  const UINT chosen = static_cast<UINT>(
      TrackPopupMenuSeam(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD, at.x, at.y, owner));
  // TPM_RETURNCMD makes the menu return the choice instead of sending it, so the command is posted
  // here and runs after this method has returned. 0 means nothing was chosen.
  if (chosen && owner) ::PostMessageW(owner, WM_COMMAND, chosen, 0);
  return chosen;
}

// Five remotes with 100 x 40 cells ask for the 2 x 2 grid, 200 x 80 plus the header; the fifth is
// then reached by scrolling. Before a Load the cells are 0 x 0.
SIZE CRemoteManager::PreferredSize() const {
  const BandGrid grid = PreferredBandGrid(RemoteCount());
  return {grid.columns * cellWidth_, grid.rows * cellHeight_ + HeaderHeight()};
}

SIZE CRemoteManager::SingleSize() const { return {cellWidth_, cellHeight_ + HeaderHeight()}; }

OptResult CRemoteManager::OnSize(UINT, int cx, int cy) {
  // The header has to be placed first because HeaderHeight reads its window, and the area gets
  // what is left below.
  RepositionBars(m_hWnd, 0, 0xFFFFFFFF, leftOverId_);  // the header keeps the top
  const int top = HeaderHeight();
  if (area_.m_hWnd)
    ::SetWindowPos(area_.m_hWnd, nullptr, 0, top, cx, std::max(0, cy - top),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  // Needs the area's new height but the remotes' old positions, which still match the old scroll_;
  // so it stands between resizing the area and Arrange.
  if (!remotes_.empty()) scroll_ = ScrollAfterResize(scroll_, Content(), 0, AreaHeight());
  Arrange();
  return {};
}

OptResult CRemoteManager::OnSizeParent(AFX_SIZEPARENTPARAMS* layout) {
  // A frame asking what the band needs: the width of its remotes' columns;
  // any height, as it scrolls (a frame docked beside the video frame is
  // that frame's height).
  if (layout) layout->sizeTotal = {PreferredSize().cx, 0};
  return 0;
}

OptResult CRemoteManager::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kBandSizeQuery) {
    SIZE size = {0, 0};
    if (wParam == kBandPreferredSize) size = PreferredSize();
    else if (wParam == kBandSingleSize) size = SingleSize();
    // lParam must be null or point to a SIZE the band can write to; an unknown wParam yields 0 x
    // 0.
    if (lParam) *reinterpret_cast<SIZE*>(lParam) = size;
    return 1;
  }
  // Remembered so that Arrange can move the remotes without redrawing; the message still goes on
  // to the base class.
  if (message == WM_SETREDRAW) redraw_ = wParam != 0;
  return CHeaderPannel::OnMessage(message, wParam, lParam);
}

}  // namespace ox
