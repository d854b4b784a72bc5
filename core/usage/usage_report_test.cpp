/*
 * Checks the report text, the duration count and the queue's limit. The two document tests start
 * from one shared session and compare either the whole text or a part of it, so a change in the
 * order of elements or attributes fails the first of them. The queue test uses short texts in
 * place of real reports.
 */
#include "core/usage/usage_report.h"

#include <gtest/gtest.h>

namespace ox {
namespace {

// The session crosses a year's end: 30 seconds left in 2026 plus 60 in 2027 give the 90 expected
// in the document.
UsageSession Session() {
  UsageSession s;
  s.start = {2026, 12, 31, 23, 59, 30};
  s.end = {2027, 1, 1, 0, 1, 0};
  s.local = true;
  s.mac = u"001A2B3C-4D5E";
  s.finderId = u"00112233-4455-66778899-AABB-CCDDEEFF";
  return s;
}

TEST(UsageReportTest, DocumentInOrderWithEveryValueEscaped) {
  SystemReportFacts f;
  f.productId = u"P1";
  f.version = u"1.5.1.338";
  f.language = u"en-us.lng";
  f.browserVersion = u"8.0";
  f.soundName = u"Sound \"Pro\" <HD>";
  f.soundManufacturer = u"A & B";
  f.processor = u"CPU's";
  f.displayName = u"<script>";
  f.displayWidth = u"1024";
  f.displayHeight = u"768";
  f.displayBits = u"32";
  f.displayDriverVersion = u"1.0";
  // Unescaped, the quote would close Model and turn the rest into an attribute of its own.
  f.systemModel = u"M\" evil=\"1";
  f.systemManufacturer = u"Maker";
  f.osVersion = u"6.1.7601.2";
  f.osName = u"Microsoft Windows";
  f.physicalMiB = 4096;
  f.availableMiB = 1024;
  f.timeZoneName = u"W. Europe Standard Time";
  EXPECT_EQ(BuildUsageReport(Session(), f),
            u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><ReportBody>"
            u"<Session Start=\"2026-12-31T23:59:30Z\" Duration=\"90\" Connection=\"Local\" "
            u"MAC=\"001A2B3C-4D5E\" Finder=\"00112233-4455-66778899-AABB-CCDDEEFF\" />"
            u"<Player ProductID=\"P1\" Version=\"1.5.1.338\" Language=\"en-us.lng\" />"
            u"<IE Version=\"8.0\" />"
            u"<Sound Name=\"Sound &quot;Pro&quot; &lt;HD&gt;\" Manufacturer=\"A &amp; B\" />"
            u"<Processor ID=\"CPU&apos;s\" />"
            u"<Display Name=\"&lt;script&gt;\" W=\"1024\" H=\"768\" BPP=\"32\" Version=\"1.0\" />"
            u"<Memory Physical=\"4096\" Remaining=\"1024\" />"
            u"<TimeZone Name=\"W. Europe Standard Time\" />"
            u"<System Type=\"PC\" Model=\"M&quot; evil=&quot;1\" Manufacturer=\"Maker\" />"
            u"<OS Version=\"6.1.7601.2\" Name=\"Microsoft Windows\" />"
            u"</ReportBody>");
}

TEST(UsageReportTest, DurationBefore1900IsZeroAndRemoteConnection) {
  UsageSession s = Session();
  // One time below 1900 is enough for a duration of 0, though the end is valid.
  s.start.year = 1899;
  s.local = false;
  std::u16string report = BuildUsageReport(s, SystemReportFacts());
  EXPECT_NE(report.find(u"Duration=\"0\" Connection=\"Remote\""), std::u16string::npos);
  // 2024 is a leap year, so 29 February lies between and makes it two days, 172800 seconds.
  EXPECT_EQ(SessionSeconds({2024, 2, 28, 0, 0, 0}, {2024, 3, 1, 0, 0, 0}), 2 * 86400);
}

TEST(UsageReportTest, QueueKeepsTheNewestHundred) {
  ReportQueue queue;
  // The texts start at 0 and repeat from i = 70; the 101st add drops the first, which leaves 1 in
  // front.
  for (int i = 0; i < 101; ++i) EXPECT_EQ(queue.Add(std::u16string(1, char16_t(u'0' + i % 70))), 0);
  EXPECT_EQ(queue.size(), ReportQueue::kMax);
  EXPECT_EQ(queue.Front(), std::u16string(1, u'1'));  // the first was dropped
  // The background round never changes the length below the limit.
  queue.Rotate();
  EXPECT_EQ(queue.size(), ReportQueue::kMax);
  ReportQueue few;
  few.Add(u"a");
  few.Add(u"b");
  few.Rotate();
  EXPECT_EQ(few.size(), 2u);
  // The length alone would not show a changed order, so the head is checked too.
  EXPECT_EQ(few.Front(), u"a");
}

}  // namespace
}  // namespace ox
