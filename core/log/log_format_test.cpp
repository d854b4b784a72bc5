/*
 * Checks the header layout and the splitting of text into lines, using tables of inputs and exact
 * expected strings. The second table runs through a helper that feeds several pieces into one
 * output, so the line state carried between calls is tested too.
 */
#include "core/log/log_format.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

// 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4, hence 01:02:03.004. The largest 32-bit value,
// 4294967295, leaves 167295 ms after 1193 hours, hence 02:47.295.
TEST(LogHeader, Layout) {
  struct Case {
    uint32_t elapsed;
    uint32_t thread;
    const char* tag;
    int indent;
    const char* expected;
  } cases[] = {
      {0, 0x1A, "BOXMAN", 0, "00:00:00.000  0000001A  BOXMAN  : "},
      {3723004, 0xDEADBEEF, "SESSION", 0, "01:02:03.004  DEADBEEF  SESSION : "},
      {0, 1, "TRANSPORTER", 0, "00:00:00.000  00000001  TRANSPOR: "},  // cut to 8
      {0, 1, nullptr, 0, "00:00:00.000  00000001          : "},        // no tag
      {100u * 3600000u + 1, 1, "X", 0, "100:00:00.001  00000001  X       : "},
      {0xFFFFFFFFu, 1, "X", 0, "1193:02:47.295  00000001  X       : "},  // wraps no further
      {0, 1, "X", 8, "00:00:00.000  00000001  X       :         "},
      {0, 1, "X", -4, "00:00:00.000  00000001  X       : "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatLogHeader(c.elapsed, c.thread, c.tag, c.indent), c.expected) << c.expected;
  }
  // 16 steps of 4 would be 64 blanks: the indentation stays at 63.
  std::string deep = FormatLogHeader(0, 1, "X", 64);
  EXPECT_EQ(deep.size(), std::string("00:00:00.000  00000001  X       : ").size() + 63);
}

// One flag serves the whole list of calls, and the short header "H|" shows exactly where a header
// was inserted. Passing start as false simulates a line begun earlier.
std::string Render(std::initializer_list<std::string_view> calls, bool start = true) {
  std::string out;
  bool at_start = start;
  for (std::string_view text : calls) AppendLogText(out, text, at_start, "H|");
  return out;
}

TEST(LogText, SplitsAtBreaks) {
  struct Case {
    const char* name;
    std::initializer_list<std::string_view> calls;
    const char* expected;
  } cases[] = {
      {"crlf is one break", {"one\r\ntwo"}, "H|one\nH|two"},
      {"lfcr is one break", {"one\n\rtwo\n"}, "H|one\nH|two\n"},
      {"lone cr", {"a\rb"}, "H|a\nH|b"},
      {"two breaks give an empty line", {"a\n\nb"}, "H|a\n\nH|b"},
      {"crlf crlf", {"a\r\n\r\nb"}, "H|a\n\nH|b"},
      {"line built by two calls", {"File size: ", "12 KB\n"}, "H|File size: 12 KB\n"},
      {"leading break", {"\n----- x -----\n"}, "\nH|----- x -----\n"},
      {"empty text", {""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.calls), c.expected) << c.name;
  // A call that continues an unfinished line writes no header.
  EXPECT_EQ(Render({"tail\n"}, false), "tail\n");
}

}  // namespace
}  // namespace ox
