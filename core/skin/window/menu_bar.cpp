/*
 * Builds a menu bar from copies of a template control and runs its own modal loop while the bar is
 * in menu mode. A click, the Alt key or a mnemonic leads to EnterMenuLoop; SelectItem highlights
 * an item and, to open it, posts a button press that comes back through OnLButtonDown to
 * OpenPopup. While a popup is open, a message hook passes its input to FilterHook, which can
 * switch to another item. Clearing inMenuMode_ is how handlers end the loop. Owner handlers and
 * dispatched messages may destroy the bar, so Liveness is asked after them.
 */
#include "core/skin/window/menu_bar.h"

#include <algorithm>
#include <string>

#include "framework/seams/seams.h"

namespace ox {

namespace {

// The bar whose popup is open (the hook has no other way to find it).
thread_local CVXMenuBar* t_popupBar = nullptr;

wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

POINT MessagePoint(LPARAM lParam) {
  // The casts keep the sign: a point left of or above the origin arrives as 0xFFFF for -1, not
  // 65535.
  return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace

CVXMenuBar::CVXMenuBar(BOOL autoDelete) : CVXWindow(autoDelete) { classStyle = 0; }

CVXMenuBar::~CVXMenuBar() {
  if (t_popupBar == this) t_popupBar = nullptr;
  // Still set only when the bar dies while its popup is open; OpenPopup then returns without
  // touching the bar.
  if (hook_) UnhookWindowsHookEx(hook_);
}

HRESULT CVXMenuBar::SetMenu(HMENU menu, CWnd* ownerWnd, uint32_t templateControlId) {
  CVXLayout* layout = GetLayout();
  CVXControl* tmpl = layout ? layout->FindControl(templateControlId) : nullptr;
  if (!tmpl || !tmpl->foreground) return E_FAIL;
  SIZE padding = {};
  // The extent of the template's own text serves as padding: if it is 12 wide, an item whose text
  // is 40 wide becomes 52 wide.
  tmpl->foreground->GetSize(&padding, tmpl->text.c_str());
  // Items of an earlier menu keep its submenus: every menu given stays
  // until the bar is destroyed.
  if (menu && std::none_of(menus_.begin(), menus_.end(),
                           [menu](const UniqueMenu& held) { return held.Get() == menu; }))
    menus_.emplace_back(menu);
  menu_ = menu;
  owner = ownerWnd;
  tmpl->SetState(skin::kStateHidden, skin::kStateHidden);
  // Items are added behind the controls already there, so item i is control firstItem_ + i; with 3
  // controls present, item 0 is control 3.
  firstItem_ = GetControlCount();
  const int templateWidth = tmpl->rect.right - tmpl->rect.left;
  // The first item starts at the middle of the template: edges 10 and 30 give 20.
  int left = tmpl->rect.left + templateWidth / 2;
  const int count = menu ? GetMenuItemCount(menu) : 0;
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, static_cast<int>(std::size(text)), MF_BYPOSITION);
    auto item = make_com<CVXMenuControl>();
    item->submenu = GetSubMenu(menu, i);
    item->SetBackgroundTool(tmpl->background.Get());
    item->SetForegroundTool(tmpl->foreground.Get());
    item->text = text;
    // For an entry that opens a submenu GetMenuItemID returns -1, stored here as 0xFFFF.
    item->commandId = static_cast<uint16_t>(GetMenuItemID(menu, i));
    SIZE size = {};
    tmpl->foreground->GetSize(&size, text);
    const int width = size.cx + padding.cx;
    item->rect = {left, tmpl->rect.top, left + width, tmpl->rect.bottom};
    item->RebuildRegion();
    AddControl(item.Get(), -1);
    left += width;
  }
  return S_OK;
}

int CVXMenuBar::GetItemCount() const {
  return firstItem_ < 0 ? 0 : GetControlCount() - firstItem_;
}

int CVXMenuBar::GetHotItem() const {
  return firstItem_ >= 0 && hotIndex_ >= firstItem_ ? hotIndex_ - firstItem_ : -1;
}

int CVXMenuBar::ItemAt(POINT pt) const {
  const int index = HitTestControl(pt, kHitFilterMouse);
  return firstItem_ >= 0 && index >= firstItem_ ? index - firstItem_ : -1;
}

// Only the first ampersand of a text counts: "F&ile" answers to i and I. If two items share a
// letter, the left one wins.
int CVXMenuBar::FindMnemonic(wchar_t ch) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    const std::wstring& text = GetControlAt(firstItem_ + i)->text;
    const size_t amp = text.find(L'&');
    if (amp == std::wstring::npos || amp + 1 >= text.size()) continue;
    // Letters compared without case (ASCII letters only).
    if (AsciiLower(text[amp + 1]) == AsciiLower(ch)) return i;
  }
  return -1;
}

