/*
 * Exercises the message dispatcher, the task's notifications and the worker pool together, on real
 * threads and windows. The fixture is both the tasks' callback and the owner of the context they
 * post to, so deliveries happen when the test thread pumps messages and land in its vectors. Tests
 * therefore act first, pump next and compare last. Worker timing is controlled by the two events
 * of TestTask rather than by sleeping. The pool is process-wide, so a test that needs it starts it
 * and the teardown stops it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/dispatch/async_task.h"
#include "core/dispatch/task_pool.h"
#include "core/dispatch/thread_context.h"
#include "framework/app/app.h"

namespace ox {
namespace {

// A callback object that records where and in which order it ran.
class Recorder : public IThreadCallback {
 public:
  // No interface is offered; posting needs just the counting and OnThreadCallback.
  STDMETHODIMP QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Counts without ever deleting, so a Recorder can live on the stack and a test can check that
  // the count is back at 1.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  void STDMETHODCALLTYPE OnThreadCallback(LPARAM argument) override {
    args.push_back(argument);
    threads.push_back(GetCurrentThreadId());
  }
  std::atomic<LONG> refs{1};
  std::vector<LPARAM> args;
  std::vector<DWORD> threads;
};

class DispatchTest : public testing::Test, public IAsyncTaskCallback {
 protected:
  void SetUp() override { ASSERT_TRUE(context_.Create()); }
  // Destroying the context first delivers what is still queued while the fixture is alive.
  // Shutdown then leaves the shared pool stopped for the next test, and returns at once when it
  // was not running.
  void TearDown() override {
    context_.Destroy();
    GetAsyncTaskContext().Shutdown(5000);
  }

  void OnTaskNotify(CAsyncTask* task, int bits) override {
    notified_.push_back(bits);
    notify_threads_.push_back(GetCurrentThreadId());
    int progress[2];
    // Read at delivery, not when the bit was posted, so a batch shows the latest progress. Index 1
    // is the part done.
    task->GetProgress(progress);
    last_progress_ = progress[1];
  }
  CThreadContext* GetDispatcher() override { return &context_; }

  bool PumpUntil(const std::function<bool()>& done) { return PumpMessagesUntil(done, 5000); }

  CThreadContext context_;
  std::vector<int> notified_;
  std::vector<DWORD> notify_threads_;
  int last_progress_ = -1;
};

// Runs f on a new thread and waits for it. The thread works on this frame's copy of f through a
// pointer, so it has to finish before the function returns; waiting also means a worker's changes
// are complete before the test starts to pump.
template <class F>
void OnOtherThread(F f) {
  struct Call {
    static DWORD WINAPI Main(void* p) {
      (*static_cast<F*>(p))();
      return 0;
    }
  };
  HANDLE thread = CreateThread(nullptr, 0, &Call::Main, &f, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

// The worker has ended before any pumping starts, so the 200 messages wait in the queue of the
// thread that created the context. Arguments 0 to 199 then prove the order, and the thread ids
// prove where they ran.
TEST_F(DispatchTest, PostsFromWorkersArriveInOrderOnThePumpingThread) {
  Recorder recorder;
  OnOtherThread([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(context_.Post(&recorder, i));
  });
  ASSERT_TRUE(PumpUntil([&] { return recorder.args.size() == 200; }));
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(recorder.args[i], i);
    EXPECT_EQ(recorder.threads[i], GetCurrentThreadId());
  }
  EXPECT_EQ(recorder.refs, 1);  // every message's reference released
}

TEST_F(DispatchTest, DestroyRunsWhatIsQueuedAndLaterPostsFail) {
  Recorder recorder;
  for (int i = 1; i <= 3; ++i) context_.Post(&recorder, i);
  context_.Destroy();
  EXPECT_EQ(recorder.args, (std::vector<LPARAM>{1, 2, 3}));
  EXPECT_EQ(recorder.refs, 1);
  EXPECT_EQ(context_.GetHwnd(), nullptr);
  // A refused post must leave no reference behind, hence the count of 1 checked again below.
  EXPECT_FALSE(context_.Post(&recorder, 4));
  EXPECT_EQ(recorder.refs, 1);
}

// The thread's quit, posted before the context's window goes (the program
// ending), is left for the loop it ends: what is queued runs all the same.
TEST_F(DispatchTest, DestroyLeavesAPendingQuit) {
  Recorder recorder;
  for (int i = 1; i <= 2; ++i) context_.Post(&recorder, i);
  PostQuitMessage(6);
  context_.Destroy();
  EXPECT_EQ(recorder.args, (std::vector<LPARAM>{1, 2}));
  MSG quit = {};
  // PM_REMOVE also takes the quit off this thread, where it would otherwise end a later test's
  // message loop.
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(quit.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(quit.wParam, 6u);
}

// A task whose run the test can hold: started reports that Run was entered, and Run then blocks
// until go is set, for at most 10 seconds. Both events are manual-reset and stay set until a test
// resets them. The counters are atomic because Run increments on a worker while the test reads.
class TestTask : public CAsyncTask {
 public:
  explicit TestTask(IAsyncTaskCallback* callback) : CAsyncTask(callback) {
    go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~TestTask() override {
    CloseHandle(go);
    CloseHandle(started);
  }
  HRESULT Run() override {
    ++runs;
    SetEvent(started);
    WaitForSingleObject(go, 10000);
    return run_result;
  }
  HRESULT OnCancel() override {
    ++cancels;
    // Stands for work that reacts to a cancel. When false, the task stays stuck in Run although
    // its cancel flag is set.
    if (release_on_cancel) SetEvent(go);
    return S_OK;
  }
  bool release_on_cancel = true;
  HANDLE go, started;
  std::atomic<int> runs{0}, cancels{0};
  HRESULT run_result = S_OK;
};

// The owner's reference, as the task's count starts at 0.
// Takes over the creation reference of a task made with new.
struct Owned {
  // Adds no reference: the destructor gives back the one that came with new. A reference held by
  // the pool or by a posted message can keep the task alive beyond this.
  explicit Owned(CAsyncTask* t) : task(t) {}
  ~Owned() { task->Release(); }
  CAsyncTask* task;
};

// The first SetProgress posts the task with bit 0x4; the next two find the bit pending and add no
// post. One delivery follows, and it reads the last value, 3.
TEST_F(DispatchTest, ChangesFromAWorkerAreDeliveredAsOneBatch) {
  auto* task = new TestTask(this);
  Owned owner(task);
  OnOtherThread([&] {
    for (int done = 1; done <= 3; ++done) {
      int progress[2] = {10, done};
      task->SetProgress(progress);
    }
    int same[2] = {10, 3};
    task->SetProgress(same);  // no change, no bit
  });
  ASSERT_TRUE(PumpUntil([&] { return !notified_.empty(); }));
  // Pumps on for a while, as a wrong second batch would arrive after the first.
  PumpMessagesFor(50);
  EXPECT_EQ(notified_, std::vector<int>{CAsyncTask::kProgressChanged});
  EXPECT_EQ(notify_threads_[0], GetCurrentThreadId());
  EXPECT_EQ(last_progress_, 3);
}

TEST_F(DispatchTest, CompletionRules) {
  auto* task = new TestTask(this);
  Owned owner(task);
  EXPECT_EQ(task->Cancel(0), S_OK);  // never queued: its result, no OnCancel
  EXPECT_EQ(task->Complete(E_OUTOFMEMORY, L"first"), E_OUTOFMEMORY);
  EXPECT_EQ(task->Complete(S_OK, L"second"), E_OUTOFMEMORY);
  EXPECT_EQ(task->GetResultText(), L"first");
  EXPECT_EQ(task->Cancel(1000), E_OUTOFMEMORY);
  EXPECT_EQ(task->cancels, 0);
  EXPECT_EQ(task->WaitDone(0), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !notified_.empty(); }));
  // One batch of 0x1 | 0x2 | 0x10 = 0x13: the changed result and the end of the task arrive
  // together.
  EXPECT_EQ(notified_[0], CAsyncTask::kStateChanged | CAsyncTask::kDoneBit |
                              CAsyncTask::kResultChanged);
  // After the task is done only a batch carrying the state change arrives.
  task->SetStatusText(L"late");
  PumpMessagesFor(50);
  EXPECT_EQ(notified_.size(), 1u);
}

// The run returns S_FALSE, which differs from both the initial S_OK and E_ABORT, so the check
// shows that the cancel replaced the run's own result. Cancel sets the flag, OnCancel sets go, and
// the wait inside Cancel ends when the worker completes the task.
TEST_F(DispatchTest, CancelWhileRunningGivesAbort) {
  ASSERT_EQ(GetAsyncTaskContext().Initialize(1), S_OK);
  auto* task = new TestTask(this);
  Owned owner(task);
  task->run_result = S_FALSE;
  EXPECT_EQ(GetAsyncTaskContext().QueueRequest(task), S_OK);
  ASSERT_EQ(WaitForSingleObject(task->started, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(task->WaitDone(10), HRESULT_FROM_WIN32(WAIT_TIMEOUT));
  EXPECT_EQ(task->Cancel(5000), S_OK);
  EXPECT_EQ(task->GetState(), CAsyncTask::kDone);
  EXPECT_EQ(task->GetResult(), E_ABORT);
  EXPECT_EQ(task->GetResultText(), L"");
  EXPECT_EQ(task->cancels, 1);
}

TEST_F(DispatchTest, CancelledBeforeItRunsNeverRuns) {
  // A single worker, kept busy by the blocker, guarantees that the second task is still queued
  // when it is cancelled.
  ASSERT_EQ(GetAsyncTaskContext().Initialize(1), S_OK);
  auto* blocker = new TestTask(this);
  auto* task = new TestTask(this);
  Owned own_blocker(blocker), own_task(task);
  GetAsyncTaskContext().QueueRequest(blocker);
  ASSERT_EQ(WaitForSingleObject(blocker->started, 5000), WAIT_OBJECT_0);
  GetAsyncTaskContext().QueueRequest(task);
  // The timeout is 0 because the task cannot complete until the blocker is released below; waiting
  // here would just run out.
  EXPECT_EQ(task->Cancel(0), S_OK);
  SetEvent(blocker->go);
  EXPECT_EQ(task->WaitDone(5000), S_OK);
  EXPECT_EQ(task->runs, 0);
  EXPECT_EQ(task->GetResult(), E_ABORT);
}

TEST_F(DispatchTest, AQueuedOrRunningTaskIsNotQueuedAgain) {
  // Two workers, so that one is free to start a wrong second run; with one, the stuck task would
  // hide it.
  ASSERT_EQ(GetAsyncTaskContext().Initialize(2), S_OK);
  auto* task = new TestTask(this);
  Owned owner(task);
  task->release_on_cancel = false;
  GetAsyncTaskContext().QueueRequest(task);
  ASSERT_EQ(WaitForSingleObject(task->started, 5000), WAIT_OBJECT_0);
  // A stuck task queued again must not start a second run, nor lose its
  // cancel flag.
  task->Cancel(0);
  EXPECT_EQ(GetAsyncTaskContext().QueueRequest(task), HRESULT_FROM_WIN32(ERROR_BUSY));
  EXPECT_TRUE(task->IsCancelled());
  EXPECT_EQ(task->GetState(), CAsyncTask::kRunning);
  SetEvent(task->go);
  EXPECT_EQ(task->WaitDone(5000), S_OK);
  EXPECT_EQ(task->runs, 1);
  EXPECT_EQ(task->GetResult(), E_ABORT);
  // A done task may be queued again.
  ResetEvent(task->go);
  // Both events are still set from the first run.
  ResetEvent(task->started);
  SetEvent(task->go);
  EXPECT_EQ(GetAsyncTaskContext().QueueRequest(task), S_OK);
  EXPECT_EQ(task->WaitDone(5000), S_OK);
  EXPECT_EQ(task->runs, 2);
  // S_OK instead of the earlier E_ABORT shows that OnQueued cleared the cancel flag.
  EXPECT_EQ(task->GetResult(), S_OK);
}

TEST_F(DispatchTest, AnEmptyBatchDeliversNothing) {
  auto* task = new TestTask(this);
  Owned owner(task);
  // This posts a message, but its bits are taken on the next line, so the message arrives with
  // nothing to deliver. PostNotify(0) further down does not post at all.
  task->PostNotify(CAsyncTask::kStatusTextChanged);
  EXPECT_EQ(task->TakeNotifyBits(), CAsyncTask::kStatusTextChanged);  // taken before delivery
  PumpMessagesFor(50);
  EXPECT_TRUE(notified_.empty());
  task->PostNotify(0);
  PumpMessagesFor(20);
  EXPECT_TRUE(notified_.empty());
}

TEST_F(DispatchTest, PoolThatCannotTakeATaskCompletesIt) {
  ASSERT_FALSE(IsWorkerPoolRunning());
  auto* task = new TestTask(this);
  Owned owner(task);
  // Without a port the request still returns OnQueued's S_OK; the failure is found in the task's
  // result.
  EXPECT_EQ(GetAsyncTaskContext().QueueRequest(task), S_OK);
  EXPECT_EQ(task->GetState(), CAsyncTask::kDone);
  EXPECT_EQ(task->GetResult(), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(task->runs, 0);
  ASSERT_TRUE(PumpUntil([&] { return !notified_.empty(); }));
  EXPECT_TRUE(notified_.back() & CAsyncTask::kDoneBit);
}

TEST_F(DispatchTest, PoolStopsAndStartsAgain) {
  CAsyncTaskContext& pool = GetAsyncTaskContext();
  ASSERT_EQ(pool.Initialize(2), S_OK);
  EXPECT_EQ(pool.Initialize(1), HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED));
  EXPECT_TRUE(IsWorkerPoolRunning());
  pool.Shutdown(5000);
  EXPECT_FALSE(IsWorkerPoolRunning());
  ASSERT_EQ(pool.Initialize(1), S_OK);
  auto* task = new TestTask(this);
  Owned owner(task);
  // Set in advance, so Run passes straight through its wait.
  SetEvent(task->go);
  pool.QueueRequest(task);
  EXPECT_EQ(task->WaitDone(5000), S_OK);
  EXPECT_EQ(task->runs, 1);
  // WaitDone has returned, but the notification still needs this thread to pump.
  ASSERT_TRUE(PumpUntil([&] {
    return !notified_.empty() && (notified_.back() & CAsyncTask::kDoneBit);
  }));
  pool.Shutdown(5000);
}

class NoDispatcher : public IAsyncTaskCallback {
 public:
  void OnTaskNotify(CAsyncTask*, int bits) override { seen = bits; }
  CThreadContext* GetDispatcher() override { return nullptr; }
  int seen = 0;
};

TEST_F(DispatchTest, WithoutADispatcherTheGlobalOneIsUsed) {
  CThreadContext* global = GetAppThreadContext();
  // The fallback context is separate from the fixture's and needs its own window on this thread.
  // It is shared by the process, so the test destroys it again.
  ASSERT_TRUE(global->Create());
  NoDispatcher callback;
  auto* task = new TestTask(&callback);
  Owned owner(task);
  task->SetStatusText(L"x");
  EXPECT_TRUE(PumpUntil([&] { return callback.seen == CAsyncTask::kStatusTextChanged; }));
  global->Destroy();
  EXPECT_EQ(global->GetHwnd(), nullptr);
}

}  // namespace
}  // namespace ox
