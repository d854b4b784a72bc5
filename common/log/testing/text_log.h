// Test support: an application log that keeps what is printed to it as
// text, "TAG: line" per call, formatted with the C runtime's conventions
// (so "%ws" is a wide text, as in the program's own log), and also shown on
// standard error while OX_TEST_LOG is set, after the milliseconds since the
// log was made. Tests link ox_text.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "common/log/debug_log.h"
#include "framework/com/com.h"
#include "framework/text/format.h"

namespace ox::test {

class TextLog final : public ComObject<TextLog, IDebugLog> {
 public:
  static constexpr QiEntry kInterfaces[] = {QiEntryOf<TextLog, IDebugLog>(IID_IDebugLog)};
  HRESULT STDMETHODVCALLTYPE Print(int level, const char* tag, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    HRESULT hr = VPrint(level, tag, format, args);
    va_end(args);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE VPrint(int, const char* tag, const char* format,
                                   va_list args) override {
    std::string line = std::string(tag ? tag : "") + ": " + FormatStringV(format, args);
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += line;
    if (const char* show = std::getenv("OX_TEST_LOG"); show && *show) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - made_);
      std::fprintf(stderr, "%6lld %s", static_cast<long long>(ms.count()), line.c_str());
    }
    return S_OK;
  }
  void STDMETHODCALLTYPE Indent(int) override {}
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  const std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
};

}  // namespace ox::test
