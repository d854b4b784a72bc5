/*
 * Stores handler entries and scans them in insertion order for an (id, code) match. A command or
 * notification handler that returns false leaves the scan running, so a later entry can still take
 * the pair.
 */
#include "framework/routing/cmd_target.h"

#include <atomic>

#include "framework/routing/cmd_ui.h"

namespace ox {

void CCmdTarget::AddEntry(int code, UINT first, UINT last, Handler handler) {
  entries_.push_back({code, first, last, std::move(handler)});
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  for (const Entry& e : entries_) {
    if (e.code != code || id < e.first || id > e.last) continue;
    if (info) {
      info->pTarget = this;
      return TRUE;
    }
    if (code == CN_UPDATE_COMMAND_UI) {
      auto* state = static_cast<CCmdUI*>(extra);
      // Cleared before each update handler because the same CCmdUI travels the whole route and an
      // earlier handler may have set it.
      state->m_bContinueRouting = FALSE;
      e.handler(id, extra);
      return !state->m_bContinueRouting;
    }
    if (e.handler(id, extra)) return TRUE;
  }
  return FALSE;
}

namespace {
std::atomic<CCmdTarget*> g_appTarget{nullptr};
}  // namespace

void SetAppCmdTarget(CCmdTarget* target) { g_appTarget = target; }
CCmdTarget* GetAppCmdTarget() { return g_appTarget; }

}  // namespace ox
