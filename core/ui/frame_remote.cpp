/*
 * Runs the frame window that hosts a remote band, sizing it to the band or docking it beside its
 * parent frame. AttachWindows takes the band, puts its window into the skin and ends in
 * FitToRemotes, which picks DockToParent or FitToBand from side_, sameHeight_ and the parent's
 * state. Both measure real window rectangles and leave the arithmetic to the frames functions.
 * Without a band window they do nothing.
 */
#include "core/ui/frame_remote.h"

#include <algorithm>

#include "core/settings/command_ranges.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/ui/frame_geometry.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote_band.h"
#include "framework/window/window.h"

namespace ox {

namespace {

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

CFrameRemote::CFrameRemote(CMainWnd* main) : CFrameBase(main) {
  layoutId_ = L"layout.frame.remote";
  section_ = L"Remote";
  defaultMinSize_ = {180, 300};
  defaultSize_ = {340, 500};
  exactSize_ = TRUE;
  attachable_ = TRUE;
  titleFlag_ = TRUE;
}

BOOL CFrameRemote::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameBase::PreCreateWindow(cs)) return FALSE;
  // The style is replaced, dropping what the base class set, while the extended style is only
  // added to.
  cs.style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  cs.dwExStyle |= WS_EX_TOOLWINDOW;
  return TRUE;
}

BOOL CFrameRemote::OnCreateClient(CREATESTRUCTW* cs, void* context) {
  if (main_) band_ = main_->GetRemoteBand();
  return CFrameBase::OnCreateClient(cs, context);
}

// A non-null result also proves band_ is set, which the callers rely on before using it.
HWND CFrameRemote::BandWindow() const {
  CWnd* window = band_ ? band_->GetWindow() : nullptr;
  return window ? window->m_hWnd : nullptr;
}

void CFrameRemote::AttachWindows(IRemoteBand* band) {
  band_ = band;
  if (HWND window = BandWindow()) {
    ::SetParent(window, skin_.m_hWnd);
    ::ShowWindow(window, SW_SHOW);
  }
  // The fit comes last because it compares the band window's rectangle with the frame's, so the
  // band must already sit inside.
  RecalcSkin();
  FitToRemotes();
}

SIZE CFrameRemote::GetPreferredSize() {
  HWND window = BandWindow();
  if (window && m_hWnd) {
    SIZE band = band_->GetPreferredSize();
    if (band.cx || band.cy) {
      RECT f = GetWindowRect(), b;
      ::GetWindowRect(window, &b);
      // Adds what surrounds the band: a frame 200 wide around a band window 184 wide turns a wish
      // for 180 into 196.
      return {band.cx + (f.right - f.left) - (b.right - b.left),
              band.cy + (f.bottom - f.top) - (b.bottom - b.top)};
    }
  }
  return GetDefaultSize();
}

SIZE CFrameRemote::GetMaxSize() {
  HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {sizeof info};
  if (!GetMonitorInfoW(monitor, &info)) return {0, 0};
  // Half of the whole monitor, not of its work area; the height of 0 is no limit in the sense of
  // SizeLimits.
  return {(info.rcMonitor.right - info.rcMonitor.left) / 2, 0};
}

BOOL CFrameRemote::IsSysCommandAllowed(UINT id) {
  if (id == kCmdDockLeft || id == kCmdDockRight) return FALSE;
  // Windows uses the low four bits of a system command itself, so they are masked off here; the
  // dock commands above are compared whole.
  switch (id & 0xFFF0) {
    case SC_MINIMIZE: case SC_MAXIMIZE: case SC_NEXTWINDOW: case SC_PREVWINDOW:
    case SC_ARRANGE: case SC_RESTORE: case SC_CONTEXTHELP:
      return FALSE;
  }
  return CFrameBase::IsSysCommandAllowed(id);
}

BOOL CFrameRemote::CheckMoveRect(WINDOWPOS* pos) {
  if (!BandWindow() || !CFrameBase::CheckMoveRect(pos)) return FALSE;
  RECT work = {pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy};
  if (!GetCombinedWorkArea(&work)) return TRUE;
  // Inside the work area, as far as it fits (the near edges win).
  const frames::Rect fitted = frames::FitToMonitor({pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy},
                                                   ToRect(work), {0, 0});
  // Only the position is taken over; the size stays as the base class left it.
  pos->x = fitted.left;
  pos->y = fitted.top;
  return TRUE;
}

