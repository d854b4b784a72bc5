// The remote menu: the loaded definitions (to choose one), the current
// definition's commands by category and the remote simulator's entries.
// The ids come from the central table: at most ten definitions (41090 to
// 41099, the next ids belong to the video-size commands) and 51 simulator
// entries (41800 to 41850). UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/ui/remote/remote_control.h"

namespace ox {

// Inserts one item per name at the top of menu (so the list shows in
// reverse order), id 41090 + position, the current one radio-marked; at
// most ten. How many were inserted.
int InsertDefinitionItems(HMENU menu, const std::vector<std::wstring>& names, int current);

// A pop-up of the simulator's entries (id 41800 + index, at most 51), the
// entry whose link key is simulatorId radio-marked; null when the list is
// empty.
HMENU BuildSimulatorMenu(const std::vector<SRemoteInfo>& list, const std::wstring& simulatorId);

struct RemoteMenuRequest {
  RemoteDatabase* db = nullptr;
  const BYTE* keyFlags = nullptr;  // of keyCount codes
  int keyCount = 0;
  CRemoteControl::IMapCommand* mapper = nullptr;
  IRemoteCommandTranslator* translator = nullptr;
  bool withShortcuts = false;
  const std::vector<SRemoteInfo>* simulators = nullptr;
  std::wstring simulatorId;
  bool boxInputCurrent = false;  // greys the simulator's pop-up
};

// The remote menu (null without a key map or a current definition, or
// when it would be empty). With paths, no definition items are added:
// the definitions' package paths are collected instead (the current one
// first).
HMENU BuildRemoteMenu(const RemoteMenuRequest& request, std::vector<std::wstring>* paths);

}  // namespace ox
