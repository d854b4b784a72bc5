/*
 * Creates frames from resources, lays out their bars and pane, keeps title and menu items current
 * and answers tool tips. Requests that can wait are marked in idleFlags_ and met by the next
 * OnIdleUpdateCmdUI, while a size change other than minimizing lays out at once. Either way
 * RecalcLayout calls RepositionBars, which passes one rectangle from child to child through
 * WM_SIZEPARENT: each visible CControlBar cuts its strip off, and the pane gets what remains.
 * Command states travel the other way, with a bar asking its parent frame about the ids of its
 * controls at idle time.
 */
#include "framework/frame/frame.h"

#include <commctrl.h>

#include <algorithm>

#include "framework/app/app.h"
#include "framework/routing/cmd_ui.h"

namespace ox {

void RepositionBars(HWND parent, UINT first, UINT last, UINT leftOver, bool queryOnly,
                    RECT* rectParam, const RECT* rectClient, BOOL stretch) {
  AFX_SIZEPARENTPARAMS layout = {};
  layout.bStretch = stretch;
  if (rectClient)
    layout.rect = *rectClient;
  else
    GetClientRect(parent, &layout.rect);
  int children = 0;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) ++children;
  // Without a handle the bars still cut down the rectangle but move nothing. With one, the moves
  // are collected and applied together at the end; DeferWindowPos may return another handle, so
  // its result is stored each time.
  layout.hDWP = queryOnly ? nullptr : BeginDeferWindowPos(children);
  HWND leftOverWnd = nullptr;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    // Tested before the range: RecalcLayout passes ids 0 to 0xFFFF, which include the pane's own,
    // and the pane must not be asked as a bar.
    if (id == leftOver) leftOverWnd = child;
    else if (id >= first && id <= last)
      SendMessageW(child, WM_SIZEPARENT, 0, reinterpret_cast<LPARAM>(&layout));
  }
  if (queryOnly) {
    if (rectParam) *rectParam = layout.rect;
    return;
  }
  if (leftOverWnd) {
    RECT r = layout.rect;
    if (rectParam) {  // extra borders around the pane
      r.left += rectParam->left;
      r.top += rectParam->top;
      r.right -= rectParam->right;
      r.bottom -= rectParam->bottom;
    }
    if (layout.hDWP)
      layout.hDWP = DeferWindowPos(layout.hDWP, leftOverWnd, nullptr, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top,
                                   SWP_NOACTIVATE | SWP_NOZORDER);
  }
  if (layout.hDWP) EndDeferWindowPos(layout.hDWP);
}

// ---- CFrameWnd ------------------------------------------------------------

CFrameWnd::CFrameWnd() {
  AddNotify(TTN_NEEDTEXTW, 0, 0xFFFF,
            [this](UINT id, NMHDR* header, LRESULT* result) {
              return OnToolTipText(id, header, result);
            });
}

CFrameWnd::~CFrameWnd() {
  if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
    m_bAutoDelete = FALSE;  // being deleted already
    DestroyWindow();
  }
}

namespace {

// The module that holds a resource of the frame's id: the application's
// choice (its language library first), else the program's.
HMODULE FrameResourceModule(const wchar_t* name, const wchar_t* type) {
  CAppBase* app = GetApp();
  return app ? app->FindResourceModule(name, type) : GetModuleHandleW(nullptr);
}

}  // namespace

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, void* context) {
  const wchar_t* name = MAKEINTRESOURCEW(resourceId);
  if (title_.empty()) {
    // String resources are stored in blocks of 16 and block numbers start at 1: id 501 is in block
    // 501 / 16 + 1 = 32.
    HMODULE strings = FrameResourceModule(MAKEINTRESOURCEW(resourceId / 16 + 1), RT_STRING);
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself, which
    // need not end in a null, so n gives its length.
    const int n = LoadStringW(strings, resourceId, reinterpret_cast<wchar_t*>(&text), 0);
    if (n > 0) {
      title_.assign(text, static_cast<size_t>(n));
      title_ = title_.substr(0, title_.find(L'\n'));
    } else if (CAppBase* app = GetApp()) {
      title_ = app->GetAppTitle();
    }
  }
  HMENU menu = LoadMenuW(FrameResourceModule(name, RT_MENU), name);
  // The class comes from PreCreateWindow: the class with the resources' icon
  // only for a frame that names none of its own (the player's frames all
  // do; that registration, the first with the icon, took 3-4 ms of the
  // start).
  loadingResource_ = resourceId;
  // FWS_ADDTOTITLE is the framework's own flag, so it is masked out of the window style.
  // loadingResource_ is nonzero just around this call, which tells PreCreateWindow whose icon to
  // load.
  const BOOL made = CreateEx(0, nullptr, title_.c_str(), style & ~FWS_ADDTOTITLE, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             parent ? parent->m_hWnd : nullptr, menu, context);
  loadingResource_ = 0;
  if (!made) {
    if (menu) DestroyMenu(menu);
    return FALSE;
  }
  addToTitle_ = (style & FWS_ADDTOTITLE) != 0;
  if (!m_hAccelTable) m_hAccelTable = LoadAcceleratorsW(FrameResourceModule(name, RT_ACCELERATOR), name);
  return TRUE;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass && loadingResource_) {
    const wchar_t* name = MAKEINTRESOURCEW(loadingResource_);
    HICON icon = LoadIconW(FrameResourceModule(name, RT_GROUP_ICON), name);
    cs.lpszClass = RegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), icon);
  }
  return CWnd::PreCreateWindow(cs);
}

