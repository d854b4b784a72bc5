/*
 * Moves, sizes and re-lays the skinned window round the video player. PreTranslateMessage catches
 * a press on the player, records the start of the drag in drag_ and the start fields, and captures
 * the mouse; OnMouseMove then applies the travel since that start, and OnLButtonUp ends the drag
 * or, for a press that hardly moved, switches the layout through SetLayoutMode. Sizing by the
 * video's border passes through CheckMoveRect, which first lets the attached frames limit the
 * rectangle and then calls AspectAdjust to restore the video's shape. normal_ tells which layout
 * is on, and several handlers branch on it.
 */
#include "core/ui/frame_video.h"

#include <windowsx.h>

#include <cstdlib>

#include "core/playback/player/video_player.h"
#include "core/settings/app_settings.h"
#include "core/settings/command_ranges.h"
#include "core/skin/layout/layout.h"
#include "core/skin/theme/skin_theme.h"
#include "core/ui/frame_geometry.h"
#include "core/ui/main_wnd.h"
#include "framework/app/app.h"

namespace ox {

namespace {

// In pixels for each axis. OnLButtonUp takes a travel of 0 or 1 as a click, while OnMouseMove
// forgets the activation once the pointer is 3 or more away.
constexpr int kClickSlop = 2;

// Zone 0 means no sizing and gets the arrow.
const wchar_t* ZoneCursor(int zone) {
  switch (zone) {
    case 1:
    case 2:
      return IDC_SIZEWE;
    case 7:
      return IDC_SIZENESW;
    case 8:
      return IDC_SIZENWSE;
    default:
      return IDC_ARROW;
  }
}

frames::Rect ToRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

CFrameVideo::CFrameVideo(CMainWnd* main) : CFrameBase(main) {
  layoutId_ = kVideoLayout;
  menuLayoutId_ = L"layout.frame.video.menu";
  section_ = L"Video";
  defaultMinSize_ = defaultSize_ = {340, 424};
  titleFlag_ = TRUE;
  exactSize_ = FALSE;
  // The player is taken here only if the main window already exists; otherwise AttachWindows
  // supplies it.
  if (main && main->m_hWnd) player_ = main->GetPlayer();
  AddCommand(kCmdAlwaysOnTop, [this] {
    // The window's own style bit is the state, so the command and its check mark cannot drift
    // apart.
    const bool top = (GetExStyle() & WS_EX_TOPMOST) != 0;
    SetWindowPos(top ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  });
  AddUpdate(kCmdAlwaysOnTop, [this](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck((GetExStyle() & WS_EX_TOPMOST) ? 1 : 0);
  });
  AddCommand(kCmdKeepPanels, [this] {
    const BOOL was = IsKeepPanels();
    SetAttachFrameVideoPanels(!was);
    // Turning the flag on in the video-only layout brings the panels back at once; SetLayoutMode
    // refuses to leave the normal layout while the flag is set.
    if (!was && !normal_) SetLayoutMode(TRUE);
  });
  AddUpdate(kCmdKeepPanels, [this](CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(IsKeepPanels() ? 1 : 0);
  });
}

BOOL CFrameVideo::OnCreateClient(CREATESTRUCTW* cs, void* context) {
  if (!CFrameBase::OnCreateClient(cs, context)) return FALSE;
  DelayUpdateFrameTitle();
  return TRUE;
}

BOOL CFrameVideo::IsKeepPanels() const { return GetAttachFrameVideoPanels(); }

BOOL CFrameVideo::SavePlacement(BOOL save) {
  // The keep-panels flag is written where it changes (the frame's command,
  // the Options sheet); a copy written back here would undo the sheet's.
  if (save) SetAttachFrameVideoPanels(IsKeepPanels());
  return CFrameBase::SavePlacement(save);
}

BOOL CFrameVideo::IsSysCommandEnabled(UINT id) {
  // Restore makes sense only for a minimised frame; the other commands stay enabled.
  if ((id & 0xFFF0) == SC_RESTORE) return IsIconic(m_hWnd);
  return TRUE;
}

// The skin window must exist by now, because SetParent with a null parent would hand the children
// to the desktop. A player without a window leaves player_ as it was.
void CFrameVideo::AttachWindows(CVideoPlayer* player, CWnd* toolbar) {
  if (player && player->m_hWnd) {
    player_ = player;
    ::SetParent(player->m_hWnd, skin_.m_hWnd);
  }
  if (toolbar && toolbar->m_hWnd) ::SetParent(toolbar->m_hWnd, skin_.m_hWnd);
  RecalcSkin();
}

// Gives an empty rectangle when there is no player window; AspectAdjust tests for that.
RECT CFrameVideo::PlayerScreenRect() const {
  RECT r = {};
  if (player_ && player_->m_hWnd) ::GetWindowRect(player_->m_hWnd, &r);
  return r;
}

void CFrameVideo::SetLayoutMode(BOOL normal) {
  // A drag in progress blocks the switch, which is why OnLButtonUp clears drag_ before it calls
  // this.
  if (!player_ || !player_->m_hWnd || drag_) return;
  SkinTheme* theme = main_ ? main_->GetTheme() : nullptr;
  if (!theme) return;
  CWnd* toolbar = main_->GetFavouritesToolbar();
  if (normal) {
    if (normal_) return;
    ComPtr<CVXLayout> layout;
    // The layout is created before anything is changed, so a failure leaves the frame as it was.
    if (FAILED(theme->CreateLayout(kVideoLayout, &layout))) return;
    // Measured before SetLayout, because the new layout moves the player inside the frame.
    const RECT before = PlayerScreenRect();
    skin_.SetRedraw(FALSE, FALSE, nullptr);
    skin_.SetLayout(layout.Get());
    // The frame grows round the player so that the video keeps its place.
    RECT frame = GetWindowRect();
    const RECT after = PlayerScreenRect();
    // Each edge moves out by the margin the new layout put there. With the video at 100 to 740 and
    // the player now at 108 to 732 in the same frame, the frame becomes 92 to 748 and the video is
    // back at 100 to 740.
    frame.left = before.left - (after.left - frame.left);
    frame.top = before.top - (after.top - frame.top);
    frame.right = before.right + (frame.right - after.right);
    frame.bottom = before.bottom + (frame.bottom - after.bottom);
    const SIZE minimum = GetMinSize();
    // A frame below the minimum grows about its centre instead: 100 to 400 with a minimum width of
    // 340 becomes 80 to 420. A dimension that is already large enough keeps its size.
    if (frame.right - frame.left < minimum.cx || frame.bottom - frame.top < minimum.cy) {
      const int cx = std::max<int>(frame.right - frame.left, minimum.cx);
      const int cy = std::max<int>(frame.bottom - frame.top, minimum.cy);
      const int mx = (frame.left + frame.right) / 2, my = (frame.top + frame.bottom) / 2;
      frame = {mx - cx / 2, my - cy / 2, mx - cx / 2 + cx, my - cy / 2 + cy};
    }
    SetupStatusRow();
    SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    MoveWindow(frame, TRUE);
    // Only what was visible on leaving the normal layout comes back; a menu or toolbar the user
    // had hidden stays hidden.
    if (menuWasVisible_ && menuBar_.m_hWnd) menuBar_.ShowWindow(SW_SHOW);
    if (toolbarWasVisible_ && toolbar && toolbar->m_hWnd) toolbar->ShowWindow(SW_SHOW);
    skin_.SetControlState(kCmdCaption, skin::kStateSelected, TRUE);
    skin_.SetControlState(kCmdSystemMenu, skin::kStateSelected, TRUE);
    caption_.clear();
    OnUpdateFrameTitle(TRUE);
    RecalcSkin();
    SetFocus();
    normal_ = TRUE;
    player_->Invalidate();
    return;
  }
  // A minimised frame has no useful player rectangle to shrink to, and the keep-panels flag
  // forbids hiding the panels.
  if (IsIconic(m_hWnd) || IsKeepPanels() || !normal_) return;
  ComPtr<CVXLayout> layout;
  if (FAILED(theme->CreateLayout(kVideoOnlyLayout, &layout))) return;
  const RECT playerRect = PlayerScreenRect();
  skin_.SetRedraw(FALSE, FALSE, nullptr);
  // Noted before the hiding below, for the way back to the normal layout.
  menuWasVisible_ = menuBar_.m_hWnd && menuBar_.IsWindowVisible();
  toolbarWasVisible_ = toolbar && toolbar->m_hWnd && toolbar->IsWindowVisible();
  if (menuWasVisible_) menuBar_.ShowWindow(SW_HIDE);
  if (toolbarWasVisible_) {
    HideToolbarDropDown();
    toolbar->ShowWindow(SW_HIDE);
  }
  // A null region removes the shape cut for the skin, so the whole rectangle can show video.
  SetWindowRgn(m_hWnd, nullptr, TRUE);
  region_ = FALSE;
  skin_.SetLayout(layout.Get());
  normal_ = FALSE;
  // The frame shrinks to the player's old screen rectangle and the player then fills it from 0,0,
  // so the picture does not jump.
  MoveWindow(playerRect, TRUE);
  player_->MoveWindow(0, 0, playerRect.right - playerRect.left, playerRect.bottom - playerRect.top);
  GetCursorPos(&dragStartPt_);
  Invalidate();
}

void CFrameVideo::RestoreNormalLayout(BOOL onlyWhenVisible) {
  if ((!onlyWhenVisible || IsWindowVisible()) && !normal_) SetLayoutMode(TRUE);
}

// Changes only the size in pos, never its position. Returns FALSE with pos untouched when there is
// no player, its rectangle is empty or no shape can be derived.
BOOL CFrameVideo::AspectAdjust(WINDOWPOS* pos) {
  if (!player_ || !player_->m_hWnd) return FALSE;
  const RECT p = PlayerScreenRect(), f = GetWindowRect();
  if (p.right <= p.left || p.bottom <= p.top) return FALSE;
  // What the frame needs round the video; the aspect applies to the video alone, not to the whole
  // frame.
  const frames::Size margins{(f.right - f.left) - (p.right - p.left),
                             (f.bottom - f.top) - (p.bottom - p.top)};
  RECT video = {0, 0, pos->cx, pos->cy};
  // The player fits its picture into the proposed size, and the result serves as the ratio.
  player_->FitVideoRect(&video);
  const frames::Size aspect{video.right - video.left, video.bottom - video.top};
  if (aspect.cx <= 0 || aspect.cy <= 0) return FALSE;
  frames::Pos q{pos->x, pos->y, pos->cx, pos->cy};
  if (!frames::AspectAdjust(&q, sizingEdge_, margins, aspect)) return FALSE;
  pos->cx = q.cx, pos->cy = q.cy;
  // Dragging the bottom edge makes the width follow the height, so the right edge can push an
  // attached frame beyond its limit though the user never touched that edge.
  if (sizingEdge_ == frames::kEdgeBottom) {
    // A frame attached at the right may stop the width.
    for (CFrameBase* child : children_) {
      if (child->GetAttachSide() != frames::kSideRight || !child->IsWindowVisible()) continue;
      const RECT c = child->GetWindowRect();
      WINDOWPOS cp = {child->m_hWnd, nullptr, pos->x + pos->cx, pos->y, c.right - c.left,
                      c.bottom - c.top, 0};
      if (child->CheckMoveRect(&cp) && cp.x < pos->x + pos->cx) {
        // With the frame at x 100 and 800 wide, the child is proposed at 900. If it is pushed back
        // to 860, the width becomes 760 and the height is worked out again from that width.
        q.cx = cp.x - pos->x;
        frames::AspectAdjust(&q, frames::kEdgeRight, margins, aspect);
        pos->cx = q.cx, pos->cy = q.cy;
      }
    }
  }
  return TRUE;
}

// Tries each visible attached frame at the place it would take beside the proposed rectangle and
// carries its correction back to this frame. Without a player, or when the base declines, the
// attached frames are not asked.
BOOL CFrameVideo::CheckMoveRect(WINDOWPOS* pos) {
  if (!player_ || !player_->m_hWnd || !CFrameBase::CheckMoveRect(pos)) return FALSE;
  const RECT f = GetWindowRect();
  for (CFrameBase* child : children_) {
    if (!child->IsWindowVisible()) continue;
    const RECT c = child->GetWindowRect();
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    if (child->GetAttachSide() == frames::kSideLeft) {
      WINDOWPOS cp = {child->m_hWnd, nullptr, pos->x - cw, pos->y, cw, ch, 0};
      if (child->CheckMoveRect(&cp)) {
        // A left frame 120 wide beside x 50 would start at -70; if it is moved to 0, this frame
        // goes to 120. An x that is not changing is left alone.
        if (pos->x != f.left) pos->x = cp.x + cw;
        pos->y = cp.y;
      }
    } else if (child->GetAttachSide() == frames::kSideRight) {
      WINDOWPOS cp = {child->m_hWnd, nullptr, pos->x + pos->cx, pos->y, cw, ch, 0};
      if (child->CheckMoveRect(&cp)) {
        // When the width is changing, the width gives way; in a plain move the next line shifts
        // the whole frame. At x 600 and 500 wide, a child pushed from 1100 to 1000 gives a width
        // of 400 when sizing or an x of 500 when moving. If both changed, the cut width makes the
        // shift come to nothing.
        if (pos->cx != f.right - f.left) pos->cx = cp.x - pos->x;
        if (pos->x != f.left) pos->x = cp.x - pos->cx;
        pos->y = cp.y;
      }
    }
  }
  // Last, because the corrections above may have altered the width.
  AspectAdjust(pos);
  return TRUE;
}

void CFrameVideo::FitToVideo() {
  if (!player_ || !player_->m_hWnd) return;
  int display[2] = {0, 0};
  player_->GetDisplayAspect(display);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  const RECT p = player_->GetClientRect();
  frames::Rect frame = ToRect(GetWindowRect());
  if (!frames::FitToVideo(&frame, {p.right, p.bottom}, {display[0], display[1]})) return;
  MoveWindow(frame.left, frame.top, frame.Width(), frame.Height(), TRUE);
  // The frame was moved directly, so the attached frames are placed again here: left ones end at
  // its left edge, right ones start at its right edge, and those that share its height take the
  // new one.
  for (CFrameBase* child : children_) {
    const int side = child->GetAttachSide();
    if (side != frames::kSideLeft && side != frames::kSideRight) continue;
    const RECT c = child->GetWindowRect();
    const int cw = c.right - c.left;
    const int ch = child->IsSameHeight() ? frame.Height() : c.bottom - c.top;
    const int x = side == frames::kSideLeft ? frame.left - cw : frame.right;
    child->MoveWindow(x, frame.top, cw, ch, TRUE);
  }
}

// The mouse messages belong to the player or its children and would not reach the frame's own
// handlers, so the drag has to start here.
BOOL CFrameVideo::PreTranslateMessage(MSG* msg) {
  if (IsWindowVisible() && player_ && player_->m_hWnd &&
      (msg->message == WM_LBUTTONDOWN || msg->message == WM_MOUSEMOVE) &&
      (msg->hwnd == player_->m_hWnd || ::IsChild(player_->m_hWnd, msg->hwnd))) {
    POINT pt;
    GetCursorPos(&pt);
    const RECT p = PlayerScreenRect();
    if (PtInRect(&p, pt)) {
      RECT inner = p;
      // A press inside this margin moves the frame in either layout. The border strip is for
      // sizing, and only in the video-only layout.
      InflateRect(&inner, -frames::kZoneWidth, -frames::kZoneWidth);
      bool start = false;
      if (msg->message == WM_LBUTTONDOWN && PtInRect(&inner, pt)) {
        drag_ = 1;
        start = true;
      } else if (!normal_) {
        const int zone = frames::SizingZone(ToRect(p), {pt.x, pt.y});
        // During sizing the zone stays as it was at the press, even if the pointer crosses another
        // one.
        if (drag_ != 2) {
          zone_ = zone;
          SetCursor(LoadCursorW(nullptr, ZoneCursor(zone)));
        }
        if (msg->message == WM_LBUTTONDOWN && zone) {
          drag_ = 2;
          start = true;
        }
      }
      if (start) {
        // The capture sends the following moves and the release to the frame, also when the
        // pointer leaves it. Returning TRUE below keeps the press from the player.
        SetCapture();
        dragStartRect_ = GetWindowRect();
        dragStartPt_ = pt;
        return TRUE;
      }
    }
  }
  return CFrameBase::PreTranslateMessage(msg);
}

OptResult CFrameVideo::OnSize(UINT type, int cx, int cy) {
  CFrameBase::OnSize(type, cx, cy);
  if (main_) main_->OnVideoFrameSized(this);
  return 0;
}

OptResult CFrameVideo::OnActivate(UINT state, HWND, BOOL) {
  if (state != WA_INACTIVE) {
    // The click that activates the window must not also switch the layout; OnLButtonUp checks this
    // flag, and a real pointer movement clears it.
    justActivated_ = TRUE;
    GetCursorPos(&activationPt_);
  }
  return {};
}

OptResult CFrameVideo::OnMouseMove(UINT, POINT) {
  POINT pt;
  // Screen coordinates are needed, as client ones would shift with the window being dragged.
  GetCursorPos(&pt);
  if (std::abs(pt.x - activationPt_.x) > kClickSlop || std::abs(pt.y - activationPt_.y) > kClickSlop)
    justActivated_ = FALSE;
  const POINT travel = {pt.x - dragStartPt_.x, pt.y - dragStartPt_.y};
  if (drag_ == 1) {
    // Worked out from the start rectangle and the total travel, so errors do not add up from one
    // move to the next.
    SetWindowPos(nullptr, dragStartRect_.left + travel.x, dragStartRect_.top + travel.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (drag_ == 2) {
    const frames::Rect r = frames::SizeByZone(ToRect(dragStartRect_), zone_, {travel.x, travel.y});
    WINDOWPOS pos = {m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), 0};
    // AspectAdjust, reached through CheckMoveRect, reads sizingEdge_. It is set for this one call
    // and then put back.
    const int edge = std::exchange(sizingEdge_, frames::kEdgeBottomRight);
    CheckMoveRect(&pos);
    sizingEdge_ = edge;
    SetWindowPos(nullptr, r.left, r.top, pos.cx, pos.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
  }
  if (!normal_) {
    const int zone = frames::SizingZone(ToRect(PlayerScreenRect()), {pt.x, pt.y});
    SetCursor(LoadCursorW(nullptr, ZoneCursor(zone)));
  }
  return {};
}

OptResult CFrameVideo::OnLButtonUp(UINT, POINT) {
  if (drag_) {
    drag_ = 0;
    ReleaseCapture();
    POINT pt;
    GetCursorPos(&pt);
    if (!justActivated_ && std::abs(pt.x - dragStartPt_.x) < kClickSlop &&
        std::abs(pt.y - dragStartPt_.y) < kClickSlop)
      SetLayoutMode(!normal_);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  }
  justActivated_ = FALSE;
  return {};
}

OptResult CFrameVideo::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // A double click on the bottom-right corner fits the frame to the video and does not reach the
  // base.
  if (message == WM_NCLBUTTONDBLCLK && wParam == HTBOTTOMRIGHT) {
    FitToVideo();
    return 0;
  }
  if (message == WM_DISPLAYCHANGE) {
    FitToMonitor();
    return {};
  }
  return CFrameBase::OnMessage(message, wParam, lParam);
}

}  // namespace ox
