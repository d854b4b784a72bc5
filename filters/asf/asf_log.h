// Writing to the host's log: level 1, tag "ASFDEMUX", printf formats.
#pragma once

#include "filters/asf/asf_types.h"

namespace ox::asf {

class AsfLog {
 public:
  static constexpr int kLevel = 1;
  static constexpr const char* kTag = "ASFDEMUX";

  explicit AsfLog(IAsfLogSink* sink = nullptr) : sink_(sink) {}
  void SetSink(IAsfLogSink* sink) { sink_ = sink; }
  IAsfLogSink* Sink() const { return sink_; }

#if defined(__GNUC__)
  __attribute__((format(printf, 2, 3)))
#endif
  void Print(const char* format, ...) const {
    if (!sink_) return;
    va_list args;
    va_start(args, format);
    sink_->VPrint(kLevel, kTag, format, args);
    va_end(args);
  }

  // Indents the log by one step for the scope's lifetime.
  class IndentScope {
   public:
    explicit IndentScope(const AsfLog& log) : sink_(log.sink_) {
      if (sink_) sink_->Indent(1);
    }
    ~IndentScope() {
      if (sink_) sink_->Indent(-1);
    }
    IndentScope(const IndentScope&) = delete;
    IndentScope& operator=(const IndentScope&) = delete;

   private:
    IAsfLogSink* sink_;
  };

 private:
  IAsfLogSink* sink_;
};

}  // namespace ox::asf
