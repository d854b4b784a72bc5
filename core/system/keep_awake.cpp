/*
 * Holds a thread execution state, and optionally a repeating key press, from the first Acquire to
 * the matching last Release. Empty system hooks are filled with the real calls at construction, so
 * the other methods call them without a check.
 */
#include "core/system/keep_awake.h"

namespace ox {

KeepAwake::KeepAwake(bool drivesTimer, System system)
    : drives_timer_(drivesTimer), system_(std::move(system)) {
  if (!system_.setExecutionState) {
    system_.setExecutionState = [](EXECUTION_STATE s) { return SetThreadExecutionState(s); };
  }
  if (!system_.setTimer) {
    system_.setTimer = [](UINT ms, TIMERPROC proc) { return SetTimer(nullptr, 0, ms, proc); };
  }
  if (!system_.killTimer) {
    system_.killTimer = [](UINT_PTR id) { KillTimer(nullptr, id); };
  }
}

KeepAwake& KeepAwake::Process() {
  static KeepAwake instance(true);
  return instance;
}

void KeepAwake::Acquire() {
  if (++count_ != 1) return;
  if (drives_timer_) {
    timer_id_ = system_.setTimer(kTimerMs, &KeepAwake::OnTimer);
    if (!timer_id_) return;
  }
  previous_state_ = system_.setExecutionState(kAwakeState);
  state_set_ = true;
}

void KeepAwake::Release() {
  if (count_ == 0) return;
  if (--count_ != 0) return;
  if (timer_id_) {
    system_.killTimer(timer_id_);
    timer_id_ = 0;
  }
  // Set only when Acquire got past the timer, so after a failed timer there is no state to
  // restore.
  if (state_set_) {
    system_.setExecutionState(previous_state_);
    state_set_ = false;
  }
}

// The timer has no window, so this runs only while the thread that set it dispatches messages.
void CALLBACK KeepAwake::OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  INPUT keys[2] = {};
  keys[0].type = keys[1].type = INPUT_KEYBOARD;
  keys[0].ki.wVk = keys[1].ki.wVk = kNudgeKey;
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, keys, sizeof(INPUT));
}

}  // namespace ox
