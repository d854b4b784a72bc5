/*
 * Runs a top-level frame whose whole surface is drawn by a skin window. Creation strips the system
 * caption, loads the skin layout, hands the menu to a skinned bar and restores the saved
 * placement. A move or size change passes through OnWindowPosChanging, which snaps the frame to
 * its parent and limits its size, then OnSize, where RecalcSkin lays the skin out, and
 * OnWindowPosChanged, which brings attached frames along. lastSize_ holds the client size last
 * laid out and tells the size, paint and erase handlers whether a layout is due. Most system
 * commands are turned into show modes of the main window.
 */
#include "core/ui/frame_base.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>

#include "core/lang/res_db.h"
#include "core/lang/resource_modules.h"
#include "core/playback/player/video_player.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/frame_geometry.h"
#include "core/ui/frame_video.h"
#include "core/ui/main_wnd.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"

namespace ox {

namespace {

// 0 means the real monitor is measured.
int g_monitorHeightForTest = 0;

// Feature switches that show the record and clip-and-send controls.
constexpr int kFeatureRecord = 12;
constexpr int kFeatureClipAndSend = 13;

// The status row: the order of its members and their row flags.
constexpr uint32_t kStatusRowIds[] = {kCmdStatusControlMode, kCmdStatusAudioChannel, kCmdStatusHq,
                                      kCmdStatusCorvyd,      kCmdStatusPrecharge,    kCmdStatusStats,
                                      kCmdStatusText,        0};
constexpr int kStatusRowSpacing = 2;
constexpr int kPrechargeMinRowWidth = 200;

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT FromRect(const frames::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }
frames::Pos ToPos(const WINDOWPOS& p) { return {p.x, p.y, p.cx, p.cy}; }
// Writes the rectangle only; the window handles and flags of the WINDOWPOS stay as they were.
void SetPos(WINDOWPOS* p, const frames::Pos& q) {
  p->x = q.x, p->y = q.y, p->cx = q.cx, p->cy = q.cy;
}

// Measures the whole monitor, task bar included. 0 means unknown, which LoadSkinLayout takes as
// not small.
int MonitorHeightOf(HWND window) {
  if (g_monitorHeightForTest > 0) return g_monitorHeightForTest;
  HMONITOR monitor = window ? MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                            : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {sizeof info};
  if (!GetMonitorInfoW(monitor, &info)) return 0;
  return info.rcMonitor.bottom - info.rcMonitor.top;
}

UINT ProfileInt(const wchar_t* section, const wchar_t* key, int value) {
  CAppBase* app = GetApp();
  return app ? app->GetProfileInt(section, key, value) : static_cast<UINT>(value);
}

}  // namespace

void SetFrameMonitorHeightForTest(int height) { g_monitorHeightForTest = height; }

// A class that is already registered is used as it is, and classStyle then has no effect. Null
// means the registration failed.
const wchar_t* RegisterPlayerClass(const wchar_t* name, UINT classStyle) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc = {sizeof wc};
  if (GetClassInfoExW(instance, name, &wc)) return name;
  // GetClassInfoExW was given this structure, so it is set up afresh before it is filled.
  wc = {sizeof wc};
  wc.style = classStyle;
  wc.lpfnWndProc = ::DefWindowProcW;
  wc.hInstance = instance;
  CAppBase* app = GetApp();
  HMODULE icons = app ? app->FindResourceModule(MAKEINTRESOURCEW(1), RT_GROUP_ICON) : nullptr;
  wc.hIcon = icons ? LoadIconW(icons, MAKEINTRESOURCEW(1)) : nullptr;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) ? name : nullptr;
}

