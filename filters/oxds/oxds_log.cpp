#include "filters/oxds/oxds_log.h"

#include <windows.h>
#include <unknwn.h>

#include <cstdarg>
#include <utility>

#include "common/log/debug_log.h"

#include "framework/dshow/dshow_base.h"

namespace ox::oxds {
namespace {

dshow::CritSec& LogLock() {
  static dshow::CritSec lock;
  return lock;
}
// The slot owns one reference. A raw slot, not a ComPtr: at process exit the
// host's log may be gone before this module, so no static destructor may
// release it (an unload gives it up through SetModuleLog(nullptr)).
IDebugLog* g_log = nullptr;

class CDemuxLogSink final : public asf::IAsfLogSink {
 public:
  void VPrint(int level, const char* tag, const char* format, va_list args) override {
    if (ComPtr<IDebugLog> log = AcquireModuleLog()) log->VPrint(level, tag, format, args);
  }
  void Indent(int delta) override { LogIndent(delta); }
};

}  // namespace

void SetModuleLog(IDebugLog* log) {
  IDebugLog* added = RetainRaw(log);
  IDebugLog* old;
  {
    dshow::AutoLock lock(LogLock());
    old = std::exchange(g_log, added);
  }
  ReleaseRaw(old);
}

ComPtr<IDebugLog> AcquireModuleLog() {
  dshow::AutoLock lock(LogLock());
  return RetainCom(g_log);
}

void LogPrint(const char* tag, const char* format, ...) {
  ComPtr<IDebugLog> log = AcquireModuleLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->VPrint(1, tag, format, args);
  va_end(args);
}

void LogIndent(int delta) {
  if (ComPtr<IDebugLog> log = AcquireModuleLog()) log->Indent(delta);
}

asf::IAsfLogSink* DemuxLogSink() {
  static CDemuxLogSink sink;
  return &sink;
}

}  // namespace ox::oxds
