// The log interface every deliverable writes through, and the small records
// used at call sites. Formats are 8-bit texts with the C runtime's printf
// conventions; wide texts are passed with "%ws".
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdarg>

// {5645E9EF-E7E3-498E-A1DE-9CA0B55B3268}
inline constexpr IID IID_IDebugLog = {
    0x5645E9EF, 0xE7E3, 0x498E, {0xA1, 0xDE, 0x9C, 0xA0, 0xB5, 0x5B, 0x32, 0x68}};

// Slots after IUnknown: Print, VPrint, Indent. No virtual destructor.
struct IDebugLog : public IUnknown {
  // Writes when level is not greater than the log's level: S_OK, S_FALSE
  // when filtered out, E_FAIL when the file took less than given.
  virtual HRESULT STDMETHODVCALLTYPE Print(int level, const char* tag, const char* format,
                                           ...) = 0;
  virtual HRESULT STDMETHODCALLTYPE VPrint(int level, const char* tag, const char* format,
                                           va_list args) = 0;
  // Changes the indentation depth; it never goes below 0.
  virtual void STDMETHODCALLTYPE Indent(int delta) = 0;
};

__CRT_UUID_DECL(IDebugLog, 0x5645E9EF, 0xE7E3, 0x498E, 0xA1, 0xDE, 0x9C, 0xA0, 0xB5, 0x5B, 0x32,
                0x68)

namespace ox {

// A log, a level and a tag, built on the stack where a part prints.
struct LogTarget {
  IDebugLog* log;
  int level;
  const char* tag;

  // VPrint with the target's level and tag; S_OK and nothing when there is
  // no log.
  HRESULT Print(const char* format, ...) const {
    if (!log) return S_OK;
    va_list args;
    va_start(args, format);
    HRESULT hr = log->VPrint(level, tag, format, args);
    va_end(args);
    return hr;
  }
};

// Indents a log by one step for its lifetime (nothing without a log).
class LogIndentScope {
 public:
  explicit LogIndentScope(IDebugLog* log) : log_(log) {
    if (log_) log_->Indent(+1);
  }
  ~LogIndentScope() {
    if (log_) log_->Indent(-1);
  }
  LogIndentScope(const LogIndentScope&) = delete;
  LogIndentScope& operator=(const LogIndentScope&) = delete;

 private:
  IDebugLog* log_;
};

}  // namespace ox
