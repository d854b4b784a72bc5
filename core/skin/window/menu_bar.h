// The skinned menu bar: a skinned window that shows the top-level items of
// a menu as skin buttons cut from one template control of its layout, and
// behaves like a menu bar: hot tracking, a popup under the clicked item,
// Alt and Alt+letter from the owner frame, Left and Right between items
// (also while a popup is open), Enter, Down, Escape and mnemonics. The
// chosen command is posted as WM_COMMAND to the owner; the menu messages
// (WM_ENTERMENULOOP, WM_INITMENU, WM_MENUSELECT, WM_ENTERIDLE,
// WM_EXITMENULOOP) are sent to it as a real menu bar sends them.
//
// Popups open through the popup-menu seam (framework/seams), with a
// message-filter hook of the thread while one is open. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "core/skin/window/vx_window.h"
#include "framework/handle/handle.h"

namespace ox {

class CVXMenuBar : public CVXWindow {
 public:
  explicit CVXMenuBar(BOOL autoDelete = FALSE);
  // Destroys the menu.
  ~CVXMenuBar() override;

  // One item per top-level item of menu (the bar owns the menu), cut from
  // the control templateControlId (hidden; its text's width is the spacing
  // added to each item, the items start half its width to its right).
  // E_FAIL without a layout, that control or its foreground tool.
  HRESULT SetMenu(HMENU menu, CWnd* owner, uint32_t templateControlId);
  HMENU GetMenu() const { return menu_; }

  // The owner frame passes every message to it first: Alt (SC_KEYMENU, 0)
  // enters menu mode on the first item, Alt+letter opens the item of that
  // mnemonic. TRUE when handled (result is then the message's result).
  BOOL OnOwnerWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Keys of the bar's own menu loop.
  BOOL PreTranslateMessage(MSG* msg) override;

  // Item indexes count from the first item (layout index - firstItem).
  int GetItemCount() const;
  int GetHotItem() const;
  BOOL SelectItem(int item, BOOL open);
  BOOL MoveSelection(BOOL toRight);
  BOOL EnterMenuLoop(int item, BOOL open);
  BOOL OpenPopup(int item);
  int FindMnemonic(wchar_t ch) const;
  // The hook's work while a popup is open (code MSGF_MENU only).
  void FilterHook(int code, WPARAM wParam, MSG* msg);
  BOOL InMenuMode() const { return inMenuMode_; }

  CWnd* owner = nullptr;

 protected:
  OptResult OnMouseMove(UINT flags, POINT pt) override;
  OptResult OnMouseLeave() override;
  OptResult OnLButtonDown(UINT flags, POINT pt) override;
  OptResult OnLButtonUp(UINT flags, POINT pt) override;

 private:
  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);
  HWND OwnerWindow() const { return owner ? owner->m_hWnd : nullptr; }
  // Item under pt (client coordinates), or -1.
  int ItemAt(POINT pt) const;

  HMENU menu_ = nullptr;
  std::vector<UniqueMenu> menus_;
  HHOOK hook_ = nullptr;
  BOOL inMenuMode_ = FALSE;
  BOOL canMoveRight_ = TRUE;
  BOOL canMoveLeft_ = TRUE;
  POINT popupCursor_ = {0, 0};
  int firstItem_ = -1;
  HMENU openPopup_ = nullptr;  // the submenu of the popup open now
};

}  // namespace ox
