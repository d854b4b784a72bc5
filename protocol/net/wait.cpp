/*
 * Wraps manual-reset events that may be owned or borrowed, and reduces wait results to an index or
 * -1.
 */
#include "protocol/net/wait.h"

namespace ox {

BOOL EventHandle::Create(BOOL initiallySet) {
  owned_.Reset(CreateEventW(nullptr, TRUE, initiallySet, nullptr));
  handle_ = owned_;
  return IsOwned();
}

void EventHandle::Wrap(HANDLE handle) {
  owned_.Reset();
  handle_ = handle;
}

void EventHandle::Close() {
  owned_.Reset();
  handle_ = nullptr;
}

int WaitAny(const HANDLE* handles, DWORD count, BOOL waitAll, DWORD ms) {
  if (count == 0 || !handles) return -1;
  if (count == 1) return WaitForSingleObject(handles[0], ms) == WAIT_OBJECT_0 ? 0 : -1;
  DWORD r = WaitForMultipleObjects(count, handles, waitAll, ms);
  // The subtraction is unsigned, so WAIT_TIMEOUT (258) and WAIT_FAILED (0xFFFFFFFF) both land
  // above count and give -1.
  return r - WAIT_OBJECT_0 < count ? int(r - WAIT_OBJECT_0) : -1;
}

}  // namespace ox
