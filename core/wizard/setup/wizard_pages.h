// The pages of the box set-up road: welcome, the box (one found, or a
// choice), login, tasks, box name, passwords, apply and finish.
#pragma once

#include <windows.h>

#include <string>

#include "core/firmware/firmware_package.h"
#include "core/wizard/setup/wizard_sheet.h"

namespace ox::wizard {

class CPgWelcome : public CPgBase {
 public:
  CPgWelcome();
  bool CanGoBack() override { return false; }
};

// The only box the box manager knows.
class CPgOneBox : public CPgBase {
 public:
  CPgOneBox();
  BOOL OnSetActive() override;
  bool CanGoNext() override;
  void DoDataExchange(CDataExchange* dx) override;
};

// A choice among the boxes found. The list is this page's own report of
// the box manager's boxes (name and address), refreshed on box changes.
class CPgDevice : public CPgBase {
 public:
  CPgDevice();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  bool CanGoNext() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnBoxNotify(COstrelBox* box, int kind, uint32_t value) override;
  OptResult OnNotify(const NMHDR& header) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;

 private:
  void Refresh();
  void CheckEmptyList();
  ComPtr<COstrelBox> Selected();
  int hintState_ = 0;
  std::vector<ComPtr<COstrelBox>> listed_;
};

class CPgLogin : public CPgBase {
 public:
  CPgLogin();
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnSessionNotify(int bits) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  bool OnSessionFailed(HRESULT hr, const std::wstring& text) override;
  void OnIdleCheck() override;
  const wchar_t* GetHint(std::wstring* text) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  void Login();
  void ReadConfig();
  void ShowPasswordEdit();
  std::wstring password_;
};

class CPgTask : public CPgBase {
 public:
  CPgTask();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  int task_ = 0;
};

// The firmware of the box from a package file: the newest one beside the
// program (automatic kind, first run) or one the user picks (manual kind).
class CPgFirmware : public CPgBase {
 public:
  explicit CPgFirmware(int kind);
  BOOL OnSetActive() override;
  bool IsBusy() override { return BusyState() != 0 && BusyState() != 3; }
  bool CanGoNext() override;
  LRESULT OnWizardNext() override;
  BOOL OnQueryCancel() override;
  void OnSessionNotify(int bits) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  void OnBoxCameBack(bool ok) override;
  void OnWaitEnded() override;
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
  // The package's path is the one control with a tip.
  INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const override;

  std::wstring filePath;

 private:
  void Evaluate();
  bool WarningAccepted();
  int Choice();  // 1 update, 0 no update, -1 no choice yet
  int kind_;
  int state_ = -2;
  bool warningPending_ = true;
  bool warningAccepted_ = true;
  int downgradeAllowed_ = 0;
};

class CPgAdmin : public CPgBase {
 public:
  CPgAdmin();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
};

class CPgPassword : public CPgBase {
 public:
  CPgPassword();
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnIdleCheck() override;
  const wchar_t* GetHint(std::wstring* text) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;
};

class CPgApply : public CPgBase {
 public:
  CPgApply();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  LRESULT OnWizardBack() override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  void OnBoxCameBack(bool ok) override;
  const wchar_t* GetHint(std::wstring* text) override;

 private:
  BoxConfigMask pending_;
};

class CPgFinish : public CPgBase {
 public:
  CPgFinish();
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;
  BOOL OnQueryCancel() override { return TRUE; }
  void UpdateControls() override {}
};

}  // namespace ox::wizard
