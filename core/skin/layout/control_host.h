// The window side of skin controls: a window that owns controls, receives
// the commands they post and the records they hand it, and routes both.
// The skinned window derives from it.
//
// Routing: a command a control fires is posted as WM_COMMAND (lParam 0) to
// the control's window. The window offers it to its own command table and,
// when that has no handler, passes it up its owner chain: to its parent
// window's route, which is that window's own table, its frame, the thread's
// main window and the application (CWnd::RouteCmdMsg), or, for a parent that
// is itself a control window, the same rule again. This is the route command
// state takes (CCmdUI::DoUpdate with this window as the target), so a command
// is enabled exactly when it would reach a handler, and a command whose
// update handler on that route disables it is dropped like a menu command.
// Notification records (click, state change, slider position) travel the
// same route as WM_NOTIFY-style commands (idFrom the command id, code
// MAKELONG(code, WM_NOTIFY)).
#pragma once

#include "core/skin/layout/control.h"
#include "framework/window/window.h"

namespace ox {

class CVXControlHost : public CWnd, public IVXControlOwner {
 public:
  // IVXControlOwner.
  HWND GetControlWindow() const override { return m_hWnd; }
  // The base invalidates and updates the window (a window with a composed
  // cache repaints from it instead).
  void RedrawNow(const RECT& rect) override;
  void RedrawRect(BOOL immediate, const RECT* rect) override;
  // Routes the record through OnNotify (own table, then the owner chain).
  LRESULT OnControlNotify(NMHDR* header) override;

  // Own table, then the parent window's route.
  BOOL RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
};

}  // namespace ox
