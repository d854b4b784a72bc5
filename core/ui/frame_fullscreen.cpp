/*
 * Runs the full-screen window and its three sliding panels. PreTranslateMessage watches the
 * message stream: user activity brings the panels out through ShowPanels and restarts the hide
 * timer, whose tick lets CheckAutoHide send them away again. ShowPanels sets the flags,
 * AnimatePanels lays out and slides in a loop that holds the UI thread, and UpdateCursor makes the
 * cursor follow shown_. Leaving full screen is only requested here, by posting SC_RESTORE.
 */
#include "core/ui/frame_fullscreen.h"

#include <windowsx.h>

#include "core/lang/res_db.h"
#include "core/playback/player/video_player.h"
#include "core/settings/command_ranges.h"
#include "core/ui/main_wnd.h"
#include "core/ui/remote_band.h"
#include "framework/app/app.h"
#include "framework/gdi/gdi.h"

namespace ox {

namespace {

// Bounds the ShowCursor loops in case the count does not cross zero.
constexpr int kMaxCursorCalls = 10000;
// At this pause a 300 ms slide takes at most about 60 steps.
constexpr DWORD kSlideStepSleepMs = 5;
constexpr wchar_t kMain[] = L"Main";

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
RECT FromRect(const frames::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// IsChild is false for the window itself, hence the separate comparison. A panel without a window
// matches nothing.
bool IsDescendantOrSelf(HWND ancestor, HWND window) {
  return ancestor && window && (window == ancestor || IsChild(ancestor, window));
}

}  // namespace

// ---- Panels --------------------------------------------------------------------------

CFrameFullScreenPanel::CFrameFullScreenPanel(CMainWnd* main, modes::Panel kind)
    : CFrameBase(main), kind_(kind) {
  m_bAutoDelete = FALSE;  // a member of the full-screen frame
}

BOOL CFrameFullScreenPanel::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameBase::PreCreateWindow(cs)) return FALSE;
  // Replaces whatever style the creator asked for, so even the top panel, loaded as a popup,
  // becomes a child. WS_VISIBLE is left out: a panel stays hidden until SetSlide shows it.
  cs.style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  cs.dwExStyle = 0;
  // A child has an id, not a menu: the frame menu goes to the skinned bar.
  if (cs.hMenu && IsMenu(cs.hMenu)) {
    frameMenu_.Reset(cs.hMenu);
    cs.hMenu = nullptr;
  }
  return TRUE;
}

OptResult CFrameFullScreenPanel::OnNcHitTest(POINT screenPt) {
  OptResult code = CFrameBase::OnNcHitTest(screenPt);
  if (code && *code == HTCAPTION) return HTCLIENT;  // panels are not dragged
  return code;
}

int CFrameFullScreenPanel::GetStripSize() {
  return skin_.m_hWnd ? skin_.GetBackgroundSize().cy : 0;
}

void CFrameFullScreenPanel::Layout(const RECT& rect) {
  // The stored rectangle is the fully extended place. SetSlide computes its positions from it, and
  // the next LayoutPanels passes it on as the previous layout.
  rect_ = rect;
  MoveWindow(rect, TRUE);
}

RECT CFrameFullScreenPanel::GetSlideRect(const RECT& rect, float fraction) const {
  return FromRect(modes::SlideRect(kind_, GetSide(), ToRect(rect), fraction));
}

