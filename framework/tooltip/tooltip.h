// Tool tips: a wrapper of the tool-tip control, and the thread's tool tip.
//
// Windows that enable tool tips (CWnd::EnableToolTips) get the thread's one
// tool-tip control: the message loop shows it every mouse message of such a
// window (FilterToolTipMessage), asks the window's OnToolHitTest which tool
// is under the mouse and gives the control that tool. A tool whose text is
// LPSTR_TEXTCALLBACKW has its text asked for when it is shown: TTN_NEEDTEXTW
// goes to the window and on along the command route (the window, its
// frame, the main window, the application) with the tool's id.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/window/window.h"

namespace ox {

// Bits a window's OnToolHitTest may set in the tool's flags that are the
// layer's own (never given to the control): the tip stays up on mouse
// buttons, and shows while the window is inactive.
inline constexpr UINT TTF_NOTBUTTON = 0x80000000u;
inline constexpr UINT TTF_ALWAYSTIP = 0x40000000u;

class CToolTipCtrl : public CWnd {
 public:
  using CWnd::CWnd;
  CToolTipCtrl() = default;
  BOOL Create(CWnd* parent, DWORD style = TTS_ALWAYSTIP | TTS_NOPREFIX);
  BOOL AddTool(const TOOLINFOW& info) {
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
  }
  // A tool for a rectangle of window (the whole client area when null),
  // with text (LPSTR_TEXTCALLBACKW: asked for).
  BOOL AddTool(CWnd* window, const wchar_t* text, const RECT* rect, UINT_PTR id);
  void DelTool(HWND window, UINT_PTR id);
  void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
  void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  void UpdateTipText(const wchar_t* text, HWND window, UINT_PTR id);
  // The text of a tool (asked for when it is a callback).
  std::wstring GetText(HWND window, UINT_PTR id) const;
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
  BOOL GetCurrentTool(TOOLINFOW* info) const {
    return static_cast<BOOL>(SendMessage(TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(info)));
  }
  int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
  void SetDelayTime(DWORD which, int ms) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(ms, 0)); }
  void Pop() { SendMessage(TTM_POP); }
};

// Shows the thread's tool tip for a mouse message of a window with tool
// tips enabled (or of its children); called by the message loop.
void FilterToolTipMessage(const MSG* msg);
// The thread's tool-tip control (null before the first use).
CToolTipCtrl* GetThreadToolTip();
// Removes the thread's tool-tip control.
void DestroyThreadToolTip();

}  // namespace ox
