// The library's reference-counted thread object.
#pragma once

#include <windows.h>

#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

// A thread that runs Run() of a subclass. While the thread runs it holds a
// reference to its object, so an owner may release the object at any time:
// the object then ends with its thread. A subclass's thread code touches
// only this object and what the object holds counted references to.
class COXIL_Thread : public ComObject<COXIL_Thread, IUnknown> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<COXIL_Thread, IUnknown>(IID_IUnknown)};

  // Exit code of a thread that found its stop request already set.
  static constexpr DWORD kExitStoppedBeforeRun = DWORD(-15);
  static constexpr DWORD kStopWaitMs = 2000;

  // 0x80072735 (WSAEALREADY) when a thread runs; otherwise clears the stop
  // event and starts the thread (with one reference of its own).
  HRESULT Start();
  // Sets the stop event and, unless called on the thread itself, waits at
  // most 2 s for the thread to end. The lock is not held while waiting.
  // TRUE when no thread runs any more (or it is the caller's own thread),
  // FALSE when the thread outlived the wait; it then keeps its reference.
  BOOL Stop();
  BOOL IsRunning();
  BOOL IsStopRequested();
  HANDLE StopEvent() const { return stop_event_; }
  DWORD ThreadId();

 protected:
  COXIL_Thread();
  ~COXIL_Thread() override;
  virtual DWORD Run() = 0;

 private:
  static DWORD WINAPI ThreadEntry(void* param);

  CriticalSection lock_;
  UniqueHandle stop_event_;
  UniqueHandle thread_;
  DWORD thread_id_ = 0;
};

}  // namespace ox
