// CBusinessReporting: collects a description of the user's system once and
// turns every finished viewing session into a usage report kept in a
// bounded queue. Nothing sends the reports: the queue is dropped at exit.
#pragma once

#include <windows.h>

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
  // Stops the report thread first (it never outlives the object).
  ~CBusinessReporting();
  CBusinessReporting(const CBusinessReporting&) = delete;
  CBusinessReporting& operator=(const CBusinessReporting&) = delete;

  // Collects the system facts and starts the report thread.
  HRESULT Init();
  // 0 when queued (or reporting is off), 1 when the queue stayed full.
  int QueueSessionReport(const UsageSessionInfo& info);
  void Stop();

  size_t QueuedReports() { return queue_.size(); }
  std::u16string OldestReport() { return queue_.Front(); }
  const SystemReportFacts& facts() const { return facts_; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void CollectFacts();

  std::wstring server_;
  SystemReportFacts facts_;
  ReportQueue queue_;
  CriticalSection stateLock_;
  volatile LONG running_ = 0;
  UniqueHandle thread_;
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
