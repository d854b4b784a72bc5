// The usage report of a viewing session (portable): the XML document built
// from the session and the facts of the user's system, and the bounded
// queue the reports wait in.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace ox {

struct ReportTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct UsageSession {
  ReportTime start, end;
  bool local = false;
  std::u16string mac;       // 8-4-8-4-8 hex
  std::u16string finderId;  // 8-4-8-4-8 hex
};

// What is known of the system (collected once).
struct SystemReportFacts {
  std::u16string productId, version, language, browserVersion;
  std::u16string soundName, soundManufacturer, processor;
  std::u16string displayName, displayWidth, displayHeight, displayBits, displayDriverVersion;
  std::u16string systemModel, systemManufacturer, osVersion, osName;
  // At the time of the report.
  int64_t physicalMiB = 0, availableMiB = 0;
  std::u16string timeZoneName;
};


// Whole seconds from start to end; 0 when either lies before 1900.
int64_t SessionSeconds(const ReportTime& start, const ReportTime& end);

// The report document, every value escaped.
std::u16string BuildUsageReport(const UsageSession& session, const SystemReportFacts& facts);

// At most kMax reports; adding to a full queue drops the oldest.
class ReportQueue {
 public:
  static constexpr size_t kMax = 100;
  // 0 when queued.
  int Add(std::u16string report);
  // The background round: the head is taken off and put back (dropped when
  // the queue is over its limit).
  void Rotate();
  void Clear();
  size_t size();
  std::u16string Front();

 private:
  std::mutex lock_;
  std::deque<std::u16string> reports_;
};

}  // namespace ox
