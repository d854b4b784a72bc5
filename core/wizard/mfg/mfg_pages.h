// The manufacturing-test pages of the setup wizard (mode 2): a login page
// that finds the box on the network, reads its configuration and opens the
// test file for its hardware into the core-wide test script; AV input
// pages on which the operator judges the picture of each input; video
// event pages that wait for the box to report a signal; IR pages that load
// a code blob, learn a key and send a key; a box test command page; and a
// finish page with the run's result. Each step reads its section of the
// test file and writes its verdict to the test log.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/wizard/avdb/av_codes.h"
#include "core/wizard/setup/wizard_sheet.h"

namespace ox::wizard {

// Cookies of the manufacturing test's box actions.
constexpr uint32_t kCookieMfgInput = 4181;
constexpr uint32_t kCookieMfgSelect = 4182;
constexpr uint32_t kCookieMfgLearn = 4183;
constexpr uint32_t kCookieMfgKey = 4184;
constexpr uint32_t kCookieMfgIrLoad = 4192;
constexpr uint32_t kCookieMfgCommand = 4199;
constexpr uint32_t kCookieMfgEvent = 4200;

// The test log's and the box log's tags.
constexpr char kMfgTestTag[] = "MFGTEST";
constexpr char kMfgBoxTag[] = "MFGBOX";

// Adds the manufacturing pages in their order through add; the login and
// the finish page come back.
struct MfgPageSet {
  CPgBase* login = nullptr;
  CPgBase* finish = nullptr;
};
MfgPageSet AddMfgPages(const std::function<CPgBase*(std::unique_ptr<CPgBase>)>& add);

// What every step shares: its keys in the test file, its verdict and the
// answer the run's summary counts (kept here, not only in the radios: a
// step whose window never opened has none).
class CMfgPage : public CPgBase {
 public:
  CMfgPage(UINT templateId, const char* section);

  // The step's keys ("" / defaultValue when absent).
  std::wstring Script(const wchar_t* key) const;
  int ScriptInt(const wchar_t* key, int defaultValue) const;
  // The step takes part: its section exists and holds a key.
  bool HasStepName() const;
  // The chosen radio (0, 1, 2) or -1; SetAnswer(-1) clears them.
  int GetAnswer() const { return answer_; }
  void SetAnswer(int answer);
  int TestAnswer() override { return answer_; }
  // A new box: nothing of the last one counts.
  virtual void ResetRun() { answer_ = -1; passed_ = false; }
  // The step's IR set-up code ("ir.setup.code.<board>", else
  // "ir.setup.code"); unless quiet a missing or invalid one ends the run.
  bool ReadTestIrSetupCode(CAVIRCode* code, bool quiet);
  // The edited configuration's current input (input 0 for one out of
  // range; null when the box has none).
  InputSlot* CurrentInput();
  // The header title becomes the step's "step.name" with its position
  // among the steps that take part and their count.
  void UpdateStepList();
  // Ends the run with a failure of the step's configuration.
  void ConfigError(const std::wstring& text);
  // "Test: <log.test.name>\n    Result: <name>\n" in the test log.
  void LogVerdict(const char* name);
  // The test file's name for messages.
  static std::wstring ScriptFile();

  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  LRESULT OnWizardBack() override;

 protected:
  void ShowAnswer();
  int answer_ = -1;
  bool passed_ = false;
};

class CMfgLogin : public CMfgPage {
 public:
  CMfgLogin();
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnQueryCancel() override;
  bool CanGoNext() override { return BusyState() == 3; }
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnSessionNotify(int bits) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  bool OnSessionFailed(HRESULT hr, const std::wstring& text) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;

 private:
  void LookForBox();
  void OpenTestFile();
};

class CMfgAvInput : public CMfgPage {
 public:
  explicit CMfgAvInput(const char* section);
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoNext() override { return answer_ >= 0 && !IsBusy(); }
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  std::wstring GetText(const char* key, const wchar_t* section = nullptr) override;
  int GetInt(const char* key, const wchar_t* section = nullptr) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;

 private:
  void SelectInput();
  void RestartDelay();
  void CheckFormat();
  int input_ = -1;
  int format_ = 0;
  bool waiting_ = false;
  HRESULT failedDuringWait_ = S_OK;
  std::wstring failedText_;
};

// The run-test / continue steps: the answer counted is the last run's
// outcome (0 passed, 1 not), -1 while the step took no part.
class CMfgRunPage : public CMfgPage {
 public:
  using CMfgPage::CMfgPage;
  int TestAnswer() override { return ran_ ? (passed_ ? 0 : 1) : -1; }
  void ResetRun() override { CMfgPage::ResetRun(); ran_ = false; }
  LRESULT OnWizardNext() override;
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;

 protected:
  // Runs the step again (false when it could not start).
  virtual bool Run() = 0;
  void Ran(bool passed);
  bool ran_ = false;
};

class CMfgLoadIR : public CMfgRunPage {
 public:
  CMfgLoadIR();
  BOOL OnSetActive() override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  const wchar_t* GetHint(std::wstring* text) override;

 protected:
  bool Run() override;
};

class CMfgLearnIR : public CMfgRunPage {
 public:
  CMfgLearnIR();
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  const wchar_t* GetHint(std::wstring* text) override;

 protected:
  bool Run() override;
  OptResult OnTimer(UINT_PTR id) override;

 private:
  void StopProgress();
  int key_ = -1;
  std::wstring keyName_;
  ULONGLONG learnStart_ = 0;
};

class CMfgTestIR : public CMfgPage {
 public:
  CMfgTestIR();
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoNext() override { return answer_ >= 0 && !IsBusy(); }
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void SendKey();
  int key_ = -1;
  std::wstring keyName_;
};

class CMfgTestCmd : public CMfgRunPage {
 public:
  explicit CMfgTestCmd(const char* section);
  BOOL OnSetActive() override;
  void OnActionCompleted(COstrelBoxAction* action) override;

 protected:
  bool Run() override;
};

// A digital tuner's signal: the box is switched to its RF input and the
// page waits (60 seconds at most) for the box to report the signal.
class CVideoEventTest : public CMfgTestCmd {
 public:
  explicit CVideoEventTest(const char* section);
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoNext() override { return answer_ >= 0 && !IsBusy(); }
  void UpdateControls() override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  void OnWaitTimer() override;
  void OnWaitEnded() override;

 protected:
  bool Run() override { return false; }

 private:
  int input_ = -1;
};

class CMfgFinish : public CPgBase {
 public:
  CMfgFinish();
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;
  BOOL OnQueryCancel() override { return TRUE; }
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;

 private:
  void LogComments();
  const wchar_t* icon_ = nullptr;
  std::wstring message_;
};

}  // namespace ox::wizard