// x is the progress of the slide, fraction_ how far the panel is out: at x = 0.25 a panel coming
// in is at 0.25, one leaving at 0.75. A panel already at its end state is left alone. The exact
// comparisons hold because AnimatePanels ends on exactly 1.0, which also makes a leaving panel
// reach 0 and be hidden.
void CFrameFullScreenPanel::SetSlide(float x) {
  if (!m_hWnd) return;
  if ((shown_ && fraction_ == 1.0f) || (!shown_ && fraction_ == 0.0f)) return;
  fraction_ = shown_ ? x : 1.0f - x;
  const RECT r = GetSlideRect(rect_, fraction_);
  SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE |
                   (fraction_ != 0.0f ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

CFrameFullScreenTop::CFrameFullScreenTop(CMainWnd* main)
    : CFrameFullScreenPanel(main, modes::Panel::kTop) {
  layoutId_ = L"layout.frame.fspanel.top";
  menuLayoutId_ = L"layout.frame.fspanel.menu";
  section_ = L"fspanel.top";
  titleFlag_ = TRUE;
}

OptResult CFrameFullScreenTop::OnLButtonDblClk(UINT, POINT pt) {
  CVXLayout* layout = skin_.GetLayout();
  CVXControl* caption = layout ? layout->FindControl(kCmdCaption) : nullptr;
  if (caption && PtInRect(&caption->rect, pt)) {
    // Posted, not sent, so this handler returns before the frame starts to leave full screen.
    if (CWnd* frame = GetParentFrame()) frame->PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
  return {};
}

CFrameFullScreenBottom::CFrameFullScreenBottom(CMainWnd* main)
    : CFrameFullScreenPanel(main, modes::Panel::kBottom) {
  layoutId_ = L"layout.frame.fspanel.bottom";
  section_ = L"fspanel.bottom";
}

CFrameFullScreenRemote::CFrameFullScreenRemote(CMainWnd* main)
    : CFrameFullScreenPanel(main, modes::Panel::kRemote) {
  layoutId_ = L"layout.frame.fspanel.remote";
  section_ = kMain;
}

// Stores the side only, as the panel's rectangle comes from the layout. Any stored value but
// kRemoteRight loads as left.
BOOL CFrameFullScreenRemote::SavePlacement(BOOL save) {
  CAppBase* app = GetApp();
  if (!app) return FALSE;
  if (save) {
    app->WriteProfileInt(kMain, L"AlignFSRemote", side_);
  } else {
    const int side = static_cast<int>(app->GetProfileInt(kMain, L"AlignFSRemote", side_));
    side_ = side == modes::kRemoteRight ? modes::kRemoteRight : modes::kRemoteLeft;
  }
  return TRUE;
}

// Adds to the band's wanted width whatever the panel has around the band: wanted 150, panel 180
// and band 160 give 150 + 180 - 160 = 170. Without a band, an answer or a positive width, the skin
// background's width is used.
int CFrameFullScreenRemote::GetStripSize() {
  if (!skin_.m_hWnd) return 0;
  HWND band = ::GetWindow(skin_.m_hWnd, GW_CHILD);
  SIZE size = {0, 0};
  if (band && ::SendMessageW(band, kBandSizeMessage, 0, reinterpret_cast<LPARAM>(&size)) &&
      size.cx > 0) {
    RECT panel = GetWindowRect(), b;
    ::GetWindowRect(band, &b);
    return size.cx + (panel.right - panel.left) - (b.right - b.left);
  }
  return skin_.GetBackgroundSize().cx;
}

// ---- The frame -----------------------------------------------------------------------

CFrameFullScreen::CFrameFullScreen(CMainWnd* main)
    : CFrameBase(main), top_(main), bottom_(main), remote_(main) {
  section_ = kMain;
  // Showing the panels also stops the hide timer, so pinned panels stay. After unpinning, the next
  // activity starts the timer again.
  AddCommand(kCmdKeepPanels, [this] {
    pinned_ = !pinned_;
    ShowPanels(TRUE, 0);
  });
  AddUpdate(kCmdKeepPanels, [this](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(pinned_ ? 1 : 0);
  });
  AddCommand(kCmdRemotePanelLeft, [this] { MoveRemotePanel(modes::kRemoteLeft); });
  AddCommand(kCmdRemotePanelRight, [this] { MoveRemotePanel(modes::kRemoteRight); });
  for (UINT id : {kCmdSystemMenu, kCmdCaption})
    AddUpdate(id, [](CCmdUI* ui) {
      ui->Enable(TRUE);
      ui->SetCheck(1);
    });
}

void CFrameFullScreen::MoveRemotePanel(int side) {
  // The item shows the panel on the other side, or hides it on its own.
  if (main_) main_->SetShowRemote(remote_.GetSide() != side);
  remote_.SetSide(side);
  AnimatePanels(0);
}

BOOL CFrameFullScreen::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!CFrameBase::PreCreateWindow(cs)) return FALSE;
  cs.style = (cs.style & ~WS_THICKFRAME) | WS_BORDER;
  cs.dwExStyle |= WS_EX_TOOLWINDOW;
  return TRUE;
}

BOOL CFrameFullScreen::OnCreateClient(CREATESTRUCTW* cs, void* context) {
  if (!CFrameBase::OnCreateClient(cs, context)) return FALSE;
  // A panel that cannot be created fails the whole frame. The bottom and remote panels start with
  // empty rectangles and get their places from LayoutPanels.
  if (!top_.LoadFrame(1, WS_POPUP | WS_BORDER | WS_SYSMENU, this)) return FALSE;
  const RECT none = {0, 0, 0, 0};
  if (!bottom_.Create(nullptr, L"FSFrameBottom", WS_CHILD, none, this)) return FALSE;
  if (!remote_.Create(nullptr, L"FSFrameRemote", WS_CHILD, none, this)) return FALSE;
  return TRUE;
}

void CFrameFullScreen::AttachWindows(CVideoPlayer* player, IRemoteBand* band, CWnd* toolbar) {
  // The player must be a direct child of this frame, since LayoutPanels looks it up here by its
  // control id.
  if (player && player->m_hWnd) ::SetParent(player->m_hWnd, m_hWnd);
  if (CWnd* window = band ? band->GetWindow() : nullptr; window && window->m_hWnd && remote_.m_hWnd) {
    ::SetParent(window->m_hWnd, remote_.GetSkinWindow().m_hWnd);
    ::ShowWindow(window->m_hWnd, SW_SHOW);
    remote_.GetSkinWindow().RecalcLayout();
  }
  if (toolbar && toolbar->m_hWnd && bottom_.m_hWnd) {
    ::SetParent(toolbar->m_hWnd, bottom_.GetSkinWindow().m_hWnd);
    bottom_.RecalcSkin();
  }
  toolbar_ = toolbar;
}

// Stops a pending hide, sets the flags and then slides. The remote panel comes out only if the
// main window wants it, whatever the other two do.
void CFrameFullScreen::ShowPanels(BOOL show, DWORD ms) {
  KillTimer(kTimerPanelsHide);
  // The toolbar leaves with the bottom panel, and its drop-down with it.
  if (!show) HideToolbarDropDown();
  shown_ = show;
  top_.SetShown(show);
  bottom_.SetShown(show);
  remote_.SetShown(show && main_ && main_->IsRemotePanelWanted());
  AnimatePanels(ms);
  // The resting point of the pointer, against which PreTranslateMessage has later mouse messages
  // judged.
  if (!show) GetCursorPos(&lastMouse_);
  // UpdateCursor returns false while the panels are hidden, so the timer keeps calling it until
  // they return.
  if (UpdateCursor())
    KillTimer(kTimerCursor);
  else
    SetTimer(kTimerCursor, kCursorMs);
}

BOOL CFrameFullScreen::ShowFrame(BOOL show, DWORD, DWORD) {
  if (!m_hWnd) return FALSE;
  // Done for hiding too: it brings the ShowCursor count back up, so the cursor is not left hidden
  // once the frame is gone.
  ShowPanels(TRUE, 0);
  AnimatePanels(0);
  if (show) {
    SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetTimer(kTimerForeground, kForegroundMs);
  } else if (IsWindowVisible()) {
    HideToolbarDropDown();
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    KillTimer(kTimerPanelsHide);
    // The foreground check belongs to a visible frame; without this its timer would run on after
    // the frame is hidden.
    KillTimer(kTimerForeground);
  }
  return TRUE;
}

void CFrameFullScreen::ShowRemotePanel(BOOL show) {
  remote_.SetShown(show);
  // While the panels are hidden only the flag changes; ShowPanels sets it afresh when they come
  // out.
  if (shown_) AnimatePanels(kPanelSlideMs);
}

RECT CFrameFullScreen::MonitorRect() const {
  HMONITOR monitor = main_ ? main_->GetMonitor() : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {sizeof info};
  // Unlike an empty rectangle, the primary screen's size is usable here, because AnimatePanels
  // gives the frame this very rectangle.
  if (!GetMonitorInfoW(monitor, &info)) return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return info.rcMonitor;
}

// Fits the frame to the monitor, then slides the panels to the state their flags ask for. Nothing
// is dispatched from the loop, so the call blocks for about ms milliseconds; with 0 it makes a
// single step straight to the end state.
void CFrameFullScreen::AnimatePanels(DWORD ms) {
  if (!m_hWnd) return;
  MoveWindow(MonitorRect(), TRUE);
  LayoutPanels();
  const DWORD start = GetTickCount();
  for (;;) {
    // The unsigned difference stays right when the tick count wraps. After 75 of 300 ms x is 0.25.
    const DWORD elapsed = GetTickCount() - start;
    const float x = elapsed < ms ? static_cast<float>(elapsed) / static_cast<float>(ms) : 1.0f;
    top_.SetSlide(x);
    bottom_.SetSlide(x);
    remote_.SetSlide(x);
    ::UpdateWindow(m_hWnd);
    ++slideSteps_;
    if (x >= 1.0f) break;
    Sleep(kSlideStepSleepMs);
  }
  // The animation itself is no activity.
  MSG msg;
  // Windows sliding under a resting pointer can queue mouse moves, which would count as activity
  // and bring hidden panels straight back. Clicks queued meanwhile are dropped with them.
  while (TakeQueuedMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST)) {
  }
  // Panels that slid out are hidden by now and no longer count as laid out, so the video area is
  // computed again without them.
  LayoutPanels();
}

