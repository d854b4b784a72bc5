#include "framework/routing/cmd_ui.h"

#include <string>

#include "framework/menu/menu.h"
#include "framework/window/window.h"

namespace ox {

void CCmdUI::Enable(BOOL on) {
  if (m_pMenu) {
    m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
  } else if (m_pOther) {
    // A control losing its enabled state must not keep the focus.
    if (!on && ::GetFocus() == m_pOther->m_hWnd) {
      HWND parent = ::GetParent(m_pOther->m_hWnd);
      if (HWND next = parent ? GetNextDlgTabItem(parent, m_pOther->m_hWnd, FALSE) : nullptr)
        ::SetFocus(next);
    }
    m_pOther->EnableWindow(on);
  }
  m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
  if (m_pMenu) {
    if (m_pSubMenu) return;  // a submenu item has no check mark
    m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
  } else if (m_pOther) {
    if (m_pOther->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON)
      m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(check));
  }
}

void CCmdUI::SetRadio(BOOL on) {
  if (m_pMenu && !m_pSubMenu) {
    // The menu shows a bullet instead of the check mark.
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    if (GetMenuItemInfoW(m_pMenu->m_hMenu, m_nIndex, TRUE, &info)) {
      info.fType |= MFT_RADIOCHECK;
      SetMenuItemInfoW(m_pMenu->m_hMenu, m_nIndex, TRUE, &info);
    }
  }
  SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(const wchar_t* text) {
  if (!text) text = L"";
  if (m_pMenu) {
    if (m_pSubMenu) return;
    if (m_pMenu->GetMenuString(m_nIndex, MF_BYPOSITION) == text) return;
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = const_cast<wchar_t*>(text);
    SetMenuItemInfoW(m_pMenu->m_hMenu, m_nIndex, TRUE, &info);
  } else if (m_pOther) {
    if (m_pOther->GetWindowText() != text) m_pOther->SetWindowText(text);
  }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  // No command: a separator, or an item that opens a submenu (its id is -1,
  // 0xFFFF once kept in 16 bits). Nothing updates it, nothing disables it.
  if (m_nID == ID_SEPARATOR || LOWORD(m_nID) == 0xFFFF) return TRUE;
  if (!target) return FALSE;
  m_bEnableChanged = FALSE;
  const BOOL handled = target->RouteCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged) {
    // Enabled exactly when someone on the route would run the command.
    AFX_CMDHANDLERINFO info;
    Enable(target->RouteCmdMsg(m_nID, CN_COMMAND, this, &info));
  }
  return handled;
}

void UpdateMenuCmdUI(HMENU popup, CCmdTarget* target, BOOL disableIfNoHandler) {
  CMenu menu(popup);
  CCmdUI state;
  state.m_pMenu = &menu;
  state.m_nIndexMax = static_cast<UINT>(menu.GetMenuItemCount());
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = menu.GetMenuItemID(static_cast<int>(state.m_nIndex));
    if (state.m_nID == ID_SEPARATOR) continue;
    if (state.m_nID == static_cast<UINT>(-1)) {
      CMenu sub(menu.GetSubMenu(static_cast<int>(state.m_nIndex)));
      if (!sub.m_hMenu) continue;
      state.m_nID = sub.GetMenuItemID(0);
      if (state.m_nID == ID_SEPARATOR || state.m_nID == static_cast<UINT>(-1)) continue;
      state.m_pSubMenu = &sub;
      state.DoUpdate(target, FALSE);
      state.m_pSubMenu = nullptr;
    } else {
      state.DoUpdate(target, disableIfNoHandler && state.m_nID < 0xF000);
    }
    // A handler that deleted items: go on after the last item of this id
    // (the index wraps below zero and the loop's increment brings it back).
    const UINT count = static_cast<UINT>(menu.GetMenuItemCount());
    if (count < state.m_nIndexMax) {
      state.m_nIndex -= state.m_nIndexMax - count;
      while (state.m_nIndex < count &&
             menu.GetMenuItemID(static_cast<int>(state.m_nIndex)) == state.m_nID)
        ++state.m_nIndex;
    }
    state.m_nIndexMax = count;
  }
}

}  // namespace ox
