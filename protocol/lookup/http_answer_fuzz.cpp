// The lookup service's HTTP answer as a hostile server might send it: the
// head parser never announces more than the answer buffer holds, and the body
// parser only accepts usable addresses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "protocol/lookup/lookup_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ox::lookup;
  const char* text = reinterpret_cast<const char*>(data);
  HttpHead head;
  if (ParseHttpHead(text, size, &head) == ox::kS_OK) {
    if (head.total > kAnswerLimit || head.headerLength > head.total || head.headerLength > size)
      __builtin_trap();
    const size_t bodyEnd = head.total < size ? head.total : size;
    BoxAddress a;
    if (EvaluateHttpAnswer(head.status, std::string_view(text + head.headerLength, bodyEnd - head.headerLength), &a) == ox::kS_OK &&
        (!IsUsableBoxAddress(a.address) || a.port == 0 || head.status != 200))
      __builtin_trap();
  }
  BoxAddress a;
  if (ParseLookupBody(std::string_view(text, size), &a) == ox::kS_OK && !IsUsableBoxAddress(a.address))
    __builtin_trap();
  if (size >= kBinaryAnswerSize) ParseBinaryAnswer(data, &a);
  ParseDottedQuad(std::string_view(text, size < 32 ? size : 32));
  return 0;
}