void CFrameFullScreen::LayoutPanels() {
  if (!m_hWnd) return;
  const RECT client = GetClientRect();
  CAppBase* app = GetApp();
  const int smallMax = app ? static_cast<int>(app->GetProfileInt(kMain, L"SmallResolutionMax", kSmallResolutionMax))
                           : kSmallResolutionMax;
  modes::PanelLayout previous;
  previous.top = ToRect(top_.GetStoredRect());
  previous.bottom = ToRect(bottom_.GetStoredRect());
  previous.remote = ToRect(remote_.GetStoredRect());
  // A panel neither visible nor due to be shown takes no strip and is not measured.
  auto input = [](CFrameFullScreenPanel& p) {
    return modes::PanelInput{p.IsLaidOut(), p.IsLaidOut() ? p.GetStripSize() : 0};
  };
  const modes::PanelLayout layout = modes::LayoutPanels(
      ToRect(client), smallMax, input(top_), input(bottom_), input(remote_), remote_.GetSide(), previous);
  // Panels outside the layout are not moved and keep their stored rectangle.
  if (top_.IsLaidOut()) top_.Layout(FromRect(layout.top));
  if (bottom_.IsLaidOut()) bottom_.Layout(FromRect(layout.bottom));
  if (remote_.IsLaidOut()) remote_.Layout(FromRect(layout.remote));
  if (HWND player = ::GetDlgItem(m_hWnd, kCmdVideoArea)) {
    const RECT video = FromRect(layout.video);
    ::MoveWindow(player, video.left, video.top, video.right - video.left, video.bottom - video.top, TRUE);
  }
  ::UpdateWindow(m_hWnd);
}

