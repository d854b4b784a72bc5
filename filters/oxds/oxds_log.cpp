#include "filters/oxds/oxds_log.h"

#include <windows.h>
#include <unknwn.h>

#include <cstdarg>

#include "common/log/debug_log.h"

#include "framework/dshow/dshow_base.h"

namespace ox::oxds {
namespace {

dshow::CritSec& LogLock() {
  static dshow::CritSec lock;
  return lock;
}
IDebugLog* g_log = nullptr;

class CDemuxLogSink final : public asf::IAsfLogSink {
 public:
  void VPrint(int level, const char* tag, const char* format, va_list args) override {
    if (IDebugLog* log = AcquireModuleLog()) {
      log->VPrint(level, tag, format, args);
      log->Release();
    }
  }
  void Indent(int delta) override { LogIndent(delta); }
};

}  // namespace

void SetModuleLog(IDebugLog* log) {
  if (log) log->AddRef();
  IDebugLog* old;
  {
    dshow::AutoLock lock(LogLock());
    old = g_log;
    g_log = log;
  }
  if (old) old->Release();
}

IDebugLog* AcquireModuleLog() {
  dshow::AutoLock lock(LogLock());
  if (g_log) g_log->AddRef();
  return g_log;
}

void LogPrint(const char* tag, const char* format, ...) {
  IDebugLog* log = AcquireModuleLog();
  if (!log) return;
  va_list args;
  va_start(args, format);
  log->VPrint(1, tag, format, args);
  va_end(args);
  log->Release();
}

void LogIndent(int delta) {
  if (IDebugLog* log = AcquireModuleLog()) {
    log->Indent(delta);
    log->Release();
  }
}

asf::IAsfLogSink* DemuxLogSink() {
  static CDemuxLogSink sink;
  return &sink;
}

}  // namespace ox::oxds
