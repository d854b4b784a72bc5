// The decisions of the setup wizard that need no window: which tasks a run
// may offer, what the apply page writes, what a cancel asks, which result
// text the finish page shows, the checks of the name and password fields,
// the country form of a text key and the manufacturing summary. Portable:
// the sheet (wizard_sheet.h) keeps one WizardState and asks these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/box/box_config.h"

namespace ox::wizard {

// Task bits (bits 8 to 15 of the sheet's task bits, and of a requested mask).
enum WizardTask : uint32_t {
  kTaskNameAndPasswords = 0x100,
  kTaskAvInputs = 0x200,
  kTaskRemoteAccess = 0x400,
  kTaskFirmware = 0x800,
  kTaskBits = 0xFF00,
};

// The capability that carries remote access.
constexpr int kRemoteAccessCapability = 11;
// The discovery status bit of a box that has never been set up.
constexpr uint32_t kBoxStatusUnconfigured = 0x10;
// Failure codes the wizard tells apart.
constexpr uint32_t kWrongPassword = 0x93260002;
constexpr uint32_t kAuthenticationRefused = 0x92340068;
constexpr uint32_t kBoxInUse = 0x93260013;
// E_ABORT and E_FAIL without windows.h.
constexpr int32_t kResultAborted = static_cast<int32_t>(0x80004004);
constexpr int32_t kResultFailed = static_cast<int32_t>(0x80004005);

// The tasks a box may be given: all for a box found on the local network;
// otherwise no remote access, and firmware only with its feature switch.
uint32_t GetAllowedWizardTasks(uint32_t mask, bool foundLocally, bool firmwareSwitch);

// What FilterTasks knows of the run.
struct TaskContext {
  bool hasBox = false;
  bool foundLocally = false;
  bool firmwareSwitch = false;
  const BoxConfig* baseline = nullptr;  // null or empty: not read yet
};
uint32_t FilterTasks(uint32_t mask, const TaskContext& context);

// A radio index of the task page as its task bit (0 for others).
uint32_t TaskOfRadio(int index);

// What a cancel does: close at once, or ask one of two questions.
enum class CancelQuestion { kNone, kUnconfigured, kChanges, kWritten };

// The wizard's copies of the box configuration and what became of them.
class WizardState {
 public:
  int mode = 0;                // 0 first run, 1 reconfigure, 2 manufacturing test
  uint32_t requestedMask = 0;  // mode 1: the tasks asked for
  uint32_t boxStatus = 0;      // the current box's discovery status word
  BoxConfig baseline;          // as read (and, after Back from the finish page, as written)
  BoxConfig edited;            // what the pages change
  BoxConfigMask pending, applied;
  // Every part a write of this run put on the box (the apply page's and the
  // pages that write at once alike), until the next full read.
  BoxConfigMask written;
  int32_t result = 0;
  std::u16string resultText;
  bool firmwareUpdated = false;

  bool Unconfigured() const { return (boxStatus & kBoxStatusUnconfigured) != 0; }
  // Takes a configuration a full read delivered: the writable parts into
  // both copies (the capabilities too, read with the rest), the passwords
  // and tuning of an unconfigured box cleared from the edited one, the
  // masks, result and text cleared.
  void TakeConfig(const BoxConfig& read);
  // The parts the apply page writes: the writable parts that differ,
  // without the video and audio bits of the inputs; the applied mask
  // starts afresh.
  BoxConfigMask GetDiffMask();
  // Back from the finish page: what was written becomes the baseline.
  void ResetChanges();
  CancelQuestion ConfirmCancelQuestion() const;
  // The language key of the finish page's text when no text was set (a
  // cancelled run that wrote something has a text with a %s for WrittenKeys).
  const char* ResultTextKey() const;
};

// The language keys naming what a mask of written parts holds, in the
// order the texts list them.
std::vector<const char*> WrittenKeys(const BoxConfigMask& written);

// A checked field: the value to store (trimmed) or the message.
struct FieldCheck {
  int kind = 0;             // 0 good, 1 warning, 2 error
  const char* key = "";     // the message's language key
  int limit = 0;            // the number the message is formatted with (0: none)
  std::u16string value;     // the trimmed text
  bool ok() const { return kind == 0; }
};

std::u16string Trim(std::u16string_view text);
// The login page's password (empty is refused; at most 15 characters).
FieldCheck CheckLoginPassword(std::u16string_view text);
// The box name (not blank; at most 31 characters).
FieldCheck CheckBoxName(std::u16string_view text);
// One account's entry and verify edits.
FieldCheck CheckPasswordPair(std::u16string_view entry, std::u16string_view verify);
// The two accounts together: equal passwords are refused unless both still
// hold the placeholder.
FieldCheck CheckPasswordsDiffer(std::u16string_view admin, std::u16string_view guest,
                                std::u16string_view placeholder);

constexpr int kMaxPasswordLength = 15;
constexpr int kMaxBoxNameLength = 31;

// A text key for one country: "key.<id>"; the key itself for country 0.
std::string CountryKey(std::string_view key, uint32_t country);
// The integer a page's section answers when the key is absent there.
constexpr int kIntNotSet = -14982;
// An integer looked up in the page's section, then in the default one.
int PageInt(int pageAnswer, int defaultAnswer);

// The nearest of 0, 500 and 1000 ms; on equal distance the smaller.
int SnapDelay(int value);

// The box warning before a firmware upload. The one production range it
// covers is set by two hardware addresses (12 hexadecimal digits each, the
// settings SetupWizard/BoxWarningFirst and BoxWarningLast); with either
// unset or unreadable no box is warned about.
struct HardwareRange {
  uint64_t first = 0, last = 0;  // as 48-bit numbers, both excluded
};
// A hardware address of 12 hexadecimal digits as a 48-bit number.
bool ParseHardwareAddress(std::u16string_view text, uint64_t* out);
bool ParseHardwareRange(std::u16string_view first, std::u16string_view last, HardwareRange* out);
// Whether a box needs the warning: no product code (00 00 00), firmware
// below 1.0.2 and a 6-byte hardware address strictly inside the range.
bool NeedsBoxWarning(const BoxConfig& box, const HardwareRange* range);

// The one-second timer of a page that counts down (busy state 100) or
// waits for its box to come back after a restart (busy state 101).
constexpr int kBusyCountdown = 100;
constexpr int kBusyComeBack = 101;
constexpr int kComeBackLimitSeconds = 300;
enum class WaitStep { kNone, kProgress, kCountdownEnded, kCameBack, kTimedOut };
struct WaitTick {
  WaitStep step = WaitStep::kNone;
  uint64_t elapsedSeconds = 0;  // what the progress bar shows
};
// busy: the page's busy state; startMs and nowMs: clock readings in
// milliseconds; limitSeconds: the countdown's; boxBack: the box answered
// discovery after it was marked as awaiting it.
WaitTick NextWaitTick(int busy, uint64_t startMs, uint64_t nowMs, int limitSeconds, bool boxBack);

// The manufacturing summary. answers: one per manufacturing page, -1 for a
// page that did not take part, 1 failed, 2 problems, 0 passed.
struct TestSummary {
  int failed = 0;
  int problems = 0;
};
TestSummary CountTestAnswers(const std::vector<int>& answers);

}  // namespace ox::wizard
