// What the manufacturing test reads from its test files and how it judges
// a run, apart from any window: the test file names of a box, the values of
// a step's keys, the verdict names and the run's count of failed steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ox::wizard::mfg {

// The test files tried for a box, in order (names in the program folder):
// the product with its hardware minor version, for product 8 the product
// with its hardware major version, then the product alone.
std::vector<std::string> TestFileNames(int product, int hardwareMajor, int hardwareMinor);

// "InputType" (ignoring case): connector kind 3 "COAX", 1 "SVIDEO",
// 2 "COMPOSITE", 4 "COMPONENT"; -1 for any other text.
int InputKindOfName(std::u16string_view text);
// "InputSubType": the audio selection of a component input (2 "SPDIF",
// ignoring case, else 0).
uint8_t AudioSelectionOfName(std::u16string_view text);
// "HDVideoFormat" (ignoring case): 1 "60Hz-480i" ... 8 "50Hz-1080i"; 0 for
// an empty text (no check); kInvalidHdFormat for any other text.
constexpr int kInvalidHdFormat = 255;
int HdFormatOfName(std::u16string_view text);
// "SourceType": 32 "antenna-analog", 34 "antenna-digital" and
// "antenna-dvbt"; -1 (leave the input's) for any other text.
int SourceTypeOfName(std::u16string_view text);

// "RestartDelay" in milliseconds: 3000 to 30000 stay, anything else
// (the absent key's 0 too) is 10000.
int RestartDelayMs(int value);
// "timeout" of the learn step, read as a byte: 5 to 90 seconds stay,
// anything else is 20.
int LearnTimeoutSeconds(int value);
// An IR key code the box can take: 0 to 254 (a key is one byte and 255 is
// the box's "no key").
bool IsValidKeyCode(int code);

// The verdict names of the test log by answer: 0 "YES", 1 "NO",
// 2 "PROBLEMS", anything else "UNKNOWN".
const char* AnswerName(int answer);

// The counted answers of a run's steps (-1 for a step that took no part):
// how many failed (1) and how many had problems (2).
struct AnswerCount {
  int failed = 0;
  int problems = 0;
};
AnswerCount CountAnswers(const std::vector<int>& answers);

}  // namespace ox::wizard::mfg
