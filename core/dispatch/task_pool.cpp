/*
 * Runs queued tasks on threads that wait on one completion port. QueueRequest posts the task's
 * address as the completion key along with a reference; WorkerMain adopts it, runs the task and
 * completes it. port_ doubles as the running flag under lock_, which requests hold shared and
 * Initialize and Shutdown exclusively. Packets leave the port in order, so tasks posted before a
 * shutdown are taken before the zero keys that end the workers.
 */
#include "core/dispatch/task_pool.h"

#include <objbase.h>

#include <memory>

#include "framework/com/com.h"

namespace ox {

// The completion port, shared by the pool and its workers: it is closed
// when the last of them lets go, so a worker that outlives a shutdown never
// waits on a closed or reused handle.
struct CAsyncTaskContext::Port {
  explicit Port(HANDLE h) : handle(h) {}
  UniqueHandle handle;
};

CAsyncTaskContext::~CAsyncTaskContext() {
  if (IsRunning()) Shutdown(5000);
}

HRESULT CAsyncTaskContext::Initialize(int threads) {
  AcquireSRWLockExclusive(&lock_);
  HRESULT hr = S_OK;
  if (port_) {
    hr = HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
  } else {
    HANDLE handle = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
    if (!handle) {
      hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
      port_ = std::make_shared<Port>(handle);
      if (threads < 1) threads = 1;
      for (int i = 0; i < threads; ++i) {
        // Each worker holds the port: its start argument is a share of it.
        auto share = std::make_unique<std::shared_ptr<Port>>(port_);
        HANDLE thread = CreateThread(nullptr, 0, &WorkerMain, share.get(), 0, nullptr);
        // A thread that fails to start is skipped and its share freed, leaving a smaller pool;
        // with none started, port_ is cleared so Initialize can be tried again.
        if (!thread) continue;
        static_cast<void>(share.release());
        threads_.emplace_back(thread);
      }
      if (threads_.empty()) {
        hr = HRESULT_FROM_WIN32(GetLastError());
        port_ = nullptr;
      }
    }
  }
  ReleaseSRWLockExclusive(&lock_);
  return hr;
}

HRESULT CAsyncTaskContext::QueueRequest(CAsyncTask* task) {
  if (!task) return E_POINTER;
  HRESULT queued = task->OnQueued();
  if (FAILED(queued)) return queued;
  // The completion key carries a reference of its own; the worker takes it
  // over.
  ComPtr<CAsyncTask> carried = RetainCom(task);
  AcquireSRWLockShared(&lock_);
  BOOL posted = port_ && PostQueuedCompletionStatus(
                             port_->handle, 0, reinterpret_cast<ULONG_PTR>(carried.Get()), nullptr);
  // Read before the lock is released, since a later system call could replace the error.
  DWORD error = posted ? 0 : (port_ ? GetLastError() : ERROR_INVALID_HANDLE);
  ReleaseSRWLockShared(&lock_);
  if (posted) {
    static_cast<void>(carried.Detach());
  } else {
    task->Complete(HRESULT_FROM_WIN32(error), nullptr);
  }
  return queued;
}

void CAsyncTaskContext::Shutdown(DWORD timeoutMs) {
  AcquireSRWLockExclusive(&lock_);
  // Taking the port out makes later requests fail and a second Shutdown return at once. The waits
  // below run without the lock, so a task still running can call QueueRequest without a deadlock.
  std::shared_ptr<Port> port = std::move(port_);
  std::vector<UniqueHandle> threads;
  threads.swap(threads_);
  ReleaseSRWLockExclusive(&lock_);
  if (!port) return;
  // One packet per worker, as a worker takes a single zero key and ends.
  for (size_t i = 0; i < threads.size(); ++i) {
    PostQueuedCompletionStatus(port->handle, 0, 0, nullptr);  // key 0: end
  }
  const ULONGLONG start = GetTickCount64();
  for (const UniqueHandle& thread : threads) {
    ULONGLONG elapsed = GetTickCount64() - start;
    // The workers share one deadline: if the first takes 3000 of 5000 ms, the next gets 2000, and
    // once the time is used up the wait merely polls.
    DWORD left = elapsed >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - elapsed);
    WaitForSingleObject(thread, left);
  }
}

bool CAsyncTaskContext::IsRunning() const {
  AcquireSRWLockShared(&lock_);
  bool running = port_ != nullptr;
  ReleaseSRWLockShared(&lock_);
  return running;
}

DWORD WINAPI CAsyncTaskContext::WorkerMain(void* param) {
  const std::unique_ptr<std::shared_ptr<Port>> share(static_cast<std::shared_ptr<Port>*>(param));
  Port* port = share->get();
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    if (!GetQueuedCompletionStatus(port->handle, &bytes, &key, &overlapped, INFINITE)) break;
    if (key == 0) break;
    ComPtr<CAsyncTask> task = AdoptCom(reinterpret_cast<CAsyncTask*>(key));
    // Cancelled while still in the port, so it is completed without entering Run.
    if (task->IsCancelled()) {
      task->Complete(E_ABORT, nullptr);
    } else {
      task->SetState(CAsyncTask::kRunning);
      HRESULT hr = task->Run();
      // A cancel during Run makes Complete store E_ABORT instead of hr. If Run has already called
      // Complete, this call changes nothing.
      task->Complete(hr, nullptr);
    }
  }
  // Balances a successful CoInitializeEx; a failed one must not be undone.
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

CAsyncTaskContext& GetAsyncTaskContext() {
  static CAsyncTaskContext context;
  return context;
}

BOOL IsWorkerPoolRunning() { return GetAsyncTaskContext().IsRunning(); }

}  // namespace ox
