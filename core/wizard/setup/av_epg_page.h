// The channel line-up page of the AV setup: this program has no line-up
// service, so the page never shows; the wizard passes over it both ways.
#pragma once

#include <windows.h>

#include "core/wizard/setup/wizard_sheet.h"

namespace ox::wizard {

class CWzAvDeviceEpg : public CPgBase {
 public:
  CWzAvDeviceEpg();
  BOOL OnInitDialog() override;
  // Empties the line-up list and declines.
  BOOL OnSetActive() override;
};

}  // namespace ox::wizard
