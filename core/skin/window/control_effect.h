// Control effects: when a player command runs because of a key, a remote
// control or a menu, the skin buttons bound to that command briefly show
// themselves pressed, as if clicked. CVXControlEffect records per command
// id which effect is pending and which controls already showed it; the
// command-state update of the skinned windows hands each control's command
// UI to ApplyToCmdUI, which applies the effect once per control
// (CVXWindow::ApplyControlEffect). A control that fired the command itself
// by a click is not flashed again. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ox {

class CCmdUI;
class CVXControl;

// Effect kinds: none, or a flash of the pressed state.
inline constexpr int kEffectNone = 0;
inline constexpr int kEffectFlash = 1;
// The end of a flash (CVXWindow::ApplyControlEffect only).
inline constexpr int kEffectFlashEnd = 2;

struct tsCtrlEffect {
  int kind = kEffectNone;
  // Controls that already received the effect: only compared, never used
  // (a control may be gone since).
  std::vector<const CVXControl*> applied;
};

class CVXControlEffect {
 public:
  CVXControlEffect() = default;
  virtual ~CVXControlEffect() = default;

  // Records kind for the command; the list of controls that showed it
  // starts empty, or with control (that control will not flash).
  void SetEffect(uint32_t commandId, int kind, const CVXControl* control);
  // Applies the command's pending effect to the control of a skinned
  // window's command UI once; FALSE for other command UIs, commands
  // without an effect and controls that already showed it.
  BOOL ApplyToCmdUI(CCmdUI* cmdUI);

  const tsCtrlEffect* Find(uint32_t commandId) const;

 private:
  std::unordered_map<uint32_t, std::unique_ptr<tsCtrlEffect>> effects_;
};

}  // namespace ox
