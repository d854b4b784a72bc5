/*
 * Wraps the common tool-tip control and runs one such control per thread for windows with tool
 * tips enabled. FilterToolTipMessage finds the window concerned, asks it for the tool under the
 * mouse and compares the answer with the thread's saved state. When the tool differs, the old one
 * is deleted and the new one added, so the control holds at most one tool at a time; the message
 * is then relayed to it.
 */
#include "framework/tooltip/tooltip.h"

#include <memory>

#include "framework/controls/controls.h"

namespace ox {

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  EnsureCommonControls();
  return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr,
                  nullptr);
}

BOOL CToolTipCtrl::AddTool(CWnd* window, const wchar_t* text, const RECT* rect, UINT_PTR id) {
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  // The control subclasses the window and sees its mouse messages itself, so tools added this way
  // need no RelayEvent.
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = window->m_hWnd;
  info.uId = id;
  if (rect)
    info.rect = *rect;
  else
    ::GetClientRect(window->m_hWnd, &info.rect);
  info.lpszText = const_cast<wchar_t*>(text);
  return AddTool(info);
}

void CToolTipCtrl::DelTool(HWND window, UINT_PTR id) {
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  // The pair of window and id identifies a tool, so both must match the values it was added with.
  info.hwnd = window;
  info.uId = id;
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(const wchar_t* text, HWND window, UINT_PTR id) {
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.hwnd = window;
  info.uId = id;
  info.lpszText = const_cast<wchar_t*>(text);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

std::wstring CToolTipCtrl::GetText(HWND window, UINT_PTR id) const {
  wchar_t text[1024] = {};
  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  info.hwnd = window;
  info.uId = id;
  info.lpszText = text;
  // The count passed is the buffer's size, so longer texts are cut; an unknown tool leaves the
  // zeroed buffer and gives an empty string.
  SendMessage(TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&info));
  return text;
}

namespace {

struct ThreadToolTip {
  std::unique_ptr<CToolTipCtrl> control;
  HWND toolWindow = nullptr;
  UINT_PTR toolId = 0;
  // -1 means that the control holds no tool; otherwise toolWindow and toolId name the one to
  // delete.
  INT_PTR hit = -1;
};

ThreadToolTip& State() {
  // Per thread, because windows and their messages belong to the thread that created them.
  static thread_local ThreadToolTip state;
  return state;
}

// Hides the tip and removes its tool but keeps the control for the next one. Calling it with no
// tool present is harmless.
void DropTool(ThreadToolTip& s) {
  if (s.control && s.hit != -1) {
    s.control->Pop();
    s.control->DelTool(s.toolWindow, s.toolId);
  }
  s.hit = -1;
  s.toolWindow = nullptr;
  s.toolId = 0;
}

bool IsMouseMessage(UINT message) {
  return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

}  // namespace

CToolTipCtrl* GetThreadToolTip() { return State().control.get(); }

void DestroyThreadToolTip() {
  ThreadToolTip& s = State();
  s.control.reset();
  // Makes the next tool found count as new, so a later mouse message creates a fresh control.
  s.hit = -1;
  s.toolWindow = nullptr;
}

void FilterToolTipMessage(const MSG* msg) {
  if (!msg->hwnd || !IsMouseMessage(msg->message)) return;
  ThreadToolTip& s = State();
  // The nearest window (the message's or an ancestor) with tool tips on.
  CWnd* target = nullptr;
  // The climb ends at the first window without WS_CHILD: for a popup GetParent would return the
  // owner, whose tools are not under the mouse.
  for (HWND h = msg->hwnd; h; h = (GetWindowLongPtrW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr) {
    CWnd* wnd = CWnd::FromHandlePermanent(h);
    if (wnd && wnd->ToolTipsEnabled()) {
      target = wnd;
      break;
    }
  }
  if (!target) {
    DropTool(s);
    return;
  }
  // The mouse position in the target's client area: from the message
  // itself (posted and sent mouse messages carry it; the queue's cursor
  // position may be elsewhere).
  POINT pt = {static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
  // Non-client messages carry screen coordinates, whereas WM_MOUSEMOVE is relative to the window
  // that received it, perhaps a child of the target.
  if (msg->message >= WM_NCMOUSEMOVE && msg->message <= WM_NCMBUTTONDBLCLK)
    ::ScreenToClient(target->m_hWnd, &pt);
  else
    MapWindowPoints(msg->hwnd, target->m_hWnd, &pt, 1);

  TOOLINFOW info = {};
  info.cbSize = sizeof info;
  const INT_PTR hit = target->OnToolHitTest(pt, &info);
  if (hit == -1) {
    DropTool(s);
    return;
  }
  if (!info.hwnd) info.hwnd = target->m_hWnd;
  // All three are compared, since different windows may answer the same hit value.
  if (hit != s.hit || info.hwnd != s.toolWindow || info.uId != s.toolId) {
    DropTool(s);
    if (!s.control) {
      s.control = std::make_unique<CToolTipCtrl>();
      if (!s.control->Create(nullptr)) {
        s.control.reset();
        return;
      }
    }
    // A tool without a rectangle covers the whole client area. With TTF_IDISHWND the id is itself
    // a window, and no rectangle is needed.
    if (!(info.uFlags & TTF_IDISHWND) && IsRectEmpty(&info.rect))
      ::GetClientRect(info.hwnd, &info.rect);
    info.uFlags &= ~(TTF_NOTBUTTON | TTF_ALWAYSTIP);
    // DropTool has already set hit to -1, so after a failure the next mouse message tries again.
    if (!s.control->AddTool(info)) return;
    s.hit = hit;
    s.toolWindow = info.hwnd;
    s.toolId = info.uId;
    s.control->Activate(TRUE);
  }
  // RelayEvent takes a non-const MSG, hence the copy. It comes after AddTool so that the control
  // already knows the tool when it sees the mouse.
  MSG relay = *msg;
  s.control->RelayEvent(&relay);
}

}  // namespace ox