void CFrameRemote::FitToBand() {
  HWND window = BandWindow();
  if (!window || !m_hWnd) return;
  SIZE size = GetPreferredSize();
  const RECT r = GetWindowRect();
  RECT work = r;
  if (GetCombinedWorkArea(&work)) {
    const frames::Size capped = frames::CapToWorkArea({size.cx, size.cy}, ToRect(work));
    size = {capped.cx, capped.cy};
  }
  SetWindowPos(nullptr, r.left, r.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  band_->ResetScroll();
}

void CFrameRemote::DockToParent() {
  HWND window = BandWindow();
  CFrameBase* parent = parentFrame_;
  if (!window || !m_hWnd || !parent || !parent->IsWindow() || !main_) return;
  const RECT pr = parent->GetWindowRect();
  RECT r = GetWindowRect();
  WINDOWPOS pos = {m_hWnd, nullptr, r.left, pr.top, r.right - r.left, pr.bottom - pr.top, 0};
  CheckMoveRect(&pos);
  MoveWindow(pos.x, pos.y, pos.cx, pos.cy, TRUE);
  // Read again because CheckMoveRect may have changed the position asked for.
  r = GetWindowRect();
  RECT b;
  ::GetWindowRect(window, &b);
  // Doubles the left gap, so the band is taken to have equal margins: a gap of 8 gives 16.
  const int margins = 2 * (b.left - r.left);
  const int band = band_->GetPreferredSize().cx;
  const frames::DockResult dock = frames::DockExtent(ToRect(r), ToRect(pr), side_, band, margins);
  const RECT wanted = {dock.left, r.top, dock.right, r.bottom};
  pos = {m_hWnd, nullptr, wanted.left, wanted.top, wanted.right - wanted.left,
         wanted.bottom - wanted.top, 0};
  CheckMoveRect(&pos);
  // Remembered now, because side_ is read again after Attach.
  const bool chose = side_ == frames::kSideFree;
  if (pos.x == wanted.left && pos.y == wanted.top && pos.cx == wanted.right - wanted.left &&
      pos.cy == wanted.bottom - wanted.top && wanted.top == pr.top) {
    MoveWindow(wanted, TRUE);
  } else {
    // The shift comes from the near edge, or from the far edge if the near one did not move. If x
    // 900 was corrected to 828, dx is -72, and frame and parent both move by it and stay joined.
    const int dx = pos.x != wanted.left ? pos.x - wanted.left
                                        : (pos.x + pos.cx) - wanted.right;
    const int dy = pos.y != wanted.top ? pos.y - wanted.top : (pos.y + pos.cy) - wanted.bottom;
    MoveWindow(wanted.left + dx, wanted.top + dy, wanted.right - wanted.left,
               wanted.bottom - wanted.top, TRUE);
    if (chose) parent->Attach(this, dock.side, TRUE);
    if (side_ == frames::kSideLeft || side_ == frames::kSideRight) {
      // SetWindowPos sends its messages before it returns, so the flag must be up during the call
      // and down right after.
      movedByParent_ = TRUE;
      parent->SetWindowPos(nullptr, pr.left + dx, pr.top + dy, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      movedByParent_ = FALSE;
    }
  }
  // Attaches after the plain move above; the side_ test avoids a second Attach when the other
  // branch has done it.
  if (chose && side_ == frames::kSideFree) parent->Attach(this, dock.side, TRUE);
  // Lets a later FitToRemotes dock again instead of fitting to the band.
  sameHeight_ = TRUE;
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
}

void CFrameRemote::FitToRemotes() {
  CFrameBase* parent = parentFrame_;
  // A minimized parent counts as undocked, since its window rectangle is not its real place.
  const bool docked = sameHeight_ && (side_ == frames::kSideLeft || side_ == frames::kSideRight) && parent &&
                      parent->IsWindow() && !IsIconic(parent->m_hWnd);
  if (!docked) {
    FitToBand();
    return;
  }
  DockToParent();
  if (band_) band_->ResetScroll();
}

OptResult CFrameRemote::OnLButtonDblClk(UINT, POINT) {
  // This docks a free frame too, as DockToParent picks a side itself.
  DockToParent();
  return {};
}

OptResult CFrameRemote::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base class does not get this message, whichever part of the border was hit.
  if (message == WM_NCLBUTTONDBLCLK) {
    if (wParam == HTCAPTION) DockToParent();
    else if (wParam == HTBOTTOM) FitToBand();
    return {};
  }
  if (message == WM_DISPLAYCHANGE) {
    FitToMonitor();
    return {};
  }
  return CFrameBase::OnMessage(message, wParam, lParam);
}

}  // namespace ox
