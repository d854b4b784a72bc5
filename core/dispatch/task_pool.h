// CAsyncTaskContext: the worker pool of the core, over an I/O completion
// port. Tasks are taken in the order they were queued; each runs on one of
// the pool's threads (which join the multithreaded COM apartment).
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "core/dispatch/async_task.h"
#include "framework/handle/handle.h"

namespace ox {

class CAsyncTaskContext {
 public:
  CAsyncTaskContext() = default;
  // Shuts a running pool down (waiting up to 5 seconds).
  ~CAsyncTaskContext();
  CAsyncTaskContext(const CAsyncTaskContext&) = delete;
  CAsyncTaskContext& operator=(const CAsyncTaskContext&) = delete;

  // Starts the pool with threads workers (at least one);
  // HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED) while it runs.
  HRESULT Initialize(int threads);
  // OnQueued (its failure is returned, the task not queued), then a
  // reference for the pool and the post. When the pool cannot take it, the
  // task is completed with the system error and the result of OnQueued is
  // returned all the same: the caller learns the failure from the task.
  HRESULT QueueRequest(CAsyncTask* task);
  // Asks every worker to end and waits for them up to timeoutMs. A worker
  // still busy then ends by itself once its task returns. The pool can be
  // initialised again afterwards.
  void Shutdown(DWORD timeoutMs);
  bool IsRunning() const;

 private:
  struct Port;
  static DWORD WINAPI WorkerMain(void* port);

  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  std::shared_ptr<Port> port_;
  std::vector<UniqueHandle> threads_;
};

// The process-wide pool.
CAsyncTaskContext& GetAsyncTaskContext();
// TRUE between Initialize and Shutdown of the process-wide pool.
BOOL IsWorkerPoolRunning();

}  // namespace ox
