// Window objects.
//
// A CWnd is either a window object (it created its window with Create or
// CreateEx, or took an existing one over with SubclassWindow or
// SubclassDlgItem: the window's messages then come to its WindowProc) or a
// plain wrapper of a handle (constructed from a handle, or handed out by
// FromHandle for a window no object owns).
//
// Each thread keeps its own handle-to-object map. A window object created
// by the object is destroyed with it; a window taken over is only given
// back (its old window procedure restored). PostNcDestroy runs after the
// window's last message: self-deleting windows (frames) delete themselves
// there.
//
// Messages: one pipeline per window, the same for every window object.
//   1. The boundary: WindowProc runs the message as the thread's current
//      one (GetCurrentMessage, Default) and stops any C++ exception (below).
//   2. The layer's mix-in hooks, in this order:
//      a. reflection: a child's notification (WM_COMMAND from a control,
//         WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM, WM_MEASUREITEM,
//         WM_DELETEITEM, WM_COMPAREITEM, WM_HSCROLL/WM_VSCROLL from a
//         scroll bar or track bar) is offered to the child's own object
//         first (OnChildNotify, the OnReflected* handlers); what it takes
//         never reaches this window;
//      b. owner-drawn menu items are measured and drawn by their CMenu.
//      A new hook of the layer joins this list (CWnd::RunHooks).
//   3. One switch decodes the parameters once and calls the typed handler
//      below (OnCreate, OnSize, OnCommand, OnNotify ...).
//   4. OnMessage gets every message the switch does not decode: registered
//      and private messages (WM_APP + n, RegisterWindowMessage) go there.
// Every handler returns the message's result, or nothing for default
// processing (DefWindowProc: the window's original procedure). A class
// adds behaviour by overriding typed handlers (calling the base for what
// it leaves); nothing overrides the pipeline itself.
//
// Commands and notifications: OnCommand(id, code, control) and
// OnNotify(header) are typed handlers like the others; their defaults
// route the pair through the command tables (AddCommand, AddUpdate,
// AddNotify of framework/routing): this window, its frame, the thread's
// main window, the application. A menu or accelerator command whose
// update handler disables it is dropped. A class handles a control's
// notification code (EN_CHANGE, CBN_SELCHANGE ...) in OnCommand and a
// command id in its table.
//
// No C++ exception leaves a window procedure: one thrown by a handler is
// caught at the boundary and reported (SetCallbackExceptionReporter); the
// message then gets 0 (a failed creation for WM_CREATE and WM_NCCREATE).
//
// Dialogs: a dialog is a window object like any other. Hook the object
// (CWnd::CreationHook) around CreateDialogIndirectParamW / CreateDialogParamW
// with CWnd::DialogProc as the dialog procedure: the object then sees every
// message of the dialog first (WM_INITDIALOG as OnInitDialogMessage) and
// Default() reaches the dialog manager, which calls DialogProc. An existing
// dialog is taken over with SubclassWindow.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/routing/cmd_target.h"

namespace ox {

class CMenu;

// The layout block of WM_SIZEPARENT (lParam): bars take their room from
// rect and move themselves with hDWP (when not null); sizeTotal gathers
// what they took.
struct AFX_SIZEPARENTPARAMS {
  HDWP hDWP;
  RECT rect;
  SIZE sizeTotal;
  BOOL bStretch;
};

using OptResult = std::optional<LRESULT>;

// Receives what an exception thrown inside a window procedure said.
using CallbackExceptionReporter = std::function<void(const char* what)>;
CallbackExceptionReporter SetCallbackExceptionReporter(CallbackExceptionReporter reporter);
// Runs fn; an exception it throws is reported and fallback returned.
LRESULT GuardCallback(const std::function<LRESULT()>& fn, LRESULT fallback);

class CWnd : public CCmdTarget {
 public:
  HWND m_hWnd = nullptr;

