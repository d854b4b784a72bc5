/*
 * Checks the guide's text rules with GoogleTest on literal strings, so no window or movie is
 * needed. The cases follow a text both ways: arguments escaped into invocations, then entities,
 * arguments and events read back out of calls. A last group builds the programme-information
 * address from such values. Several inputs are hostile or cut short, and the expected result pins
 * what stays plain text, what stays unread and what is refused.
 */
#include "core/ui/guide_rules.h"

#include <gtest/gtest.h>

namespace ox::guide {
namespace {

TEST(GuideTexts, InvocationsEscapeTheirArguments) {
  EXPECT_EQ(InvokeSetAppServerBaseUrl(L"http://epg.example/a?b=1&c=<2>"),
            L"<invoke name=\"SetAppServerBaseUrl\" returntype=\"xml\"><arguments><string>"
            L"http://epg.example/a?b=1&amp;c=&lt;2&gt;</string></arguments></invoke>");
  // A line-up id that would close the element and add an argument stays text.
  EXPECT_EQ(InvokeLoadEpgData(L"A</string><string>x", L"2026-12-15 10:30", L"", L"", L""),
            L"<invoke name=\"LoadEpgData\" returntype=\"xml\"><arguments>"
            L"<string>A&lt;/string&gt;&lt;string&gt;x</string><string>2026-12-15 10:30</string>"
            L"<string></string><string></string><string></string></arguments></invoke>");
  EXPECT_EQ(EscapeXml(L"\"it's\""), L"&quot;it&apos;s&quot;");
}

TEST(GuideTexts, Unescape) {
  // Decoding is a single pass: &amp;amp; gives &amp; and not a bare ampersand. References that
  // name no usable character stay as written: 0, the surrogate D800, and 1114112, which is
  // 0x110000, one past the last Unicode code point.
  struct Case {
    const wchar_t *in, *out;
  } cases[] = {
      {L"a &amp; b", L"a & b"}, {L"&lt;&gt;&quot;&apos;", L"<>\"'"}, {L"&#65;&#x42;", L"AB"},
      {L"&unknown; &", L"&unknown; &"}, {L"&#xD800;", L"&#xD800;"}, {L"&#0;", L"&#0;"},
      {L"&#1114112;", L"&#1114112;"}, {L"&amp", L"&amp"}, {L"&amp;amp;", L"&amp;"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeXml(c.in), c.out) << c.in;
}

TEST(GuideCalls, ArgumentsAreReadInOrder) {
  std::wstring request = L"<arguments><number>7</number><string>a</string><string>b &amp; c</string></arguments>";
  EXPECT_EQ(ReadArgument(&request, L"string"), L"a");
  EXPECT_EQ(ReadArgument(&request, L"number"), L"");  // the number lay before: gone
  EXPECT_EQ(ReadArgument(&request, L"string"), L"b & c");
  EXPECT_EQ(request, L"</arguments>");
  // With no closing tag the result is empty and the text keeps its length, which is how a reading
  // loop knows to stop.
  std::wstring open = L"<string>no end";
  EXPECT_EQ(ReadArgument(&open, L"string"), L"");
  EXPECT_EQ(open, L"<string>no end");
}

TEST(GuideCalls, Events) {
  Call info = ParseCall(
      L"<invoke name=\"onProgramInfoRequested\" returntype=\"xml\"><arguments><number>12</number>"
      L"<string>EP1</string><string>SH0123</string><string>  The News at Ten </string></arguments></invoke>");
  EXPECT_EQ(info.event, Event::kProgramInfo);
  EXPECT_EQ(info.tmsId, L"SH0123");
  EXPECT_EQ(info.name, L"  The News at Ten ");
  // Capitals and the x on either side show that the event name is found inside the invoked name,
  // whatever its case.
  Call watch = ParseCall(L"<invoke name=\"xONCHANNELSELECTEDx\"><arguments><number>205</number></arguments></invoke>");
  EXPECT_EQ(watch.event, Event::kWatch);
  EXPECT_EQ(watch.number, L"205");
  // A string argument does not stand in for the missing number; the event is still reported.
  Call noNumber = ParseCall(L"<invoke name=\"onProgramWatchRequested\"><arguments><string>5</string></arguments></invoke>");
  EXPECT_EQ(noNumber.event, Event::kWatch);
  EXPECT_EQ(noNumber.number, L"");
  EXPECT_EQ(ParseCall(L"<invoke name=\"onEpgApplicationLoaded\"/>").event, Event::kApplicationLoaded);
  EXPECT_EQ(ParseCall(L"<invoke name=\"somethingElse\"/>").event, Event::kNone);
  EXPECT_EQ(ParseCall(L"<invoke name=\"onChannelSel").event, Event::kNone);
  EXPECT_EQ(ParseCall(L"").event, Event::kNone);
}

TEST(GuideCalls, ProgramInfoAddress) {
  EXPECT_EQ(ProgramInfoUrl(L"http://info.example/p", L"SH01", L"  The News at Ten "),
            L"http://info.example/p?tms_id=SH01&name=The+News+at+Ten");
  // Values cannot add parameters or leave the query.
  EXPECT_EQ(ProgramInfoUrl(L"https://info.example/p", L"1&admin=1", L"a#b/c\xE9"),
            L"https://info.example/p?tms_id=1%26admin%3D1&name=a%23b%2Fc%C3%A9");
  // The last base has an accepted scheme but a blank in it, so the scheme alone is not enough.
  for (const wchar_t* base : {L"file:///c:/windows/system32/calc.exe", L"javascript:alert(1)",
                              L"cmd.exe", L"", L"http://a b/"})
    EXPECT_FALSE(ProgramInfoUrl(base, L"1", L"x")) << base;
}

}  // namespace
}  // namespace ox::guide
