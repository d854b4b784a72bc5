// Command targets: objects that handle commands, command-state updates and
// notifications routed to them by id.
//
// A target keeps a table of handlers filled in its constructor:
//
//   AddCommand(ID_APP_EXIT, [this] { OnAppExit(); });
//   AddCommandRange(ID_SKIN_FIRST, ID_SKIN_LAST, [this](UINT id) { OnSkin(id); });
//   AddUpdate(ID_VIEW_BAR, [this](CCmdUI* ui) { ui->SetCheck(barShown_); });
//   AddNotify(TTN_NEEDTEXTW, 0, 0xFFFF, [this](UINT id, NMHDR* h, LRESULT* r) {...});
//
// OnCmdMsg looks an (id, code) pair up in that table; windows route a pair
// that their own table lacks on to their frame, the thread's main window and
// the application (CWnd::RouteCmdMsg). A window whose route differs (a skin
// control's window goes up its owner chain) overrides RouteCmdMsg.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <vector>

namespace ox {

// ---- Private messages and ids of the layer --------------------------------

// Bar layout: sent by a frame to each of its bars with the layout block.
inline constexpr UINT WM_SIZEPARENT = 0x0361;
// Sent (wParam TRUE: disable commands without a handler) by the idle pass
// to frames and their bars: bring command states up to date.
inline constexpr UINT WM_IDLEUPDATECMDUI = 0x0363;
// Sent by a modal loop to its dialog while the loop is idle (wParam the
// reason, lParam the idle count); a nonzero result asks for more.
inline constexpr UINT WM_KICKIDLE = 0x036A;
// Sent by a frame to itself and the popups it owns when it is enabled or
// disabled, shown or hidden (wParam the FS_ flags).
inline constexpr UINT WM_FLOATSTATUS = 0x036D;

inline constexpr UINT FS_SHOW = 0x01;
inline constexpr UINT FS_HIDE = 0x02;
inline constexpr UINT FS_ACTIVATE = 0x04;
inline constexpr UINT FS_DEACTIVATE = 0x08;
inline constexpr UINT FS_ENABLE = 0x10;
inline constexpr UINT FS_DISABLE = 0x20;
inline constexpr UINT FS_SYNCACTIVE = 0x40;

inline constexpr UINT ID_SEPARATOR = 0;
inline constexpr UINT ID_APP_EXIT = 0xE141;
inline constexpr UINT ID_HELP = 0xE146;
// The window a frame gives the room its bars leave.
inline constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
inline constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
inline constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

// ---- Routing codes --------------------------------------------------------

// A command (menu item, accelerator, button click).
inline constexpr int CN_COMMAND = 0;
// A command-state update; extra is the CCmdUI.
inline constexpr int CN_UPDATE_COMMAND_UI = -1;
// The code a WM_NOTIFY notification travels with; extra is an AFX_NOTIFY.
inline constexpr int NotifyCode(UINT code) {
  return static_cast<int>(MAKELONG(static_cast<WORD>(code), WM_NOTIFY));
}

struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

class CCmdTarget;
class CCmdUI;

// Filled by a handler probe (OnCmdMsg with a non-null info): who has it.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget = nullptr;
};

class CCmdTarget {
 public:
  CCmdTarget() = default;
  virtual ~CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;

  // Handles (id, code) from this target's own table. With a non-null info
  // it only says whether a handler exists (and calls none). An update
  // handler that calls CCmdUI::ContinueRouting counts as not handled.
  virtual BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
  // The whole route of a command that reaches this target: the target
  // itself here; windows go on along their chain.
  virtual BOOL RouteCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
    return OnCmdMsg(id, code, extra, info);
  }

  // The table (filled by the target's constructor, or by an owner that
  // handles commands for it).
  // A handler entry: true when it handled the pair (false lets the route
  // go on).
  using Handler = std::function<bool(UINT id, void* extra)>;
  void AddEntry(int code, UINT first, UINT last, Handler handler);

  // A command (menu item, accelerator, button click), or a range of them
  // whose handler gets the id.
  void AddCommand(UINT id, std::function<void()> fn) {
    AddEntry(CN_COMMAND, id, id, [fn = std::move(fn)](UINT, void*) {
      fn();
      return true;
    });
  }
  void AddCommandRange(UINT first, UINT last, std::function<void(UINT id)> fn) {
    AddEntry(CN_COMMAND, first, last, [fn = std::move(fn)](UINT id, void*) {
      fn(id);
      return true;
    });
  }
  // A command's state (enabled, checked, text): its update handler.
  void AddUpdate(UINT id, std::function<void(CCmdUI*)> fn) {
    AddEntry(CN_UPDATE_COMMAND_UI, id, id, [fn = std::move(fn)](UINT, void* extra) {
      fn(static_cast<CCmdUI*>(extra));
      return true;
    });
  }
  // A WM_NOTIFY notification (or a skin control's record) of code from the
  // ids first..last: the handler gets the id, the sender's record and the
  // result to set; false lets the route go on.
  void AddNotify(UINT code, UINT first, UINT last, std::function<bool(UINT, NMHDR*, LRESULT*)> fn) {
    AddEntry(NotifyCode(code), first, last, [fn = std::move(fn)](UINT n, void* extra) {
      auto* nf = static_cast<AFX_NOTIFY*>(extra);
      return fn(n, nf->pNMHDR, nf->pResult);
    });
  }

 private:
  struct Entry {
    int code;
    UINT first;
    UINT last;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

// The application's command target: the last stop of every window's route
// (set by the application object).
void SetAppCmdTarget(CCmdTarget* target);
CCmdTarget* GetAppCmdTarget();

}  // namespace ox