  CWnd() = default;
  // A wrapper of a window it does not own.
  explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}
  ~CWnd() override;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // ---- Creation and ownership --------------------------------------------

  // Registers (once) a window class with the default window procedure and
  // the given style, cursor, background and icon; its name.
  static const wchar_t* RegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                                         HBRUSH background = nullptr, HICON icon = nullptr);
  // Registers (once) a class named name like the class basedOn (a program's
  // own name for a window kind); the name, or null.
  static const wchar_t* RegisterNamedWndClass(const wchar_t* name, const wchar_t* basedOn);
  // May change the creation parameters; false stops the creation.
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                int x, int y, int width, int height, HWND parent, HMENU menuOrId,
                void* param = nullptr);
  BOOL CreateEx(DWORD exStyle, const wchar_t* className, const wchar_t* windowName, DWORD style,
                const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL Create(const wchar_t* className, const wchar_t* windowName, DWORD style,
                      const RECT& rect, CWnd* parent, UINT id, void* param = nullptr);
  virtual BOOL DestroyWindow();

  // Binds the object to hwnd without taking its messages over.
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Takes the messages of an existing window (or dialog item) over.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // Gives them back; the handle.
  HWND UnsubclassWindow();

  // The object of hwnd on this thread; for a window no object owns, a
  // temporary wrapper kept until the next idle pass (DeleteTempMap).
  static CWnd* FromHandle(HWND hwnd);
  // The window object of hwnd on this thread, or null.
  static CWnd* FromHandlePermanent(HWND hwnd);
  static void DeleteTempMap();

  // Binds the next window created on this thread to object (for windows
  // created by other code: dialogs, controls of a dialog template). Given
  // the creation's own parameters, only a window created with that class,
  // parent and menu or id is bound: a window another handler makes on this
  // thread while the creation runs (a message sent from another thread and
  // handled meanwhile, the input method's windows) is not.
  class CreationHook {
   public:
    explicit CreationHook(CWnd* object, const CREATESTRUCTW* expected = nullptr);
    ~CreationHook();
    CreationHook(const CreationHook&) = delete;
    CreationHook& operator=(const CreationHook&) = delete;

   private:
    CWnd* previous_;
    const CREATESTRUCTW* previousExpected_;
  };
  // The dialog procedure of dialogs that are window objects.
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // ---- Messages -----------------------------------------------------------

  // The message the thread's window procedure is handling now.
  static const MSG* GetCurrentMessage();
  // Default processing of the current message.
  LRESULT Default();
  // The pipeline above: hooks, the switch, OnMessage, then DefWindowProc.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The original window procedure (DefWindowProcW for our own classes).
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Called by the message loop for messages of this window and of its
  // descendants before they are dispatched; true when it took the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  virtual void PostNcDestroy() {}
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                                BOOL deep = TRUE, BOOL onlyPermanent = FALSE) const;

  // ---- Command routing ----------------------------------------------------

  // This window, its frame, the thread's main window, the application.
  BOOL RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
  virtual bool IsFrameWnd() const { return false; }
  // The nearest ancestor (or owner) that is a frame object, or null.
  CWnd* GetParentFrame() const;
  // The thread's main window object (null when none).
  static CWnd* GetMainWnd();

  // ---- Reflection ---------------------------------------------------------

  // The parent offers this child's notification to it first; true when the
  // child took it (result is what the parent returns).
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers the current notification to the object of child.
  static BOOL ReflectLastMsg(HWND child, LRESULT* result);

  virtual OptResult OnReflectedCommand(UINT /*code*/) { return {}; }
  virtual OptResult OnReflectedNotify(NMHDR* /*header*/) { return {}; }
  // WM_CTLCOLOR*: the brush (as the result) to paint the control with.
  virtual OptResult OnReflectedCtlColor(HDC /*dc*/, UINT /*ctlColorMessage*/) { return {}; }
  virtual OptResult OnReflectedDrawItem(DRAWITEMSTRUCT* /*dis*/) { return {}; }
  virtual OptResult OnReflectedMeasureItem(MEASUREITEMSTRUCT* /*mis*/) { return {}; }
  virtual OptResult OnReflectedDeleteItem(DELETEITEMSTRUCT* /*dis*/) { return {}; }
  virtual OptResult OnReflectedScroll(UINT /*message*/, UINT /*code*/, UINT /*pos*/) { return {}; }

  // ---- Typed handlers (nothing: default processing) -----------------------

  virtual OptResult OnCreate(CREATESTRUCTW* /*cs*/) { return {}; }
  virtual OptResult OnInitDialogMessage(HWND /*focus*/, LPARAM /*param*/) { return {}; }
  virtual OptResult OnDestroy() { return {}; }
  virtual OptResult OnClose() { return {}; }
  virtual OptResult OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) { return {}; }
  virtual OptResult OnMove(int /*x*/, int /*y*/) { return {}; }
  virtual OptResult OnPaint() { return {}; }
  virtual OptResult OnEraseBkgnd(HDC /*dc*/) { return {}; }
  virtual OptResult OnTimer(UINT_PTR /*id*/) { return {}; }
  // WM_COMMAND: id, notification code (0 for a menu item, 1 for an
  // accelerator) and the control (null for menus and accelerators). The
  // base routes it through the command tables (0 when a handler took it).
  virtual OptResult OnCommand(UINT id, UINT code, HWND control);
  // WM_NOTIFY: the base routes it through the command tables (the result
  // a handler set when one took it).
  virtual OptResult OnNotify(const NMHDR& header);
  virtual OptResult OnCtlColor(HDC /*dc*/, HWND /*control*/, UINT /*ctlColorMessage*/) { return {}; }
  virtual OptResult OnDrawItem(UINT /*id*/, DRAWITEMSTRUCT* /*dis*/) { return {}; }
  virtual OptResult OnMeasureItem(UINT /*id*/, MEASUREITEMSTRUCT* /*mis*/) { return {}; }
  virtual OptResult OnKeyDown(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return {}; }
  virtual OptResult OnKeyUp(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return {}; }
  virtual OptResult OnChar(UINT /*ch*/, UINT /*repeat*/, UINT /*flags*/) { return {}; }
  virtual OptResult OnMouseMove(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnLButtonDown(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnLButtonUp(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnLButtonDblClk(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnRButtonDown(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnRButtonUp(UINT /*flags*/, POINT /*pt*/) { return {}; }
  virtual OptResult OnMouseWheel(UINT /*flags*/, short /*delta*/, POINT /*screenPt*/) { return {}; }
  virtual OptResult OnMouseLeave() { return {}; }
  virtual OptResult OnSetCursor(HWND /*window*/, UINT /*hitTest*/, UINT /*mouseMessage*/) { return {}; }
  virtual OptResult OnSetFocus(HWND /*old*/) { return {}; }
  virtual OptResult OnKillFocus(HWND /*next*/) { return {}; }
  virtual OptResult OnShowWindow(BOOL /*show*/, UINT /*status*/) { return {}; }
  virtual OptResult OnEnable(BOOL /*enable*/) { return {}; }
  virtual OptResult OnActivate(UINT /*state*/, HWND /*other*/, BOOL /*minimized*/) { return {}; }
  virtual OptResult OnActivateApp(BOOL /*active*/, DWORD /*threadId*/) { return {}; }
  virtual OptResult OnHScroll(UINT /*code*/, UINT /*pos*/, HWND /*bar*/) { return {}; }
  virtual OptResult OnVScroll(UINT /*code*/, UINT /*pos*/, HWND /*bar*/) { return {}; }
  virtual OptResult OnContextMenu(HWND /*window*/, POINT /*screenPt*/) { return {}; }
  virtual OptResult OnInitMenuPopup(HMENU /*popup*/, UINT /*index*/, BOOL /*sysMenu*/) { return {}; }
  virtual OptResult OnGetMinMaxInfo(MINMAXINFO* /*info*/) { return {}; }
  virtual OptResult OnNcHitTest(POINT /*screenPt*/) { return {}; }
  virtual OptResult OnWindowPosChanging(WINDOWPOS* /*pos*/) { return {}; }
  virtual OptResult OnWindowPosChanged(WINDOWPOS* /*pos*/) { return {}; }
  virtual OptResult OnSysCommand(UINT /*id*/, LPARAM /*param*/) { return {}; }
  virtual OptResult OnCaptureChanged(HWND /*capture*/) { return {}; }
  // Layer messages.
  virtual OptResult OnIdleUpdateCmdUI(BOOL /*disableIfNoHandler*/) { return {}; }
  virtual OptResult OnSizeParent(AFX_SIZEPARENTPARAMS* /*layout*/) { return {}; }
  virtual OptResult OnFloatStatus(UINT /*flags*/) { return {}; }
  virtual OptResult OnKickIdle(UINT /*reason*/, LONG /*count*/) { return {}; }
  // Every message the switch does not decode (registered and private
  // messages among them).
  virtual OptResult OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/) { return {}; }

  // ---- Tool tips -------------------------------------------------------------

  // With tool tips enabled, the thread's tool tip shows the text of the
  // tool OnToolHitTest finds under the mouse.
  void EnableToolTips(BOOL enable = TRUE) { toolTips_ = enable != FALSE; }
  bool ToolTipsEnabled() const { return toolTips_; }
  // The tool at point (client coordinates): its id, or -1 for none; fills
  // info (hwnd, uId, rect, text or LPSTR_TEXTCALLBACKW). The base finds a
  // visible child control and uses its id.
  virtual INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const;

  // ---- Helpers --------------------------------------------------------------

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* GetTopLevelParent() const;
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  std::wstring GetWindowText() const;
  void SetWindowText(const wchar_t* text) { ::SetWindowTextW(m_hWnd, text); }
  void SetWindowText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }
  RECT GetClientRect() const;
  RECT GetWindowRect() const;
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  BOOL MoveWindow(const RECT& r, BOOL repaint = TRUE) {
    return MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT ms) { return ::SetTimer(m_hWnd, id, ms, nullptr); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  void SetFont(HFONT font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  void ScreenToClient(POINT* pt) const { ::ScreenToClient(m_hWnd, pt); }
  void ClientToScreen(POINT* pt) const { ::ClientToScreen(m_hWnd, pt); }
  void ScreenToClient(RECT* r) const;
  void ClientToScreen(RECT* r) const;
  HMENU GetMenu() const { return ::GetMenu(m_hWnd); }
  BOOL SetMenu(HMENU menu) { return ::SetMenu(m_hWnd, menu); }
  void DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
  void SetDlgItemText(int id, const wchar_t* text) { ::SetDlgItemTextW(m_hWnd, id, text); }
  std::wstring GetDlgItemText(int id) const;
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

 protected:
  // Routes a notification along the command route as id (the handlers get
  // the sender's record, which some fill in: a tool tip's text); true when
  // a handler took it, with its result in *result.
  BOOL RouteNotify(const NMHDR& header, UINT id, LRESULT* result);

  // The window's procedure before the object took it over (DefWindowProcW
  // for windows of our own classes).
  WNDPROC superProc_ = nullptr;

 private:
  friend struct WindowState;
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam);
  LRESULT CallWindowProcGuarded(UINT message, WPARAM wParam, LPARAM lParam);
  void AttachProcedure(HWND hwnd);
  void FinishNcDestroy();
  // Steps 2 to 4 of the pipeline.
  OptResult RunHooks(UINT message, LPARAM lParam);
  OptResult Decode(UINT message, WPARAM wParam, LPARAM lParam);
  bool ownsWindow_ = false;
  bool toolTips_ = false;
};

}  // namespace ox
