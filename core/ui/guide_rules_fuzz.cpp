// The guide's call texts on arbitrary input (they come from the guide movie
// and its server): the call reader, the argument reader and unescaping,
// and the information address, which must stay one query of an http(s)
// address whatever the values hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ui/guide_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<wchar_t>(data[i] | data[i + 1] << 8);
  const ox::guide::Call call = ox::guide::ParseCall(text);
  std::wstring rest = text;
  while (!rest.empty()) {
    const size_t before = rest.size();
    const std::wstring value = ox::guide::ReadArgument(&rest, L"string");
    if (value.size() > before) std::abort();
    if (rest.size() == before) break;
  }
  // Unescaping never grows a text; escaping then unescaping gives it back.
  if (ox::guide::UnescapeXml(text).size() > text.size()) std::abort();
  if (ox::guide::UnescapeXml(ox::guide::EscapeXml(text)) != text) std::abort();
  if (auto url = ox::guide::ProgramInfoUrl(L"https://info.example/p", call.tmsId, call.name)) {
    const std::wstring query = url->substr(url->find(L'?') + 1);
    if (query.find_first_of(L"?#\"<> ") != std::wstring::npos) std::abort();
    if (query.find(L'&') != query.rfind(L'&')) std::abort();
    for (wchar_t c : *url)
      if (c < 0x21 || c > 0x7E) std::abort();
  }
  return 0;
}