bool CFrameFullScreen::OwnsVisibleWindow() const {
  struct Search {
    HWND frame;
    bool found;
  } search = {m_hWnd, false};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // Walks the whole owner chain, so a dialog opened by another dialog of this frame counts
        // as well.
        for (HWND owner = ::GetWindow(window, GW_OWNER); owner; owner = ::GetWindow(owner, GW_OWNER)) {
          if (owner == s->frame && ::IsWindowVisible(window)) {
            s->found = true;
            // Ends the enumeration at the first match.
            return FALSE;
          }
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Windows shows the cursor while the ShowCursor count is 0 or more, so the loops run until the
// count crosses that line: from 0 one hiding call gives -1, and one showing call returns to 0.
// Repeated calls change nothing once it has crossed. True is returned only with the panels shown,
// which lets the caller stop the timer.
bool CFrameFullScreen::UpdateCursor() {
  if (shown_) {
    for (int i = 0; i < kMaxCursorCalls && cursorCount_ < 0; ++i) cursorCount_ = ShowCursor(TRUE);
    return true;
  }
  // While a window the frame owns (a dialog) is open the cursor stays.
  if (cursorCount_ >= 0 && !OwnsVisibleWindow()) {
    for (int i = 0; i < kMaxCursorCalls && cursorCount_ >= 0; ++i) cursorCount_ = ShowCursor(FALSE);
  }
  return false;
}

void CFrameFullScreen::CheckAutoHide() {
  // These early returns leave the timer running, so the test is repeated at the next tick; hiding
  // the panels stops it in ShowPanels.
  if (!shown_ || pinned_ || !IsWindowEnabled()) return;
  // An open drop-down list of the favourites toolbar keeps them.
  if (CVXFvrToolBar* toolbar = main_ ? main_->GetFavourites() : nullptr; toolbar && toolbar->IsDropDownVisible())
    return;
  POINT pt;
  GetCursorPos(&pt);
  HWND under = WindowFromPoint(pt);
  if (under) {
    for (CFrameFullScreenPanel* panel :
         {static_cast<CFrameFullScreenPanel*>(&top_), static_cast<CFrameFullScreenPanel*>(&bottom_),
          static_cast<CFrameFullScreenPanel*>(&remote_)})
      if (IsDescendantOrSelf(panel->m_hWnd, under)) return;
  }
  ShowPanels(FALSE, kPanelSlideMs);
}

void CFrameFullScreen::CheckForeground() {
  HWND foreground = GetForegroundWindow();
  // There may be no foreground window for a moment while activation changes.
  if (!foreground || foreground == m_hWnd) return;
  wchar_t title[64] = {};
  ::GetWindowTextW(foreground, title, 64);
  DWORD process = 0;
  GetWindowThreadProcessId(foreground, &process);
  RECT window;
  // The window can disappear between these calls; then the next tick decides.
  if (!::GetWindowRect(foreground, &window)) return;
  if (modes::ForegroundEndsFullScreen(title, process == GetCurrentProcessId(), ToRect(window),
                                      ToRect(MonitorRect())))
    PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
}

BOOL CFrameFullScreen::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || !IsWindowVisible()) return FALSE;
  // Handled ahead of the pinned test and the activity test, so Esc works with pinned panels and
  // does not bring hidden ones out.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    return TRUE;
  }
  // With pinned panels no activity is tracked, and so no hide timer is started.
  if (!pinned_) {
    modes::ActivityInput in;
    in.message = msg->message;
    in.key = static_cast<uint32_t>(msg->wParam);
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_XBUTTONDBLCLK) {
      // Mouse messages carry client points (wheel ones screen points).
      POINT pt = {GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
      if (msg->message != WM_MOUSEWHEEL && msg->message != WM_MOUSEHWHEEL) ::ClientToScreen(msg->hwnd, &pt);
      in.point = {pt.x, pt.y};
      const RECT monitor = MonitorRect();
      in.onFrameMonitor = PtInRect(&monitor, pt) != FALSE;
    } else if (msg->message >= WM_KEYFIRST && msg->message <= WM_UNICHAR) {
      in.remoteShortcut = isRemoteShortcut && isRemoteShortcut(*msg);
    }
    modes::Point last = {lastMouse_.x, lastMouse_.y};
    if (modes::IsUserActivity(in, &last)) {
      lastMouse_ = {last.x, last.y};
      if (!shown_) ShowPanels(TRUE, kPanelSlideMs);
      // Setting a running timer restarts it, so the hide check comes 2250 ms after the last
      // activity, not the first.
      SetTimer(kTimerPanelsHide, kPanelsHideMs);
    }
  }
  // These two timers are answered before dispatch and do not reach OnTimer, so they act only while
  // the frame is visible. The cursor timer goes the normal way.
  if (msg->message == WM_TIMER && msg->hwnd == m_hWnd) {
    if (msg->wParam == kTimerPanelsHide) {
      CheckAutoHide();
      return TRUE;
    }
    if (msg->wParam == kTimerForeground) {
      CheckForeground();
      return TRUE;
    }
  }
  // Alt key combinations go to the top panel, which has the menu. The message is changed in place,
  // so the caller sees the new window too.
  if (msg->message == WM_SYSKEYDOWN && top_.m_hWnd) msg->hwnd = top_.m_hWnd;
  return CFrameBase::PreTranslateMessage(msg);
}

