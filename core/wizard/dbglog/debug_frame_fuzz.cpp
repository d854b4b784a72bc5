// The debug-log stream from arbitrary bytes, fed whole and in pieces whose
// sizes the input's first byte picks: both give the same texts and the same
// end, each text is a zero-terminated payload of at most 480 bytes.
#include <string>
#include <vector>

#include "core/wizard/dbglog/debug_frame.h"

namespace {

struct Outcome {
  std::vector<std::string> texts;
  ox::DebugFrameReader::Result result = ox::DebugFrameReader::Result::kOk;
};

Outcome Read(const uint8_t* data, size_t size, size_t step) {
  ox::DebugFrameReader reader;
  Outcome out;
  for (size_t at = 0; at < size && out.result == ox::DebugFrameReader::Result::kOk; at += step) {
    size_t n = size - at < step ? size - at : step;
    out.result = reader.Feed(data + at, n, [&](const char* text, size_t length) {
      if (length > ox::kMaxDebugPayload || text[length] != '\0') __builtin_trap();
      out.texts.emplace_back(text, length);
      return true;
    });
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t step = data[0] % 64 + 1;
  Outcome whole = Read(data + 1, size - 1, size);
  Outcome pieces = Read(data + 1, size - 1, step);
  if (whole.texts != pieces.texts || whole.result != pieces.result) __builtin_trap();
  return 0;
}
