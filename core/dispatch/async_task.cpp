/*
 * Keeps a task's values under one lock and turns their changes into batched notifications. The
 * setters of state, result, status text and progress store the value and call PostNotify, which
 * posts the task to a dispatcher; OnThreadCallback later takes the gathered bits and hands them to
 * Notify. A run goes from OnQueued to Complete, and the done event tells waiters when it has
 * ended. OnTaskNotify and OnCancel are called without the lock.
 */
#include "core/dispatch/async_task.h"

namespace ox {

// The done event is manual-reset: once set, it lets every waiter through until OnQueued resets it.
// The callback and notifyEvent are not owned, so they must stay valid while the task can still use
// them.
CAsyncTask::CAsyncTask(IAsyncTaskCallback* callback, HANDLE notifyEvent)
    : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      callback_(callback),
      notify_event_(notifyEvent) {}

CAsyncTask::~CAsyncTask() = default;

void STDMETHODCALLTYPE CAsyncTask::OnThreadCallback(LPARAM) {
  int bits = TakeNotifyBits();
  if (bits) Notify(bits);
}

void CAsyncTask::Notify(int bits) {
  IAsyncTaskCallback* callback;
  int state;
  {
    // Copied under the lock and used outside it, so the callback can wait for a thread that needs
    // this task. Once done, bits 0x8 alone are dropped, while 0x13 passes because it contains
    // kStateChanged.
    Lock lock(this);
    callback = callback_;
    state = state_;
  }
  if (callback && (state != kDone || (bits & kStateChanged))) callback->OnTaskNotify(this, bits);
}

HRESULT CAsyncTask::OnQueued() {
  Lock lock(this);
  if (state_ == kQueued || state_ == kRunning) return HRESULT_FROM_WIN32(ERROR_BUSY);
  ResetEvent(done_);
  cancelled_ = false;
  // With no bits pending, SetState below starts a new batch with its own post. An older message
  // still on its way takes that batch or finds nothing; either is harmless to the count of
  // deliveries.
  pending_ = 0;
  SetState(kQueued);
  return S_OK;
}

HRESULT CAsyncTask::Complete(HRESULT result, const wchar_t* text) {
  Lock lock(this);
  if (state_ == kDone) return result_;
  // The order matters: result, state, then event, so a waiter woken by done_ reads the final
  // result. The lock is held throughout, so the result and state bits cannot be split between two
  // batches.
  if (cancelled_) SetResult(E_ABORT, nullptr);
  else SetResult(result, text);
  SetState(kDone);
  SetEvent(done_);
  return result_;
}

void CAsyncTask::SetCallback(IAsyncTaskCallback* callback, HANDLE notifyEvent) {
  Lock lock(this);
  callback_ = callback;
  notify_event_ = notifyEvent;
}

int CAsyncTask::GetState() {
  Lock lock(this);
  return state_;
}

HRESULT CAsyncTask::GetResult() {
  Lock lock(this);
  return result_;
}

std::wstring CAsyncTask::GetResultText() {
  Lock lock(this);
  return result_text_;
}

std::wstring CAsyncTask::GetStatusText() {
  Lock lock(this);
  return status_text_;
}

void CAsyncTask::GetProgress(int out[2]) {
  Lock lock(this);
  out[0] = progress_[0];
  out[1] = progress_[1];
}

bool CAsyncTask::IsCancelled() {
  Lock lock(this);
  return cancelled_;
}

void CAsyncTask::SetState(int state) {
  Lock lock(this);
  if (state_ == state) return;
  // Stored before PostNotify, which looks at state_ to decide on kDoneBit.
  state_ = state;
  PostNotify(kStateChanged);
}

void CAsyncTask::SetResult(HRESULT result, const wchar_t* text) {
  Lock lock(this);
  if (result_ != result) {
    result_ = result;
    PostNotify(kResultChanged);
  }
  std::wstring t = text ? text : L"";
  if (result_text_ != t) {
    result_text_ = std::move(t);
    PostNotify(kResultChanged);
  }
}

void CAsyncTask::SetStatusText(const wchar_t* text) {
  Lock lock(this);
  std::wstring t = text ? text : L"";
  if (status_text_ == t) return;
  status_text_ = std::move(t);
  PostNotify(kStatusTextChanged);
}

void CAsyncTask::SetProgress(const int progress[2]) {
  Lock lock(this);
  if (progress_[0] == progress[0] && progress_[1] == progress[1]) return;
  progress_[0] = progress[0];
  progress_[1] = progress[1];
  PostNotify(kProgressChanged);
}

void CAsyncTask::PostNotify(int bits) {
  if (bits == 0) return;
  Lock lock(this);
  const bool was_empty = pending_ == 0;
  pending_ |= bits;
  if ((pending_ & kStateChanged) && state_ == kDone) pending_ |= kDoneBit;
  // Earlier bits mean a post is already on its way; it will deliver the new ones too.
  if (!was_empty) return;
  CThreadContext* dispatcher = callback_ ? callback_->GetDispatcher() : nullptr;
  if (!dispatcher) dispatcher = GetAppThreadContext();
  // Posting never waits for the user-interface thread.
  dispatcher->Post(this, 0);
  if (notify_event_) SetEvent(notify_event_);
}

int CAsyncTask::TakeNotifyBits() {
  Lock lock(this);
  int bits = pending_;
  pending_ = 0;
  return bits;
}

HRESULT CAsyncTask::Cancel(DWORD timeoutMs) {
  {
    Lock lock(this);
    if (state_ == kNew || state_ == kDone) return result_;
    // Set before OnCancel, which may let Run return at once: Complete must already see the flag to
    // store E_ABORT.
    cancelled_ = true;
  }
  HRESULT hr = OnCancel();
  if (FAILED(hr)) return hr;
  // With a timeout of 0 the task may still be running when this returns.
  return timeoutMs ? WaitDone(timeoutMs) : S_OK;
}

HRESULT CAsyncTask::WaitDone(DWORD timeoutMs) {
  switch (WaitForSingleObject(done_, timeoutMs)) {
    case WAIT_OBJECT_0: return S_OK;
    case WAIT_TIMEOUT: return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    default: return HRESULT_FROM_WIN32(GetLastError());
  }
}

}  // namespace ox
