#include "protocol/net/thread.h"

#include "protocol/net/winsock_guard.h"

namespace ox {

COXIL_Thread::COXIL_Thread() {
  InitializeCriticalSection(&lock_);
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

COXIL_Thread::~COXIL_Thread() {
  // The last reference is gone, so no thread of ours runs (a running thread
  // holds one); only the handle of a thread that is ending may be left.
  if (thread_) CloseHandle(thread_);
  if (stop_event_) CloseHandle(stop_event_);
  DeleteCriticalSection(&lock_);
}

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
      thread_ = h;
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
  if (self->thread_) CloseHandle(self->thread_);
  self->thread_ = nullptr;
  self->thread_id_ = 0;
  LeaveCriticalSection(&self->lock_);
  self = nullptr;  // may delete the object; nothing of it is touched after
  return code;
}

BOOL COXIL_Thread::Stop() {
  HANDLE wait_for = nullptr;
  EnterCriticalSection(&lock_);
  if (thread_) {
    SetEvent(stop_event_);
    if (thread_id_ != GetCurrentThreadId()) {
      // Our own handle to wait on: the thread closes thread_ when it ends.
      DuplicateHandle(GetCurrentProcess(), thread_, GetCurrentProcess(), &wait_for, SYNCHRONIZE,
                      FALSE, 0);
    }
  }
  LeaveCriticalSection(&lock_);
  if (!wait_for) return TRUE;
  BOOL ended = WaitForSingleObject(wait_for, kStopWaitMs) == WAIT_OBJECT_0;
  CloseHandle(wait_for);
  return ended;
}

BOOL COXIL_Thread::IsRunning() {
  EnterCriticalSection(&lock_);
  BOOL running = thread_ != nullptr;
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
