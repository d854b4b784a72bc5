/*
 * Builds log lines in memory without touching files or clocks. The caller makes a header once and
 * passes it along with a flag it owns, which carries the start-of-line state from one append to
 * the next.
 */
#include "core/log/log_format.h"

#include <cstdio>

namespace ox {

std::string FormatLogHeader(uint32_t elapsedMs, uint32_t threadId, const char* tag,
                            int indentBlanks) {
  const unsigned hours = elapsedMs / 3600000u;
  const unsigned minutes = elapsedMs / 60000u % 60u;
  const unsigned seconds = elapsedMs / 1000u % 60u;
  const unsigned millis = elapsedMs % 1000u;
  char buf[96];
  // The precision in %-8.8s cuts long tags and its width pads short ones; %02u sets a minimum
  // width, so 100 hours prints as 100.
  std::snprintf(buf, sizeof buf, "%02u:%02u:%02u.%03u  %08X  %-8.8s: ", hours, minutes, seconds,
                millis, unsigned(threadId), tag ? tag : "");
  std::string header(buf);
  if (indentBlanks > kLogMaxIndentBlanks) indentBlanks = kLogMaxIndentBlanks;
  if (indentBlanks > 0) header.append(size_t(indentBlanks), ' ');
  return header;
}

void AppendLogText(std::string& out, std::string_view text, bool& atLineStart,
                   std::string_view header) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    if (end > i) {
      if (atLineStart) {
        out.append(header);
        atLineStart = false;
      }
      out.append(text.substr(i, end - i));
    }
    if (end == text.size()) break;
    // One break: CR, LF, CR LF or LF CR.
    size_t next = end + 1;
    // Two equal characters are two breaks, so "\n\n" yields an empty line without a header.
    if (next < text.size() && (text[next] == '\r' || text[next] == '\n') &&
        text[next] != text[end]) {
      ++next;
    }
    out.push_back('\n');
    atLineStart = true;
    i = next;
  }
}

}  // namespace ox
