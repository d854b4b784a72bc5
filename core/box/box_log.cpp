/*
 * Formats diagnostic lines and hands them to the one sink held in an atomic pointer; with no sink
 * bound, lines and indent steps are dropped before any formatting is done.
 */
#include "core/box/box_log.h"

#include <atomic>
#include <string>

#include <cstdio>
#ifdef _WIN32
#include "framework/text/format.h"
#endif

namespace ox {

namespace {
std::atomic<BoxLogSink*> g_sink{nullptr};
}

void SetBoxLogSink(BoxLogSink* sink) { g_sink.store(sink); }

void BoxLogV(int level, const char* tag, const char* format, va_list args) {
  BoxLogSink* sink = g_sink.load();
  if (!sink) return;
#ifdef _WIN32
  std::string text = FormatStringV(format, args);
#else
  char buf[2048];
  // Text beyond 2047 characters is cut off; vsnprintf still ends the buffer with a null.
  std::vsnprintf(buf, sizeof buf, format, args);
  std::string text = buf;
#endif
  sink->Write(level, tag, text.c_str());
}

void BoxLog(int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  BoxLogV(level, tag, format, args);
  va_end(args);
}

BoxLogIndentScope::BoxLogIndentScope() {
  if (BoxLogSink* sink = g_sink.load()) sink->Indent(1);
}

BoxLogIndentScope::~BoxLogIndentScope() {
  if (BoxLogSink* sink = g_sink.load()) sink->Indent(-1);
}

}  // namespace ox
