// Dialogs: modal dialogs run in our own modal loop (the owner disabled,
// idle as WM_KICKIDLE to the dialog, ended by EndDialog with a result),
// modeless dialogs from templates, and data exchange between the dialog's
// controls and its members (UpdateData / DoDataExchange).
//
// A failed exchange (a value that does not parse or is out of range)
// tells the user, leaves the focus on the offending control and makes
// UpdateData answer FALSE: the failure travels as a C++ exception inside
// UpdateData only, never through a window procedure.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/window/window.h"

namespace ox {

// ---- The modal loop ----------------------------------------------------------

// Runs a modal loop for window (a dialog or a property sheet) until done()
// is true: the messages go through the application's pre-translation,
// idle time goes to the window as WM_KICKIDLE and the owner gets
// WM_ENTERIDLE. The loop ends early (false) at WM_QUIT, at the time limit
// of an installed ModalDriver, or when the window is gone.
bool RunModalLoop(CWnd& window, HWND owner, const std::function<bool()>& done);

// The owner a modal window gets: the top-level window of parent, else the
// active window of the thread, else the thread's main window.
HWND FindModalOwner(CWnd* parent);

// The owner of a modal window: disabled while the lock is held (when it
// was enabled), enabled again by Unlock (before the modal window goes, so
// that the owner gets the activation back) or at the latest by the
// destructor.
class ModalOwnerLock {
 public:
  explicit ModalOwnerLock(HWND owner);
  ~ModalOwnerLock();
  ModalOwnerLock(const ModalOwnerLock&) = delete;
  ModalOwnerLock& operator=(const ModalOwnerLock&) = delete;
  void Unlock(HWND modal);

 private:
  HWND owner_;
  bool locked_ = false;
};

// Drives modal loops in tests: each step runs inside the innermost running
// modal loop (one step per timer tick) with that loop's window. A step that
// finds the loop not yet in the state it needs calls Again() and runs again
// at the next tick (WaitFor makes such a step). A step that runs messages
// itself (waits for input it sent to take effect) is not overtaken: the
// next step waits until it has returned, unless a modal loop opened inside
// it, where the next step runs. When the time limit passes
// before the loop ends, the loop is ended (result IDABORT) and timedOut()
// answers true: no test hangs on a modal window.
class ModalDriver {
 public:
  using Step = std::function<void(CWnd& modal)>;
  explicit ModalDriver(std::vector<Step> steps, DWORD timeLimitMs = 5000);
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // A step that lets the next one run only once ready() answers true.
  static Step WaitFor(std::function<bool()> ready);
  // Called by the running step: it runs again at the next tick.
  void Again() { again_ = true; }

  bool timedOut() const { return timedOut_; }
  size_t stepsRun() const { return next_; }
  // The window text of every modal window that ran, in order.
  const std::vector<std::wstring>& loops() const { return loops_; }

  // Used by the modal loops.
  static ModalDriver* Current();
  void Enter(CWnd& modal);
  void Leave(CWnd& modal);
  bool Expired();  // true (and timed out) once the time limit passed

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  DWORD timeLimitMs_;
  DWORD started_ = 0;
  size_t next_ = 0;
  bool timedOut_ = false;
  bool again_ = false;
  size_t runningDepth_ = 0;  // the loop depth of the step running (0: none)
  UINT_PTR timer_ = 0;
  std::vector<CWnd*> stack_;
  std::vector<std::wstring> loops_;
  ModalDriver* previous_;
};

// ---- Data exchange -------------------------------------------------------------

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;  // TRUE: controls to members (and validate)
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;

  // The control of id (remembered as the one a failure puts the focus on).
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Ends the exchange as failed: when saving, the focus goes to the last
  // prepared control (an edit control's text selected).
  [[noreturn]] void Fail();
};

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct DataExchangeFailure {};

// Text of an edit (or any) control.
void DDX_Text(CDataExchange* dx, int id, std::wstring& value);
// An integer in a control's text: not an integer fails (with a message).
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
// When saving: a value outside [min, max] fails (with a message) on the
// control exchanged last.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
// Limits an edit control's text to maxChars when loading; fails when
// saving a longer text.
void DDV_MaxChars(CDataExchange* dx, const std::wstring& value, int maxChars);
// A check box: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* dx, int id, int& value);
// A group of radio buttons starting at id (up to the next WS_GROUP): the
// index of the checked one, -1 for none.
void DDX_Radio(CDataExchange* dx, int id, int& index);
// A combo box's selection: its index (-1 none).
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
// (Combo boxes and list views by item data, IP address controls: the
// program's exchange family, DDX_ComboItemData and the others of
// core/skin/toolkit/ui_helpers.h.)
// A track bar's position.
void DDX_Slider(CDataExchange* dx, int id, int& position);
// Binds control to the dialog's item id (subclassed) on the first exchange.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// ---- Dialogs -----------------------------------------------------------------------

class CDialog : public CWnd {
 public:
  CDialog() { AddDefaultCommands(); }
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : m_nIDTemplate(templateId), m_pParentWnd(parent) {
    AddDefaultCommands();
  }
  ~CDialog() override;

  // Modeless, from a template resource (of the application's resource
  // module) or from a template in memory.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL CreateIndirect(const DLGTEMPLATE* dialogTemplate, CWnd* parent = nullptr);

  // Runs the dialog modally; the result given to EndDialog (IDABORT when
  // the loop was ended otherwise, -1 when the dialog could not be created).
  virtual INT_PTR DoModal();
  // Ends the dialog: a modal one leaves its loop with result, a modeless
  // one is hidden.
  void EndDialog(int result);
  virtual void EndModalLoop(int result);
  bool IsModal() const { return modal_; }
  int GetResult() const { return result_; }
  // The module dialog and page templates come from: the application's
  // resource module.
  static HINSTANCE ResourceModule();

  virtual BOOL OnInitDialog();  // exchanges data to the controls; TRUE
  virtual void OnOK();          // exchanges data back; ends with IDOK when it succeeded
  virtual void OnCancel();      // ends with IDCANCEL

  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* dx) {}

  void GotoDlgCtrl(HWND control);
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDTemplate = 0;
  CWnd* m_pParentWnd = nullptr;

 protected:
  OptResult OnInitDialogMessage(HWND focus, LPARAM param) override;
  bool modal_ = false;
  bool continueModal_ = false;
  int result_ = 0;

 private:
  void AddDefaultCommands();
};

}  // namespace ox
