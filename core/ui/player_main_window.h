// The player's main window as a run and the dialogs it opens see it: the
// application object creates it, the setup wizard asks it to let go of its
// box and to own the wizard's sheet.
#pragma once

#include <windows.h>

#include <string>

#include "framework/app/app.h"

namespace ox {

class CVXMessageBox;
class CWnd;

class IPlayerMainWindow : public IMainWindow {
 public:
  virtual ~IPlayerMainWindow() = default;
  // Creates the frame (overlapped window); false when it cannot. The window
  // posts the quit message when it is destroyed.
  virtual bool Create(int showCommand) = 0;
  // The finder id the run was started with (its command line), given before
  // Create: the window connects to that box first. Empty: none.
  virtual void SetStartFinderId(const std::wstring& finderId) {}
  // The customised message box the window shows its messages with (null
  // when it has none).
  virtual CVXMessageBox* GetMessageBox() { return nullptr; }
  // Ends the player's connection to its box (a dialog that talks to the
  // box itself, such as the setup wizard, asks first). TRUE.
  virtual BOOL Disconnect() { return TRUE; }
  // The window a dialog opened for the player is owned by (null: none).
  virtual CWnd* GetDialogParent() { return nullptr; }
};

}  // namespace ox
