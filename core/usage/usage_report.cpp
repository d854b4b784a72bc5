/*
 * Turns one viewing session and the facts of the system into a UTF-16 XML text, and keeps finished
 * reports in a bounded queue. SessionSeconds counts both times from 1970 and subtracts, and
 * BuildUsageReport writes that figure into the Session element. The queue takes finished texts and
 * locks its mutex in each method, so threads can share it without a lock of their own.
 */
#include "core/usage/usage_report.h"

#include <cstdio>

#include "core/util/text_helpers.h"

namespace ox {

namespace {

std::u16string Widen(const char* text) {
  std::u16string out;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a value such
  // as 0xFFE9.
  for (; *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is counted from March, so a leap day falls at its end. 1970-01-01 becomes year 1969:
  // era 4, year-of-era 369, day 306, and 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t Seconds(const ReportTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

// A ReportTime left at its defaults has year 0 and so gives 0; an end earlier than the start gives
// a negative count.
int64_t SessionSeconds(const ReportTime& start, const ReportTime& end) {
  if (start.year < 1900 || end.year < 1900) return 0;
  return Seconds(end) - Seconds(start);
}

std::u16string BuildUsageReport(const UsageSession& s, const SystemReportFacts& f) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", s.start.year, s.start.month,
                s.start.day, s.start.hour, s.start.minute, s.start.second);
  std::u16string start = Widen(buffer);
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(SessionSeconds(s.start, s.end)));
  std::u16string duration = Widen(buffer);

  // Element names and keys go in as they stand, so they must be plain literals; only the values
  // pass through XmlEscape. The values are views, so their strings must live until the call
  // returns.
  std::u16string body;
  // One element: the name, then name="value" pairs, closed with " />".
  auto element = [&body](const char16_t* name,
                         std::initializer_list<std::pair<const char16_t*, std::u16string_view>> attrs) {
    body += u'<';
    body += name;
    for (const auto& [key, value] : attrs) {
      body += u' ';
      body += key;
      body += u"=\"";
      body += XmlEscape<char16_t>(value);
      body += u'"';
    }
    body += u" />";
  };
  element(u"Session", {{u"Start", start},
                       {u"Duration", duration},
                       {u"Connection", s.local ? u"Local" : u"Remote"},
                       {u"MAC", s.mac},
                       {u"Finder", s.finderId}});
  element(u"Player", {{u"ProductID", f.productId}, {u"Version", f.version}, {u"Language", f.language}});
  element(u"IE", {{u"Version", f.browserVersion}});
  element(u"Sound", {{u"Name", f.soundName}, {u"Manufacturer", f.soundManufacturer}});
  element(u"Processor", {{u"ID", f.processor}});
  element(u"Display", {{u"Name", f.displayName},
                       {u"W", f.displayWidth},
                       {u"H", f.displayHeight},
                       {u"BPP", f.displayBits},
                       {u"Version", f.displayDriverVersion}});
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(f.physicalMiB));
  std::u16string physical = Widen(buffer);
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(f.availableMiB));
  std::u16string available = Widen(buffer);
  element(u"Memory", {{u"Physical", physical}, {u"Remaining", available}});
  element(u"TimeZone", {{u"Name", f.timeZoneName}});
  element(u"System", {{u"Type", u"PC"}, {u"Model", f.systemModel}, {u"Manufacturer", f.systemManufacturer}});
  element(u"OS", {{u"Version", f.osVersion}, {u"Name", f.osName}});
  return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><ReportBody>" + body + u"</ReportBody>";
}

int ReportQueue::Add(std::u16string report) {
  std::lock_guard<std::mutex> hold(lock_);
  // With 100 waiting, the oldest leaves first, 99 remain and the second test passes; 1 would come
  // back only if one removal did not make room.
  if (reports_.size() > kMax - 1) reports_.pop_front();
  if (reports_.size() > kMax - 1) return 1;
  reports_.push_back(std::move(report));
  return 0;
}

void ReportQueue::Rotate() {
  std::lock_guard<std::mutex> hold(lock_);
  if (reports_.empty()) return;
  // One lock covers taking and putting back, so no other thread sees the queue without its head.
  std::u16string head = std::move(reports_.front());
  reports_.pop_front();
  if (reports_.size() < kMax) reports_.push_front(std::move(head));
}

void ReportQueue::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  reports_.clear();
}

size_t ReportQueue::size() {
  std::lock_guard<std::mutex> hold(lock_);
  return reports_.size();
}

std::u16string ReportQueue::Front() {
  std::lock_guard<std::mutex> hold(lock_);
  // The caller gets a copy that stays valid after the lock is released; an empty queue gives an
  // empty text.
  return reports_.empty() ? std::u16string() : reports_.front();
}

}  // namespace ox
