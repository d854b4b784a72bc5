// The AV set-up pages after the input page: the device on the current
// input (type, brand, model), its infra-red set-up code, the box's own
// tuner (reception and channel scan, the channels found), the external box,
// the picture and sound settings, the device that cannot be controlled, and
// the end of one input's set-up. What they share (the IR code database,
// the chosen model, the detailed-scan choice) is one AvRoad.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/wizard/avdb/av_database.h"
#include "core/wizard/setup/wizard_sheet.h"

namespace ox::wizard {

// Cookies of these pages' box actions.
constexpr uint32_t kCookieIrCode = 4101;
constexpr uint32_t kCookieSetAvType = 4104;
constexpr uint32_t kCookieDecoder = 4105;
constexpr uint32_t kCookieChannelScan = 4107;
constexpr uint32_t kCookieChangeChannel = 4110;
constexpr uint32_t kCookieChannels = 4111;

struct AvRoad {
  // The database for the IR board of the configuration read from the box,
  // opened on first use and again when the board changes; null when it
  // does not open.
  CAVDatabase* Database(CWizardDlg* sheet);
  bool DatabaseOpen(CWizardDlg* sheet) { return Database(sheet) != nullptr; }
  // The chosen model (none: the codes of the brand): with a model the
  // current input takes its digit count, enter flag, key delay and code;
  // without, the digit count, enter flag and key delay come back from the
  // configuration as read.
  void SetCurrentModel(CWizardDlg* sheet, const CAVModel* chosen);
  bool FirstTime(CWizardDlg* sheet) const;

  CAVDatabase database;
  int openedBoard = -1;
  std::optional<CAVModel> model;
  bool detailedScan = false;
  bool detailedCapability = false;
  CPgBase* inputPage = nullptr;  // where "set up another input" goes
};
using AvRoadPtr = std::shared_ptr<AvRoad>;

// Reads the given part bits of one input (-1: the current input) through
// the wizard's session; false without one.
bool ReadInputConfig(CWizardDlg* sheet, uint8_t bits, int input, uint32_t cookie);

// Device type, brand and model: a list of keys (the item data is the
// key's position in keys_).
class CWzAvKeyList : public CPgBase {
 public:
  CWzAvKeyList(UINT templateId, const char* section, AvRoadPtr road);
  BOOL OnInitDialog() override;
  bool CanGoNext() override;
  OptResult OnNotify(const NMHDR& header) override;

 protected:
  void Clear();
  void Add(const std::wstring& text, const std::wstring& key);
  // Selects the key's row (loading) or gives the chosen key (saving).
  void ExchangeKey(CDataExchange* dx, std::wstring& key);
  AvRoadPtr road_;
  std::vector<std::wstring> keys_;
};

class CWzAvDeviceType : public CWzAvKeyList {
 public:
  explicit CWzAvDeviceType(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
};

class CWzAvDeviceBrand : public CWzAvKeyList {
 public:
  explicit CWzAvDeviceBrand(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
};

class CWzAvDeviceModel : public CWzAvKeyList {
 public:
  explicit CWzAvDeviceModel(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  std::vector<CAVModel> models_;
};

// The infra-red set-up code: sent to the box (with its blob when the
// database has one), the key map read back, a test key sent.
class CWzIrSetupCode : public CPgBase {
 public:
  explicit CWzIrSetupCode(AvRoadPtr road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  bool CanGoNext() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

  std::optional<uint8_t> TestKey() const { return testKey_; }

 private:
  std::optional<CAVIRCode> EnteredCode();
  bool ChooseTestKey();
  bool TestKeyAvailable() const;
  std::wstring TestKeyName();
  bool ApplyCode();
  void WriteCode();
  bool ModelMode() const;
  AvRoadPtr road_;
  std::vector<CAVIRCode> codes_;
  CAVIRCode lastSent_;
  std::optional<uint8_t> testKey_;
  bool keyTestRequired_ = false;
  int loadedDelay_ = -1;
  uint32_t pendingEntry_ = 0;
};

class CWzAvTuner : public CPgBase {
 public:
  explicit CWzAvTuner(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  bool CanGoNext() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  void OnSessionNotify(int bits) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 private:
  int CheckedRadio() const;
  void Scan();
  void ScanEnded(bool digital);
  AvRoadPtr road_;
  bool antennaOffered_ = true;
  bool digitalShown_ = false;
};

class CWzAvChannelMap : public CPgBase {
 public:
  explicit CWzAvChannelMap(AvRoadPtr road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnNotify(const NMHDR& header) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;

 private:
  bool Digital() const;
  int SelectedNumber() const;
  AvRoadPtr road_;
  bool columns_ = false;
};

class CWzAvExternal : public CPgBase {
 public:
  explicit CWzAvExternal(AvRoadPtr road);
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 protected:
  OptResult OnTimer(UINT_PTR id) override;

 private:
  AvRoadPtr road_;
  bool active_ = false;
  bool writing_ = false;  // saving for a write: no message box
};

class CWzAvDecoderControl : public CPgBase {
 public:
  explicit CWzAvDecoderControl(AvRoadPtr road);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnCommand(UINT id, UINT code, HWND control) override;

 protected:
  OptResult OnHScroll(UINT code, UINT pos, HWND bar) override;

 private:
  AvRoadPtr road_;
  bool reset_ = false;
  bool ranges_ = false;
};

class CWzAvNoControl : public CPgBase {
 public:
  explicit CWzAvNoControl(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  AvRoadPtr road_;
};

class CWzAvSetupComplete : public CPgBase {
 public:
  explicit CWzAvSetupComplete(AvRoadPtr road);
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  LRESULT OnWizardNext() override;

 private:
  AvRoadPtr road_;
};

}  // namespace ox::wizard
