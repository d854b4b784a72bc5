// The debug log's line layout, apart from files and clocks.
//
// Every line starts with a header:
//   "HH:MM:SS.mmm  TTTTTTTT  TAG     : " then the indentation
// (elapsed time since the log was opened, hours not limited to two digits;
// the writing thread's id in 8 hex digits; the tag cut or padded to 8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ox {

// Indentation never exceeds this many blanks.
inline constexpr int kLogMaxIndentBlanks = 63;

// The header of a line; tag may be null (blanks); indentBlanks is capped at
// 63 and negative values count as 0.
std::string FormatLogHeader(uint32_t elapsedMs, uint32_t threadId, const char* tag,
                            int indentBlanks);

// Appends text to out as log lines: the text is split at every CR or LF (a
// CR LF or LF CR pair is one break); each non-empty piece gets `header`
// first when it starts a line; each break ends the line with one LF. The
// at-line-start state carries over between calls, so a line may be built by
// several calls and only the first writes a header.
void AppendLogText(std::string& out, std::string_view text, bool& atLineStart,
                   std::string_view header);

}  // namespace ox