OptResult CFrameFullScreen::OnTimer(UINT_PTR id) {
  if (id == kTimerCursor && UpdateCursor()) KillTimer(kTimerCursor);
  return {};
}

OptResult CFrameFullScreen::OnEraseBkgnd(HDC dc) {
  const RECT client = GetClientRect();
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  return 1;
}

OptResult CFrameFullScreen::OnEnable(BOOL enable) {
  CFrameBase::OnEnable(enable);
  // A modal dialog disables its owner, so the panels come out for it; CheckAutoHide keeps them
  // while the frame is disabled.
  ShowPanels(TRUE, 0);
  return 0;
}

OptResult CFrameFullScreen::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DISPLAYCHANGE) {
    // The monitor's size may have changed; a zero-length animation refits the frame and panels at
    // once.
    if (IsWindowVisible()) AnimatePanels(0);
    return 0;
  }
  return CFrameBase::OnMessage(message, wParam, lParam);
}

void CFrameFullScreen::UpdateStatusControls() {
  top_.UpdateStatusControls();
  bottom_.UpdateStatusControls();
}

BOOL CFrameFullScreen::IsSysCommandAllowed(UINT id) {
  switch (id & 0xFFF0) {
    case SC_SIZE: case SC_MOVE: case SC_MAXIMIZE: case SC_NEXTWINDOW: case SC_PREVWINDOW:
      return FALSE;
  }
  return CFrameBase::IsSysCommandAllowed(id);
}

