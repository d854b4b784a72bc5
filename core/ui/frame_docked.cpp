/*
 * Keeps a frame window registered with the Windows shell as an app bar on one side of the monitor.
 * ShowFrame registers and removes the bar. UpdateBar negotiates its rectangle through BarQuestions
 * and moves the window; a new side, a shell notification, a display change and the end of a sizing
 * drag lead back to it. registered_ gates that traffic, and the shell knows the bar by its window
 * handle, so the bar has to be removed while the window still exists.
 */
#include "core/ui/frame_docked.h"

#include <algorithm>

#include "core/playback/player/video_player.h"
#include "core/settings/command_ranges.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote_band.h"
#include "framework/app/app.h"

namespace ox {

namespace {

class SystemAppBarShell : public IAppBarShellApi {
 public:
  UINT_PTR Message(DWORD message, APPBARDATA* data) override { return SHAppBarMessage(message, data); }
};

SystemAppBarShell g_systemShell;
IAppBarShellApi* g_shell = nullptr;

// Resolved at the time of the call, so a shell bound later also serves frames that already exist.
IAppBarShellApi& ShellApi() { return g_shell ? *g_shell : g_systemShell; }

// Any side other than kDockRight counts as left.
UINT EdgeOf(int side) { return side == modes::kDockRight ? ABE_RIGHT : ABE_LEFT; }

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT FromRect(const frames::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// The pure placement's questions, asked of the shell for one window.
class BarQuestions : public modes::IAppBarShell {
 public:
  explicit BarQuestions(HWND window) : window_(window) {}
  bool QueryPos(int side, frames::Rect* r) override { return Ask(ABM_QUERYPOS, side, r); }
  bool SetPos(int side, frames::Rect* r) override { return Ask(ABM_SETPOS, side, r); }

 private:
  // The rectangle goes in as the proposal and comes back as the shell's answer; when the shell
  // returns 0 the caller's rectangle stays as it was.
  bool Ask(DWORD message, int side, frames::Rect* r) {
    APPBARDATA data = {};
    data.cbSize = sizeof data;  // the record's own size (not the 32-bit one)
    data.hWnd = window_;
    data.uEdge = EdgeOf(side);
    data.rc = FromRect(*r);
    if (!ShellApi().Message(message, &data)) return false;
    *r = ToRect(data.rc);
    return true;
  }
  HWND window_;
};

}  // namespace

// The pointer is kept, not owned, so the object must outlive its binding. The returned value may
// be null; passing it back restores the previous state.
IAppBarShellApi* SetAppBarShellApi(IAppBarShellApi* shell) { return std::exchange(g_shell, shell); }

// ---- Remote container ----------------------------------------------------------------

OptResult COXRemoteCtrlWnd::OnSize(UINT, int, int) {
  // GW_CHILD gives the child at the top of the Z order; only that one is fitted.
  if (HWND child = ::GetWindow(m_hWnd, GW_CHILD)) {
    const RECT r = GetClientRect();
    ::MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  return 0;
}

OptResult COXRemoteCtrlWnd::OnMessage(UINT message, WPARAM, LPARAM) {
  if (message == WM_SETREDRAW) return 0;  // the skin's layout pass does not freeze the band
  return {};
}

// ---- The frame -----------------------------------------------------------------------

CFrameDocked::CFrameDocked(CMainWnd* main) : CFrameBase(main) {
  layoutId_ = L"layout.frame.ostrelbar";
  menuLayoutId_ = L"layout.frame.ostrelbar.menu";
  section_ = L"Docked";
  defaultMinSize_ = {200, 10};
  defaultSize_ = {340, 10};
  exactSize_ = TRUE;
  titleFlag_ = TRUE;
}

BOOL CFrameDocked::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameBase::PreCreateWindow(cs)) return FALSE;
  // Set after the base class has run, so these values replace its styles instead of adding to
  // them. The tool-window style keeps the bar off the taskbar.
  cs.style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
  cs.dwExStyle = WS_EX_TOOLWINDOW;
  return TRUE;
}

BOOL CFrameDocked::OnCreateClient(CREATESTRUCTW* cs, void* context) {
  if (!CFrameBase::OnCreateClient(cs, context)) return FALSE;
  DelayUpdateFrameTitle();
  const RECT client = GetClientRect();
  if (skin_.m_hWnd) skin_.MoveWindow(client, FALSE);
  const wchar_t* cls = CWnd::RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
  return container_.CreateEx(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             client, &skin_, kCmdRemoteArea);
}

void CFrameDocked::OnLayoutControl(CVXControl* control) {
  // Only the bottom edge is recomputed; the video keeps the position and width the layout gave it.
  if (control && control->commandId == kCmdVideoArea)
    control->rect.bottom = modes::DockedVideoBottom(ToRect(control->rect));
}

// The player and toolbar move under the skin before RecalcSkin. The band is fitted last, because
// it takes the container's client size as it stands after that pass. Null objects, or ones without
// a window, are skipped.
void CFrameDocked::AttachWindows(CVideoPlayer* player, IRemoteBand* band, CWnd* toolbar) {
  if (player && player->m_hWnd) ::SetParent(player->m_hWnd, skin_.m_hWnd);
  if (toolbar && toolbar->m_hWnd) ::SetParent(toolbar->m_hWnd, skin_.m_hWnd);
  RecalcSkin();
  if (CWnd* window = band ? band->GetWindow() : nullptr; window && window->m_hWnd && container_.m_hWnd) {
    ::SetParent(window->m_hWnd, container_.m_hWnd);
    ::ShowWindow(window->m_hWnd, SW_SHOW);
    const RECT r = container_.GetClientRect();
    ::MoveWindow(window->m_hWnd, 0, 0, r.right, r.bottom, TRUE);
  }
}

// Sends one message for this bar with its current edge. A given rectangle is both input and
// output; the callback id matters for ABM_NEW, which tells the shell where to send notifications.
UINT_PTR CFrameDocked::Shell(DWORD message, UINT callback, RECT* rect) {
  APPBARDATA data = {};
  data.cbSize = sizeof data;
  data.hWnd = m_hWnd;
  data.uCallbackMessage = callback;
  data.uEdge = EdgeOf(side_);
  if (rect) data.rc = *rect;
  const UINT_PTR result = ShellApi().Message(message, &data);
  if (rect) *rect = data.rc;
  return result;
}

void CFrameDocked::RepaintDesktop() {
  RedrawWindow(GetDesktopWindow(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_INVALIDATE);
}

// An empty rectangle means the monitor could not be read; UpdateBar tests for that and gives up.
RECT CFrameDocked::MonitorRect() const {
  HMONITOR monitor = main_ ? main_->GetMonitor() : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {sizeof info};
  if (!GetMonitorInfoW(monitor, &info)) return {};
  return info.rcMonitor;
}

void CFrameDocked::SetDockSide(int side) {
  if (side == side_) return;
  // An unregistered bar only remembers the side, and UpdateBar applies it at the next
  // registration.
  side_ = side;
  if (registered_) {
    UpdateBar();
    RepaintDesktop();
  }
}

BOOL CFrameDocked::ShowFrame(BOOL show, DWORD, DWORD) {
  if (!m_hWnd) return FALSE;
  if (show) {
    if (!registered_) {
      // Set before ABM_NEW because OnMessage drops shell notifications, and UpdateBar refuses to
      // run, while the flag is clear.
      registered_ = TRUE;
      Shell(ABM_NEW, kAppBarCallbackMessage);
      UpdateBar();
    }
  } else if (registered_) {
    HideToolbarDropDown();
    // Cleared before ABM_REMOVE, so notifications caused by the removal, or the hiding after it,
    // no longer reach the shell exchange.
    registered_ = FALSE;
    Shell(ABM_REMOVE);
    ShowWindow(SW_HIDE);
  }
  RepaintDesktop();
  return registered_;
}

// Keeps the window's current width and asks the shell for a place at that width. Without a window,
// a registration, a monitor or the shell's consent it returns FALSE and leaves the window where it
// is.
BOOL CFrameDocked::UpdateBar() {
  const RECT monitor = MonitorRect();
  if (!m_hWnd || !registered_ || IsRectEmpty(&monitor)) return FALSE;
  const RECT r = GetWindowRect();
  BarQuestions questions(m_hWnd);
  frames::Rect queried, placed;
  // The shell answers the query first: the frame goes there before the
  // bar's place is set, then to the place set.
  if (!modes::PlaceAppBar(questions, side_, ToRect(monitor), r.right - r.left, &queried, &placed))
    return FALSE;
  const RECT q = FromRect(queried);
  SetWindowPos(nullptr, q.left, q.top, q.right - q.left, q.bottom - q.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // Command states are refreshed now, before the window is shown and redrawn, instead of at the
  // next idle time.
  SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  if (!IsWindowVisible()) ShowWindow(SW_SHOWNA);
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
  const RECT p = FromRect(placed);
  const BOOL moved = SetWindowPos(HWND_TOPMOST, p.left, p.top, p.right - p.left, p.bottom - p.top,
                                  SWP_NOACTIVATE);
  Shell(ABM_ACTIVATE);
  return moved;
}

void CFrameDocked::ShowRemotePanel(BOOL show) {
  if (container_.m_hWnd) container_.ShowWindow(show ? SW_SHOW : SW_HIDE);
}

BOOL CFrameDocked::SavePlacement(BOOL save) {
  if (CAppBase* app = GetApp()) {
    if (save) {
      app->WriteProfileInt(section_.c_str(), L"Dock", side_);
    } else {
      const int side = static_cast<int>(app->GetProfileInt(section_.c_str(), L"Dock", side_));
      // Any stored value but kDockRight loads as left. Only the field changes here; a bar already
      // on screen is not moved.
      side_ = side == modes::kDockRight ? modes::kDockRight : modes::kDockLeft;
    }
  }
  return CFrameBase::SavePlacement(save);
}

BOOL CFrameDocked::IsSysCommandAllowed(UINT id) {
  // Windows uses the low four bits of a system command itself: a caption drag arrives as 0xF012
  // and must be masked to 0xF010 to match SC_MOVE.
  const UINT command = id & 0xFFF0;
  if (command == SC_MOVE || command == SC_CONTEXTHELP) return FALSE;
  return CFrameBase::IsSysCommandAllowed(id);
}

SIZE CFrameDocked::GetMaxSize() {
  const RECT monitor = MonitorRect();
  return {(monitor.right - monitor.left) / 2, 0};
}

// Widens the frame until the band fits, and does not narrow it. What surrounds the band is the
// frame's width less the band's: with a frame of 340, a band of 320 and a wanted 360, the least
// width is 360 + 340 - 320 = 380. If the band does not answer, the base class's size stands.
void CFrameDocked::AdjustToChildren(SIZE* size) {
  CFrameBase::AdjustToChildren(size);
  HWND band = container_.m_hWnd ? ::GetWindow(container_.m_hWnd, GW_CHILD) : nullptr;
  SIZE single = {0, 0};
  if (!band || !::SendMessageW(band, kBandSizeMessage, 1, reinterpret_cast<LPARAM>(&single))) return;
  RECT frame = GetWindowRect(), b;
  ::GetWindowRect(band, &b);
  const int least = single.cx + (frame.right - frame.left) - (b.right - b.left);
  size->cx = std::max<int>(size->cx, least);
}

OptResult CFrameDocked::OnActivate(UINT state, HWND, BOOL) {
  Default();
  if (state != WA_INACTIVE && registered_) Shell(ABM_ACTIVATE);
  return 0;
}

OptResult CFrameDocked::OnWindowPosChanged(WINDOWPOS* pos) {
  const RECT r = GetWindowRect();
  const SIZE size = {r.right - r.left, r.bottom - r.top};
  CFrameBase::OnWindowPosChanged(pos);
  // Plain moves are not reported, only size changes. barSize_ is updated even while unregistered,
  // so an old change is not reported after registration.
  if (registered_ && (size.cx != barSize_.cx || size.cy != barSize_.cy)) Shell(ABM_WINDOWPOSCHANGED);
  barSize_ = size;
  return 0;
}

OptResult CFrameDocked::OnDestroy() {
  // Must come before the base call: ABM_REMOVE needs the window handle.
  ShowFrame(FALSE, AW_BLEND, 200);  // a destroyed bar is always removed
  return CFrameBase::OnDestroy();
}

OptResult CFrameDocked::OnNcHitTest(POINT screenPt) {
  OptResult code = CFrameBase::OnNcHitTest(screenPt);
  // An empty result means the base class gave no answer, so there is no code to map.
  if (!code) return code;
  return static_cast<LRESULT>(modes::DockedHitTest(static_cast<int>(*code), side_));
}

OptResult CFrameDocked::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kAppBarCallbackMessage:
      // A notification can still be in the queue after the bar was removed.
      if (!registered_) return 0;
      if (wParam == ABN_POSCHANGED) {
        UpdateBar();
      } else if (wParam == ABN_FULLSCREENAPP) {
        // A nonzero lParam means a full-screen application has opened, so the bar drops below it;
        // on zero it goes back on top, unless it is topmost already.
        if (lParam)
          SetWindowPos(HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        else if (!(GetExStyle() & WS_EX_TOPMOST))
          SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      } else if (wParam == ABN_WINDOWARRANGE) {
        // The shell sends this before (lParam nonzero) and after (zero) cascading or tiling
        // windows; the bar hides in between so that it is not arranged with them.
        ShowWindow(lParam ? SW_HIDE : SW_SHOWNA);
      }
      return 0;
    case WM_EXITSIZEMOVE:
      Default();
      // The drag has changed the width, so the strip reserved by the shell has to be set anew.
      UpdateBar();
      return CFrameBase::OnMessage(message, wParam, lParam);
    case WM_DISPLAYCHANGE:
      if (IsWindowVisible()) UpdateBar();
      return 0;
    default:
      return CFrameBase::OnMessage(message, wParam, lParam);
  }
}

}  // namespace ox
