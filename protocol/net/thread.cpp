#include "protocol/net/thread.h"

#include "protocol/net/winsock_guard.h"

namespace ox {

COXIL_Thread::COXIL_Thread() : stop_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// The last reference is gone, so no thread of ours runs (a running thread
// holds one); only the handle of a thread that is ending may be left.
COXIL_Thread::~COXIL_Thread() = default;

HRESULT COXIL_Thread::Start() {
  EnterCriticalSection(&lock_);
  HRESULT hr = S_OK;
  if (thread_) {
    hr = HResultFromError(WSAEALREADY);
  } else {
    ResetEvent(stop_event_);
    // The thread's reference, taken over by ThreadEntry.
    ComPtr<COXIL_Thread> carried = RetainCom(this);
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, &ThreadEntry, carried.Get(), 0, &id);
    if (h) {
      static_cast<void>(carried.Detach());
      thread_.Reset(h);
      thread_id_ = id;
    } else {
      hr = HResultFromError(int(GetLastError()));
    }
  }
  LeaveCriticalSection(&lock_);
  return hr;
}

DWORD WINAPI COXIL_Thread::ThreadEntry(void* param) {
  ComPtr<COXIL_Thread> self = AdoptCom(static_cast<COXIL_Thread*>(param));
  DWORD code = WaitForSingleObject(self->stop_event_, 0) == WAIT_OBJECT_0 ? kExitStoppedBeforeRun
                                                                            : self->Run();
  EnterCriticalSection(&self->lock_);
  self->thread_.Reset();
  self->thread_id_ = 0;
  LeaveCriticalSection(&self->lock_);
  self = nullptr;  // may delete the object; nothing of it is touched after
  return code;
}

BOOL COXIL_Thread::Stop() {
  UniqueHandle wait_for;
  EnterCriticalSection(&lock_);
  if (thread_) {
    SetEvent(stop_event_);
    if (thread_id_ != GetCurrentThreadId()) {
      // Our own handle to wait on: the thread closes thread_ when it ends.
      DuplicateHandle(GetCurrentProcess(), thread_, GetCurrentProcess(), wait_for.Put(),
                      SYNCHRONIZE, FALSE, 0);
    }
  }
  LeaveCriticalSection(&lock_);
  if (!wait_for) return TRUE;
  return WaitForSingleObject(wait_for, kStopWaitMs) == WAIT_OBJECT_0;
}

BOOL COXIL_Thread::IsRunning() {
  EnterCriticalSection(&lock_);
  BOOL running = thread_ ? TRUE : FALSE;
  LeaveCriticalSection(&lock_);
  return running;
}

BOOL COXIL_Thread::IsStopRequested() {
  return WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0;
}

DWORD COXIL_Thread::ThreadId() {
  EnterCriticalSection(&lock_);
  DWORD id = thread_id_;
  LeaveCriticalSection(&lock_);
  return id;
}

}  // namespace ox