CFrameBase::CFrameBase(CMainWnd* main) : main_(main), videoControlId_(kCmdVideoArea) {
  // The menu is not opened here: the command is posted and OnSysCommand opens it, once the click
  // has been dealt with. The cursor position goes along for layouts that have no system menu
  // control.
  AddCommand(kCmdSystemMenu, [this] {
    POINT pt;
    GetCursorPos(&pt);
    PostMessage(WM_SYSCOMMAND, SC_MOUSEMENU, MAKELPARAM(pt.x, pt.y));
  });
  AddCommand(kCmdCaption, [] {});
  AddCommand(kCmdClose, [this] { PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
  for (UINT id : {kCmdSystemMenu, kCmdCaption, kCmdClose})
    AddUpdate(id, [](CCmdUI* ui) { ui->Enable(TRUE); });
  skin_.callback = this;
}

CFrameBase::~CFrameBase() = default;

// A frame without a main window is never frozen.
bool CFrameBase::Frozen() const { return main_ && main_->GetFreezeValue() != 0; }

// ---- Creation ------------------------------------------------------------------

BOOL CFrameBase::PreCreateWindow(CREATESTRUCTW& cs) {
  cs.lpszClass = RegisterPlayerClass(kFrameClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
  // Without a window class there is nothing to create, and FALSE stops the creation.
  if (!cs.lpszClass) return FALSE;
  cs.dwExStyle = 0;
  cs.style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
  return TRUE;
}

// A result of -1 means that the creation failed, and it is passed on before anything touches the
// window. The placement is read before the caption style goes; SWP_FRAMECHANGED then makes Windows
// work out the client area again, which WM_NCCALCSIZE in OnMessage answers.
OptResult CFrameBase::OnCreate(CREATESTRUCTW* cs) {
  OptResult result = CFrameWnd::OnCreate(cs);
  if (result && *result == -1) return result;
  SavePlacement(FALSE);
  ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                 SWP_NOACTIVATE);
  return result;
}

// The order matters: the menu is taken off the window first, then the layout is loaded, and the
// menu bar comes after it because it is a child of the skin window. FALSE reports a layout or menu
// bar that could not be made.
BOOL CFrameBase::OnCreateClient(CREATESTRUCTW*, void*) {
  // The frame's menu goes to the skinned menu bar, never the window (a
  // child frame took it at creation: it has an id instead).
  if (!(GetStyle() & WS_CHILD)) frameMenu_.Reset(GetMenu());
  if (frameMenu_) {
    if (!(GetStyle() & WS_CHILD)) SetMenu(nullptr);
    LocalizeMenu(frameMenu_);
    if (!IsFeatureEnabled(kFeatureClipAndSend))
      DeleteMenu(frameMenu_, kCmdInputMenu, MF_BYCOMMAND);
  }
  BuildSystemMenu();
  if (!layoutId_.empty() && !LoadSkinLayout()) return FALSE;
  if (!menuLayoutId_.empty() && frameMenu_ && main_) {
    if (!menuBar_.Create(main_->GetTheme(), menuLayoutId_.c_str(), WS_VISIBLE, &skin_, kCmdMenuBar))
      return FALSE;
    HMENU menu = frameMenu_.Detach();  // the bar owns it from here
    if (FAILED(menuBar_.SetMenu(menu, this, kCmdMenuTemplate))) return FALSE;
  }
  SetupStatusRow();
  return TRUE;
}

// On a monitor no higher than the setting SmallResolutionMax the layout with \".min\" added to its
// id is tried first. With a setting of 800, a monitor of 768 lines tries it and one of 1080 does
// not. If the small layout does not load, the normal one is used; loadedLayoutId_ tells which one
// it was.
bool CFrameBase::LoadSkinLayout() {
  // The skin window is created once; a later call loads the new layout into the same window.
  if (!skin_.m_hWnd && !skin_.Create(nullptr, nullptr, WS_VISIBLE, this, kFrameSkinWindowId))
    return false;
  SkinTheme* theme = main_ ? main_->GetTheme() : nullptr;
  if (!theme) return false;
  // The video frame's monitor decides (the primary one before it exists).
  HWND video = main_ && main_->GetVideoFrame() ? main_->GetVideoFrame()->m_hWnd : nullptr;
  const int smallMax = static_cast<int>(ProfileInt(L"Main", L"SmallResolutionMax", kSmallResolutionMax));
  const int height = MonitorHeightOf(video);
  if (height > 0 && height <= smallMax) {
    const std::wstring small = layoutId_ + L".min";
    if (SUCCEEDED(skin_.LoadLayout(theme, small.c_str()))) {
      loadedLayoutId_ = small;
      return true;
    }
  }
  if (FAILED(skin_.LoadLayout(theme, layoutId_.c_str()))) return false;
  loadedLayoutId_ = layoutId_;
  return true;
}

void CFrameBase::SetupStatusRow() {
  CVXLayout* layout = skin_.GetLayout();
  if (!layout) return;
  if (auto* progress = dynamic_cast<CVXProgressControl*>(layout->FindControl(kCmdStatusPrecharge))) {
    progress->min = 0;
    progress->max = 100;
    progress->SetPos(0);
  }
  // The controls with these two ids mark the places of child windows with the same ids, so the
  // controls themselves are not drawn.
  skin_.SetControlState(kCmdVideoArea, skin::kStateHidden, TRUE);
  skin_.SetControlState(kCmdMenuBar, skin::kStateHidden, TRUE);
  // The two buttons exclude each other: with clip-and-send on, the record button is hidden even
  // when its own feature is on.
  const bool record = IsFeatureEnabled(kFeatureRecord) && !IsFeatureEnabled(kFeatureClipAndSend);
  skin_.SetControlState(kCmdRecord, skin::kStateHidden, !record);
  skin_.SetControlState(kCmdClipAndSend, skin::kStateHidden, !IsFeatureEnabled(kFeatureClipAndSend));
  // With the setting at 0 the control leaves the layout altogether, so FindControl gives null for
  // it from here on; the flags helper below allows for that.
  if (ProfileInt(L"Main", L"AudioChannelUI", 1) == 0) {
    if (CVXControl* c = layout->FindControl(kCmdStatusAudioChannel)) skin_.RemoveControl(c);
  }
  if (!layout->FindControl(kCmdStatusRow)) return;
  auto flags = [&](uint32_t id, uint32_t f) {
    // The low three bits are cleared first, so flags from the layout cannot mix with those set
    // here.
    if (CVXControl* c = layout->FindControl(id)) c->ModifyFlags(0x7, FALSE), c->ModifyFlags(f, TRUE);
  };
  flags(kCmdStatusControlMode, 1);
  flags(kCmdStatusAudioChannel, 1);
  flags(kCmdStatusHq, 1);
  flags(kCmdStatusCorvyd, 2);
  flags(kCmdStatusPrecharge, 2);
  flags(kCmdStatusStats, 2);
  flags(kCmdStatusText, 1 | 4);
  if (CVXControl* c = layout->FindControl(kCmdStatusPrecharge))
    c->SetMinArrangeWidth(kPrechargeMinRowWidth);
}

// GetSystemMenu with FALSE gives the window's own copy of the menu, so the changes touch this
// frame only. Commands that are not allowed go first, then the separators they leave behind, and
// last the docking commands are put in above Close.
void CFrameBase::BuildSystemMenu() {
  HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (!menu) return;
  // Runs from the end, so a deletion does not shift the items still to be looked at.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id == static_cast<UINT>(-1) || id == 0) continue;  // pop-ups and separators stay
    if (!IsSysCommandAllowed(id)) DeleteMenu(menu, i, MF_BYPOSITION);
  }
  // Separators left next to each other, or at the ends, go.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const bool separator = GetMenuItemID(menu, i) == 0;
    // The count is read anew each time. In item, separator, separator, the last one goes as the
    // end of the menu, and then the first one, which has become the end, goes too.
    const bool edge = i == 0 || i == GetMenuItemCount(menu) - 1 || GetMenuItemID(menu, i - 1) == 0;
    if (separator && edge) DeleteMenu(menu, i, MF_BYPOSITION);
  }
  int close = -1;
  for (int i = 0; i < GetMenuItemCount(menu); ++i)
    if (GetMenuItemID(menu, i) == SC_CLOSE) close = i;
  if (close < 0) return;
  bool inserted = false;
  for (auto [id, key] : {std::pair{kCmdDockLeft, L"ids.menu.dock.left"},
                         std::pair{kCmdDockRight, L"ids.menu.dock.right"}}) {
    if (!IsSysCommandAllowed(id)) continue;
    const std::wstring text = GetLanguageDB().GetText(key);
    // Each insertion pushes Close down by one. With Close at 5, left goes to 5, right to 6 and the
    // separator to 7, and Close ends up at 8.
    InsertMenuW(menu, close++, MF_BYPOSITION | MF_STRING, id, text.c_str());
    inserted = true;
  }
  if (inserted) InsertMenuW(menu, close, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

// ---- Sizes -------------------------------------------------------------------------

SIZE CFrameBase::GetMinSize() {
  // One value in the layout is enough to replace the default as a whole: a width of 300 without a
  // height gives 300 x 0, not the default height.
  CVXLayout* layout = skin_.GetLayout();
  if (layout && (layout->minWidth || layout->minHeight)) return {layout->minWidth, layout->minHeight};
  return defaultMinSize_;
}

SIZE CFrameBase::GetDefaultSize() {
  // The same rule as for the minimum: either value set in the layout sets the default pair aside.
  CVXLayout* layout = skin_.GetLayout();
  if (layout && (layout->defWidth || layout->defHeight)) return {layout->defWidth, layout->defHeight};
  return defaultSize_;
}

// Works out the frame size at which the child window with this id gets the size it wants. FALSE,
// with size unchanged, when the layout has no such control or the skin window no such child.
BOOL CFrameBase::GetChildFrameSize(UINT id, SIZE* size) {
  CVXLayout* layout = skin_.GetLayout();
  CVXControl* control = layout ? layout->FindControl(id) : nullptr;
  HWND child = skin_.m_hWnd ? ::GetDlgItem(skin_.m_hWnd, static_cast<int>(id)) : nullptr;
  if (!control || !child) return FALSE;
  RECT client = GetClientRect();
  const RECT& c = control->rect;
  // The margins round the control stay as they are.
  const int left = c.left - client.left, top = c.top - client.top;
  const int right = client.right - c.right, bottom = client.bottom - c.bottom;
  AFX_SIZEPARENTPARAMS params = {};
  // In a client area of 800 x 600, a control from 10,30 to 790,560 has margins of 10, 30, 10 and
  // 40. For a frame of 1000 x 700 the child is offered 10,30 to 990,660.
  params.rect = {left, top, size->cx - right, size->cy - bottom};
  ::SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&params));
  // A direction the child leaves at 0 keeps the size asked for. If it answers a width of 960 and
  // the side margins are 10 each, the frame becomes 980 wide.
  if (params.sizeTotal.cx || params.sizeTotal.cy) {
    if (params.sizeTotal.cx) size->cx = params.sizeTotal.cx + left + right;
    if (params.sizeTotal.cy) size->cy = params.sizeTotal.cy + top + bottom;
  }
  return TRUE;
}

