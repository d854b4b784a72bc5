/*
 * Pure decision code behind the setup wizard: it reads no window, clock or setting itself, so
 * callers pass in texts, times and flags. WizardState compares a baseline configuration with an
 * edited copy. TakeConfig fills both, GetDiffMask works out what to write, and ResetChanges moves
 * what reached the box into the baseline. The masks of applied and written parts also steer the
 * cancel question and the result text. The remaining functions keep no state and turn field texts,
 * addresses or timer readings into small result values.
 */
#include "core/wizard/setup/wizard_rules.h"

#include <cstdlib>

namespace ox::wizard {

uint32_t GetAllowedWizardTasks(uint32_t mask, bool foundLocally, bool firmwareSwitch) {
  if (foundLocally) return mask;
  mask &= ~kTaskRemoteAccess;
  if (!firmwareSwitch) mask &= ~kTaskFirmware;
  return mask;
}

// A run without a box is treated like a box not found locally: 0xFF00 without the firmware switch
// becomes 0xF300.
uint32_t FilterTasks(uint32_t mask, const TaskContext& context) {
  if (!context.hasBox || !context.foundLocally) {
    mask &= ~kTaskRemoteAccess;
    if (!context.firmwareSwitch) mask &= ~kTaskFirmware;
  }
  // An empty mask means the configuration has not been read yet, so a missing capability proves
  // nothing and the task stays.
  const BoxConfig* config = context.baseline;
  if (config && !config->mask.IsEmpty() && (mask & kTaskRemoteAccess) &&
      !config->HasCapability(kRemoteAccessCapability))
    mask &= ~kTaskRemoteAccess;
  return mask;
}

uint32_t TaskOfRadio(int index) {
  switch (index) {
    case 0: return kTaskNameAndPasswords;
    case 1: return kTaskAvInputs;
    case 2: return kTaskRemoteAccess;
    case 3: return kTaskFirmware;
    default: return 0;
  }
}

// boxStatus must be set before this call, because Unconfigured() decides whether the edited
// passwords are cleared. The baseline keeps the passwords as read, so a cleared one that was not
// empty counts as a change.
void WizardState::TakeConfig(const BoxConfig& read) {
  BoxConfigMask all(kBoxConfigReadAll);
  baseline.CopyFrom(read, all);
  edited.CopyFrom(read, all);
  if (Unconfigured()) edited.ClearPasswordsAndTuning();
  pending = BoxConfigMask();
  applied = BoxConfigMask();
  written = BoxConfigMask();
  result = 0;
  resultText.clear();
}

// Starting the applied mask afresh leaves written alone, so earlier writes of the run still count
// for a cancel.
BoxConfigMask WizardState::GetDiffMask() {
  pending = baseline.Diff(edited, BoxConfigMask(kBoxConfigWriteAll));
  for (uint8_t& bits : pending.inputs) bits &= static_cast<uint8_t>(~(kInputVideo | kInputAudio));
  applied = BoxConfigMask();
  return pending;
}

void WizardState::ResetChanges() {
  if (mode == 1) requestedMask = 0;
  // The copy needs both masks, so it has to come before they are cleared below. Edits outside them
  // stay different from the baseline and turn up in the next diff.
  BoxConfigMask onBox = applied;
  onBox.Merge(written);
  baseline.CopyFrom(edited, onBox);
  pending = BoxConfigMask();
  applied = BoxConfigMask();
  written = BoxConfigMask();
  result = 0;
  resultText.clear();
  firmwareUpdated = false;
}

// The order matters: something already on the box outranks the unconfigured state, which outranks
// plain edits. This diff keeps the video and audio bits that GetDiffMask drops, so such an edit
// alone still asks.
CancelQuestion WizardState::ConfirmCancelQuestion() const {
  if (!written.IsEmpty()) return CancelQuestion::kWritten;
  if (Unconfigured()) return CancelQuestion::kUnconfigured;
  if (baseline.Diff(edited, BoxConfigMask(kBoxConfigWriteAll)).IsEmpty())
    return CancelQuestion::kNone;
  return CancelQuestion::kChanges;
}

const char* WizardState::ResultTextKey() const {
  bool first = Unconfigured();
  // Only an abort mentions written parts; any other failure gets the error text even after a
  // write.
  if (result == kResultAborted && !written.IsEmpty())
    return first ? "finish.first.time.cancel.written" : "finish.cancel.written";
  if (result == kResultAborted) return first ? "finish.first.time.cancel" : "finish.cancel";
  if (result != 0) return first ? "finish.first.time.error" : "finish.error";
  return first ? "finish.first.time.ok" : "finish.ok";
}

std::vector<const char*> WrittenKeys(const BoxConfigMask& written) {
  std::vector<const char*> keys;
  if (written.parts & kPartGeneral) keys.push_back("written.name");
  if (written.parts & kPartNetwork) keys.push_back("written.network");
  if (written.parts & (kPartServer | kPartWanAccess | kPartRouter)) keys.push_back("written.remote");
  if (written.accounts[0] || written.accounts[1]) keys.push_back("written.passwords");
  if (written.parts & kPartInputSelection) keys.push_back("written.input");
  // One changed input is enough, and the break keeps the key from being listed once per input.
  for (uint8_t bits : written.inputs) {
    if (bits) {
      keys.push_back("written.inputs");
      break;
    }
  }
  return keys;
}

std::u16string Trim(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

namespace {

FieldCheck Fail(int kind, const char* key, int limit = 0) {
  FieldCheck check;
  check.kind = kind;
  check.key = key;
  check.limit = limit;
  return check;
}

FieldCheck Good(std::u16string value) {
  FieldCheck check;
  check.value = std::move(value);
  return check;
}

}  // namespace

FieldCheck CheckLoginPassword(std::u16string_view text) {
  std::u16string value = Trim(text);
  if (value.empty()) return Fail(2, "error.no.password");
  if (value.size() > kMaxPasswordLength) return Fail(2, "error.pwd.length", kMaxPasswordLength);
  return Good(std::move(value));
}

FieldCheck CheckBoxName(std::u16string_view text) {
  std::u16string value = Trim(text);
  if (value.empty()) return Fail(2, "error.no.name");
  if (value.size() > kMaxBoxNameLength) return Fail(2, "error.name.length", kMaxBoxNameLength);
  return Good(std::move(value));
}

// Both edits are trimmed before comparing, so " abc " matches "abc". Two blank edits match and
// give only a warning (kind 1), unlike the errors above.
FieldCheck CheckPasswordPair(std::u16string_view entry, std::u16string_view verify) {
  std::u16string a = Trim(entry), b = Trim(verify);
  if (a != b) return Fail(2, "id.error.pwd.match");
  if (a.size() > kMaxPasswordLength) return Fail(2, "id.error.pwd.length", kMaxPasswordLength);
  if (a.empty()) return Fail(1, "id.error.pwd.zero");
  return Good(std::move(a));
}

FieldCheck CheckPasswordsDiffer(std::u16string_view admin, std::u16string_view guest,
                                std::u16string_view placeholder) {
  if (admin == guest && admin != placeholder) return Fail(1, "id.error.pwd.different");
  return Good(std::u16string(admin));
}

std::string CountryKey(std::string_view key, uint32_t country) {
  std::string out(key);
  if (!key.empty() && country != 0) out += "." + std::to_string(country);
  return out;
}

int PageInt(int pageAnswer, int defaultAnswer) {
  return pageAnswer != kIntNotSet ? pageAnswer : defaultAnswer;
}

int SnapDelay(int value) {
  // Widening to long long keeps the subtraction from overflowing at the lowest int. The strict
  // comparison below leaves ties with the smaller step: 250 gives 0 and 750 gives 500.
  auto distance = [value](int step) { return std::llabs(static_cast<long long>(value) - step); };
  int best = 0;
  for (int step : {500, 1000})
    if (distance(step) < distance(best)) best = step;
  return best;
}

TestSummary CountTestAnswers(const std::vector<int>& answers) {
  TestSummary summary;
  for (int answer : answers) {
    if (answer == 1) ++summary.failed;
    if (answer == 2) ++summary.problems;
  }
  return summary;
}

bool ParseHardwareAddress(std::u16string_view text, uint64_t* out) {
  if (text.size() != 12) return false;
  uint64_t value = 0;
  for (char16_t c : text) {
    int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : -1;
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  *out = value;
  return true;
}

bool ParseHardwareRange(std::u16string_view first, std::u16string_view last, HardwareRange* out) {
  // Parsing into a local leaves the caller's range untouched when either text is bad. The order of
  // the two is not checked; a reversed range simply contains no address.
  HardwareRange range;
  if (!ParseHardwareAddress(first, &range.first) || !ParseHardwareAddress(last, &range.last)) return false;
  *out = range;
  return true;
}

bool NeedsBoxWarning(const BoxConfig& box, const HardwareRange* range) {
  static const uint8_t kNoCode[3] = {0, 0, 0};
  if (!range || !box.IsProductCode(kNoCode) || box.mac.size() != 6) return false;
  if (CombineVersion(box.firmwareVersion[0], box.firmwareVersion[1], box.firmwareVersion[2]) >=
      CombineVersion(1, 0, 2))
    return false;
  uint64_t mac = 0;
  // The first byte ends up highest, as in the parsed texts: 00 1A 2B 3C 4D 5E becomes
  // 0x001A2B3C4D5E.
  for (uint32_t i = 0; i < 6; ++i) mac = mac << 8 | box.mac.data()[i];
  return mac > range->first && mac < range->last;
}

WaitTick NextWaitTick(int busy, uint64_t startMs, uint64_t nowMs, int limitSeconds, bool boxBack) {
  WaitTick tick;
  // The comparison guards the unsigned subtraction when the clock has gone back. Whole seconds are
  // compared with "greater than", so a 30-second limit still runs at 30999 ms and ends at 31000.
  tick.elapsedSeconds = nowMs > startMs ? (nowMs - startMs) / 1000 : 0;
  if (busy == kBusyCountdown) {
    tick.step = tick.elapsedSeconds > static_cast<uint64_t>(limitSeconds < 0 ? 0 : limitSeconds)
                    ? WaitStep::kCountdownEnded
                    : WaitStep::kProgress;
  } else if (busy == kBusyComeBack) {
    // Checked before the time limit, so a box that returns after 400 seconds still counts as back.
    if (boxBack)
      tick.step = WaitStep::kCameBack;
    else if (tick.elapsedSeconds > static_cast<uint64_t>(kComeBackLimitSeconds))
      tick.step = WaitStep::kTimedOut;
    else
      tick.step = WaitStep::kProgress;
  }
  return tick;
}

}  // namespace ox::wizard
