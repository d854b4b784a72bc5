// The application object of our own platform layer: the profile file with
// the class library's profile functions over the private-profile API, the
// application name, the resource module, the message-box seam and the main
// window of each thread.
//
// A headless run must never block on a real message box: every message box
// of the program goes through ShowMessageBox, and SetMessageBoxHandler lets
// a test (or any host without a user) answer them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/routing/cmd_target.h"

namespace ox {

// ---- Message boxes -------------------------------------------------------

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
  UINT help_id = 0;
};

// Answers a message box with the button "pressed" (IDOK, IDYES ...).
using MessageBoxHandler = std::function<int(const MessageBoxRequest&)>;

// Installs the handler for the whole process (empty: the system's message
// box again) and returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a message box: through the installed handler when there is one,
// else with the system's MessageBoxW. Returns the button pressed.
int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type,
                   UINT helpId = 0);

// ---- Main window ---------------------------------------------------------

// What the core needs of the player's main window.
class IMainWindow {
 public:
  virtual HWND GetHwnd() const = 0;
  // Shows a message box owned by the main window with the application title
  // (an exclamation icon when type has none); the button pressed.
  virtual int ShowMessage(const wchar_t* text, UINT type, UINT helpId) = 0;
  // The first visible of the video, docked and full-screen frames, or null.
  virtual HWND GetActiveFrame() const = 0;
  // The embedded video player window, or null.
  virtual HWND GetVideoPlayer() const = 0;

 protected:
  ~IMainWindow() = default;
};

// The main window of the calling thread (null when none).
void SetThreadMainWindow(IMainWindow* window);
IMainWindow* GetThreadMainWindow();
// The same, under the name the player windows use.
inline IMainWindow* GetAppMainWnd() { return GetThreadMainWindow(); }

// ---- Application object --------------------------------------------------

class CAppBase {
 public:
  CAppBase();
  virtual ~CAppBase();
  CAppBase(const CAppBase&) = delete;
  CAppBase& operator=(const CAppBase&) = delete;

  // The profile file; UseProgramFolderProfile names a file of the program
  // folder (the folder of the process's program file).
  void SetProfilePath(std::wstring path) { profile_path_ = std::move(path); }
  void UseProgramFolderProfile(const wchar_t* fileName);
  const std::wstring& GetProfilePath() const { return profile_path_; }

  UINT GetProfileInt(const wchar_t* section, const wchar_t* key, int defaultValue) const;
  std::wstring GetProfileString(const wchar_t* section, const wchar_t* key,
                                const wchar_t* defaultValue = nullptr) const;
  BOOL WriteProfileInt(const wchar_t* section, const wchar_t* key, int value) const;
  // A null value deletes the key, a null key the whole section.
  BOOL WriteProfileString(const wchar_t* section, const wchar_t* key, const wchar_t* value) const;
  // Binary values are stored two letters per byte: 'A' + low nibble, then
  // 'A' + high nibble. False when the key is missing or malformed.
  bool GetProfileBinary(const wchar_t* section, const wchar_t* key, std::vector<uint8_t>* out) const;
  BOOL WriteProfileBinary(const wchar_t* section, const wchar_t* key, const void* data,
                          size_t size) const;

  // The application name: the caption of its message boxes and the value
  // of the "AppName" text macro.
  void SetAppTitle(std::wstring title) { title_ = std::move(title); }
  const std::wstring& GetAppTitle() const { return title_; }

  // The module resources (dialogs, menus, strings) are loaded from.
  void SetResourceHandle(HMODULE module) { resources_ = module; }
  HMODULE GetResourceHandle() const;

  // Asks for the application to run again (after a change of language or
  // skin); the application object decides how. The base does nothing.
  virtual void Restart() {}

  // The default message box: owned by the thread's main window (when any),
  // captioned with the application name; the help id is not used.
  virtual int DoMessageBox(const wchar_t* text, UINT type, UINT helpId);

  // Idle processing of the message loop: called while the queue is empty,
  // with count 0, 1, ... until it returns false. The base sends
  // WM_IDLEUPDATECMDUI to a visible main window and its descendants at
  // count 0 (their command states are brought up to date).
  virtual bool OnIdle(LONG count);
  // Whether a message starts a new idle period once the queue is empty
  // again. Not: a mouse move to where the mouse already was, WM_PAINT and
  // the system timer.
  virtual bool IsIdleMessage(const MSG& msg);
  // The thread's message loop with idle processing, until WM_QUIT; returns
  // the quit code.
  int RunMessageLoop();

 private:
  std::wstring profile_path_;
  std::wstring title_;
  MSG lastMouseMove_ = {};
  HMODULE resources_ = nullptr;
};

// The process-wide application object (null until one is set).
void SetApp(CAppBase* app);
CAppBase* GetApp();

// The class library's message box of the application: the application's
// DoMessageBox, or a plain message box when there is no application.
int AppDefaultMessageBox(const wchar_t* text, UINT type, UINT helpId);

// The folder of the process's program file, with a trailing backslash.
std::wstring GetProgramFolder();

// ---- Message pumping -----------------------------------------------------

// Runs the calling thread's messages until done() is true or timeoutMs
// passed; returns done(). A WM_QUIT is put back and ends the pumping.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs);
// Runs the calling thread's messages for ms milliseconds.
void PumpMessagesFor(DWORD ms);

}  // namespace ox
