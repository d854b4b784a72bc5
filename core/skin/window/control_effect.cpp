/*
 * Each command id has one record, and SetEffect starts a new round by emptying its list of served
 * controls. ApplyToCmdUI then serves one control per call, so repeated command-state updates do
 * nothing more until SetEffect runs again.
 */
#include "core/skin/window/control_effect.h"

#include <algorithm>

#include "core/skin/window/vx_window.h"

namespace ox {

void CVXControlEffect::SetEffect(uint32_t commandId, int kind, const CVXControl* control) {
  std::unique_ptr<tsCtrlEffect>& record = effects_[commandId];
  if (!record) record = std::make_unique<tsCtrlEffect>();
  record->kind = kind;
  record->applied.clear();
  // Listing the control here makes the duplicate check in ApplyToCmdUI skip it.
  if (control) record->applied.push_back(control);
}

const tsCtrlEffect* CVXControlEffect::Find(uint32_t commandId) const {
  auto it = effects_.find(commandId);
  return it == effects_.end() ? nullptr : it->second.get();
}

BOOL CVXControlEffect::ApplyToCmdUI(CCmdUI* cmdUI) {
  // Only a skinned window's command UI names a control (menus and toolbars
  // pass through).
  auto* ui = dynamic_cast<CVXWindowToolCmdUI*>(cmdUI);
  if (!ui) return FALSE;
  auto it = effects_.find(ui->m_nID);
  if (it == effects_.end() || it->second->kind == kEffectNone) return FALSE;
  CVXWindow* window = ui->Window();
  if (!window || !window->m_hWnd) return FALSE;
  CVXControl* control = window->GetControlAt(static_cast<int>(ui->m_nIndex));
  if (!control) return FALSE;
  std::vector<const CVXControl*>& applied = it->second->applied;
  if (std::find(applied.begin(), applied.end(), control) != applied.end()) return FALSE;
  // Listed before the effect is applied: a FALSE from ApplyControlEffect is not retried on the
  // next update either.
  applied.push_back(control);
  return window->ApplyControlEffect(control, it->second->kind);
}

}  // namespace ox
