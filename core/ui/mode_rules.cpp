/*
 * Decides how full-screen, docked and services frames behave, using plain values so that no window
 * is needed. Nothing is kept between calls: the last mouse point and the previous panel layout
 * belong to the caller, who passes them in again. For the full-screen panels, the rectangles that
 * LayoutPanels produces are the resting positions SlideRect expects as its stored input. Only
 * PlaceAppBar reaches outside, through the shell interface it is given, and its queries must come
 * before the set.
 */
#include "core/ui/mode_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

namespace ox::modes {

namespace {

constexpr int kOverlapIgnored = 7;
// Applies in both directions, so frames that overlap by one pixel still count as adjacent, as do
// frames one pixel apart.
constexpr int kEdgeSlop = 1;

// The platform's hit-test codes besides those of the frame geometry.
enum : int { kHitSysMenu = 3 };

}  // namespace

bool IsUserActivity(const ActivityInput& in, Point* lastMouse) {
  if (in.message >= kMsgKeyFirst && in.message <= kMsgKeyLast) {
    if (in.message == kMsgKeyUp) return false;
    if (in.message == kMsgKeyFirst && in.key == kVirtualKeyNoActivity) return false;
    return !in.remoteShortcut;
  }
  if (in.message >= kMsgMouseFirst && in.message <= kMsgMouseLast) {
    if (!in.onFrameMonitor) return false;
    // Buttons and the other mouse messages count at once and leave lastMouse as it was.
    if (in.message != kMsgMouseFirst) return true;
    // A move is ignored only if both axes stay under the limit. The reference point is not updated
    // then, so slow drift adds up: from (100,100), (101,101) is ignored, but a following (102,101)
    // counts.
    if (std::abs(in.point.x - lastMouse->x) < kMouseActivityPixels &&
        std::abs(in.point.y - lastMouse->y) < kMouseActivityPixels)
      return false;
    *lastMouse = in.point;
    return true;
  }
  return false;
}

PanelLayout LayoutPanels(const Rect& client, int smallMax, const PanelInput& top,
                         const PanelInput& bottom, const PanelInput& remote, int remoteSide,
                         const PanelLayout& previous) {
  // Starting from the previous layout keeps the rectangle of a panel that takes no strip now.
  PanelLayout out = previous;
  // The space still free; each step below cuts its strip from it, so the call order decides which
  // panel gets the corners.
  Rect r = client;
  auto layTop = [&] {
    if (!top.laidOut) return;
    out.top = {r.left, r.top, r.right, r.top + top.size};
    r.top = out.top.bottom;
  };
  auto layBottom = [&] {
    if (!bottom.laidOut) return;
    out.bottom = {r.left, r.bottom - bottom.size, r.right, r.bottom};
    r.bottom = out.bottom.top;
  };
  auto layRemote = [&] {
    if (!remote.laidOut) return;
    if (remoteSide == kRemoteLeft) {
      out.remote = {r.left, r.top, r.left + remote.size, r.bottom};
      r.left = out.remote.right;
    } else if (remoteSide == kRemoteRight) {
      out.remote = {r.right - remote.size, r.top, r.right, r.bottom};
      r.right = out.remote.left;
    } else {
      out.remote = {r.left, r.top, r.left, r.bottom};  // no side: no strip
    }
  };
  // With a 1000 by 600 client, a top panel of 50 and a left remote panel of 200, remote first
  // gives it y 0 to 600 and the top panel x 200 to 1000. In the other order the top panel spans x
  // 0 to 1000 and the remote panel starts at y 50.
  if (client.Height() <= smallMax) {
    layRemote();
    layTop();
    layBottom();
  } else {
    layTop();
    layBottom();
    layRemote();
  }
  out.video = r;
  return out;
}

// Moves the rectangle without resizing it, towards the edge the panel belongs to. A top panel 100
// high at fraction 0.25 sits 75 pixels higher; a remote panel with neither side stays put.
Rect SlideRect(Panel panel, int remoteSide, const Rect& stored, float fraction) {
  if (fraction >= 1.0f) return stored;
  const float hidden = 1.0f - fraction;
  Rect r = stored;
  auto offset = [&r](int dx, int dy) {
    r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  };
  switch (panel) {
    case Panel::kTop:
      offset(0, -static_cast<int>(static_cast<float>(stored.Height()) * hidden));
      break;
    case Panel::kBottom:
      offset(0, static_cast<int>(static_cast<float>(stored.Height()) * hidden));
      break;
    case Panel::kRemote:
      if (remoteSide == kRemoteLeft)
        offset(-static_cast<int>(static_cast<float>(stored.Width()) * hidden), 0);
      else if (remoteSide == kRemoteRight)
        offset(static_cast<int>(static_cast<float>(stored.Width()) * hidden), 0);
      break;
  }
  return r;
}

bool ForegroundEndsFullScreen(const std::wstring& title, bool sameProcess, const Rect& window,
                              const Rect& monitor) {
  std::wstring upper = title;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  if (upper == L"PROGRAM MANAGER" || sameProcess) return false;
  // Negative when the rectangles are apart, so the test below fails for them too. With a monitor
  // starting at x 1920, a window reaching to 1927 is ignored and one reaching to 1928 can count.
  const int w = std::min(window.right, monitor.right) - std::max(window.left, monitor.left);
  const int h = std::min(window.bottom, monitor.bottom) - std::max(window.top, monitor.top);
  return w > kOverlapIgnored && h > kOverlapIgnored;
}

const char* RemotePanelMenuKey(bool hasWindow, int currentSide, int side) {
  if (!hasWindow) return "";
  // Choosing the side the panel already occupies hides it, so that item gets the hide text.
  if (currentSide == side) return "fspanel.remote.menuitem.hide.panel";
  return side == kRemoteLeft ? "fspanel.remote.menuitem.dock.left"
                             : "fspanel.remote.menuitem.dock.right";
}

bool PlaceAppBar(IAppBarShell& shell, int side, const Rect& monitor, int width, Rect* queried,
                 Rect* placed) {
  Rect wanted = side == kDockLeft ? Rect{monitor.left, monitor.top, monitor.left + width, monitor.bottom}
                                  : Rect{monitor.right - width, monitor.top, monitor.right, monitor.bottom};
  Rect answer = wanted;
  if (!shell.QueryPos(side, &answer)) return false;
  // The shell moved the outer edge (another bar sits there): the whole bar
  // moves by as much, and the shell is asked again.
  const int shift = side == kDockLeft ? answer.left - wanted.left : answer.right - wanted.right;
  if (shift) {
    wanted.left += shift;
    wanted.right += shift;
    // Restores the full width before asking again, since the first answer may have changed more
    // than the outer edge.
    answer = wanted;
    if (!shell.QueryPos(side, &answer)) return false;
  }
  *queried = answer;
  // A copy, so *queried keeps the answer from before SetPos adjusts it. If SetPos refuses,
  // *queried is already written but *placed is not.
  Rect set = answer;
  if (!shell.SetPos(side, &set)) return false;
  *placed = set;
  return true;
}

int DockedHitTest(int code, int side) {
  switch (code) {
    case frames::kHitCaption:
    case kHitSysMenu:
      return code;
    // Corners are reduced to the plain side edge, so the bar can be sized in width only.
    case frames::kHitLeft:
    case frames::kHitTopLeft:
    case frames::kHitBottomLeft:
      return side == kDockRight ? frames::kHitLeft : frames::kHitClient;
    case frames::kHitRight:
    case frames::kHitTopRight:
    case frames::kHitBottomRight:
      return side == kDockLeft ? frames::kHitRight : frames::kHitClient;
    default:
      return frames::kHitClient;
  }
}

uint32_t ServicesAnimation(bool windowedAndActiveVisible, const Rect& services, const Rect& active,
                           bool show) {
  if (!windowedAndActiveVisible) return kAnimateBlend;
  // The services frame sits to the right: it shows by moving right, away from the active frame,
  // and hides by moving left. The case below mirrors this.
  if (std::abs(services.left - active.right) <= kEdgeSlop)
    return kAnimateSlide | (show ? kAnimateHorPositive : kAnimateHorNegative);
  if (std::abs(services.right - active.left) <= kEdgeSlop)
    return kAnimateSlide | (show ? kAnimateHorNegative : kAnimateHorPositive);
  return kAnimateBlend;
}

GuideTimes MakeGuideTimes(const LocalTime& now, const ZoneInfo& zone) {
  GuideTimes out;
  wchar_t text[64];
  swprintf(text, 64, L"%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour,
           now.minute < 30 ? 0 : 30);
  out.dateTime = text;
  // The bias the system says is in effect now (the zone id it reports),
  // which also holds in the southern hemisphere and in change-over months.
  const long bias = zone.bias + (zone.daylightInEffect ? zone.daylightBias : zone.standardBias);
  // The sign flips because the bias is added to local time to get UTC. A bias of 300 with -60 for
  // daylight time gives 240, hence "-4"; -330 gives "5", dropping the half hour.
  swprintf(text, 64, L"%ld", bias / -60);
  out.utcOffset = text;
  return out;
}

}  // namespace ox::modes
