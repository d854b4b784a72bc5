// Where the box model writes its diagnostic lines: a narrow printf-style
// front (Microsoft C runtime conventions, wide texts with "%ws") over a sink
// that the application binds to the process-wide debug log. Without a sink
// nothing is written. Secrets (passwords, keys) are never passed here.
#pragma once

#include <cstdarg>

namespace ox {

class BoxLogSink {
 public:
  virtual void Write(int level, const char* tag, const char* text) = 0;
  virtual void Indent(int delta) = 0;

 protected:
  ~BoxLogSink() = default;
};

// The sink used from now on (null: none). Not owned.
void SetBoxLogSink(BoxLogSink* sink);

void BoxLog(int level, const char* tag, const char* format, ...);
void BoxLogV(int level, const char* tag, const char* format, va_list args);

// Indents the log by one step for its lifetime.
class BoxLogIndentScope {
 public:
  BoxLogIndentScope();
  ~BoxLogIndentScope();
  BoxLogIndentScope(const BoxLogIndentScope&) = delete;
  BoxLogIndentScope& operator=(const BoxLogIndentScope&) = delete;
};

}  // namespace ox
