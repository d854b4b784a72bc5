// The UI-thread dispatcher: a hidden message-only window of the user-
// interface thread that calls back objects posted to it from any thread.
//
// Ordering: callbacks run on the window's thread in the order they were
// posted (the thread's message queue is first in, first out). Every posted
// object is called exactly once and then released, also when the window is
// destroyed with callbacks still queued (they run, in order, before it goes).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace ox {

// The dispatcher's window message: wParam the IThreadCallback (one
// reference held by the message), lParam its argument.
inline constexpr UINT WM_THREADCALLBACK = 0x484;

// {6B2E4C1A-9F3D-4E57-A1C8-0D3B5E7F9A21}
extern const IID IID_IThreadCallback;

// An object that can be run on the user-interface thread.
struct IThreadCallback : public IUnknown {
  virtual void STDMETHODCALLTYPE OnThreadCallback(LPARAM argument) = 0;
};

class CThreadContext {
 public:
  CThreadContext() = default;
  ~CThreadContext();
  CThreadContext(const CThreadContext&) = delete;
  CThreadContext& operator=(const CThreadContext&) = delete;

  // Creates the window on the calling thread (which must pump messages).
  BOOL Create();
  // Destroys the window, running the callbacks still queued. On the
  // window's thread only.
  void Destroy();
  HWND GetHwnd() const { return hwnd_.load(); }

  // Takes a reference to callback and posts it; FALSE (reference released)
  // when there is no window or the post fails. Any thread.
  BOOL Post(IThreadCallback* callback, LPARAM argument);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static void Run(WPARAM wParam, LPARAM lParam);

  std::atomic<HWND> hwnd_{nullptr};
  // Held shared while posting and exclusively while the window forgets
  // itself, so no post can slip in behind the final drain.
  SRWLOCK post_lock_ = SRWLOCK_INIT;
};

// The process-wide dispatcher (its window is created at core start-up).
CThreadContext* GetAppThreadContext();

}  // namespace ox
