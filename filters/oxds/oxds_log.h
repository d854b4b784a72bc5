// The library's one log: a module-wide IDebugLog reference the host sets
// (IKvAsfReader::SetLogSink), swapped and taken under a lock so that a
// writer never uses a released log.
#pragma once

#include "filters/asf/asf_types.h"
#include "common/com/com_ptr.h"

struct IDebugLog;

namespace ox::oxds {

// Replaces the module's log (holding the new one, giving up the old); null
// switches off.
void SetModuleLog(IDebugLog* log);
// The current log with a reference of the caller's own, or null.
ComPtr<IDebugLog> AcquireModuleLog();

// Writes one line at level 1 under tag (printf format).
void LogPrint(const char* tag, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void LogIndent(int delta);

// Indents the log by one step for the scope's lifetime.
class LogIndentScope {
 public:
  LogIndentScope() { LogIndent(1); }
  ~LogIndentScope() { LogIndent(-1); }
  LogIndentScope(const LogIndentScope&) = delete;
  LogIndentScope& operator=(const LogIndentScope&) = delete;
};

// The demultiplexer's view of the module log.
asf::IAsfLogSink* DemuxLogSink();

}  // namespace ox::oxds
