/*
 * Turns a box's product and hardware numbers into test file names, and the text or numbers of a
 * step into the codes and limits a run uses. Unmatched text and out-of-range numbers give a fixed
 * fallback, not an error. The functions share no state, so they can be called in any order.
 */
#include "core/wizard/mfg/mfg_rules.h"

#include <cstdio>

namespace ox::wizard::mfg {
namespace {

bool SameIgnoringCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast keeps a byte above 127 from turning negative where char is signed. Only ASCII
    // letters are folded below.
    char16_t x = a[i], y = static_cast<unsigned char>(b[i]);
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

// A format with one number ignores b. The longest name, with two 11-character ints, still fits the
// buffer.
std::string FileName(const char* format, int a, int b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  return buffer;
}

}  // namespace

std::vector<std::string> TestFileNames(int product, int hardwareMajor, int hardwareMinor) {
  std::vector<std::string> names;
  names.push_back(FileName("MfgTest_%02d_%d.cfg", product, hardwareMinor));
  // Product 8, hardware 3.1 gives MfgTest_08_1.cfg, MfgTest_08_3.cfg, then MfgTest_08.cfg.
  if (FileName("%02d", product, 0) == "08")
    names.push_back(FileName("MfgTest_%02d_%d.cfg", product, hardwareMajor));
  names.push_back(FileName("MfgTest_%02d.cfg", product, 0));
  return names;
}

int InputKindOfName(std::u16string_view text) {
  static constexpr struct {
    const char* name;
    int kind;
  } kKinds[] = {{"COAX", 3}, {"SVIDEO", 1}, {"COMPOSITE", 2}, {"COMPONENT", 4}};
  for (const auto& k : kKinds)
    if (SameIgnoringCase(text, k.name)) return k.kind;
  return -1;
}

uint8_t AudioSelectionOfName(std::u16string_view text) {
  return SameIgnoringCase(text, "SPDIF") ? 2 : 0;
}

int HdFormatOfName(std::u16string_view text) {
  if (text.empty()) return 0;
  static constexpr const char* kFormats[] = {"60Hz-480i", "60Hz-480p", "60Hz-720p", "60Hz-1080i",
                                             "50Hz-576i", "50Hz-576p", "50Hz-720p", "50Hz-1080i"};
  // The result is the position plus one, since 0 means no check; reordering the table changes the
  // codes.
  for (int i = 0; i < 8; ++i)
    if (SameIgnoringCase(text, kFormats[i])) return i + 1;
  return kInvalidHdFormat;
}

int SourceTypeOfName(std::u16string_view text) {
  // Case matters here, unlike in the other lookups.
  if (text == u"antenna-analog") return 32;
  if (text == u"antenna-digital" || text == u"antenna-dvbt") return 34;
  return -1;
}

int RestartDelayMs(int value) { return value >= 3000 && value <= 30000 ? value : 10000; }

int LearnTimeoutSeconds(int value) {
  // The cast wraps before the range check: 266 becomes 10 and stays, 256 becomes 0 and gives 20.
  const int seconds = static_cast<uint8_t>(value);
  return seconds >= 5 && seconds <= 90 ? seconds : 20;
}

bool IsValidKeyCode(int code) { return code >= 0 && code <= 254; }

const char* AnswerName(int answer) {
  switch (answer) {
    case 0: return "YES";
    case 1: return "NO";
    case 2: return "PROBLEMS";
    default: return "UNKNOWN";
  }
}

AnswerCount CountAnswers(const std::vector<int>& answers) {
  AnswerCount count;
  for (int answer : answers) {
    if (answer == 1) ++count.failed;
    if (answer == 2) ++count.problems;
  }
  return count;
}

}  // namespace ox::wizard::mfg
