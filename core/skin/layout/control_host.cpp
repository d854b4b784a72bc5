#include "core/skin/layout/control_host.h"

namespace ox {

void CVXControlHost::RedrawNow(const RECT& rect) {
  if (!m_hWnd) return;
  ::InvalidateRect(m_hWnd, &rect, TRUE);
  ::UpdateWindow(m_hWnd);
}

void CVXControlHost::RedrawRect(BOOL immediate, const RECT* rect) {
  if (!m_hWnd) return;
  if (immediate) {
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
    ::UpdateWindow(m_hWnd);
  } else {
    ::InvalidateRect(m_hWnd, rect, TRUE);
  }
}

LRESULT CVXControlHost::OnControlNotify(NMHDR* header) {
  return OnNotify(*header).value_or(0);
}

BOOL CVXControlHost::RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  if (OnCmdMsg(id, code, extra, info)) return TRUE;
  // Up the owner chain: the parent window's whole route.
  if (CWnd* parent = m_hWnd ? FromHandlePermanent(::GetParent(m_hWnd)) : nullptr)
    return parent->RouteCmdMsg(id, code, extra, info);
  // A parent without an object of its own: the frame, the main window and
  // the application, as every window's route ends.
  CCmdTarget* const rest[] = {GetParentFrame(), GetMainWnd(), GetAppCmdTarget()};
  for (size_t i = 0; i < std::size(rest); ++i) {
    CCmdTarget* t = rest[i];
    bool seen = t == nullptr || t == this;
    for (size_t j = 0; j < i && !seen; ++j) seen = rest[j] == t;
    if (!seen && t->OnCmdMsg(id, code, extra, info)) return TRUE;
  }
  return FALSE;
}

}  // namespace ox
