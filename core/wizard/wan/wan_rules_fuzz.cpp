// The port-forwarding page's outside input: port numbers typed or stored,
// and the router list (each ROUTER element's manufacturer, model and URL
// attributes, any of them missing). The input: one byte of flags for
// which attributes an element has, then the three texts; a port text last.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/wizard/wan/wan_rules.h"

namespace {

std::u16string Text(FuzzedDataProvider& in, size_t max) {
  std::string s = in.ConsumeRandomLengthString(max);
  std::u16string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<uint8_t>(s[i]) | static_cast<uint8_t>(s[i + 1]) << 8));
  if (s.size() % 2) out.push_back(static_cast<uint8_t>(s.back()));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::u16string port = Text(in, 64);
  const uint32_t value = ox::wizard::ParsePortText(port);
  if (value > 1000000) std::abort();
  if (value != 0) {
    for (char16_t c : port)
      if (c != u' ' && c != u'\t' && (c < u'0' || c > u'9')) std::abort();
  }

  ox::wizard::RouterList list;
  size_t models = 0;
  while (in.remaining_bytes() > 0) {
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    const std::u16string maker = Text(in, 32), model = Text(in, 32), url = Text(in, 64);
    list.Add(flags & 1 ? &maker : nullptr, flags & 2 ? &model : nullptr, flags & 4 ? &url : nullptr);
    if ((flags & 3) == 3) ++models;
  }
  size_t listed = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list.Models(i).size() != list.Urls(i).size()) std::abort();
    for (size_t j = 0; j < i; ++j)
      if (list.Manufacturer(j) == list.Manufacturer(i)) std::abort();
    listed += list.Models(i).size();
  }
  if (listed != models) std::abort();
  return 0;
}
