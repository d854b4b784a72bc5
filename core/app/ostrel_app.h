// The application object of OXCore: the run loop behind the run entry, one
// run (command line, single-instance check, core start, setup wizard or
// player, core shutdown) and the process-wide objects.
//
// What later parts of the program provide (language strings, feature
// switches, the skin and commands, the player's main window, the setup
// wizard, usage reporting, software update) is reached through
// IAppCollaborators; the defaults stand in until each part binds its own.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ui/player_main_window.h"
#include "framework/app/app.h"

namespace ox {

class COstrelBoxManager;
class CVXMessageBox;
class ProfileStore;
class SkinTheme;

class IAppCollaborators {
 public:
  virtual ~IAppCollaborators() = default;
  // The language strings; false when none can be loaded (the message was
  // shown).
  virtual bool LoadLanguage() = 0;
  virtual std::wstring GetString(const char* key) = 0;
  virtual bool IsFeatureEnabled(int id) = 0;
  virtual HRESULT CheckSystemRequirements() = 0;
  virtual HRESULT LoadSkinAndCommands() = 0;
  virtual void CloseSkinAndCommands() = 0;
  virtual std::unique_ptr<IPlayerMainWindow> CreateMainWindow() = 0;
  // Runs the setup wizard modally: its result, and whether its finish page
  // asked to start the player.
  virtual HRESULT RunWizard(int mode, bool* startPlayer) = 0;
  virtual void StartUsageReporting() = 0;
  virtual void StopUsageReporting() = 0;
  virtual void StartUpdate() = 0;
  virtual void StopUpdate() = 0;
};

// The parts bound so far (the language strings, the feature switches of the
// settings, the system requirements, the skin, the player's main window,
// usage reporting, update and the setup wizard).
std::unique_ptr<IAppCollaborators> MakeDefaultCollaborators();

// Opens the current skin (the settings' Skins/Current in the program's
// "Skin\" folder) into the application theme, checked against the
// Main/ProductID setting. When it cannot be opened the user is offered the
// edition's default skin, which on Yes becomes the current skin; when that
// fails too (or the failing skin was the default) the user is told. S_OK or
// E_FAIL. Texts and the edition come from parts.
HRESULT OpenApplicationSkin(SkinTheme& theme, IAppCollaborators& parts);

// What the system-requirement check needs to know of the machine.
struct SystemFacts {
  bool ntFamily = true;
  DWORD version = 0;  // major << 8 | minor
  // Creates (and releases) MSXML 3's DOM document.
  std::function<HRESULT()> createXmlParser;
  std::function<HRESULT(DWORD* major, DWORD* minor, wchar_t* letter)> directXVersion;
};
SystemFacts GetSystemFacts();
// S_OK when the machine can run the program; otherwise the failure, with
// the language keys whose texts, joined, make the message to show.
HRESULT CheckSystemRequirements(const SystemFacts& facts, std::vector<const char*>* messageKeys);

class COstrelApp : public CAppBase {
 public:
  COstrelApp();
  ~COstrelApp() override;

  void SetCollaborators(std::unique_ptr<IAppCollaborators> collaborators);
  IAppCollaborators& collaborators() { return *collaborators_; }

  int RunLoop(const wchar_t* commandLine, int showCommand);
  int Run(const wchar_t* commandLine, int showCommand);
  HRESULT InitCore();
  HRESULT RunPlayer(const wchar_t* commandLine, int showCommand);
  // The built-in command ids, then the skin and its commands.
  HRESULT LoadSkinAndCommands();
  void ExitCore();
  // Frames' resources: the language library, the base library, the core.
  HMODULE FindResourceModule(const wchar_t* name, const wchar_t* type) const override;
  // Sets the restart flag and ends the current run.
  void Restart() override;
  // The main window shows the application's message boxes when there is
  // one; otherwise the application's own customised message box, captioned
  // with the application title.
  int DoMessageBox(const wchar_t* text, UINT type, UINT helpId) override;
  CVXMessageBox& GetMessageBox() { return *messageBox_; }
  // Command states are also kept up to date while the main window is hidden.
  bool OnIdle(LONG count) override;
  // No idle processing after timers, held-key repeats and messages at or
  // above WM_USER.
  bool IsIdleMessage(const MSG& msg) override;

  const std::wstring& finderId() const { return finderId_; }
  bool restartFlag() const { return restart_; }

 private:
  bool restart_ = false;
  bool wizardFlag_ = false;
  bool inPlayerLoop_ = false;
  ULONG_PTR gdiplusToken_ = 0;
  std::wstring finderId_;
  std::unique_ptr<IAppCollaborators> collaborators_;
  std::unique_ptr<IPlayerMainWindow> mainWindow_;
  std::unique_ptr<CVXMessageBox> messageBox_;
};

// The process-wide objects, built once (in this order) before the first
// export runs and destroyed in reverse order at unload.
struct CoreObjects {
  COstrelApp* app = nullptr;
  ProfileStore* profile = nullptr;
  // The application skin theme, bound to the command id map.
  SkinTheme* skin = nullptr;
};
// Runs the load sequence once (first call of any export); the objects.
CoreObjects& EnsureCoreLoaded();
// Opens the program's log (rewriting it) once per load: called by the run
// when no other copy is running, so that a refused copy never touches the
// running copy's log. Nothing before it logs.
void OpenCoreLog();
// The module of OXCore (recorded by DllMain; null in test programs).
void SetCoreModule(HMODULE module);
// The reverse of EnsureCoreLoaded, at the end of the run entry (or of a
// test): the log is closed, then the objects are destroyed in the reverse
// order of their making. The next export call builds them again.
void DestroyCoreObjects();
// The names of the objects built so far, in the order they were made.
std::vector<std::string> BuiltCoreObjects();
// Told the name of each object as DestroyCoreObjects destroys it (tests).
void SetCoreUnloadObserver(std::function<void(const char*)> observer);

}  // namespace ox