BOOL CFrameWnd::Create(const wchar_t* className, const wchar_t* title, DWORD style,
                       const RECT& rect, CWnd* parent, HMENU menu, DWORD exStyle,
                       void* context) {
  if (title) title_ = title;
  addToTitle_ = (style & FWS_ADDTOTITLE) != 0;
  // The left edge alone decides: CW_USEDEFAULT there makes position and size the system's default,
  // whatever the other three values are.
  const bool useDefault = rect.left == CW_USEDEFAULT;
  return CreateEx(exStyle, className, title_.c_str(), style & ~FWS_ADDTOTITLE,
                  useDefault ? CW_USEDEFAULT : rect.left, useDefault ? CW_USEDEFAULT : rect.top,
                  useDefault ? CW_USEDEFAULT : rect.right - rect.left,
                  useDefault ? CW_USEDEFAULT : rect.bottom - rect.top,
                  parent ? parent->m_hWnd : nullptr, menu, context);
}

BOOL CFrameWnd::OnCreateClient(CREATESTRUCTW*, void*) { return TRUE; }

OptResult CFrameWnd::OnCreate(CREATESTRUCTW* cs) {
  if (!OnCreateClient(cs, cs->lpCreateParams)) return -1;
  AddThreadFrame(m_hWnd);
  // Left to the idle pass, so that bars a derived OnCreate makes after this call are laid out too.
  DelayRecalcLayout();
  return {};
}

OptResult CFrameWnd::OnDestroy() {
  RemoveThreadFrame(m_hWnd);
  // The main window's end is the end of the thread's message loop.
  if (IMainWindow* main = GetThreadMainWindow(); main && main->GetHwnd() == m_hWnd)
    PostQuitMessage(0);
  return {};
}

void CFrameWnd::PostNcDestroy() {
  // Nothing may touch the object after this, and a frame not made with new must have m_bAutoDelete
  // cleared.
  if (m_bAutoDelete) delete this;
}

void CFrameWnd::SetTitle(const std::wstring& title) {
  title_ = title;
  DelayUpdateFrameTitle();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!addToTitle || !addToTitle_) return;
  if (GetWindowText() != title_) SetWindowText(title_);
}

void CFrameWnd::RecalcLayout(BOOL) {
  // Moving children can lead back here; a nested call is dropped, not queued.
  if (inRecalcLayout_) return;
  inRecalcLayout_ = true;
  RepositionBars(m_hWnd, 0, 0xFFFF, AFX_IDW_PANE_FIRST);
  inRecalcLayout_ = false;
}

void CFrameWnd::DelayRecalcLayout(BOOL notify) {
  // Bits add up until the idle pass, so several requests cost one layout, and one with notify is
  // not undone by a later one without.
  idleFlags_ |= kIdleLayout | (notify ? kIdleNotify : 0);
}

OptResult CFrameWnd::OnSize(UINT type, int, int) {
  // A minimized window has no client room, and a layout then would squeeze the bars to nothing.
  if (type != SIZE_MINIMIZED) RecalcLayout();
  return {};
}

OptResult CFrameWnd::OnInitMenuPopup(HMENU popup, UINT, BOOL sysMenu) {
  if (!sysMenu) UpdateMenuCmdUI(popup, this, m_bAutoMenuEnable);
  return {};
}

OptResult CFrameWnd::OnIdleUpdateCmdUI(BOOL) {
  const UINT flags = idleFlags_;
  // Cleared before the work, so that a request made during it stays for the next pass.
  idleFlags_ = 0;
  if (flags & kIdleTitle) OnUpdateFrameTitle(TRUE);
  if (flags & kIdleLayout) RecalcLayout((flags & kIdleNotify) != 0);
  return 0;
}

BOOL CFrameWnd::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hAccelTable &&
      TranslateAcceleratorW(m_hWnd, m_hAccelTable, msg))
    return TRUE;
  return CWnd::PreTranslateMessage(msg);
}

OptResult CFrameWnd::OnEnable(BOOL enable) {
  // Only top-level frames: a modal loop disables its owner, and the
  // floating windows of the owner follow.
  if (!(GetStyle() & WS_CHILD)) NotifyFloatingWindows(enable ? FS_ENABLE : FS_DISABLE);
  return {};
}

void CFrameWnd::NotifyFloatingWindows(UINT flags) {
  std::vector<HWND> windows;
  // The inner walk starts at the window itself, so a top-level frame finds itself too, and climbs
  // owner by owner. Messages are sent only after the search, since a handler may change the
  // windows being walked.
  for (HWND top = GetWindow(GetDesktopWindow(), GW_CHILD); top; top = GetWindow(top, GW_HWNDNEXT)) {
    for (HWND h = top; h; h = GetWindow(h, GW_OWNER)) {
      if (h == m_hWnd) {
        windows.push_back(top);
        break;
      }
    }
  }
  for (HWND h : windows) ::SendMessageW(h, WM_FLOATSTATUS, flags, 0);
}

