// CBusinessReporting: collects a description of the user's system once and
// turns every finished viewing session into a usage report kept in a
// bounded queue. Nothing sends the reports: the queue is dropped at exit.
// The slow part of the description (the sound device, video controller and
// computer system through WMI) is read on the report thread once the first
// window has shown, or when a report needs it, whichever comes first.
#pragma once

#include <windows.h>

#include <memory>

#include "core/usage/usage_report.h"
#include "framework/handle/handle.h"

namespace ox {

class ByteBlob;

struct UsageSessionInfo {
  SYSTEMTIME start = {}, end = {};
  DWORD local = 0;
  std::u16string mac, boxId;  // 8-4-8-4-8 hex
};

class CBusinessReporting {
 public:
  // serverUrl: the "Update"/"BIServer" setting; empty turns reporting off.
  explicit CBusinessReporting(std::wstring serverUrl);
  // Stops the report thread first.
  ~CBusinessReporting();
  CBusinessReporting(const CBusinessReporting&) = delete;
  CBusinessReporting& operator=(const CBusinessReporting&) = delete;

  // Takes the program's own facts (product, version, language) and starts
  // the report thread, which waits for BeginSystemQueries.
  HRESULT Init();
  // Lets the report thread read the system's facts (called once the first
  // window has shown; again is harmless).
  void BeginSystemQueries();
  // 0 when queued (or reporting is off), 1 when the queue stayed full. The
  // report carries the system's facts: it waits for them if need be.
  int QueueSessionReport(const UsageSessionInfo& info);
  // Ends the report thread and drops the queue. A system query still running
  // is not waited for beyond a short while: the thread then ends by itself
  // (it keeps what it uses alive), or with the process.
  void Stop();

  size_t QueuedReports() { return shared_->queue.size(); }
  std::u16string OldestReport() { return shared_->queue.Front(); }
  // The facts with the system's part, read first if need be.
  SystemReportFacts facts();

 private:
  // What the report thread uses: shared, so that a thread left at exit
  // never uses a deleted object.
  struct Shared {
    ReportQueue queue;
    CriticalSection factsLock;
    SystemReportFacts facts;     // under factsLock
    bool systemFacts = false;    // under factsLock: the thread's part is in
    UniqueHandle begin, ready, stop;  // manual-reset events
  };
  static DWORD WINAPI ThreadMain(void* shared);
  static void CollectSystemFacts(SystemReportFacts* facts, HANDLE stop);
  // Waits until the system's facts are in (or the thread has stopped) and
  // returns a copy of the facts.
  SystemReportFacts WaitForFacts();

  std::wstring server_;
  std::shared_ptr<Shared> shared_;
  UniqueHandle thread_;
  LONG begun_ = 0;  // BeginSystemQueries was called
};

// The operating system's display name from its version information (the
// names of the system's own table; "Unknown" for what it does not name).
std::u16string OperatingSystemName(const OSVERSIONINFOEXW& info, bool extended, bool r2, bool x64,
                                   bool itanium);

// The process-wide instance, made by CreateUsageReporting when the player
// starts and stopped and released by DestroyUsageReporting.
CBusinessReporting* GetUsageReporting();
void CreateUsageReporting();
void DestroyUsageReporting();

}  // namespace ox
