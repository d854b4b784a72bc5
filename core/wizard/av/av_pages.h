// The AV pages of the setup wizard: the country in which the box's tuner
// and source devices are used, and (later in the road) the input to set
// up. Shown only with the AV task.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/wizard/av/av_input_layout.h"
#include "core/wizard/setup/wizard_sheet.h"
#include "framework/gdi/gdi.h"

namespace ox::wizard {

// Cookies of the AV pages' box actions.
constexpr uint32_t kCookieResetInput = 4100;
constexpr uint32_t kCookieSelectInput = 4103;
constexpr uint32_t kCookieSetCountry = 4106;

// Writes the given part bits of one input of the edited configuration
// (-1: its current input) through the wizard's session; false without one.
bool ApplyInputConfig(CWizardDlg* sheet, uint8_t bits, int input, uint32_t cookie);
// Whether the box's IR board code is in the country's "IR.Compatibility"
// list of the country file (falling back to "Country.default").
bool IsIrCompatible(const BoxConfig& config, uint32_t country);

class CWzAvCountry : public CPgBase {
 public:
  CWzAvCountry();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateControls() override;
  bool CanGoNext() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnNotify(const NMHDR& header) override;

 private:
  void Fill();
  uint32_t Selected() const;
  // The input whose country the page sets: the first RF input, else the
  // current one.
  int CountryInput() const;
  bool LimitedIr(uint32_t country) const;
  bool chosen_ = false;  // the user picked another country
};

// The inputs of the box beside a picture of its back panel: choosing one
// (in the list or on the picture) makes it the current input on the box;
// a configured input can be reset.
class CWzAvInput : public CPgBase {
 public:
  CWzAvInput();
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool CanGoNext() override;
  const wchar_t* GetHint(std::wstring* text) override;
  void OnActionCompleted(COstrelBoxAction* action) override;
  OptResult OnNotify(const NMHDR& header) override;

  // The page's own rectangle of the reset link of a row (empty without).
  RECT ResetRect(int row) const;

 protected:
  OptResult OnPaint() override;
  OptResult OnLButtonDown(UINT flags, POINT point) override;
  OptResult OnSetCursor(HWND window, UINT hitTest, UINT message) override;

 private:
  void Fill();
  void Choose(int input);
  void Reset();
  bool OverReset(POINT screen) const;
  int SelectedInput() const;
  void DrawRow(NMLVCUSTOMDRAW& draw);
  void DrawPicture(HDC dc);
  std::array<std::array<int, 2>, kConnectorCount> Sizes() const;

  AvInputLayout layout_;
  RECT picture_ = {};
  CBitmap background_;
  CBitmap connectors_[kConnectorCount];
  CFont underline_;
  static constexpr int kRowHeight = 24;
};

}  // namespace ox::wizard