BOOL CVXMenuBar::SelectItem(int item, BOOL open) {
  if (item < 0 || item >= GetItemCount()) return FALSE;
  SetHotControl(firstItem_ + item);
  // Copied before the owner is notified, so the press below needs no control lookup after foreign
  // code has run.
  const RECT r = GetControlAt(firstItem_ + item)->rect;
  const Liveness liveness(this);
  if (HWND o = OwnerWindow())
    ::SendMessageW(o, WM_MENUSELECT, MAKEWPARAM(item, MF_POPUP | MF_HILITE), reinterpret_cast<LPARAM>(menu_));
  // The owner may have destroyed the bar meanwhile.
  if (liveness.Gone()) return FALSE;
  if (open) {
    // Posted, not sent, so that the popup opens from a message loop and not inside this call. The
    // middle of the item is used, which ItemAt maps back to the same item.
    PostMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                MAKELPARAM(r.left + (r.right - r.left) / 2, r.top + (r.bottom - r.top) / 2));
  }
  return TRUE;
}

BOOL CVXMenuBar::MoveSelection(BOOL toRight) {
  // FilterHook clears these flags while the arrow key has a meaning inside the popup itself.
  if (toRight ? !canMoveRight_ : !canMoveLeft_) return FALSE;
  const int n = GetItemCount();
  if (n <= 0) return FALSE;
  // Wraps at both ends: of 4 items, right from 3 gives 0 and left from 0 gives 3. With no hot item
  // (-1), right gives 0 and left gives 3.
  int i = GetHotItem() + (toRight ? 1 : -1);
  if (i < 0) i = n - 1;
  if (i >= n) i = 0;
  // With a popup open the neighbour is opened too; otherwise only the highlight moves.
  return SelectItem(i, openPopup_ != nullptr);
}

BOOL CVXMenuBar::EnterMenuLoop(int item, BOOL open) {
  HWND o = OwnerWindow();
  if (!o || !::IsWindow(o) || !m_hWnd) return FALSE;
  // Already in the mode: the running loop is reused, not nested.
  if (inMenuMode_) return SelectItem(item, open);

  // The owner's handlers and every message the loop dispatches may destroy
  // the bar (and free it): after each of them the loop asks first, and a
  // bar that is gone is not touched again.
  const HWND self = m_hWnd;
  const Liveness liveness(this);
  ::SendMessageW(o, WM_ENTERMENULOOP, 0, 0);
  HWND focus = nullptr;
  if (!liveness.Gone()) {
    focus = ::GetFocus();
    ::SetFocus(self);
    ::SetCapture(self);
    ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
    ::SendMessageW(o, WM_INITMENU, reinterpret_cast<WPARAM>(self), 0);
  }
  if (!liveness.Gone()) SelectItem(item, open);
  // Early enough for the press SelectItem posted: it is dispatched by the loop below, where
  // OnLButtonDown must find the mode on to open the popup.
  if (!liveness.Gone()) inMenuMode_ = TRUE;

  while (!liveness.Gone() && inMenuMode_) {
    MSG msg;
    // Looks without removing, so a message that ends the mode can stay queued for the loop
    // outside.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      ::SendMessageW(o, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(o));
      if (liveness.Gone()) break;
      WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) break;  // stays queued
    if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
        msg.message == WM_MBUTTONDOWN || msg.message == WM_XBUTTONDOWN) {
      POINT pt = MessagePoint(msg.lParam);
      if (msg.hwnd != self) MapWindowPoints(msg.hwnd, self, &pt, 1);
      if (ItemAt(pt) < 0) break;  // a click elsewhere ends the mode and stays queued
    }
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) continue;
    if (!PreTranslateMessage(&msg) && !liveness.Gone()) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!::IsWindow(o)) break;
  }
  // The object may outlive its window: then the flag is still reset, but focus and capture are
  // left alone.
  if (!liveness.Freed()) {
    inMenuMode_ = FALSE;
    if (!liveness.Gone()) {
      SetHotControl(-1);
      // Focus goes back only if the bar still has it; a handler may have moved it elsewhere.
      if (::GetFocus() == self && focus && ::IsWindow(focus)) ::SetFocus(focus);
      if (::GetCapture() == self) ::ReleaseCapture();
    }
  }
  // Sent even when the bar is gone, to pair with WM_ENTERMENULOOP.
  if (::IsWindow(o)) ::SendMessageW(o, WM_EXITMENULOOP, 0, 0);
  return TRUE;
}

