// Command state: a CCmdUI stands for one user-interface item of a command
// (a menu item, a control, a toolbar button, a skin button) while its state
// is brought up to date. DoUpdate routes CN_UPDATE_COMMAND_UI with the
// object; the handler that answers calls Enable, SetCheck, SetRadio or
// SetText, which change the item. Kinds of item of their own (toolbar
// buttons, skin controls, help texts) derive and override these.
#pragma once

#include <windows.h>

#include "framework/routing/cmd_target.h"

namespace ox {

class CMenu;
class CWnd;

class CCmdUI {
 public:
  UINT m_nID = 0;
  // Menu items: the item's position and the menu's item count (a handler
  // may delete its item; the caller moves on from m_nIndex).
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  CMenu* m_pMenu = nullptr;
  // Set when the item opens a submenu (m_pMenu is its parent).
  CMenu* m_pSubMenu = nullptr;
  // Controls and other windows (null for menu items).
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;

  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL on = TRUE);
  virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
  // A radio mark: the check mark on controls and, as a bullet, on menus.
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(const wchar_t* text);
  // Lets the route go on to the next target after this handler.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Routes the update through target; when nothing handles it and
  // disableIfNoHandler is set, the item is enabled exactly when some
  // target on the route has a command handler for the id. Returns whether
  // an update handler ran. An item without a command (id 0, or -1 kept in
  // any width: a submenu's entry) is left as it is.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

// Records the state an update handler gives instead of applying it: asks
// whether a command may run now.
class CTestCmdUI : public CCmdUI {
 public:
  BOOL m_bEnabled = TRUE;
  int m_nCheck = -1;
  void Enable(BOOL on) override {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
  }
  void SetCheck(int check) override { m_nCheck = check; }
  void SetRadio(BOOL on) override { m_nCheck = on ? 1 : 0; }
  void SetText(const wchar_t*) override {}
};

// Brings the items of a popup menu up to date through target (on
// WM_INITMENUPOPUP): each command item with its own id, a submenu item with
// the id of its first item (enabled or disabled, never disabled for lack of
// a handler). Items of system commands (0xF000 and above) are never disabled
// for lack of a handler. Update handlers may delete their own item.
void UpdateMenuCmdUI(HMENU popup, CCmdTarget* target, BOOL disableIfNoHandler);

}  // namespace ox
