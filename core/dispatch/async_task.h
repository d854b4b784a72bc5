// CAsyncTask: a reference-counted background task with a state, a result,
// progress and texts. Every change sets notification bits; the first bit of
// a batch posts the task once to its dispatcher, and the user-interface
// thread then hands all pending bits to the task's IAsyncTaskCallback in one
// call. Any thread may read, write, notify and cancel; each takes the
// task's own (re-entrant) lock.
#pragma once

#include <windows.h>

#include <string>

#include "core/dispatch/thread_context.h"
#include "framework/com/com.h"
#include "framework/handle/handle.h"

namespace ox {

class CAsyncTask;

// The callback of a task (no IUnknown).
class IAsyncTaskCallback {
 public:
  // On the user-interface thread, outside the task's lock.
  virtual void OnTaskNotify(CAsyncTask* task, int bits) = 0;
  // The dispatcher the task posts to.
  virtual CThreadContext* GetDispatcher() = 0;

 protected:
  ~IAsyncTaskCallback() = default;
};

class CAsyncTask : public ComObject<CAsyncTask, IThreadCallback> {
 public:
  // IUnknown answers IUnknown only. Made through make_com: the creator
  // holds the first reference.
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<CAsyncTask, IThreadCallback>(IID_IUnknown)};

  enum State { kNew = 0, kQueued = 1, kRunning = 2, kDone = 3 };
  enum Bits {
    kStateChanged = 0x1,
    kDoneBit = 0x2,
    kProgressChanged = 0x4,
    kStatusTextChanged = 0x8,
    kResultChanged = 0x10,
  };

  CAsyncTask(IAsyncTaskCallback* callback = nullptr, HANDLE notifyEvent = nullptr);

  // Takes the pending bits and delivers them (a batch of no bits delivers
  // nothing).
  void STDMETHODCALLTYPE OnThreadCallback(LPARAM argument) override;

  // Resets the done event, the cancel flag and the pending bits and enters
  // state 1. A task that is queued or running is refused
  // (HRESULT_FROM_WIN32(ERROR_BUSY)), so it can never run twice at once.
  virtual HRESULT OnQueued();
  // Completes once: the stored result (E_ABORT with an empty text when the
  // task was cancelled), state 3, the done event. Returns the stored result.
  virtual HRESULT Complete(HRESULT result, const wchar_t* text);
  virtual HRESULT Reserved() { return E_NOTIMPL; }
  ~CAsyncTask() override;
  // The work, on a worker thread.
  virtual HRESULT Run() { return E_FAIL; }
  virtual HRESULT OnCancel() { return S_OK; }
  // Delivery to the callback: skipped after the task is done unless bits
  // carry the state change.
  virtual void Notify(int bits);

  void SetCallback(IAsyncTaskCallback* callback, HANDLE notifyEvent);

  int GetState();
  HRESULT GetResult();
  std::wstring GetResultText();
  std::wstring GetStatusText();
  // The total first, then the part done.
  void GetProgress(int out[2]);
  bool IsCancelled();

  // Each posts its bit only when the value really changes.
  void SetState(int state);
  void SetResult(HRESULT result, const wchar_t* text);
  void SetStatusText(const wchar_t* text);
  void SetProgress(const int progress[2]);

  void PostNotify(int bits);
  int TakeNotifyBits();

  // Sets the cancel flag of a queued or running task and calls OnCancel;
  // with a timeout waits for the end. A new or done task returns its result.
  HRESULT Cancel(DWORD timeoutMs);
  // 0 when done within timeoutMs, else HRESULT_FROM_WIN32(WAIT_TIMEOUT) or
  // the wait's failure.
  HRESULT WaitDone(DWORD timeoutMs);
  HANDLE GetDoneEvent() const { return done_; }

 protected:
  class Lock {
   public:
    explicit Lock(CAsyncTask* task) : cs_(&task->lock_) { EnterCriticalSection(cs_); }
    ~Lock() { LeaveCriticalSection(cs_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    CRITICAL_SECTION* cs_;
  };

 private:
  CriticalSection lock_;
  UniqueHandle done_;
  int pending_ = 0;
  bool cancelled_ = false;
  IAsyncTaskCallback* callback_ = nullptr;
  HANDLE notify_event_ = nullptr;
  int state_ = kNew;
  std::wstring result_text_;
  HRESULT result_ = S_OK;
  std::wstring status_text_;
  int progress_[2] = {0, 0};
};

}  // namespace ox
