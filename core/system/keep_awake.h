// Keeps the machine and the display awake while a box is in use. Counted:
// the first Acquire takes effect, the last Release undoes it. The execution
// state and the timer belong to the calling thread, so use one instance
// from the user-interface thread only.
#pragma once

#include <windows.h>

#include <functional>

namespace ox {

class KeepAwake {
 public:
  static constexpr DWORD kTimerMs = 10000;
  // Continuous, with the display and the system required, in the value the
  // program has always passed (older headers name bit 2 "user present").
  static constexpr EXECUTION_STATE kAwakeState = 0x80000006;
  static constexpr WORD kNudgeKey = 0xFC;  // a virtual key with no meaning

  // The system calls used; tests replace them.
  struct System {
    std::function<EXECUTION_STATE(EXECUTION_STATE)> setExecutionState;
    std::function<UINT_PTR(UINT ms, TIMERPROC proc)> setTimer;
    std::function<void(UINT_PTR id)> killTimer;
  };

  // drivesTimer: this instance also sends a harmless key press every 10 s
  // (the process-wide instance does; others only change the execution
  // state).
  explicit KeepAwake(bool drivesTimer, System system = {});

  void Acquire();
  // Nothing when the count is 0.
  void Release();
  UINT Count() const { return count_; }

  // The process-wide instance, which drives the timer.
  static KeepAwake& Process();

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);

  bool drives_timer_;
  System system_;
  UINT count_ = 0;
  UINT_PTR timer_id_ = 0;
  EXECUTION_STATE previous_state_ = 0;
  bool state_set_ = false;
};

}  // namespace ox
