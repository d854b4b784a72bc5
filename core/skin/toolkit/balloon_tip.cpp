/*
 * Creates a tracking tool tip that stays hidden until asked for, and places it beside an anchor
 * control. Create must succeed first; Show then works out the position afresh from the anchor's
 * current rectangle, so a moved anchor or a new offset takes effect at the next Show. Hide keeps
 * the window for reuse. The shown flag follows these calls, not the window's real visibility.
 */
#include "core/skin/toolkit/balloon_tip.h"

#include <algorithm>

#include "framework/controls/controls.h"
#include "framework/seams/seams.h"

namespace ox {

// The size is kept, and each test sees the result of the one before, so the right and bottom edges
// win when the rectangle is too large. With bounds 0 to 200, a target from 50 to 350 ends at -100
// to 200.
RECT KeepWithinBounds(RECT target, const RECT& bounds) {
  const LONG width = target.right - target.left;
  const LONG height = target.bottom - target.top;
  auto moveTo = [&](LONG left, LONG top) {
    target = RECT{left, top, left + width, top + height};
  };
  if (target.left < bounds.left) moveTo(bounds.left, target.top);
  if (target.top < bounds.top) moveTo(target.left, bounds.top);
  if (target.right > bounds.right) moveTo(bounds.right - width, target.top);
  if (target.bottom > bounds.bottom) moveTo(target.left, bounds.bottom - height);
  return target;
}

CVXBalloonToolTip::CVXBalloonToolTip() = default;
CVXBalloonToolTip::~CVXBalloonToolTip() = default;

BOOL CVXBalloonToolTip::Create(CWnd* parent, CWnd* anchor, const wchar_t* title,
                               const wchar_t* text, int dx, int dy, int maxWidth, WORD /*unused*/,
                               int icon, DWORD style) {
  m_pAnchor = anchor;
  m_pParent = parent;
  dx_ = dx;
  dy_ = dy;
  icon_ = icon;
  style_ = style;
  // A repeated call has recorded the new anchor and offset by now, but the existing window keeps
  // its title, text and width.
  if (m_hWnd) return TRUE;
  if (!parent || !parent->m_hWnd || !anchor || !anchor->m_hWnd) return FALSE;
  parent->EnableToolTips(TRUE);
  EnsureCommonControls();
  if (!CreateEx(0, TOOLTIPS_CLASSW, nullptr, style | WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, CW_USEDEFAULT, parent->m_hWnd, nullptr))
    return FALSE;
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  // A tracking tool appears and moves by TTM_TRACK messages instead of following the mouse.
  info.uFlags = TTF_TRACK;
  info.hwnd = anchor->m_hWnd;
  info.uId = static_cast<UINT_PTR>(icon);
  info.lpszText = const_cast<wchar_t*>(text ? text : L"");
  AddTool(info);
  SendMessage(TTM_SETTITLEW, static_cast<WPARAM>(icon), reinterpret_cast<LPARAM>(title ? title : L""));
  SetMaxTipWidth(maxWidth);
  // The control finds the tool by the hwnd and uId in info, so they must be the same as in
  // AddTool.
  SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
  // Tracking shows the tip: it stays hidden until Show.
  SetWindowPos(nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CVXBalloonToolTip::Show() {
  if (!m_hWnd || !m_pAnchor || !m_pAnchor->m_hWnd) return FALSE;
  shown_ = TRUE;
  RECT anchor = m_pAnchor->GetWindowRect();
  const POINT at = {anchor.left + dx_, anchor.top + dy_};
  // The tip's size for its text at that place.
  SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  // Read after the position message; only the width and height are used, since the final place is
  // computed below.
  RECT tip = GetWindowRect();
  RECT target = {at.x, at.y, at.x + (tip.right - tip.left), at.y + (tip.bottom - tip.top)};
  // The bounds: the primary monitor and the monitor nearest the tip.
  MonitorAreas primary, nearest;
  // If either lookup fails, the tip is shown at the plain offset position, without being moved.
  if (GetMonitorAreas(nullptr, &primary) && GetMonitorAreas(&target, &nearest)) {
    RECT bounds;
    // The union is one rectangle around both monitors: 0 to 1920 beside 1920 to 3200 gives 0 to
    // 3200, so a tip may straddle the border.
    UnionRect(&bounds, &primary.monitor, &nearest.monitor);
    target = KeepWithinBounds(target, bounds);
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, target.left, target.top, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return TRUE;
}

BOOL CVXBalloonToolTip::Hide() {
  if (!m_hWnd) return FALSE;
  shown_ = FALSE;
  SetWindowPos(nullptr, 0, 0, 0, 0,
               SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

}  // namespace ox
