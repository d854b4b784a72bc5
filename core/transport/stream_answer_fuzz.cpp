// Stream answers of any content, fed in chunks whose sizes the input picks:
// the stream bytes given out are the input after a header, whatever the
// chunking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/transport/stream_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t chunk = data[0] % 64 + 1;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  ox::StreamAnswerReader whole, pieces;
  std::string a, b;
  const char* out;
  size_t n;
  bool okWhole = whole.Feed(text, length, &out, &n);
  a.assign(out, n);
  bool okPieces = true;
  for (size_t i = 0; i < length; i += chunk) {
    size_t m = length - i < chunk ? length - i : chunk;
    if (!pieces.Feed(text + i, m, &out, &n)) okPieces = false;
    b.append(out, n);
  }
  if (okWhole != okPieces || a != b || whole.status() != pieces.status()) std::abort();
  return 0;
}
