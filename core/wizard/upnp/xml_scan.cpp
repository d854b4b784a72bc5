#include "core/wizard/upnp/xml_scan.h"

namespace ox::upnp {

HResult CVXXml::FindElement(std::string_view tag, std::string_view text, size_t* cursor,
                            std::string* content, std::string* attributes) {
  content->clear();
  if (attributes) attributes->clear();
  if (tag.empty() || *cursor > text.size()) return kFail;

  size_t tagStart = std::string_view::npos;
  size_t contentStart = 0;
  std::string_view contentAttributes;
  int depth = 0;
  for (size_t i = *cursor; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<') {
      tagStart = i;
      continue;
    }
    if (c != '>' || tagStart == std::string_view::npos) continue;
    const size_t thisTag = tagStart;
    tagStart = std::string_view::npos;
    std::string_view body = text.substr(thisTag + 1, i - thisTag - 1);
    if (body.empty() || body.front() == '!' || body.front() == '?') continue;
    const bool isEnd = body.front() == '/';
    if (isEnd) body.remove_prefix(1);
    if (!isEnd && !body.empty() && body.back() == '/') body.remove_suffix(1);
    const size_t blank = body.find_first_of(" \t\r\n");
    const std::string_view name = body.substr(0, blank);
    if (!EqualsNoCase(name, tag)) continue;
    if (!isEnd) {
      if (depth == 0) {
        contentStart = i + 1;
        contentAttributes = blank == std::string_view::npos ? std::string_view()
                                                            : body.substr(blank + 1);
      }
      ++depth;
      continue;
    }
    if (depth == 0) return kFail;  // an end tag without its start
    if (depth-- > 1) continue;
    if (thisTag == contentStart) return kFail;  // empty content counts as missing
    content->assign(text.substr(contentStart, thisTag - contentStart));
    if (attributes) attributes->assign(contentAttributes);
    *cursor = i + 1;
    return kOk;
  }
  return kFail;
}

HResult CVXXml::GetText(std::string_view tag, std::string_view text, std::string* content,
                        std::string* attributes) {
  size_t cursor = 0;
  return FindElement(tag, text, &cursor, content, attributes);
}

HResult CVXXml::GetInt(std::string_view tag, std::string_view text, int* value) {
  std::string content;
  const HResult hr = GetText(tag, text, &content);
  if (Failed(hr)) return hr;
  *value = ParseLeadingInt(content);
  return kOk;
}

int ParseLeadingInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + uint64_t(text[i] - '0');
    if (value > 0xFFFFFFFFu) value = 0xFFFFFFFFu;
  }
  const uint32_t bits = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
  return static_cast<int>(bits);
}

}  // namespace ox::upnp
