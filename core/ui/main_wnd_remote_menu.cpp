// The main window's remote menu: the definitions of the current input to
// choose from, the current definition's commands and, in remote-simulator
// mode, the devices the simulator offers. The menu is kept while the
// current definition stays; the frame menu's remote item and the remote
// panel's header button show copies of it. The simulator's own commands
// (choose a device, the next device, start again) live here too. UI thread
// only.
#include "core/box/box_host.h"
#include "core/lang/res_db.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/toolkit/ui_helpers.h"
#include "core/system/system.h"
#include "core/ui/frame_fullscreen.h"
#include "core/ui/frame_remote.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote/remote_menu.h"
#include "core/ui/remote/remote_selection.h"
#include "core/ui/remote_band.h"
#include "framework/app/app.h"
#include "framework/routing/cmd_ui.h"

namespace ox {

namespace {

// One built menu is kept in remoteMenu_, and the places that show it work on duplicates they may
// change or destroy freely. The simulated device has no member of its own: SimulatorId reads its
// key from the profile at each use, and SetRemoteSimulator writes it. Choosing a definition goes
// through remotes_.current, which has to be set before the menu is rebuilt. The command and update
// handlers return FALSE for ids they don't deal with, so a caller can tell these apart.
constexpr wchar_t kMain[] = L"Main";
constexpr wchar_t kSimulatorKey[] = L"RemoteSimulator";
// The frame menu's item that takes a copy of the remote menu: the third
// item of its pop-up.
constexpr UINT kRemotePlaceholderId = 40115;
constexpr UINT kRemotePlaceholderPosition = 2;

std::wstring SimulatorId() {
  CAppBase* app = GetApp();
  return app ? app->GetProfileString(kMain, kSimulatorKey, L"") : std::wstring();
}

// Looks the item up by position. An item that can't be read, such as one past the end, counts as
// neither.
bool IsSeparatorOrPopup(HMENU menu, UINT position) {
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_FTYPE | MIIM_SUBMENU;
  if (!GetMenuItemInfoW(menu, position, TRUE, &item)) return false;
  return (item.fType & MFT_SEPARATOR) || item.hSubMenu;
}

}  // namespace

// The ox:: picks the free function; without it the name would find this member instead.
HMENU CMainWnd::BuildSimulatorMenu() { return ox::BuildSimulatorMenu(simulators_, SimulatorId()); }

HMENU CMainWnd::BuildRemoteMenu(std::vector<std::wstring>* paths, BOOL withShortcuts) {
  CLanguageCommandTexts translator(GetLanguageDB());
  RemoteMenuRequest request;
  request.db = &remotes_;
  // One flag per key code; only a key map the box (or the simulator) gave.
  request.keyFlags = config_.irCodes;
  request.keyCount = config_.irCodeCount > 0 ? static_cast<int>(sizeof config_.irCodes) : 0;
  request.mapper = this;
  // The request holds plain pointers to this local and to members, so they must stay alive until
  // the build returns.
  request.translator = &translator;
  request.withShortcuts = withShortcuts != FALSE;
  request.simulators = &simulators_;
  request.simulatorId = SimulatorId();
  request.boxInputCurrent = GetCurrentInput() != nullptr;
  return ox::BuildRemoteMenu(request, paths);
}

void CMainWnd::RebuildRemoteMenu() {
  // The old menu goes first. If the build then gives nothing, m_hMenu stays null, which greys the
  // frame menu's item and the header button and makes ShowRemotePanelMenu return 0.
  remoteMenu_.DestroyMenu();
  if (HMENU menu = BuildRemoteMenu(nullptr, TRUE)) remoteMenu_.Attach(menu);
}

void CMainWnd::UpdateRemoteSubmenu(HMENU menu) {
  if (!menu) return;
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_ID | MIIM_SUBMENU;
  if (!GetMenuItemInfoW(menu, kRemotePlaceholderPosition, TRUE, &item) || item.wID != kRemotePlaceholderId)
    return;
  HMENU previous = item.hSubMenu;
  HMENU copy = remoteMenu_.m_hMenu ? DuplicateMenu(remoteMenu_.m_hMenu) : nullptr;
  MENUITEMINFOW next = {};
  next.cbSize = sizeof next;
  next.fMask = MIIM_SUBMENU | MIIM_STATE;
  next.hSubMenu = copy;
  next.fState = copy ? MFS_ENABLED : MFS_GRAYED;
  // Ownership of the copy passes to the frame menu only if this succeeds; on failure the copy is
  // destroyed here and the item keeps its previous sub-menu. The previous one is destroyed only
  // once the item no longer refers to it.
  if (!SetMenuItemInfoW(menu, kRemotePlaceholderPosition, TRUE, &next)) {
    if (copy) ::DestroyMenu(copy);
    return;
  }
  if (previous) ::DestroyMenu(previous);
}

UINT CMainWnd::ShowRemotePanelMenu() {
  if (!remoteMenu_.m_hMenu || !band_ || !EnsureRemoteBand()) return 0;
  CMenu menu;
  if (!menu.Attach(DuplicateMenu(remoteMenu_.m_hMenu))) return 0;
  UINT from = 0;
  if (fullScreenFrame_ && fullScreenFrame_->m_hWnd && fullScreenFrame_->IsWindowVisible()) {
    menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, kCmdRemotePanelLeft,
                    fullScreenFrame_->GetRemotePanelMenuText(3).c_str());
    menu.InsertMenu(1, MF_BYPOSITION | MF_STRING, kCmdRemotePanelRight,
                    fullScreenFrame_->GetRemotePanelMenuText(4).c_str());
    menu.InsertMenu(2, MF_BYPOSITION | MF_SEPARATOR);
    from = 3;
  }
  // The panel steps go after the first separator or pop-up from there.
  const UINT count = static_cast<UINT>(menu.GetMenuItemCount());
  // Starting at from skips the separator just added in full screen, which would otherwise end the
  // search. With the simulator's pop-up first, the steps go in at 1 when windowed; in full screen
  // the pop-up sits at 3 and they go in at 4. If nothing is found, at equals count and they land
  // at the end.
  UINT at = from;
  while (at < count && !IsSeparatorOrPopup(menu, at)) ++at;
  if (at < count) ++at;
  const CResDB& language = GetLanguageDB();
  menu.InsertMenu(at, MF_BYPOSITION | MF_STRING, kCmdNextPanel,
                  language.GetText(L"remote.menu.next.panel", L"player.messages").c_str());
  menu.InsertMenu(at + 1, MF_BYPOSITION | MF_STRING, kCmdPreviousPanel,
                  language.GetText(L"remote.menu.prev.panel", L"player.messages").c_str());
  menu.InsertMenu(at + 2, MF_BYPOSITION | MF_SEPARATOR);
  return band_->ShowMenu(menu);
}

