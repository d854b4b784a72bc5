/*
 * Checks the formatters against literal results: the meaning of the text specifiers in wide and
 * narrow formats, the cut and exact-fit cases of the buffer forms, growth of the string forms, and
 * the code page conversions.
 */
#include "framework/text/format.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

TEST(Format, WideFormatsFollowTheCRuntime) {
  wchar_t buf[128];
  // %s and %ws in a wide format are wide texts; %hs is narrow.
  ASSERT_EQ(ox::Format(buf, 128, L"[%s|%ws|%hs|%c]", L"wide", L"also", "narrow", L'z'), 20);
  EXPECT_STREQ(buf, L"[wide|also|narrow|z]");
  // Covers padding on either side, zero-filled hexadecimal and the runtime's own I64 prefix, with
  // a value too large for 32 bits.
  ox::Format(buf, 128, L"%5d|%-4s|%08X|%I64d", 42, L"ab", 0xBEEFu, -1234567890123LL);
  EXPECT_STREQ(buf, L"   42|ab  |0000BEEF|-1234567890123");
  EXPECT_EQ(ox::FormatString(L"%s=%u", L"key", 7u), L"key=7");
}

TEST(Format, NarrowFormatsTakeWideTextWithWs) {
  char buf[64];
  ASSERT_GT(ox::Format(buf, sizeof buf, "%s %ws %S", "narrow", L"wide", L"too"), 0);
  EXPECT_STREQ(buf, "narrow wide too");
  EXPECT_EQ(ox::FormatString("Filter: %ws", L"NONE"), "Filter: NONE");
}

TEST(Format, CutOutputIsTerminated) {
  wchar_t w[6];
  // Six elements hold five characters and the terminator, so six characters are one too many and
  // five are the longest text that succeeds.
  EXPECT_EQ(ox::Format(w, 6, L"%s", L"abcdef"), -1);
  EXPECT_STREQ(w, L"abcde");
  EXPECT_EQ(ox::Format(w, 6, L"%s", L"abcde"), 5);  // fills it exactly
  EXPECT_STREQ(w, L"abcde");
  // Filled with 'x' so that the closing NUL can come from Format alone.
  char c[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ox::Format(c, 4, "%d", 123456), -1);
  EXPECT_STREQ(c, "123");
  // With a count of 0 there is no room even for a terminator.
  EXPECT_EQ(ox::Format(c, 0, "%d", 1), -1);
  // The whole-text forms grow to any length.
  std::wstring long_text(5000, L'q');
  EXPECT_EQ(ox::FormatString(L"<%s>", long_text.c_str()), L"<" + long_text + L">");
}

TEST(Format, Conversions) {
  EXPECT_EQ(ox::Utf8ToWide("A\xC3\xA9\xE2\x82\xAC"), L"A\u00E9\u20AC");
  EXPECT_EQ(ox::WideToUtf8(L"A\u00E9\u20AC"), "A\xC3\xA9\xE2\x82\xAC");
  // Plain ASCII, so the result does not hang on the machine's ANSI code page.
  EXPECT_EQ(ox::WideToAnsi(L"plain"), "plain");
  EXPECT_EQ(ox::AnsiToWide("plain"), L"plain");
  EXPECT_EQ(ox::Utf8ToWide(""), L"");
}

}  // namespace