BOOL CVXMenuBar::PreTranslateMessage(MSG* msg) {
  if (!inMenuMode_ || !msg) return FALSE;
  switch (msg->message) {
    case WM_KEYDOWN:
      switch (msg->wParam) {
        case VK_RETURN:
        case VK_DOWN:
          SelectItem(GetHotItem(), TRUE);
          return TRUE;
        case VK_ESCAPE:
          inMenuMode_ = FALSE;
          return TRUE;
        case VK_LEFT:
        case VK_RIGHT:
          MoveSelection(msg->wParam == VK_RIGHT);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CHAR: {
      const int item = FindMnemonic(static_cast<wchar_t>(msg->wParam));
      // A character without a matching item is not consumed and gets dispatched as usual.
      return item >= 0 ? SelectItem(item, TRUE) : FALSE;
    }
    case WM_SYSKEYDOWN:
      if (msg->wParam != VK_MENU) return FALSE;
      inMenuMode_ = FALSE;
      return TRUE;
    case WM_CANCELMODE:
      inMenuMode_ = FALSE;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CVXMenuBar::OpenPopup(int item) {
  if (item < 0 || item >= GetItemCount()) return FALSE;
  auto* control = dynamic_cast<CVXMenuControl*>(GetControlAt(firstItem_ + item));
  if (!control || !control->submenu) return FALSE;
  canMoveRight_ = canMoveLeft_ = TRUE;
  // Set before the hook is installed, since HookProc finds the bar through it.
  t_popupBar = this;
  hook_ = SetWindowsHookExW(WH_MSGFILTER, HookProc, nullptr, GetCurrentThreadId());
  if (!hook_) {
    t_popupBar = nullptr;
    return FALSE;
  }
  POINT pos = {control->rect.left, control->rect.bottom};
  ::ClientToScreen(m_hWnd, &pos);
  // Inside the nearest monitor's left and top edges.
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromPoint(pos, MONITOR_DEFAULTTONEAREST), &monitor)) {
    if (pos.x < monitor.rcMonitor.left) pos.x = monitor.rcMonitor.left;
    if (pos.y < monitor.rcMonitor.top) pos.y = monitor.rcMonitor.top;
  }
  GetCursorPos(&popupCursor_);
  openPopup_ = control->submenu;
  // The popup's own loop dispatches messages: one of them may destroy the
  // bar (its destructor then removes the hook), which is not touched again.
  const Liveness liveness(this);
  // With TPM_RETURNCMD the chosen id is returned and no WM_COMMAND is sent; 0 means nothing was
  // chosen.
  const UINT command = static_cast<UINT>(
      TrackPopupMenuSeam(control->submenu, TPM_RETURNCMD, pos.x, pos.y, OwnerWindow()));
  if (liveness.Freed()) return FALSE;
  openPopup_ = nullptr;
  UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
  t_popupBar = nullptr;
  canMoveRight_ = canMoveLeft_ = TRUE;
  if (command) {
    // The command is posted, so the menu loop can end before the owner handles it.
    inMenuMode_ = FALSE;
    if (HWND o = OwnerWindow()) ::PostMessageW(o, WM_COMMAND, MAKEWPARAM(command, 0), 0);
  } else if (m_hWnd) {
    ::SetCapture(m_hWnd);  // menu mode goes on
  }
  return TRUE;
}

LRESULT CALLBACK CVXMenuBar::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  CVXMenuBar* bar = t_popupBar;
  if (code == MSGF_MENU && bar && msg) {
    bar->FilterHook(code, wParam, msg);
    if (msg->message == WM_MENUSELECT) return 0;  // the popup's highlight stays here
  }
  CallNextHookEx(nullptr, code, wParam, lParam);
  return 0;  // nothing is swallowed
}

