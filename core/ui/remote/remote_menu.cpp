/*
 * Builds pop-up menus from the bottom up. BuildRemoteMenu starts with the command items, has
 * InsertDefinitionItems put the definitions above them, and last places the pop-up from
 * BuildSimulatorMenu at the very top. Later steps insert at fixed positions near the top, so their
 * order decides the layout. Detach hands the finished menu to the caller, who then has to destroy
 * it.
 */
#include "core/ui/remote/remote_menu.h"

#include "core/settings/command_ranges.h"
#include "framework/menu/menu.h"

namespace ox {

int InsertDefinitionItems(HMENU menu, const std::vector<std::wstring>& names, int current) {
  int inserted = 0;
  for (size_t position = 0; position < names.size(); ++position) {
    const auto id = RangeId(kCommandsRemoteDefinition, static_cast<uint32_t>(position));
    if (!id) break;  // the ids after the range are other commands'
    // The id follows the position in names, not the number inserted, so a failed insert leaves a
    // gap in the ids and is not counted.
    if (!InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, *id, names[position].c_str())) continue;
    // First, last and checked id are the same, so no other item is touched. The mark goes by id
    // because the next insert at the top shifts the positions.
    if (static_cast<int>(position) == current)
      CheckMenuRadioItem(menu, *id, *id, *id, MF_BYCOMMAND);
    ++inserted;
  }
  return inserted;
}

HMENU BuildSimulatorMenu(const std::vector<SRemoteInfo>& list, const std::wstring& simulatorId) {
  if (list.empty()) return nullptr;
  CMenu menu;
  if (!menu.CreatePopupMenu()) return nullptr;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto id = RangeId(kCommandsSimulator, static_cast<uint32_t>(i));
    if (!id) break;
    menu.AppendMenu(MF_STRING, *id, list[i].name.c_str());
    if (list[i].linkKey == simulatorId) CheckMenuRadioItem(menu, *id, *id, *id, MF_BYCOMMAND);
  }
  if (menu.GetMenuItemCount() == 0) return nullptr;
  return menu.Detach();
}

HMENU BuildRemoteMenu(const RemoteMenuRequest& request, std::vector<std::wstring>* paths) {
  RemoteDatabase* db = request.db;
  if (!db || request.keyCount <= 0 || !db->current || !db->current->document()) return nullptr;
  CMenu menu;
  // When no command menu is built, an empty pop-up takes its place, so definitions and simulator
  // entries can still be shown.
  if (!db->current->BuildCommandMenu(request.mapper, request.keyFlags, request.keyCount, request.withShortcuts,
                                     request.translator, &menu) &&
      !menu.CreatePopupMenu())
    return nullptr;
  // Taken before the definitions go in, since afterwards the count no longer tells whether there
  // are commands below to separate.
  const bool hadItems = menu.GetMenuItemCount() > 0;
  int handled = 0;
  if (paths) {
    paths->clear();
    for (int i = 0; i < db->GetCount(); ++i) {
      CRemoteControl* definition = nullptr;
      if (!db->GetAt(i, &definition) || !definition) continue;
      if (definition == db->current) paths->insert(paths->begin(), definition->packagePath());
      else paths->push_back(definition->packagePath());
      ++handled;
    }
  } else {
    std::vector<std::wstring> names;
    int current = -1;
    for (int i = 0; i < db->GetCount(); ++i) {
      CRemoteControl* definition = nullptr;
      if (!db->GetAt(i, &definition) || !definition) continue;
      // The index counts the names collected, not i, because slots without a definition are
      // skipped: with slot 0 empty and the current one at i = 2, current is 1.
      if (definition == db->current) current = static_cast<int>(names.size());
      names.push_back(definition->displayName());
    }
    handled = InsertDefinitionItems(menu, names, current);
    // The definitions fill positions 0 to handled - 1, so with three of them the separator goes to
    // position 3, just above the commands.
    if (hadItems && handled > 0) menu.InsertMenu(static_cast<UINT>(handled), MF_BYPOSITION | MF_SEPARATOR);
  }
  if (request.simulators) {
    if (HMENU simulator = BuildSimulatorMenu(*request.simulators, request.simulatorId)) {
      const UINT flags = MF_BYPOSITION | MF_POPUP | (request.boxInputCurrent ? MF_GRAYED : 0);
      // Once inserted, the pop-up belongs to the menu and is destroyed with it; after a failed
      // insert it must be destroyed here.
      if (menu.InsertMenu(0, flags, reinterpret_cast<UINT_PTR>(simulator), L"Remote Simulator"))
        menu.InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR);
      else
        DestroyMenu(simulator);
    }
  }
  if (menu.GetMenuItemCount() == 0) return nullptr;
  return menu.Detach();
}

}  // namespace ox
