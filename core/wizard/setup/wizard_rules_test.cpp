// The wizard's decisions without windows: tasks, the apply mask, Back from
// the finish page, cancel questions, result texts, field checks, country
// keys, the integer sentinel, the key delay, the manufacturing summary, the
// box warning before a firmware upload and the waiting pages' timer.
#include "core/wizard/setup/wizard_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ox::wizard {
namespace {

// A read configuration with a capability block whose remote-access bit is
// as given (the block's second flag byte 0x10 takes remote access away).
BoxConfig ReadConfig(bool remoteAccess) {
  BoxConfig c;
  c.name = u"Den";
  c.inputCount = 2;
  c.mask = BoxConfigMask(kBoxConfigReadAll);
  std::vector<uint8_t> block(88, 0);
  block[32 + 17] = remoteAccess ? 0 : 0x10;
  c.capabilities.Assign(block.data(), block.size());
  return c;
}

TEST(WizardRulesTest, TasksByWhereTheBoxWasFoundAndItsCapabilities) {
  EXPECT_EQ(GetAllowedWizardTasks(0xFF00, true, false), 0xFF00u);
  EXPECT_EQ(GetAllowedWizardTasks(0xFF00, false, false), 0xF300u);
  EXPECT_EQ(GetAllowedWizardTasks(0xFF00, false, true), 0xFB00u);
  EXPECT_EQ(GetAllowedWizardTasks(0x800, false, false), 0u);

  TaskContext none;
  EXPECT_EQ(FilterTasks(0xFF00, none), 0xF300u);
  TaskContext local{true, true, false, nullptr};
  EXPECT_EQ(FilterTasks(0xFF00, local), 0xFF00u);
  TaskContext lookup{true, false, true, nullptr};
  EXPECT_EQ(FilterTasks(0xFF00, lookup), 0xFB00u);

  // Once read, the configuration's capability decides remote access.
  WizardState state;
  state.TakeConfig(ReadConfig(false));
  local.baseline = &state.baseline;
  EXPECT_EQ(FilterTasks(0xFF00, local), 0xFB00u);
  // The full read carries the capabilities into the baseline: a capable
  // box keeps the task (a copy of the writable parts alone would lose the
  // block and with it the task).
  WizardState capable;
  capable.TakeConfig(ReadConfig(true));
  local.baseline = &capable.baseline;
  EXPECT_EQ(FilterTasks(0xFF00, local), 0xFF00u);
  EXPECT_FALSE(capable.baseline.capabilities.empty());

  EXPECT_EQ(TaskOfRadio(0), 0x100u);
  EXPECT_EQ(TaskOfRadio(3), 0x800u);
  EXPECT_EQ(TaskOfRadio(4), 0u);
  EXPECT_EQ(TaskOfRadio(-1), 0u);
}

TEST(WizardRulesTest, DiffMaskLeavesVideoAndAudioAndResetMakesTheWrittenTheBaseline) {
  WizardState s;
  s.mode = 1;
  s.requestedMask = 0x100;
  s.TakeConfig(ReadConfig(true));
  EXPECT_TRUE(s.GetDiffMask().IsEmpty());

  s.edited.name = u"Kitchen";
  s.edited.inputs[1].video[0] = 99;  // video and audio are not the wizard's to write
  s.edited.inputs[1].audio[0] = 7;
  s.edited.accounts[0].password = u"newpass";
  BoxConfigMask diff = s.GetDiffMask();
  EXPECT_EQ(diff.parts, static_cast<uint32_t>(kPartGeneral));
  EXPECT_EQ(diff.accounts[0], 1);
  EXPECT_EQ(diff.accounts[1], 0);
  for (int i = 0; i < kMaxInputs; ++i) EXPECT_EQ(diff.inputs[i] & (kInputVideo | kInputAudio), 0);
  EXPECT_EQ(s.pending, diff);
  EXPECT_TRUE(s.applied.IsEmpty());

  // The apply page wrote what it found; the finish page's Back keeps it.
  s.applied.Merge(s.pending);
  s.result = kResultFailed;
  s.resultText = u"x";
  s.firmwareUpdated = true;
  s.ResetChanges();
  EXPECT_EQ(s.baseline.name, u"Kitchen");
  EXPECT_EQ(s.baseline.accounts[0].password, u"newpass");
  EXPECT_NE(s.baseline.inputs[1].video[0], 99);  // never written, so still a change
  EXPECT_EQ(s.requestedMask, 0u);
  EXPECT_EQ(s.result, 0);
  EXPECT_TRUE(s.resultText.empty());
  EXPECT_FALSE(s.firmwareUpdated);
  EXPECT_TRUE(s.pending.IsEmpty() && s.applied.IsEmpty());
  EXPECT_TRUE(s.GetDiffMask().IsEmpty());
  // Mode 0 keeps its (empty) request.
  WizardState first;
  first.requestedMask = 0x800;
  first.ResetChanges();
  EXPECT_EQ(first.requestedMask, 0x800u);
}

TEST(WizardRulesTest, CancelQuestionsAndResultTexts) {
  WizardState s;
  s.TakeConfig(ReadConfig(true));
  EXPECT_EQ(s.ConfirmCancelQuestion(), CancelQuestion::kNone);
  s.edited.name = u"Other";
  EXPECT_EQ(s.ConfirmCancelQuestion(), CancelQuestion::kChanges);
  s.edited.name = s.baseline.name;
  s.boxStatus = 0x10;
  EXPECT_EQ(s.ConfirmCancelQuestion(), CancelQuestion::kUnconfigured);

  struct Case {
    uint32_t status;
    int32_t result;
    const char* key;
  } cases[] = {
      {0, 0, "finish.ok"},
      {0, kResultAborted, "finish.cancel"},
      {0, kResultFailed, "finish.error"},
      {0x10, 0, "finish.first.time.ok"},
      {0x10, kResultAborted, "finish.first.time.cancel"},
      {0x11, static_cast<int32_t>(kWrongPassword), "finish.first.time.error"},
  };
  for (const Case& c : cases) {
    WizardState r;
    r.boxStatus = c.status;
    r.result = c.result;
    EXPECT_STREQ(r.ResultTextKey(), c.key);
  }
}

// A write that reached the box (the apply page's network part, or an AV
// page's input at once) turns the cancel question and the cancelled
// finish text into the ones that say what is on the box; the next full
// read, or Back from the finish page, starts afresh.
TEST(WizardRulesTest, ACancelAfterAWriteSaysWhatIsOnTheBox) {
  BoxConfigMask network(kPartNetwork);
  BoxConfigMask input = BoxConfigMask::InitForInput(3, kInputDescriptor);
  BoxConfigMask everything(kPartGeneral | kPartNetwork | kPartServer | kPartRouter | kPartInputSelection);
  everything.accounts[1] = 1;
  everything.inputs[0] = kInputLineup;
  struct Case {
    uint32_t status;
    BoxConfigMask written;
    const char* finishKey;
    std::vector<std::string> keys;
  } cases[] = {
      {0, network, "finish.cancel.written", {"written.network"}},
      {0x10, network, "finish.first.time.cancel.written", {"written.network"}},
      {0, input, "finish.cancel.written", {"written.inputs"}},
      {0, everything, "finish.cancel.written",
       {"written.name", "written.network", "written.remote", "written.passwords", "written.input",
        "written.inputs"}},
  };
  for (const Case& c : cases) {
    WizardState s;
    s.TakeConfig(ReadConfig(true));
    s.boxStatus = c.status;
    s.edited.name = u"Other";
    s.written = c.written;
    EXPECT_EQ(s.ConfirmCancelQuestion(), CancelQuestion::kWritten);
    s.result = kResultAborted;
    EXPECT_STREQ(s.ResultTextKey(), c.finishKey);
    std::vector<std::string> keys;
    for (const char* key : WrittenKeys(c.written)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    s.result = 0;
    EXPECT_STREQ(s.ResultTextKey(), c.status ? "finish.first.time.ok" : "finish.ok");
  }
  // Back from the finish page: the written parts are the new baseline.
  WizardState s;
  s.TakeConfig(ReadConfig(true));
  s.edited.ipAddress = 0xC0A80017;
  s.written = network;
  s.ResetChanges();
  EXPECT_TRUE(s.written.IsEmpty());
  EXPECT_EQ(s.baseline.ipAddress, 0xC0A80017u);
  EXPECT_EQ(s.ConfirmCancelQuestion(), CancelQuestion::kNone);
  // A full read starts afresh.
  s.written = input;
  s.TakeConfig(ReadConfig(true));
  EXPECT_TRUE(s.written.IsEmpty());
}

TEST(WizardRulesTest, AnUnconfiguredBoxMustGetNewPasswords) {
  BoxConfig read = ReadConfig(true);
  read.accounts[0].password = u"adminpw";
  WizardState s;
  s.boxStatus = 0x10;
  s.TakeConfig(read);
  EXPECT_EQ(s.baseline.accounts[0].password, u"adminpw");
  EXPECT_TRUE(s.edited.accounts[0].password.empty());
  EXPECT_TRUE(s.edited.accounts[1].password.empty());
}

TEST(WizardRulesTest, FieldChecks) {
  struct Case {
    FieldCheck (*check)(std::u16string_view);
    std::u16string text;
    int kind;
    const char* key;
    int limit;
    std::u16string value;
  } cases[] = {
      {CheckLoginPassword, u"  secret ", 0, "", 0, u"secret"},
      {CheckLoginPassword, u"   ", 2, "error.no.password", 0, u""},
      {CheckLoginPassword, std::u16string(15, u'p'), 0, "", 0, std::u16string(15, u'p')},
      {CheckLoginPassword, std::u16string(16, u'p'), 2, "error.pwd.length", 15, u""},
      {CheckBoxName, std::u16string(31, u'n'), 0, "", 0, std::u16string(31, u'n')},
      {CheckBoxName, std::u16string(32, u'n'), 2, "error.name.length", 31, u""},
      {CheckBoxName, u" \t ", 2, "error.no.name", 0, u""},
      {CheckBoxName, u" Den ", 0, "", 0, u"Den"},
  };
  for (const Case& c : cases) {
    FieldCheck r = c.check(c.text);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_STREQ(r.key, c.key);
    EXPECT_EQ(r.limit, c.limit);
    EXPECT_EQ(r.value, c.value);
  }

  struct Pair {
    std::u16string entry, verify;
    int kind;
    const char* key;
    std::u16string value;
  } pairs[] = {
      {u" abc ", u"abc", 0, "", u"abc"},  // blanks are dropped before the checks
      {u"abc", u"abd", 2, "id.error.pwd.match", u""},
      {std::u16string(15, u'x'), std::u16string(15, u'x'), 0, "", std::u16string(15, u'x')},
      {std::u16string(16, u'x'), std::u16string(16, u'x'), 2, "id.error.pwd.length", u""},
      {u"  ", u"", 1, "id.error.pwd.zero", u""},
  };
  for (const Pair& p : pairs) {
    FieldCheck r = CheckPasswordPair(p.entry, p.verify);
    EXPECT_EQ(r.kind, p.kind);
    EXPECT_STREQ(r.key, p.key);
    EXPECT_EQ(r.value, p.value);
  }
  const std::u16string placeholder = u"Kw4$pT9zQe2Lx7";
  EXPECT_EQ(CheckPasswordsDiffer(u"same", u"same", placeholder).kind, 1);
  EXPECT_STREQ(CheckPasswordsDiffer(u"same", u"same", placeholder).key, "id.error.pwd.different");
  EXPECT_TRUE(CheckPasswordsDiffer(placeholder, placeholder, placeholder).ok());
  EXPECT_TRUE(CheckPasswordsDiffer(u"a", u"b", placeholder).ok());
}

TEST(WizardRulesTest, CountryKeysIntegersDelaysAndSummary) {
  EXPECT_EQ(CountryKey("id.hint", 0), "id.hint");
  EXPECT_EQ(CountryKey("id.hint", 49), "id.hint.49");
  EXPECT_EQ(CountryKey("", 49), "");
  EXPECT_EQ(PageInt(kIntNotSet, 7), 7);
  EXPECT_EQ(PageInt(0, 7), 0);
  EXPECT_EQ(PageInt(-1, 7), -1);

  struct Snap {
    int in, out;
  } snaps[] = {{-5, 0}, {0, 0}, {249, 0}, {250, 0}, {251, 500}, {750, 500},
               {751, 1000}, {5000, 1000}, {-2147483647 - 1, 0}, {2147483647, 1000}};
  for (const Snap& s : snaps) EXPECT_EQ(SnapDelay(s.in), s.out) << s.in;

  TestSummary t = CountTestAnswers({-1, 0, 1, 2, 2, -1, 0});
  EXPECT_EQ(t.failed, 1);
  EXPECT_EQ(t.problems, 2);
}

// The box warning: only a box without product code, with firmware below
// 1.0.2 and a hardware address strictly inside the range set; no range set
// (the default) warns about no box at all.
TEST(WizardRulesTest, BoxWarningNeedsTheRangeSetAndTheBoxInsideIt) {
  auto box = [](std::vector<uint8_t> signature, uint16_t build, std::vector<uint8_t> mac) {
    BoxConfig c;
    std::copy(signature.begin(), signature.end(), c.productSignature);
    c.firmwareVersion[0] = 1;
    c.firmwareVersion[1] = 0;
    c.firmwareVersion[2] = build;
    c.mac.Assign(mac.data(), mac.size());
    return c;
  };
  const std::vector<uint8_t> inside = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  HardwareRange range;
  ASSERT_TRUE(ParseHardwareRange(u"001A2B000000", u"001a2bFFFFFF", &range));
  EXPECT_EQ(range.first, 0x001A2B000000u);
  EXPECT_EQ(range.last, 0x001A2BFFFFFFu);

  struct Case {
    const char* what;
    BoxConfig config;
    const HardwareRange* range;
    bool warns;
  } cases[] = {
      {"inside", box({0, 0, 0}, 1, inside), &range, true},
      {"no range set", box({0, 0, 0}, 1, inside), nullptr, false},
      {"a product code", box({0, 0, 2}, 1, inside), &range, false},
      {"firmware 1.0.2", box({0, 0, 0}, 2, inside), &range, false},
      {"the first address", box({0, 0, 0}, 1, {0x00, 0x1A, 0x2B, 0, 0, 0}), &range, false},
      {"the last address", box({0, 0, 0}, 1, {0x00, 0x1A, 0x2B, 0xFF, 0xFF, 0xFF}), &range, false},
      {"just inside", box({0, 0, 0}, 0, {0x00, 0x1A, 0x2B, 0, 0, 1}), &range, true},
      {"another block", box({0, 0, 0}, 1, {0x00, 0x1A, 0x2C, 0, 0, 1}), &range, false},
      {"a short address", box({0, 0, 0}, 1, {0x00, 0x1A, 0x2B, 0x3C, 0x4D}), &range, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsBoxWarning(c.config, c.range), c.warns) << c.what;

  // The settings' texts: empty (the default) or anything but 12 hex digits
  // sets no range.
  HardwareRange untouched{1, 2};
  for (const char16_t* bad : {u"", u"001A2B00000", u"001A2B0000000", u"001A2B00000G", u"00:1A:2B:00:00"}) {
    EXPECT_FALSE(ParseHardwareRange(bad, u"001A2BFFFFFF", &untouched));
    EXPECT_FALSE(ParseHardwareRange(u"001A2B000000", bad, &untouched));
  }
  EXPECT_EQ(untouched.first, 1u);
  EXPECT_EQ(untouched.last, 2u);
}

// The waiting pages' timer on a clock of our own: the countdown ends only
// once its limit has passed; the come-back wait ends when the box is back
// (at once, whatever the time) or after 300 seconds without it.
TEST(WizardRulesTest, CountdownAndComeBackTicks) {
  const uint64_t start = 5000000;
  struct Case {
    const char* what;
    int busy;
    uint64_t after;  // ms since the start
    int limit;
    bool back;
    WaitStep step;
    uint64_t elapsed;
  } cases[] = {
      {"countdown, first tick", kBusyCountdown, 1000, 30, false, WaitStep::kProgress, 1},
      {"countdown at its limit", kBusyCountdown, 30999, 30, false, WaitStep::kProgress, 30},
      {"countdown past its limit", kBusyCountdown, 31000, 30, false, WaitStep::kCountdownEnded, 31},
      {"countdown ignores the box", kBusyCountdown, 2000, 30, true, WaitStep::kProgress, 2},
      {"waiting", kBusyComeBack, 7000, 0, false, WaitStep::kProgress, 7},
      {"back", kBusyComeBack, 9400, 0, true, WaitStep::kCameBack, 9},
      {"back at the first tick", kBusyComeBack, 0, 0, true, WaitStep::kCameBack, 0},
      {"at 300 seconds", kBusyComeBack, 300999, 0, false, WaitStep::kProgress, 300},
      {"past 300 seconds", kBusyComeBack, 301000, 0, false, WaitStep::kTimedOut, 301},
      {"back late still counts", kBusyComeBack, 400000, 0, true, WaitStep::kCameBack, 400},
      {"not waiting", 1, 5000, 30, true, WaitStep::kNone, 5},
  };
  for (const Case& c : cases) {
    WaitTick tick = NextWaitTick(c.busy, start, start + c.after, c.limit, c.back);
    EXPECT_EQ(tick.step, c.step) << c.what;
    EXPECT_EQ(tick.elapsedSeconds, c.elapsed) << c.what;
  }
  // A clock that went back shows no time passed.
  EXPECT_EQ(NextWaitTick(kBusyComeBack, start, start - 1000, 0, false).elapsedSeconds, 0u);

  // A wait driven tick by tick: the box answers discovery 12 s in.
  uint64_t now = start;
  int ticks = 0;
  WaitTick tick;
  do {
    now += 1000;
    ++ticks;
    tick = NextWaitTick(kBusyComeBack, start, now, 0, now - start >= 12000);
  } while (tick.step == WaitStep::kProgress);
  EXPECT_EQ(tick.step, WaitStep::kCameBack);
  EXPECT_EQ(ticks, 12);
}

}  // namespace
}  // namespace ox::wizard