// The remote area sets the width, and the height too unless there is a video child, in which case
// the height asked for stays. Take 800 x 600 and a remote area that wants 820 x 580, without
// video: an exact frame becomes 820 x 580, any other only grows, to 820 x 600.
void CFrameBase::AdjustToChildren(SIZE* size) {
  SIZE adjusted = *size;
  GetChildFrameSize(kCmdRemoteArea, &adjusted);
  const bool hasVideo = skin_.m_hWnd && ::GetDlgItem(skin_.m_hWnd, kCmdVideoArea);
  SIZE wanted = {adjusted.cx, hasVideo ? size->cy : adjusted.cy};
  if (exactSize_) {
    *size = wanted;
  } else {
    size->cx = std::max(size->cx, wanted.cx);
    size->cy = std::max(size->cy, wanted.cy);
  }
}

void CFrameBase::ClampSize(WINDOWPOS* pos) {
  RECT r = GetWindowRect();
  const frames::Pos current{r.left, r.top, r.right - r.left, r.bottom - r.top};
  // A plain move keeps its size, so there is nothing to limit.
  if (current.cx == pos->cx && current.cy == pos->cy) return;
  frames::SizeLimits limits;
  const SIZE maximum = GetMaxSize();
  limits.maximum = {maximum.cx, maximum.cy};
  SIZE capped = {pos->cx, pos->cy};
  // A maximum of 0 means no limit in that direction. The cap comes before the children are asked,
  // so they answer for a size the frame may have: with a maximum of 1200 x 0, 1500 x 900 is asked
  // as 1200 x 900.
  if (maximum.cx > 0) capped.cx = std::min(capped.cx, maximum.cx);
  if (maximum.cy > 0) capped.cy = std::min(capped.cy, maximum.cy);
  SIZE children = capped;
  AdjustToChildren(&children);
  // AdjustToChildren already applied the exact flag: impose its answer.
  limits.children = {children.cx, children.cy};
  limits.exact = true;
  const SIZE minimum = GetMinSize();
  limits.minimum = {minimum.cx, minimum.cy};
  SetPos(pos, frames::ClampSize(current, ToPos(*pos), limits));
}