POINT CFrameFullScreen::GetSystemMenuPoint() {
  POINT pt = top_.m_hWnd ? top_.GetSystemMenuPoint() : POINT{0, 0};
  // The point (0, 0) is taken as no answer from the top panel, and the bottom panel is asked
  // instead.
  if (!pt.x && !pt.y && bottom_.m_hWnd) pt = bottom_.GetSystemMenuPoint();
  return pt;
}

// Position and size are not stored, since the frame takes the monitor's rectangle. Only the pin
// and the remote panel's side are kept.
BOOL CFrameFullScreen::SavePlacement(BOOL save) {
  CAppBase* app = GetApp();
  if (!app) return FALSE;
  if (save) {
    app->WriteProfileInt(kMain, L"AttachFSPanels", pinned_);
    remote_.SavePlacement(TRUE);
  } else {
    pinned_ = app->GetProfileInt(kMain, L"AttachFSPanels", pinned_) != 0;
    remote_.SavePlacement(FALSE);
  }
  return TRUE;
}

void CFrameFullScreen::OnUpdateFrameTitle(BOOL addToTitle) {
  if (top_.m_hWnd) top_.OnUpdateFrameTitle(addToTitle);
}

std::wstring CFrameFullScreen::GetRemotePanelMenuText(int side) const {
  const char* key = modes::RemotePanelMenuKey(remote_.m_hWnd != nullptr, remote_.GetSide(), side);
  // An empty key stands for an item without text, so no lookup is made.
  return *key ? LanguageText(key) : std::wstring();
}

}  // namespace ox