BOOL CMainWnd::SetRemoteSimulator(const std::wstring& linkKey) {
  if (linkKey == SimulatorId()) return FALSE;
  // Written before the definitions load, so a menu built from then on reads the new key and not
  // the old one.
  GetApp()->WriteProfileString(kMain, kSimulatorKey, linkKey.c_str());
  if (!GetCurrentInput()) LoadRemotes();
  return TRUE;
}

void CMainWnd::StartRemoteSimulator() {
  if (SimulatorId().empty()) return;
  FillSimulatorList(MakeAppPath(L"Remote"), &simulators_);
  // The key codes, input and channel are cleared before LoadRemotes, because BuildRemoteMenu draws
  // on the key codes and the current input.
  config_.Reset();
  currentInput_ = -1;
  channel_.Reset();
  LoadRemotes();
  UpdateGuideLineup();
}

BOOL CMainWnd::OnRemoteMenuCommand(UINT id) {
  if (id == kCmdHeaderTitle) {
    ShowRemotePanelMenu();
    return TRUE;
  }
  if (id == kCmdSimulatorRestart) {
    if (!SimulatorId().empty()) GetApp()->Restart();
    return TRUE;
  }
  if (id == kCmdNextSimulator) {
    const size_t count = simulators_.size();
    if (count < 2) return TRUE;
    const std::wstring current = SimulatorId();
    size_t next = 0;
    // Several devices can share a key, and the last match counts. If entries 1 and 2 had the same
    // key, stopping at 1 would choose 2, SetRemoteSimulator would see no change, and stepping
    // would stall. From the last of 11 entries, (10 + 1) % 11 goes back to 0; an unknown key also
    // starts at 0.
    for (size_t i = 0; i < count; ++i)
      if (simulators_[i].linkKey == current) next = (i + 1) % count;
    SetRemoteSimulator(simulators_[next].linkKey);
    return TRUE;
  }
  if (auto n = RangeIndex(kCommandsSimulator, id)) {
    // An id inside the range but past the list changes nothing, yet still counts as handled.
    if (*n < simulators_.size()) SetRemoteSimulator(simulators_[*n].linkKey);
    return TRUE;
  }
  if (auto n = RangeIndex(kCommandsRemoteDefinition, id)) {
    CRemoteControl* remote = nullptr;
    if (remotes_.GetAt(static_cast<int>(*n), &remote) && remote && remote != remotes_.current) {
      // Set ahead of the steps below, since RebuildRemoteMenu passes remotes_ on and the check
      // mark follows the current definition. Without a box the choice is stored under an empty
      // profile id.
      remotes_.current = remote;
      std::wstring profileId;
      if (box_) box_->GetProfileId(&profileId, true);
      StoreRemoteId(BoxHost().Profile(), profileId, currentInput_, remote->guid());
      if (band_ && EnsureRemoteBand()) band_->ShowRemote(remote);
      if (remoteFrame_ && remoteFrame_->m_hWnd) remoteFrame_->FitToRemotes();
      RebuildRemoteMenu();
      SetShowRemote(showRemote_);
    }
    return TRUE;
  }
  return FALSE;
}

BOOL CMainWnd::OnUpdateRemoteMenuCommand(CCmdUI* ui) {
  const UINT id = ui->m_nID;
  if (id == kCmdHeaderTitle) {
    ui->Enable(remoteMenu_.m_hMenu != nullptr);
    return TRUE;
  }
  if (id == kCmdSimulatorRestart) {
    ui->Enable(!SimulatorId().empty());
    return TRUE;
  }
  if (id == kCmdNextSimulator) {
    // The same limit as in OnRemoteMenuCommand, where fewer than two devices leave nothing to step
    // to.
    ui->Enable(simulators_.size() > 1);
    return TRUE;
  }
  if (InRange(kCommandsSimulator, id)) {
    ui->Enable(TRUE);
    return TRUE;
  }
  // Ids of the definitions' range end up here too: OnRemoteMenuCommand carries them out, but their
  // enabled state isn't set in this method.
  return FALSE;
}

}  // namespace ox
