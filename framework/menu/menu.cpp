/*
 * Owns menu handles and keeps a per-thread map from each owned handle back to its object. Creating
 * and loading go through Attach, which registers the object; destroying goes through Detach, which
 * unregisters it and empties it before the system menu is destroyed. FromHandlePermanent and
 * FindOwnerOfItem search that map. The editing and query methods pass their arguments on to the
 * system.
 */
#include "framework/menu/menu.h"

#include <unordered_map>

#include "framework/seams/seams.h"
#include "framework/window/window.h"

namespace ox {

namespace {

// The owning menu objects of the thread.
std::unordered_map<HMENU, CMenu*>& Menus() {
  // Each thread has its own map, so a menu attached on one thread is not found from another.
  static thread_local std::unordered_map<HMENU, CMenu*> menus;
  return menus;
}

}  // namespace

CMenu::~CMenu() {
  if (owned_) DestroyMenu();
}

void CMenu::Register() {
  owned_ = true;
  Menus()[m_hMenu] = this;
}

void CMenu::Unregister() {
  auto& menus = Menus();
  auto it = menus.find(m_hMenu);
  // The entry goes only if it still points here: a later Register of the same handle by another
  // object replaces it, and that one must stay.
  if (it != menus.end() && it->second == this) menus.erase(it);
  owned_ = false;
}

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(HINSTANCE module, UINT id) {
  return Attach(::LoadMenuW(module, MAKEINTRESOURCEW(id)));
}

BOOL CMenu::Attach(HMENU menu) {
  // An object that already holds a menu refuses another, so the held one is never overwritten.
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  Register();
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU menu = m_hMenu;
  // Must run before m_hMenu is cleared, because Unregister finds the map entry by that handle.
  if (owned_) Unregister();
  m_hMenu = nullptr;
  return menu;
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  // Read before Detach, which clears owned_. A menu that is not owned is only forgotten, and the
  // result is still TRUE.
  const bool owned = owned_;
  HMENU menu = Detach();
  return owned ? ::DestroyMenu(menu) : TRUE;
}

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
  auto& menus = Menus();
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : it->second;
}

// Looks only at the direct items of each registered menu, without descending into submenus. If
// several menus contain id, the map's unspecified order decides which is returned.
CMenu* CMenu::FindOwnerOfItem(UINT id) {
  for (const auto& [handle, menu] : Menus()) {
    // An invalid handle gives -1, and the loop is then skipped.
    const int n = ::GetMenuItemCount(handle);
    for (int i = 0; i < n; ++i)
      if (::GetMenuItemID(handle, i) == id) return menu;
  }
  return nullptr;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const wchar_t* text) {
  return ::AppendMenuW(m_hMenu, flags, idOrPopup, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, const wchar_t* text) {
  return ::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, const wchar_t* text) {
  return ::ModifyMenuW(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
UINT CMenu::EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
  return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, flags));
}
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
  return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
}
BOOL CMenu::SetDefaultItem(UINT item, BOOL byPosition) {
  return ::SetMenuDefaultItem(m_hMenu, item, byPosition);
}
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }

std::wstring CMenu::GetMenuString(UINT item, UINT flags) const {
  // The first call only measures, without the terminator. For a text of 4 characters the buffer
  // gets 5, and the resize below drops the extra one; a missing item or empty text returns an
  // empty string.
  int n = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
  if (n <= 0) return {};
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  n = ::GetMenuStringW(m_hMenu, item, text.data(), n + 1, flags);
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return text;
}

HMENU CMenu::GetSubMenu(int position) const { return ::GetSubMenu(m_hMenu, position); }

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  // Through the popup-menu seam: a test's hook answers instead of a user.
  return TrackPopupMenuSeam(m_hMenu, flags, x, y, owner ? owner->m_hWnd : nullptr, rect);
}

// Measuring and drawing do nothing at this level, leaving the structures as they came.
void CMenu::MeasureItem(MEASUREITEMSTRUCT*) {}
void CMenu::DrawItem(DRAWITEMSTRUCT*) {}

}  // namespace ox