bool CFrameWnd::OnToolTipText(UINT id, NMHDR* header, LRESULT* result) {
  if (header->code != TTN_NEEDTEXTW || id == 0) return false;
  CAppBase* app = GetApp();
  HMODULE module = app ? app->FindResourceModule(MAKEINTRESOURCEW(id / 16 + 1), RT_STRING)
                       : GetModuleHandleW(nullptr);
  const wchar_t* text = nullptr;
  const int n = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
  if (n <= 0) return false;
  std::wstring tip(text, static_cast<size_t>(n));
  // For "Open\nOpen a file" the tip is "Open a file"; LoadFrame takes the first line instead.
  if (size_t nl = tip.find(L'\n'); nl != std::wstring::npos) tip = tip.substr(nl + 1);
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  // The text is copied into the header's own buffer because tip ends with this function; lstrcpynW
  // cuts it to 79 characters and a null.
  lstrcpynW(info->szText, tip.c_str(), static_cast<int>(std::size(info->szText)));
  info->lpszText = info->szText;
  if (result) *result = 0;
  return true;
}

// ---- CControlBar -------------------------------------------------------------

BOOL CControlBar::Create(CWnd* parent, DWORD barStyle, UINT id, int size, DWORD style) {
  barStyle_ = barStyle;
  size_ = size;
  return CreateEx(0, nullptr, L"", style | WS_CHILD | WS_CLIPSIBLINGS, {0, 0, 0, 0}, parent, id);
}

SIZE CControlBar::CalcFixedLayout(BOOL, BOOL horz) {
  // OnSizeParent reads just the depth, cy for a horizontal bar and cx for a vertical one, and
  // takes the length from the room, so 32767 never reaches a window there.
  return horz ? SIZE{32767, size_} : SIZE{size_, 32767};
}

OptResult CControlBar::OnSizeParent(AFX_SIZEPARENTPARAMS* layout) {
  // A hidden bar leaves the rectangle alone and so takes no room.
  if (!IsWindowVisible()) return 0;
  const bool horz = (barStyle_ & (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)) != 0;
  const SIZE size = CalcFixedLayout(layout->bStretch, horz);
  RECT r = layout->rect;
  RECT& room = layout->rect;
  if (barStyle_ & CBRS_ALIGN_TOP) {
    // The depth is limited to the room left, so that the rectangle cannot turn inside out: a bar
    // 30 deep in 10 pixels gets 10.
    r.bottom = r.top + std::min<LONG>(size.cy, room.bottom - room.top);
    room.top = r.bottom;
  } else if (barStyle_ & CBRS_ALIGN_BOTTOM) {
    r.top = r.bottom - std::min<LONG>(size.cy, room.bottom - room.top);
    room.bottom = r.top;
  } else if (barStyle_ & CBRS_ALIGN_LEFT) {
    r.right = r.left + std::min<LONG>(size.cx, room.right - room.left);
    room.left = r.right;
  } else if (barStyle_ & CBRS_ALIGN_RIGHT) {
    r.left = r.right - std::min<LONG>(size.cx, room.right - room.left);
    room.right = r.left;
  }
  if (horz)
    layout->sizeTotal.cy += r.bottom - r.top;
  else
    layout->sizeTotal.cx += r.right - r.left;
  if (layout->hDWP)
    layout->hDWP = DeferWindowPos(layout->hDWP, m_hWnd, nullptr, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, SWP_NOACTIVATE | SWP_NOZORDER);
  return 0;
}

OptResult CControlBar::OnIdleUpdateCmdUI(BOOL disableIfNoHandler) {
  if (IsWindowVisible()) {
    CWnd* target = GetParentFrame();
    OnUpdateCmdUI(target ? target : static_cast<CCmdTarget*>(this), disableIfNoHandler);
  }
  return 0;
}

void CControlBar::OnUpdateCmdUI(CCmdTarget* target, BOOL disableIfNoHandler) {
  for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    // Controls without an id of their own (0, or 0xFFFF as IDC_STATIC has) name no command.
    if (id == 0 || id == 0xFFFF) continue;
    // Check boxes, radio buttons and group boxes keep their own state.
    bool disable = false;
    // Only windows that report themselves as buttons can be disabled for want of a handler, so
    // texts stay as they are. The plain, non-automatic check box and radio styles are not exempt.
    if (disableIfNoHandler && (::SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON)) {
      const DWORD type = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)) & BS_TYPEMASK;
      disable = type != BS_AUTOCHECKBOX && type != BS_AUTO3STATE && type != BS_GROUPBOX &&
                type != BS_AUTORADIOBUTTON;
    }
    CWnd control(child);
    CCmdUI state;
    state.m_nID = id;
    state.m_pOther = &control;
    state.DoUpdate(target, disable);
  }
}

}  // namespace ox
