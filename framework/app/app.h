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
#include <memory>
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
  // The state of the box's check box, when it has one: a handler may set it.
  int* check_state = nullptr;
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
// The same with the whole request (a null caption: the system's default).
int ShowMessageBox(const MessageBoxRequest& request, const wchar_t* caption);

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

// ---- Frames of the thread -------------------------------------------------

// Frames register here (on creation, until destroyed): the idle pass brings
// the command states of every visible frame of the thread up to date.
void AddThreadFrame(HWND frame);
void RemoveThreadFrame(HWND frame);

// ---- Application object --------------------------------------------------

class CAppBase : public CCmdTarget {
 public:
  CAppBase();
  ~CAppBase() override;

  // The profile file; UseProgramFolderProfile names a file of the program
  // folder (the folder of the process's program file).
  void SetProfilePath(std::wstring path);
  void UseProgramFolderProfile(const wchar_t* fileName);
  const std::wstring& GetProfilePath() const { return profile_path_; }

  // The reads answer from the file's sections as they were last read (each
  // section read whole at its first use), the same as the private-profile
  // functions would answer: what was read is forgotten at every write
  // through this object and whenever the file's time of last write, size
  // or creation time is no longer what it was (another process wrote it).
  // A write of the value the file has already is not made (the system's
  // would leave the file as it is). Something else of this process that
  // writes the file tells it here.
  void ProfileFileChanged() const;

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
  // The module that has resource name of type (frames load their menu,
  // accelerators and icon through it). The base: the resource module.
  virtual HMODULE FindResourceModule(const wchar_t* name, const wchar_t* type) const;

  // Asks for the application to run again (after a change of language or
  // skin); the application object decides how. The base does nothing.
  virtual void Restart() {}

  // The default message box: owned by the thread's main window (when any),
  // captioned with the application name; the help id is not used.
  virtual int DoMessageBox(const wchar_t* text, UINT type, UINT helpId);

  // Idle processing of the message loop: called while the queue is empty,
  // with count 0, 1, ... until it returns false. The base sends
  // WM_IDLEUPDATECMDUI (TRUE) at count 0 to a visible main window and its
  // descendants and to every other visible frame of the thread and its
  // descendants (their command states are brought up to date); at count 1
  // it frees the temporary window wrappers.
  virtual bool OnIdle(LONG count);
  // Whether a message starts a new idle period once the queue is empty
  // again. Not: a mouse move to where the mouse already was, WM_PAINT and
  // the system timer.
  virtual bool IsIdleMessage(const MSG& msg);
  // Offered every message before it is dispatched: the thread's tool tip
  // sees mouse messages, then the target window and its parents (up to the
  // main window) are asked, then the main window when the message is not
  // for one of its descendants. True: the message was taken.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // The thread's message loop with idle processing, until WM_QUIT; returns
  // the quit code.
  int RunMessageLoop();

  // The wait cursor: 1 shows it (counted), -1 takes one back, 0 shows it
  // again when it is on (after something else changed the cursor).
  virtual void DoWaitCursor(int code);
  void BeginWaitCursor() { DoWaitCursor(1); }
  void EndWaitCursor() { DoWaitCursor(-1); }
  void RestoreWaitCursor() { DoWaitCursor(0); }
  bool IsWaitCursorOn() const { return waitCount_ > 0; }

 protected:
  // ID_APP_EXIT: asks the main window to close.
  virtual void OnAppExit();

 private:
  std::wstring profile_path_;
  struct ProfileContent;
  std::unique_ptr<ProfileContent> profile_content_;
  std::wstring title_;
  MSG lastMouseMove_ = {};
  HMODULE resources_ = nullptr;
  int waitCount_ = 0;
  HCURSOR savedCursor_ = nullptr;
};

// The wait cursor while the object lives.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore();
};

// The process-wide application object (null until one is set).
void SetApp(CAppBase* app);
CAppBase* GetApp();

// The class library's message box of the application: the application's
// DoMessageBox, or a plain message box when there is no application.
int AppDefaultMessageBox(const wchar_t* text, UINT type, UINT helpId);

// The folder of the process's program file, with a trailing backslash.
std::wstring GetProgramFolder();

// ---- The message loop ----------------------------------------------------

struct RunOptions {
  // Give up after this long (INFINITE: never).
  DWORD timeoutMs = INFINITE;
  // Idle processing while the queue is empty.
  bool idle = true;
  // A modal loop's window: while idle it gets WM_KICKIDLE (MSGF_DIALOGBOX,
  // idle count) until it answers 0, instead of the application's OnIdle.
  HWND kickIdle = nullptr;
  // Gets WM_ENTERIDLE (MSGF_DIALOGBOX, kickIdle) when the loop goes idle.
  HWND enterIdleOwner = nullptr;
  // A nested loop puts WM_QUIT back for the loop around it.
  bool repostQuit = true;
  // While the queue is empty, done() is asked again at least this often
  // (for a wait on another thread's work, which posts nothing).
  DWORD pollMs = INFINITE;
  // Messages taken off the queue without being dispatched (true).
  std::function<bool(const MSG&)> drop;
};

enum class RunResult { kDone, kQuit, kTimeout };

// The thread's message loop (the application's and every nested one):
// messages go through the application's PreTranslateMessage (when there is
// an application) and are dispatched; idle processing runs whenever the
// queue is empty after an idle message. Runs until done() is true (checked
// after each message and each idle step), WM_QUIT (its code in *quitCode)
// or the time limit.
RunResult RunUntil(const std::function<bool()>& done, const RunOptions& options = {},
                   int* quitCode = nullptr);

// Every wait that lets the thread's messages run goes through here: runs
// them (no idle processing) until done() is true or timeoutMs passed, and
// returns done(). done() is asked after each message and at least every
// 10 ms. A WM_QUIT ends the wait and is posted again for the loop that owns
// it. With timeoutMs 0 it runs what is queued and returns. Messages for
// which drop() is true are taken off the queue and not dispatched (a wait
// that lets the user reach only its Cancel button).
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs,
                       const std::function<bool(const MSG&)>& drop = nullptr);
// Runs the calling thread's messages for ms milliseconds.
void PumpMessagesFor(DWORD ms);
// Takes the next queued message of the range first..last (of hwnd, or of any
// window with nullptr) off the queue into *msg. Every peek also hands out a
// pending WM_QUIT, whatever its range: that one is posted again for the loop
// it ends, and false is returned as for an empty queue. Loops that drop or
// drain a range of messages take them through here.
bool TakeQueuedMessage(MSG* msg, HWND hwnd, UINT first, UINT last);

}  // namespace ox
