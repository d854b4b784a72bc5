// Event handles and the wait helper shared by the library's threads.
#pragma once

#include <windows.h>

#include "framework/handle/handle.h"

namespace ox {

// An event handle that is closed only when this object created it.
class EventHandle {
 public:
  EventHandle() = default;
  ~EventHandle() = default;
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  // A new manual-reset event in the given state (owned). FALSE on failure.
  BOOL Create(BOOL initiallySet);
  // Uses a caller's handle (not owned).
  void Wrap(HANDLE handle);
  void Close();
  HANDLE Get() const { return handle_; }
  BOOL IsOwned() const { return owned_ ? TRUE : FALSE; }

 private:
  HANDLE handle_ = nullptr;  // owned_ or a caller's
  UniqueHandle owned_;
};

// Waits for handles: count 0 gives -1; one handle gives 0 when it is
// signalled within ms, else -1; more handles give the index reported by
// WaitForMultipleObjects when it is below count, else -1 (time-out and
// failure alike).
int WaitAny(const HANDLE* handles, DWORD count, BOOL waitAll, DWORD ms);

}  // namespace ox
