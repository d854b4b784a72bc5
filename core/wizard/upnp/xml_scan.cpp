#include "core/wizard/upnp/xml_scan.h"

#include <cstring>

namespace ox::upnp {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* Find(const char* from, const char* end, char c) {
  return static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
}

}  // namespace

HResult CVXXml::FindElement(std::string_view tag, std::string_view text, size_t* cursor,
                            std::string_view* content, std::string_view* attributes) {
  *content = std::string_view();
  if (attributes) *attributes = std::string_view();
  if (tag.empty() || text.empty() || *cursor > text.size()) return kFail;
  // A name never holds a blank: such a tag names nothing.
  for (char c : tag)
    if (IsBlank(c)) return kFail;

  const char* const end = text.data() + text.size();
  const char* contentStart = nullptr;
  std::string_view contentAttributes;
  int depth = 0;
  // Tag to tag: the '<' searches and the '>' search each read a character
  // once, so a scan costs one pass over the text whatever its markup.
  for (const char* at = text.data() + *cursor;;) {
    const char* open = Find(at, end, '<');
    if (!open) return kFail;
    const char* const close = Find(open + 1, end, '>');
    if (!close) return kFail;
    // A '<' before the '>' forgets the tag begun before it.
    for (const char* again; (again = Find(open + 1, close, '<'));) open = again;
    at = close + 1;
    // The tag's text, its '/' marks taken off.
    const char* name = open + 1;
    const char* last = close;
    if (name == last || *name == '!' || *name == '?') continue;
    const bool isEnd = *name == '/';
    if (isEnd) {
      ++name;
    } else if (last[-1] == '/') {
      --last;
    }
    // The name runs to the first blank: only as many characters as tag has
    // and the one behind them are read.
    if (size_t(last - name) < tag.size() || !EqualsNoCase(std::string_view(name, tag.size()), tag))
      continue;
    const char* const behind = name + tag.size();
    if (behind != last && !IsBlank(*behind)) continue;
    if (!isEnd) {
      if (depth == 0) {
        contentStart = close + 1;
        // What follows the name's blank.
        contentAttributes = std::string_view(behind, size_t(last - behind));
        if (!contentAttributes.empty()) contentAttributes.remove_prefix(1);
      }
      ++depth;
      continue;
    }
    if (depth == 0) return kFail;  // an end tag without its start
    if (depth-- > 1) continue;
    if (open == contentStart) return kFail;  // empty content counts as missing
    *content = std::string_view(contentStart, size_t(open - contentStart));
    if (attributes) *attributes = contentAttributes;
    *cursor = size_t(close + 1 - text.data());
    return kOk;
  }
}

HResult CVXXml::FindElement(std::string_view tag, std::string_view text, size_t* cursor,
                            std::string* content, std::string* attributes) {
  std::string_view contentPiece, attributesPiece;
  const HResult hr = FindElement(tag, text, cursor, &contentPiece, &attributesPiece);
  content->assign(contentPiece);
  if (attributes) attributes->assign(attributesPiece);
  return hr;
}

HResult CVXXml::GetText(std::string_view tag, std::string_view text, std::string* content,
                        std::string* attributes) {
  size_t cursor = 0;
  return FindElement(tag, text, &cursor, content, attributes);
}

HResult CVXXml::GetText(std::string_view tag, std::string_view text, std::string_view* content,
                        std::string_view* attributes) {
  size_t cursor = 0;
  return FindElement(tag, text, &cursor, content, attributes);
}

HResult CVXXml::GetInt(std::string_view tag, std::string_view text, int* value) {
  std::string_view content;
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
