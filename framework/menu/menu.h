// Menus. A CMenu either owns its menu (CreateMenu, CreatePopupMenu,
// LoadMenu, Attach: destroyed with the object) or wraps one it does not own
// (constructed from a handle). Owning objects are known by handle on their
// thread, so that the measuring and drawing of their owner-drawn items is
// routed to them (MeasureItem, DrawItem).
#pragma once

#include <windows.h>

#include <string>

namespace ox {

class CWnd;

class CMenu {
 public:
  HMENU m_hMenu = nullptr;

  CMenu() = default;
  // A wrapper that does not own the menu.
  explicit CMenu(HMENU menu) : m_hMenu(menu) {}
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }

  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL LoadMenu(HINSTANCE module, UINT id);
  // Takes ownership of menu.
  BOOL Attach(HMENU menu);
  // Gives ownership up; the handle.
  HMENU Detach();
  BOOL DestroyMenu();

  // The owning object of menu on this thread, or null.
  static CMenu* FromHandlePermanent(HMENU menu);
  // The owning object on this thread whose menu holds the item id directly.
  static CMenu* FindOwnerOfItem(UINT id);

  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const wchar_t* text = nullptr);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const wchar_t* text = nullptr);
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const wchar_t* text = nullptr);
  BOOL RemoveMenu(UINT position, UINT flags);
  BOOL DeleteMenu(UINT position, UINT flags);
  UINT EnableMenuItem(UINT item, UINT flags);
  UINT CheckMenuItem(UINT item, UINT flags);
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags);
  BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE);
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int position) const;
  UINT GetMenuState(UINT item, UINT flags) const;
  std::wstring GetMenuString(UINT item, UINT flags) const;
  // The submenu at position (not owned by the caller), or null.
  HMENU GetSubMenu(int position) const;
  // Shows the menu at (x, y) (screen) for owner; the command chosen with
  // TPM_RETURNCMD, else whether it succeeded.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

  // Owner-drawn items (MF_OWNERDRAW) of an owning object.
  virtual void MeasureItem(MEASUREITEMSTRUCT* mis);
  virtual void DrawItem(DRAWITEMSTRUCT* dis);

 private:
  void Register();
  void Unregister();
  bool owned_ = false;
};

}  // namespace ox