void CVXMenuBar::FilterHook(int code, WPARAM, MSG* msg) {
  if (code != MSGF_MENU || !msg) return;
  switch (msg->message) {
    case WM_KEYDOWN:
      if (msg->wParam == VK_LEFT) MoveSelection(FALSE);
      else if (msg->wParam == VK_RIGHT) MoveSelection(TRUE);
      break;
    case WM_MENUSELECT: {
      const HMENU menu = reinterpret_cast<HMENU>(msg->lParam);
      if (menu) {
        // On an entry with a submenu the right arrow opens that submenu, so the bar must not move.
        // Likewise the left arrow moves the bar only from the top popup, as in a nested one it
        // closes that level.
        canMoveRight_ = (HIWORD(msg->wParam) & MF_POPUP) ? FALSE : TRUE;
        canMoveLeft_ = menu == openPopup_ ? TRUE : FALSE;
      } else {
        canMoveRight_ = canMoveLeft_ = TRUE;
      }
      break;
    }
    case WM_MOUSEMOVE: {
      POINT cursor = MessagePoint(msg->lParam);  // screen coordinates in a menu's loop
      // A move reported at the point where the cursor stood at opening is no real movement; acting
      // on it could override a choice made by keyboard.
      if (cursor.x == popupCursor_.x && cursor.y == popupCursor_.y) break;
      POINT pt = cursor;
      ::ScreenToClient(m_hWnd, &pt);
      const int item = ItemAt(pt);
      if (item >= 0 && item != GetHotItem()) SelectItem(item, TRUE);
      break;
    }
    default:
      break;
  }
}

OptResult CVXMenuBar::OnMouseMove(UINT flags, POINT pt) {
  // In menu mode the highlight stays on its item while the mouse is off the items.
  if (!inMenuMode_ || ItemAt(pt) >= 0) TrackHover(pt);
  return 0;
}

OptResult CVXMenuBar::OnMouseLeave() {
  trackingLeave_ = FALSE;
  if (!inMenuMode_) SetHotControl(-1);
  return 0;
}

OptResult CVXMenuBar::OnLButtonDown(UINT, POINT pt) {
  const int item = ItemAt(pt);
  if (item < 0) return 0;
  SetHotControl(firstItem_ + item);
  // The first press starts the mode, whose loop then receives a posted second press; that one
  // opens the popup.
  if (inMenuMode_)
    OpenPopup(item);
  else
    EnterMenuLoop(item, TRUE);
  return 0;
}

OptResult CVXMenuBar::OnLButtonUp(UINT, POINT) { return 0; }

BOOL CVXMenuBar::OnOwnerWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (result) *result = 0;
  // The system uses the low four bits of wParam itself, so they are masked off before comparing.
  if (message != WM_SYSCOMMAND || (wParam & 0xFFF0) != SC_KEYMENU) return FALSE;
  // Zero means Alt was used without a letter: the first item is highlighted but not opened.
  if (lParam == 0) return EnterMenuLoop(0, FALSE);
  const int item = FindMnemonic(static_cast<wchar_t>(lParam));
  return item >= 0 ? EnterMenuLoop(item, TRUE) : FALSE;
}

}  // namespace ox
