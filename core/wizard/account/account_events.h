// The events of the online account dialog (core/wizard/account).
#pragma once

#include <windows.h>

namespace ox::wizard {

// What a window that the dialog runs over (the setup wizard) hears, each
// with the dialog's window.
class IWzAccountEvents {
 public:
  // Initialised, still hidden.
  virtual void OnDialogInit(HWND dialog) = 0;
  virtual void OnWizardStarted(HWND dialog) = 0;
  // About to become visible for the first time.
  virtual void OnDialogShown(HWND dialog) = 0;
  virtual void OnDialogClosing(HWND dialog) = 0;

 protected:
  ~IWzAccountEvents() = default;
};

}  // namespace ox::wizard