// ---- Placement ---------------------------------------------------------------------

BOOL CFrameBase::SavePlacement(BOOL save) {
  // TRUE writes the placement to the frame's section of the settings; FALSE reads it and applies
  // it to the window. Both need the application object and a live window.
  CAppBase* app = GetApp();
  if (!app || !m_hWnd) return FALSE;
  static_assert(sizeof(WINDOWPLACEMENT) == frames::kPlacementSize);
  if (save) {
    WINDOWPLACEMENT wp = {sizeof wp};
    if (GetWindowPlacement(m_hWnd, &wp))
      app->WriteProfileBinary(section_.c_str(), L"Placement", &wp, sizeof wp);
    // Stores the style bit itself, 8 for a topmost window; the reader only tests for a value other
    // than 0.
    app->WriteProfileInt(section_.c_str(), L"AlwaysOnTop", GetExStyle() & WS_EX_TOPMOST);
    return TRUE;
  }
  std::vector<uint8_t> bytes;
  WINDOWPLACEMENT wp = {};
  bool used = false;
  // A stored block of another size is ignored, so the copy below cannot run past the end of the
  // data.
  if (app->GetProfileBinary(section_.c_str(), L"Placement", &bytes) && bytes.size() == sizeof wp) {
    memcpy(&wp, bytes.data(), sizeof wp);
    // A placement that lies off every monitor (a monitor taken away) is
    // not used: the frame would open where nobody sees it.
    std::vector<frames::Rect> monitors;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, RECT* r, LPARAM p) -> BOOL {
          reinterpret_cast<std::vector<frames::Rect>*>(p)->push_back(ToRect(*r));
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    used = frames::PlacementUsable(bytes.size(), wp.length, ToRect(wp.rcNormalPosition), monitors);
  }
  if (used) {
    // Only the normal rectangle is applied; the saved show state is not.
    const RECT& r = wp.rcNormalPosition;
    SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  } else {
    // Without a usable placement only the size is set, and the position stays where Windows put
    // the window.
    const SIZE size = GetDefaultSize();
    SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  const bool top = app->GetProfileInt(section_.c_str(), L"AlwaysOnTop", 0) != 0;
  SetWindowPos(top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return TRUE;
}

// Fits the frame into the work area of the nearest monitor, which leaves out the task bar. The
// minimum size is handed to the calculation as well.
void CFrameBase::FitToMonitor() {
  if (!m_hWnd) return;
  HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {sizeof info};
  if (!GetMonitorInfoW(monitor, &info)) return;
  const SIZE minimum = GetMinSize();
  const RECT r = FromRect(frames::FitToMonitor(ToRect(GetWindowRect()), ToRect(info.rcWork),
                                               {minimum.cx, minimum.cy}));
  MoveWindow(r, TRUE);
}

// ---- Attaching ---------------------------------------------------------------------

void CFrameBase::Attach(CFrameBase* child, int side, BOOL sameHeight) {
  // Attaching again only updates the side and the height flag: the child stays in the list once.
  // The list holds plain pointers, which is why OnDestroy takes a frame out of its parent's list.
  if (!child || !child->attachable_) return;
  child->parentFrame_ = this;
  child->side_ = side;
  child->sameHeight_ = sameHeight;
  if (std::find(children_.begin(), children_.end(), child) == children_.end())
    children_.push_back(child);
}

void CFrameBase::Detach(CFrameBase* child) {
  if (!child) return;
  // parentFrame_ is kept on purpose: SnapToParent still needs it to let a free child snap back.
  child->side_ = frames::kSideFree;
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

// Goes through the parent, so that side_ and the parent's list of children change together.
// Without a parent the call does nothing.
void CFrameBase::SetAttachSide(int side) {
  if (!parentFrame_) return;
  if (side == frames::kSideFree)
    parentFrame_->Detach(this);
  else
    parentFrame_->Attach(this, side, sameHeight_);
}

// Lets Snap compare the proposed rectangle with the parent's and writes the result back to pos.
// When the side changes, the frame is attached or detached on the way. movedByParent_ keeps a
// child that MoveChildren is placing from snapping by itself.
void CFrameBase::SnapToParent(WINDOWPOS* pos) {
  if (!attachable_ || !parentFrame_ || !parentFrame_->IsWindow() || movedByParent_) return;
  if (!pos->x && !pos->y && !pos->cx && !pos->cy) return;
  POINT cursor;
  GetCursorPos(&cursor);
  const frames::SnapResult r =
      frames::Snap(ToRect(parentFrame_->GetWindowRect()), ToPos(*pos), side_, {cursor.x, cursor.y});
  // Set before Attach is called, because Attach gets this value and stores it again.
  sameHeight_ = r.sameHeight;
  if (r.side != side_) {
    if (r.side == frames::kSideFree)
      parentFrame_->Detach(this);
    else
      parentFrame_->Attach(this, r.side, sameHeight_);
  }
  SetPos(pos, r.pos);
  // Snap may return another cursor position; the real cursor is moved only when it differs.
  if (r.cursor.x != cursor.x || r.cursor.y != cursor.y) SetCursorPos(r.cursor.x, r.cursor.y);
}

// Leaves pos as it is and only tells whether it counts. It does not for a minimized frame, for one
// whose owner is minimized, or for a rectangle that is all zeros.
BOOL CFrameBase::CheckMoveRect(WINDOWPOS* pos) {
  if (!m_hWnd || IsIconic(m_hWnd)) return FALSE;
  if (HWND owner = ::GetWindow(m_hWnd, GW_OWNER); owner && IsIconic(owner)) return FALSE;
  return pos->x || pos->y || pos->cx || pos->cy;
}

void CFrameBase::MoveChildren(const WINDOWPOS& pos, bool force, bool final) {
  const RECT mine = GetWindowRect();
  const int curWidth = mine.right - mine.left, curHeight = mine.bottom - mine.top;
  // Loops over a copy, so a child that attaches or detaches during a move cannot upset the loop.
  for (CFrameBase* child : std::vector<CFrameBase*>(children_)) {
    if (!child->IsWindow() || !child->attachable_ || child->parentFrame_ != this) continue;
    if (child->side_ != frames::kSideLeft && child->side_ != frames::kSideRight) continue;
    const RECT c = child->GetWindowRect();
    const SIZE size = {c.right - c.left, c.bottom - c.top};
    // Only a final call gives a child the parent's height; until then it keeps its own.
    const int height = child->sameHeight_ && final ? pos.cy : size.cy;
    // A child whose top lines up with the parent's and whose height is nearly the same is taken as
    // one that shares the parent's height.
    if (final && !child->sameHeight_ && c.top == mine.top &&
        std::abs(size.cy - curHeight) < frames::kSameHeightBelow)
      child->sameHeight_ = TRUE;
    const frames::Pos target =
        frames::AttachedChildTarget(ToPos(pos), child->side_, {size.cx, size.cy}, height);
    // A child already in place is not moved again, so the repeated calls during a drag cost
    // little.
    if (target == frames::Pos{c.left, c.top, size.cx, size.cy}) continue;
    // Without force, children move only if the frame gets no wider and no lower. From 800 x 600, a
    // plain move takes them along at once, while a change to 900 x 600 leaves them to the forced
    // call in OnWindowPosChanged.
    if (force || (curWidth >= pos.cx && curHeight <= pos.cy)) {
      // The flag must cover the whole move, because MoveWindow reaches the child's
      // OnWindowPosChanging before it returns.
      child->movedByParent_ = TRUE;
      child->MoveWindow(FromRect(target.ToRect()), TRUE);
      child->movedByParent_ = FALSE;
    }
  }
}

void CFrameBase::ReapplyRect() {
  const RECT r = GetWindowRect();
  WINDOWPOS pos = {m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
  // The check runs as if the bottom right corner were being dragged, and the real edge is put back
  // after it.
  const int edge = std::exchange(sizingEdge_, frames::kEdgeBottomRight);
  CheckMoveRect(&pos);
  sizingEdge_ = edge;
  // Only a changed size is applied; a changed position alone is dropped.
  if (pos.cx != r.right - r.left || pos.cy != r.bottom - r.top)
    SetWindowPos(nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- Layout ------------------------------------------------------------------------

void CFrameBase::RecalcSkin() {
  if (!skin_.m_hWnd || IsIconic(m_hWnd)) return;
  // Resizing the skin window can bring messages that ask for a layout again; the flag stops that
  // inner call.
  if (inLayout_) return;
  inLayout_ = TRUE;
  // Drawing stays off until the region, the skin window and the status row are all in place, so no
  // half-finished state is painted.
  skin_.SetRedraw(FALSE, FALSE, nullptr);
  const RECT window = GetWindowRect();
  const int w = window.right - window.left, h = window.bottom - window.top;
  IVXDrawTool* background = skin_.GetBackgroundTool();
  // The skin window is painted whole below when shown: a change of the
  // region need not repaint the frame (and all its children) once more.
  const BOOL redraw = !skin_.IsWindowVisible();
  if (HRGN shape = background ? background->CreateRegion(w, h) : nullptr) {
    CRgn region;
    region.Attach(shape);
    // The same region again (a layout pass at an unchanged size) is kept.
    CRgn current;
    current.CreateRectRgn(0, 0, 0, 0);
    if (!region_ || GetWindowRgn(m_hWnd, current) == ERROR || !EqualRgn(current, region)) {
      // Once SetWindowRgn succeeds, Windows owns the region and it must not be deleted here. If it
      // fails, the CRgn still owns the region and deletes it.
      if (SetWindowRgn(m_hWnd, region, redraw)) region.Detach();  // the window owns it now
    }
    region_ = TRUE;
  } else if (region_) {
    // The earlier background had a shape and this one has none: the frame becomes a plain
    // rectangle again.
    SetWindowRgn(m_hWnd, nullptr, redraw);
    region_ = FALSE;
  }
  const RECT client = GetClientRect();
  const RECT current = skin_.GetWindowRect();
  POINT origin = {current.left, current.top};
  ScreenToClient(&origin);
  // Setting the same position and size would send no WM_SIZE, so the layout is then recalculated
  // directly.
  if (origin.x == client.left && origin.y == client.top &&
      current.right - current.left == client.right && current.bottom - current.top == client.bottom)
    skin_.RecalcLayout();
  else
    skin_.SetWindowPos(nullptr, 0, 0, client.right, client.bottom,
                       SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
  if (CVXLayout* layout = skin_.GetLayout()) {
    // The row can only be arranged now, because its rectangle comes from the layout pass above.
    if (CVXControl* row = layout->FindControl(kCmdStatusRow)) {
      const RECT& r = row->rect;
      skin_.ArrangeControlsInRow(r.left, r.top, r.right, r.bottom, kStatusRowIds, kStatusRowSpacing);
    }
  }
  skin_.SetRedraw(TRUE, TRUE, ::GetDlgItem(skin_.m_hWnd, static_cast<int>(videoControlId_)));
  // Marks this size as laid out; from here on OnSize, OnEraseBkgnd and WM_NCPAINT see nothing to
  // do until the client area changes.
  lastSize_ = {client.right, client.bottom};
  inLayout_ = FALSE;
}

void CFrameBase::HideToolbarDropDown() {
  CVXFvrToolBar* toolbar = main_ ? main_->GetFavourites() : nullptr;
  // The toolbar can sit in another frame; only the frame that contains it closes its panel.
  if (!m_hWnd || !toolbar || !toolbar->m_hWnd || !::IsChild(m_hWnd, toolbar->m_hWnd)) return;
  if (toolbar->IsDropDownVisible()) toolbar->ShowDropDown(FALSE);
}

BOOL CFrameBase::ShowFrame(BOOL show, DWORD animateFlags, DWORD ms) {
  if (!m_hWnd) return FALSE;
  if (!show) HideToolbarDropDown();
  // The command states are brought up to date before the frame appears or slides, so its buttons
  // are not drawn with old states.
  if (show || (animateFlags & AW_SLIDE)) {
    SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  }
  if (animateFlags & AW_SLIDE) AnimateWindow(m_hWnd, ms, animateFlags | (show ? 0 : AW_HIDE));
  // Also runs after the animation, so the frame ends up shown or hidden even when AnimateWindow
  // fails.
  ShowWindow(show ? SW_SHOW : SW_HIDE);
  return TRUE;
}

// Called from the idle update. Hidden frames are skipped, and the progress bar needs a player with
// a window. The percentage fits the range of 0 to 100 that SetupStatusRow gave the bar.
void CFrameBase::UpdateStatusControls() {
  if (!IsWindowVisible() || !skin_.m_hWnd) return;
  skin_.UpdateCmdUI(kCmdStatusText, TRUE);
  skin_.UpdateCmdUI(kCmdStatusStats, TRUE);
  CVXLayout* layout = skin_.GetLayout();
  CVideoPlayer* player = main_ ? main_->GetPlayer() : nullptr;
  if (!layout || !player || !player->m_hWnd) return;
  if (auto* progress = dynamic_cast<CVXProgressControl*>(layout->FindControl(kCmdStatusPrecharge)))
    progress->SetPos(player->GetBufferingPercent());
}

// ---- System menu ---------------------------------------------------------------------

BOOL CFrameBase::IsSysCommandAllowed(UINT id) { return !Frozen() || (id & 0xFFF0) == SC_CLOSE; }

void CFrameBase::TrackSystemMenu(int x, int y) {
  HMENU menu = ::GetSystemMenu(m_hWnd, FALSE);
  if (!menu) return;
  // TPM_RETURNCMD returns the choice instead of sending it; 0 means the menu was closed without
  // one. The choice is posted and goes through OnSysCommand like any other system command.
  const UINT id = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON, x, y, 0,
                                                   m_hWnd, nullptr));
  if (id) PostMessage(WM_SYSCOMMAND, id, MAKELPARAM(x, y));
}

// The menu opens under the lower left corner of the system menu control. 0,0 stands for no such
// control; the mouse case in OnSysCommand then uses the click's position.
POINT CFrameBase::GetSystemMenuPoint() {
  CVXLayout* layout = skin_.GetLayout();
  CVXControl* logo = layout ? layout->FindControl(kCmdSystemMenu) : nullptr;
  if (!logo || !skin_.m_hWnd) return {0, 0};
  POINT pt = {logo->rect.left, logo->rect.bottom};
  ::ClientToScreen(skin_.m_hWnd, &pt);
  return pt;
}

// OnCreateClient moves the frame's menu into the bar, so the bar is asked first and the main
// window's menu is the fallback.
HMENU CFrameBase::GetFrameMenu() const {
  if (menuBar_.m_hWnd && menuBar_.GetMenu()) return menuBar_.GetMenu();
  return main_ && main_->m_hWnd ? ::GetMenu(main_->m_hWnd) : nullptr;
}

void CFrameBase::OnUpdateFrameTitle(BOOL) {
  if (!titleFlag_ || !m_hWnd) return;
  CAppBase* app = GetApp();
  std::wstring title = app ? app->GetAppTitle() : std::wstring();
  if (main_) {
    // With the application title Player, a box named Den and the state text connected, the title
    // reads \"Player - Den connected\". An empty box name or state is left out together with its
    // separator.
    if (std::wstring box = main_->GetBoxName(); !box.empty()) title += L" - " + box;
    const std::wstring state = GetLanguageDB().GetText(
        main_->IsConnected() ? L"frame.title.connected" : L"frame.title.unconnected", nullptr, L"");
    if (!state.empty()) title += L" " + state;
  }
  // The title is set only when it differs, because each WM_SETTEXT redraws the caption of the
  // skin.
  if (title == caption_) return;
  caption_ = title;
  SetWindowText(title);
}

// ---- Messages ----------------------------------------------------------------------

OptResult CFrameBase::OnDestroy() {
  // The parent must drop its pointer to this frame before the frame goes.
  if (parentFrame_) parentFrame_->Detach(this);
  for (CFrameBase* child : children_) child->side_ = frames::kSideFree;
  children_.clear();
  // The placement has to be read while the window still exists.
  SavePlacement(TRUE);
  ShowWindow(SW_HIDE);
  return CFrameWnd::OnDestroy();
}

// Closing is left to the main window: the message ends here, so the default handling does not
// destroy the frame.
OptResult CFrameBase::OnClose() {
  if (main_) main_->OnFrameClosed(this);
  return 0;
}

OptResult CFrameBase::OnSize(UINT type, int cx, int cy) {
  // Minimizing is no reason for a layout, and neither is a size that is already laid out.
  if (type != SIZE_MINIMIZED && (cx != lastSize_.cx || cy != lastSize_.cy)) RecalcSkin();
  return 0;
}

OptResult CFrameBase::OnEraseBkgnd(HDC) {
  const RECT client = GetClientRect();
  if (!IsIconic(m_hWnd) && (client.right != lastSize_.cx || client.bottom != lastSize_.cy))
    RecalcSkin();
  // Reports the background as erased without painting any, since the skin window covers the client
  // area.
  return 1;
}

OptResult CFrameBase::OnNcHitTest(POINT screenPt) {
  if (Frozen() || !skin_.m_hWnd) return HTTRANSPARENT;
  POINT pt = screenPt;
  ::ScreenToClient(skin_.m_hWnd, &pt);
  const int index = skin_.HitTestControl(pt, skin::kHitNeedsHitCode);
  // A point on no control with a hit code counts as caption, so the frame can be dragged by the
  // free parts of its skin.
  if (index < 0) return HTCAPTION;
  // The control's code is adapted to the attached side, because the edge next to the parent may
  // have to act differently.
  return frames::RemapHitTest(skin_.GetControlAt(index)->hitTestCode, side_);
}

OptResult CFrameBase::OnSysCommand(UINT id, LPARAM param) {
  // The menu bar first: Alt, F10 and Alt+letter (SC_KEYMENU) open the
  // skinned menu (Alt+Space, no item's letter, goes on to the system menu).
  if (menuBar_.m_hWnd) {
    LRESULT result = 0;
    if (menuBar_.OnOwnerWndMsg(WM_SYSCOMMAND, id, param, &result)) return result;
  }
  // Windows uses the low four bits of a system command itself, so they are masked off for the
  // comparison. The two docking ids are the frame's own and are compared whole.
  const UINT command = id & 0xFFF0;
  if (id == kCmdDockLeft || id == kCmdDockRight) {
    PostMessage(WM_COMMAND, id, 0);
    return 0;
  }
  switch (command) {
    // These commands end here, so Windows does not change the window by itself; the main window
    // switches its show mode instead.
    case SC_MINIMIZE:
      if (main_) main_->SetShowMode(kShowMinimized, FALSE);
      return 0;
    case SC_MAXIMIZE:
      if (main_) main_->SetShowMode(kShowFullScreen, FALSE);
      return 0;
    case SC_RESTORE:
      if (main_) main_->SetShowMode(kShowWindowed, FALSE);
      return 0;
    case SC_MOUSEMENU: {
      POINT pt = GetSystemMenuPoint();
      // GET_X_LPARAM and GET_Y_LPARAM keep the sign, so a click at -200 on a monitor left of the
      // primary one still opens the menu there.
      if (!pt.x && !pt.y) pt = {GET_X_LPARAM(param), GET_Y_LPARAM(param)};
      TrackSystemMenu(pt.x, pt.y);
      return 0;
    }
    case SC_KEYMENU:
      // Only Alt+Space opens the system menu; other menu keys that the bar did not take are
      // swallowed.
      if (param == ' ') {
        const POINT pt = GetSystemMenuPoint();
        TrackSystemMenu(pt.x, pt.y);
      }
      return 0;
    default:
      return {};
  }
}

OptResult CFrameBase::OnInitMenuPopup(HMENU popup, UINT index, BOOL sysMenu) {
  if (sysMenu) {
    EnableMenuItem(popup, SC_RESTORE,
                   MF_BYCOMMAND | (IsSysCommandEnabled(SC_RESTORE) ? MF_ENABLED : MF_GRAYED));
    return 0;
  }
  if (main_) {
    // The box's inputs, then every command's keys after a tab (the
    // inputs' items keep their own texts).
    const BoxConfig& config = main_->GetBoxConfig();
    main_->UpdateInputMenu(popup, config.mask.IsEmpty() ? nullptr : &config);
    // Counted after UpdateInputMenu, which may have changed the number of items.
    const int count = GetMenuItemCount(popup);
    for (int i = 0; i < count; ++i) {
      const UINT id = GetMenuItemID(popup, i);
      if (id == 0 || id == static_cast<UINT>(-1) || InRange(kCommandsAvInput, id)) continue;
      std::wstring keys;
      if (main_->GetShortcutText(keys, id) <= 0 || keys.empty()) continue;
      wchar_t buffer[256] = {};
      if (GetMenuStringW(popup, static_cast<UINT>(i), buffer, 256, MF_BYPOSITION) <= 0) continue;
      std::wstring text = buffer;
      // An old key text is cut off at the tab before the new one is added, so opening the menu
      // again does not pile them up: \"Mute\", tab, \"M\" becomes \"Mute\", tab and the current
      // keys.
      text = text.substr(0, text.find(L'\t')) + L"\t" + keys;
      MENUITEMINFOW item = {};
      item.cbSize = sizeof item;
      item.fMask = MIIM_STRING;
      item.dwTypeData = text.data();
      SetMenuItemInfoW(popup, static_cast<UINT>(i), TRUE, &item);
    }
  }
  return CFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
}

OptResult CFrameBase::OnIdleUpdateCmdUI(BOOL disableIfNoHandler) {
  CFrameWnd::OnIdleUpdateCmdUI(disableIfNoHandler);
  UpdateStatusControls();
  return 0;
}

OptResult CFrameBase::OnFloatStatus(UINT flags) {
  if (main_ && main_->m_hWnd) return main_->SendMessage(WM_FLOATSTATUS, flags, 0);
  return 0;
}

OptResult CFrameBase::OnActivateApp(BOOL active, DWORD) {
  if (!active && main_) main_->CloseBalloonTips();
  return {};
}

OptResult CFrameBase::OnWindowPosChanging(WINDOWPOS* pos) {
  if (!(pos->flags & SWP_NOMOVE)) {
    if (main_) main_->CloseBalloonTips();
    WINDOWPOS p = *pos;
    const RECT r = GetWindowRect();
    // A message that only moves the frame need not carry a valid size, so the present size is
    // filled into the copy; snapping needs the full rectangle.
    if (p.flags & SWP_NOSIZE) p.cx = r.right - r.left, p.cy = r.bottom - r.top;
    SnapToParent(&p);
    CheckMoveRect(&p);
    pos->x = p.x, pos->y = p.y;
    // Under SWP_NOSIZE only the position is handed back.
    if (!(pos->flags & SWP_NOSIZE)) pos->cx = p.cx, pos->cy = p.cy;
    MoveChildren(p, false, false);
  }
  // pos holds the window's size and lastSize_ the client's. They can be compared because
  // WM_NCCALCSIZE leaves no border between the two.
  if (!(pos->flags & SWP_NOSIZE) && (pos->cx != lastSize_.cx || pos->cy != lastSize_.cy)) {
    // The skin is laid out anew at the new size, so the old pixels are not worth copying.
    pos->flags |= SWP_NOCOPYBITS;
    ClampSize(pos);
  }
  return {};
}

OptResult CFrameBase::OnWindowPosChanged(WINDOWPOS* pos) {
  // The default handling sends WM_SIZE, so the new layout exists before the player is told to
  // update its rectangle.
  Default();
  if (CVideoPlayer* player = main_ ? main_->GetPlayer() : nullptr; player && player->m_hWnd)
    player->UpdateWindowRect();
  // The children follow once the move is done too: a move of another
  // top-level window from inside this one's position change is not always
  // kept (seen under Wine's X11 driver); children already in place stay.
  if ((pos->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
    // The real rectangle is read here, after any limiting of the size; the children were first
    // moved with the proposed one.
    const RECT r = GetWindowRect();
    WINDOWPOS p = {m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
    MoveChildren(p, true, false);
  }
  return 0;
}

OptResult CFrameBase::OnNotify(const NMHDR& header) {
  // Tool-tip texts come from the main window.
  if (header.code == TTN_NEEDTEXTW || header.code == TTN_NEEDTEXTA) {
    if (main_ && main_->m_hWnd) return main_->SendMessage(WM_NOTIFY, header.idFrom,
                                                          reinterpret_cast<LPARAM>(&header));
    return 0;
  }
  return CFrameWnd::OnNotify(header);
}

// An empty result passes the message on to the normal handling; a value ends it here and is the
// answer.
OptResult CFrameBase::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      // The skin's caption shows the title; the window's own text stays.
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      if (CVXLayout* layout = skin_.GetLayout()) {
        if (CVXControl* caption = layout->FindControl(kCmdCaption)) {
          caption->SetText(text ? text : L"");
          skin_.RedrawRect(FALSE, &caption->rect);
        }
      }
      // Ends the message here, so Windows neither stores the text nor draws a caption of its own.
      return TRUE;
    }
    case WM_NCPAINT:
      // The first paint at a new size: laid out before the skin window is
      // erased at its old size (its erase would lay the frame out from
      // inside and then draw the whole window a second time).
      if (!IsIconic(m_hWnd)) {
        const RECT client = GetClientRect();
        if (client.right != lastSize_.cx || client.bottom != lastSize_.cy) RecalcSkin();
      }
      return 0;
    case WM_NCCALCSIZE:
      // Leaves the proposed rectangle untouched, which makes the client area the whole window:
      // there is no system border or caption.
      return 0;
    case WM_NCACTIVATE:
      skin_.SetControlState(kCmdCaption, skin::kStateSelected, wParam != 0);
      skin_.SetControlState(kCmdSystemMenu, skin::kStateSelected, wParam != 0);
      // Answered without the default handling, which would paint the system's caption over the
      // skin.
      return TRUE;
    case WM_ENTERSIZEMOVE:
      // 0 stands for no edge, as in a move; WM_SIZING sets the real one.
      sizingEdge_ = 0;
      return {};
    case WM_SIZING:
    case WM_MOVING: {
      if (message == WM_SIZING) sizingEdge_ = static_cast<int>(wParam);
      auto* r = reinterpret_cast<RECT*>(lParam);
      // The limits are applied to the drag rectangle itself, so the outline the user drags already
      // has an allowed size.
      WINDOWPOS p = {m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, 0};
      CheckMoveRect(&p);
      ClampSize(&p);
      *r = {p.x, p.y, p.x + p.cx, p.y + p.cy};
      return {};
    }
    // The drag is over: the frame snaps one last time, and the final flag lets children that share
    // the height take over the frame's.
    case WM_EXITSIZEMOVE: {
      sizingEdge_ = 0;
      const RECT r = GetWindowRect();
      WINDOWPOS p = {m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, 0};
      SnapToParent(&p);
      CheckMoveRect(&p);
      if (p.x != r.left || p.y != r.top || p.cx != r.right - r.left || p.cy != r.bottom - r.top)
        SetWindowPos(nullptr, p.x, p.y, p.cx, p.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      MoveChildren(p, false, true);
      return {};
    }
    case WM_APPCOMMAND: {
      static constexpr struct {
        int code;
        UINT id;
      } kMediaKeys[] = {{1, 41154},  {11, 41152}, {12, 41153}, {13, 41147}, {14, 41146},
                        {46, 41146}, {47, 41148}, {48, 41151}, {49, 41149}, {50, 41150},
                        {51, 41140}, {52, 41141}};
      const int code = GET_APPCOMMAND_LPARAM(lParam);
      // Code 13 posts command 41147, while 14 and 46 both post 41146. TRUE tells Windows that the
      // key was handled; a code outside the table goes on to the default handling.
      for (const auto& k : kMediaKeys) {
        if (k.code == code) {
          PostMessage(WM_COMMAND, k.id, 0);
          return TRUE;
        }
      }
      return {};
    }
    default:
      return {};
  }
}

}  // namespace ox
