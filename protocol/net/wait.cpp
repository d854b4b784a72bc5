#include "protocol/net/wait.h"

namespace ox {

BOOL EventHandle::Create(BOOL initiallySet) {
  Close();
  handle_ = CreateEventW(nullptr, TRUE, initiallySet, nullptr);
  owned_ = handle_ != nullptr;
  return owned_;
}

void EventHandle::Wrap(HANDLE handle) {
  Close();
  handle_ = handle;
  owned_ = FALSE;
}

void EventHandle::Close() {
  if (owned_ && handle_) CloseHandle(handle_);
  handle_ = nullptr;
  owned_ = FALSE;
}

int WaitAny(const HANDLE* handles, DWORD count, BOOL waitAll, DWORD ms) {
  if (count == 0 || !handles) return -1;
  if (count == 1) return WaitForSingleObject(handles[0], ms) == WAIT_OBJECT_0 ? 0 : -1;
  DWORD r = WaitForMultipleObjects(count, handles, waitAll, ms);
  return r - WAIT_OBJECT_0 < count ? int(r - WAIT_OBJECT_0) : -1;
}

}  // namespace ox
